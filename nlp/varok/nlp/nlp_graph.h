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
#ifndef NLP_VAROK_NLP_NLP_GRAPH_H_
#define NLP_VAROK_NLP_NLP_GRAPH_H_

#include <string>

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

class NLP_Graph : public varok_base::Graph<NLP_Node, NLP_Edge> {
 public:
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
