// `varok_nlp::NLP_Hypergraph`: a hypergraph whose hyperedges carry a feature vector, a rule (the
// output side of a synchronous rule) and two scores. A lattice becomes one by `Convert`, every
// lattice path reading as a left-branching derivation; then
//
//   NLP_Hypergraph hypergraph;
//   hypergraph.Convert(lattice);
//   hypergraph.Rescore(weights);                 // edge scores and Viterbi inside scores
//   std::vector<NBestHyp> nbest;
//   hypergraph.NBest(10, /*unique=*/true, &nbest);  // the 10 best derivations of the root
//
// `Posterior` replaces inside scores by log posteriors (inside-outside) and `Prune` cuts the
// hypergraph down to about `density` times its best derivation. Writing a hyperedge payload
// stores it in the `nlp_hyperedge` extension of an edge message; the hypergraph has no
// whole-graph message form.
//
// Scores are natural logarithms, higher is better. Cycles, self-loops, several roots, a rule
// whose arity differs from its edge's tail and mismatched dense feature sizes are programming
// errors that stop the process.
//
// Thread-safety: none; const operations may run concurrently.
#ifndef NLP_VAROK_NLP_NLP_HYPERGRAPH_H_
#define NLP_VAROK_NLP_NLP_HYPERGRAPH_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/varok/base/graph.pb.h"
#include "nlp/varok/base/hybrid_vector.h"
#include "nlp/varok/base/hypergraph.h"
#include "nlp/varok/nlp/nlp_graph.h"
#include "nlp/varok/nlp/rule.h"

namespace varok_nlp {

class NLP_Hyperedge {
 public:
  virtual ~NLP_Hyperedge() = default;

  varok_base::HybridVector ff_values{0, 0};
  // Its arity equals the size of the edge's tail (the container does not enforce it).
  Rule rule;
  // The edge's model score: the weights times `ff_values` once rescored.
  double score = 0.0;
  // After `Rescore`, the best inside score of the edge; after `Posterior`, its log posterior.
  double total_score = 0.0;
};

class NLP_Hypergraph : public varok_base::Hypergraph<NLP_Node, NLP_Hyperedge> {
 public:
  // One step of a derivation: the hyperedge expanded, the output after the step and its score.
  struct Antecedent {
    const Edge* edge = nullptr;
    Rule::Yield yield;
    double score = 0.0;
  };

  // Writes nothing: hypergraph nodes carry no data.
  void SerializeNode(const NLP_Node& node, varok_base::NodePB* pb) const override;
  // Writes all four fields into the `nlp_hyperedge` extension, creating it.
  void SerializeEdge(const NLP_Hyperedge& edge, varok_base::EdgePB* pb) const override;
  void DeserializeNode(const varok_base::NodePB& pb, NLP_Node* node) override;
  // Reads the `nlp_hyperedge` extension; an absent one reads as an empty payload.
  void DeserializeEdge(const varok_base::EdgePB& pb, NLP_Hyperedge* edge) override;

  // Replaces this hypergraph by the conversion of `graph`: one node per lattice node with
  // in-edges, one hyperedge per lattice edge, with the rule (<X>, text) or, from a source, (text).
  // The first node of the lattice's order must have no in-edges.
  void Convert(const NLP_Graph& graph);

  // Sets every edge's `score` to weights . ff_values and `total_score` to `score` plus the best
  // inside scores of its tail nodes.
  void Rescore(const varok_base::HybridVector& weights);

  // The 1-best derivation from the root, one step per expanded node, breadth-first; empty without
  // a root.
  void Traceback(std::vector<Antecedent>* derivation) const;

  // The last step's output joined by `separator` and the summed features of every step.
  static std::pair<std::string, varok_base::HybridVector> Join(
      absl::Span<const Antecedent> derivation, absl::string_view separator);

  // The `n` best derivations of the root, best first (texts joined by single spaces); with
  // `unique`, a derivation whose text repeats a better one's at the same node is skipped.
  void NBest(int n, bool unique, std::vector<NBestHyp>* out) const;
  // The same derivations as step lists: each sub-derivation in post-order, then the whole.
  void Unfold(int n, bool unique, std::vector<std::vector<Antecedent>>* out) const;

  // Every dense position and sparse id used by any hyperedge.
  std::set<unsigned long long> CollectFeatures() const;  // NOLINT(runtime/int)

  // Replaces every edge's `total_score` by its log posterior (inside-outside, each edge
  // contributing scale x score; maximised with `viterbi`). Returns the log normaliser, the inside
  // score of the last node in topological order. `scale` must not be negative.
  double Posterior(bool viterbi, double scale);

  // Keeps the best derivation and about `density` times its size of the edges with the best
  // max-marginals, then removes edges no longer derivable from the root.
  void Prune(double density);
};

}  // namespace varok_nlp

#endif  // NLP_VAROK_NLP_NLP_HYPERGRAPH_H_
