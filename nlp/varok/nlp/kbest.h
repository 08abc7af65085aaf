// `varok_nlp::KBestSearcher`: enumerates the derivations of a hypergraph node best first, lazily
// (the k-best algorithm of Huang and Chiang, 2005: `LazyKthBest`, `GetCandidates`, `LazyNext`).
// A derivation is a hyperedge plus, for each tail node, the rank of the tail derivation it builds
// on; its yield is the edge's rule applied to those yields and its score the edge's score plus
// theirs.
//
//   std::vector<NLP_Hypergraph::Antecedent> best;
//   hypergraph.Traceback(&best);
//   KBestSearcher searcher(hypergraph, best, /*unique=*/false);
//   for (int k = 1; k <= n; ++k) {
//     const Derivation* d = searcher.LazyKthBest(root, k, n);
//     if (d == nullptr) break;
//     ... d->yield, d->score, d->features ...
//   }
//
// Candidates of equal score prefer an edge of the 1-best derivation (`best`). With `unique`, a
// derivation whose yield text repeats one already accepted at the same node is skipped, at every
// node. Two candidates of one edge with equal first two ranks count as one.
//
// The searcher owns every derivation; returned pointers stay valid until it is destroyed. The
// hypergraph must not change while the searcher lives. Not thread-safe.
#ifndef NLP_VAROK_NLP_KBEST_H_
#define NLP_VAROK_NLP_KBEST_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/container/node_hash_map.h"
#include "absl/types/span.h"
#include "nlp/varok/base/hybrid_vector.h"
#include "nlp/varok/nlp/nlp_hypergraph.h"
#include "nlp/varok/nlp/rule.h"

namespace varok_nlp {

struct Derivation {
  using Edge = NLP_Hypergraph::Edge;

  // Ranks all 1, the edge's `total_score` and a copy of its features; a null edge makes the leaf
  // derivation of a node without in-edges (score 0, nothing else).
  Derivation(const Edge* edge, bool in_best);
  Derivation(const Edge* edge, std::vector<int> ranks, double score, bool in_best);

  // A 32-bit hash of the edge and the first two ranks (65535 standing for a missing rank).
  uint32_t sig() const;

  Rule::Yield yield;
  // Every sub-derivation in post-order, this one last; the leaf derivation is never listed.
  std::vector<const Derivation*> trace;
  const Edge* edge;
  // For each tail node, the 1-based rank of the tail derivation used.
  std::vector<int> ranks;
  double score;
  bool in_best;
  varok_base::HybridVector features{0, 0};
};

class KBestSearcher {
 public:
  using Node = NLP_Hypergraph::Node;
  using Edge = NLP_Hypergraph::Edge;

  struct SearchState {
    // Max-heap under `HeapCandCmp`.
    std::vector<const Derivation*> cand;
    // Yield texts accepted at this node (with `unique` only).
    absl::flat_hash_set<std::string> yields;
    // Signatures of every candidate ever put into `cand`, the leaf derivation excepted.
    absl::flat_hash_set<uint32_t> sigs;
    // Accepted derivations, best first.
    std::vector<const Derivation*> kbest;
    bool initialized = false;
  };

  // The hypergraph itself is not kept: the searcher works from the nodes it is given.
  KBestSearcher(const NLP_Hypergraph& graph, absl::Span<const NLP_Hypergraph::Antecedent> best,
                bool unique);
  KBestSearcher(const KBestSearcher&) = delete;
  KBestSearcher& operator=(const KBestSearcher&) = delete;
  ~KBestSearcher();

  // The k-th best derivation of `node` (k from 1), or null when it has fewer. `global_k` is the
  // number the caller will ask for at the root; it bounds nothing.
  const Derivation* LazyKthBest(const Node* node, int k, int global_k);
  // Builds the node's first candidates: one per in-edge over the tails' 1-best derivations.
  void GetCandidates(const Node* node, int global_k);
  // Pushes the successors of `derivation`: one per tail position with that rank raised.
  void LazyNext(const Node* node, const Derivation* derivation, int global_k);

  // True when `a` ranks below `b`: a lower score, or an equal one off the 1-best derivation
  // while `b` is on it.
  static bool HeapCandCmp(const Derivation* a, const Derivation* b);

 private:
  // Node-based, so a state stays put while the search adds others.
  absl::node_hash_map<const Node*, SearchState> states_;
  absl::flat_hash_set<const Edge*> best_edges_;
  bool unique_;
};

}  // namespace varok_nlp

#endif  // NLP_VAROK_NLP_KBEST_H_
