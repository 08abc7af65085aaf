// `varok_mt::MT_Graph`: the phrase decoder's search space as a lattice. A node stands for a
// recombined partial translation and carries the source coverage it reached; an edge stands for
// one phrase application and carries the source span, the phrase pair, the feature values and the
// scores. The graph keeps the names of the sparse features its edges use, keyed by their
// `varok::base::Thumbprint` ids, so a written graph can be read without the decoder.
//
//   MT_Graph graph;
//   MT_Node start;
//   start.coverage.assign(3, false);
//   auto* from = graph.NewNode(start);
//   ...
//   varok_base::GraphPB pb;
//   graph.Serialize(&pb);
//
// `Deserialize` answers false for a message whose edges name node or edge numbers outside its
// lists or do not have exactly one tail; a feature id listed twice stops the process.
#ifndef NLP_VAROK_MT_MT_GRAPH_H_
#define NLP_VAROK_MT_MT_GRAPH_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nlp/varok/base/graph.pb.h"
#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/mt_graph.pb.h"
#include "nlp/varok/mt/phrase_tablet.h"
#include "nlp/varok/nlp/nlp_graph.h"

namespace varok_mt {

class MT_Node : public varok_nlp::NLP_Node {
 public:
  // One entry per source position; true when covered.
  std::vector<bool> coverage;
};

class MT_Edge : public varok_nlp::NLP_Edge {
 public:
  SrcPhrase src_phrase;
  TrgPhrase trg_phrase;
  // The source span [begin, end).
  int32_t begin = 0;
  int32_t end = 0;
  // The chart edge this edge was made from; not owned, null after reading from a message.
  const ChartEdge* source_chart_edge = nullptr;
};

class MT_Graph : public varok_nlp::NLP_Graph {
 public:
  // The graph, then one `mt_graph` item per feature name in ascending id order.
  void Serialize(varok_base::GraphPB* pb) const;
  // Replaces the graph and the feature names by the message's.
  bool Deserialize(const varok_base::GraphPB& pb);

  const std::map<uint64_t, std::string>& ff_map() const { return ff_map_; }
  std::map<uint64_t, std::string>* mutable_ff_map() { return &ff_map_; }

  void SerializeNode(const varok_nlp::NLP_Node& node, varok_base::NodePB* pb) const override;
  void SerializeEdge(const varok_nlp::NLP_Edge& edge, varok_base::EdgePB* pb) const override;
  void DeserializeNode(const varok_base::NodePB& pb, varok_nlp::NLP_Node* node) override;
  void DeserializeEdge(const varok_base::EdgePB& pb, varok_nlp::NLP_Edge* edge) override;

 private:
  // Feature id (the fingerprint of the name) to feature name.
  std::map<uint64_t, std::string> ff_map_;
};

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_MT_GRAPH_H_
