#include "nlp/varok/nlp/nlp_graph.h"

namespace varok_nlp {

void NLP_Graph::SerializeNode(const NLP_Node& /*node*/, varok_base::NodePB* /*pb*/) const {}

void NLP_Graph::SerializeEdge(const NLP_Edge& edge, varok_base::EdgePB* pb) const {
  NLP_EdgePB* edge_pb = pb->MutableExtension(nlp_edge);
  edge.ff_values.Serialize(edge_pb->mutable_ff_values());
  edge_pb->set_text(edge.text);
  edge_pb->set_score(edge.score);
  edge_pb->set_total_score(edge.total_score);
}

void NLP_Graph::DeserializeNode(const varok_base::NodePB& /*pb*/, NLP_Node* /*node*/) {}

void NLP_Graph::DeserializeEdge(const varok_base::EdgePB& pb, NLP_Edge* edge) {
  const NLP_EdgePB& edge_pb = pb.GetExtension(nlp_edge);
  edge->ff_values.Deserialize(edge_pb.ff_values());
  edge->text = edge_pb.text();
  edge->score = edge_pb.score();
  edge->total_score = edge_pb.total_score();
}

}  // namespace varok_nlp
