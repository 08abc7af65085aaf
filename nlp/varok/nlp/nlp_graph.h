// `varok_nlp::NLP_Graph`: a lattice, a directed graph whose edges carry a feature vector, an
// output text and two scores. Writing the graph as a `varok_base::GraphPB` stores every edge's
// payload in the `nlp_edge` extension of its edge message:
//
//   NLP_Graph lattice;
//   auto* from = lattice.NewNode(NLP_Node());
//   auto* to = lattice.NewNode(NLP_Node());
//   NLP_Edge edge;
//   edge.text = "the house";
//   lattice.NewEdge(from, to, edge);
//   varok_base::GraphPB pb;
//   lattice.Serialize(&pb);
//
// Derived lattices (the phrase decoder's search graph) derive their payloads from `NLP_Node` and
// `NLP_Edge`, call these hooks first and then add their own extensions inside `NLP_NodePB` and
// `NLP_EdgePB`.
//
// On an acyclic lattice the graph also scores and searches: `Rescore` gives every edge its model
// score and the Viterbi score of the best path ending with it, `Traceback` reads the best path,
// `NBest` the n best source-to-sink paths best first, `Posterior` replaces path scores by log
// posteriors and `Prune` cuts the lattice down to about `density` times its best path. Scores are
// natural logarithms, higher is better. A cyclic lattice, mismatched dense feature sizes and dense
// feature positions or sparse ids outside their ranges are programming errors that stop the
// process.
#ifndef NLP_VAROK_NLP_NLP_GRAPH_H_
#define NLP_VAROK_NLP_NLP_GRAPH_H_

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/varok/base/graph.h"
#include "nlp/varok/base/graph.pb.h"
#include "nlp/varok/base/hybrid_vector.h"
#include "nlp/varok/nlp/nlp_graph.pb.h"

namespace varok_nlp {

// Node payload without data of its own.
class NLP_Node {
 public:
  virtual ~NLP_Node() = default;
};

class NLP_Edge {
 public:
  virtual ~NLP_Edge() = default;

  // Feature values; sparse ids are fingerprints of feature names.
  varok_base::HybridVector ff_values{0, 0};
  // The output text, words joined by single spaces; may be empty.
  std::string text;
  // The edge's model score: the weights times `ff_values` once the lattice is rescored.
  double score = 0.0;
  // A path score attached to the edge: the best path from a source ending with this edge, or
  // its log posterior.
  double total_score = 0.0;
};

// One n-best entry: the summed features, the output text and the score of a path or derivation.
struct NBestHyp {
  varok_base::HybridVector features{0, 0};
  std::string text;
  double score = 0.0;
};

// Adds the dense positions and sparse ids of `values` to `ids`. Dense positions are ids 0 to
// 65535 and sparse ids lie above 65535; a value outside its range stops the process.
void AddFeatureIds(const varok_base::HybridVector& values,
                   std::set<unsigned long long>* ids);  // NOLINT(runtime/int)

class NLP_Graph : public varok_base::Graph<NLP_Node, NLP_Edge> {
 public:
  // One element of a partial path in the n-best search: `edge` followed by the shared suffix
  // `prev` towards the sink. `score` is the best total of a complete path ending with the suffix.
  struct Item {
    std::shared_ptr<Item> prev;
    const Edge* edge = nullptr;
    double score = 0.0;
    bool on_best_path = false;
  };
  // Max-heap order: lower score ranks below; on equal scores an item off the best path ranks
  // below one on it. `SortCmp` is the reverse (best first).
  static bool HeapCmp(const std::shared_ptr<Item>& a, const std::shared_ptr<Item>& b);
  static bool SortCmp(const std::shared_ptr<Item>& a, const std::shared_ptr<Item>& b);

  // Sets every edge's `score` to weights . ff_values and `total_score` to the best score of a path
  // from a source ending with the edge (sources score 0).
  void Rescore(const varok_base::HybridVector& weights);
  void Rescore(const varok_base::SparseFeatureVectorT<unsigned long long, double>& weights);  // NOLINT

  // The best path by `total_score`, source to sink; empty when there is none.
  void Traceback(std::vector<const Edge*>* path) const;

  // The path's texts joined by `separator` (empty texts included) and its summed features.
  static std::pair<std::string, varok_base::HybridVector> Join(const std::vector<const Edge*>& path,
                                                               absl::string_view separator);

  // The `n` best complete paths as item chains, best first; with `unique`, a path whose text
  // repeats a better one's is skipped. Needs a rescored lattice.
  void Unfold(int n, bool unique, std::vector<std::shared_ptr<Item>>* out) const;
  // The same paths as n-best entries (texts joined by single spaces, empty texts skipped).
  void NBest(int n, bool unique, std::vector<NBestHyp>* out) const;

  // Every dense position and sparse id used by any edge.
  std::set<unsigned long long> CollectFeatures() const;  // NOLINT(runtime/int)

  // Replaces every edge's `total_score` by its log posterior over complete paths, each edge
  // contributing scale x score: summed (forward-backward) or, with `viterbi`, maximised. Returns
  // the log normaliser. `scale` must not be negative.
  double Posterior(bool viterbi, double scale);

  // Keeps the best path and about `density` times its length of the edges with the best
  // max-marginals, then removes what no longer lies on a source-to-sink path. Leaves the
  // max-marginals in `total_score`.
  void Prune(double density);

  // Writes no node extension: a plain lattice node has no data.
  void SerializeNode(const NLP_Node& node, varok_base::NodePB* pb) const override;
  // Writes all four `NLP_EdgePB` fields into the `nlp_edge` extension, creating it.
  void SerializeEdge(const NLP_Edge& edge, varok_base::EdgePB* pb) const override;
  void DeserializeNode(const varok_base::NodePB& pb, NLP_Node* node) override;
  // Reads the `nlp_edge` extension; absent fields read as empty values and zeros.
  void DeserializeEdge(const varok_base::EdgePB& pb, NLP_Edge* edge) override;
};

}  // namespace varok_nlp

#endif  // NLP_VAROK_NLP_NLP_GRAPH_H_
