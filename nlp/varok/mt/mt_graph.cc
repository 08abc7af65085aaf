/*
 * Adds the machine-translation payloads to the generic `NLP_Graph` message form: each node's
 * source coverage, each edge's phrase pair and span, and a graph-level dictionary from feature id
 * to feature name. `Serialize` and `Deserialize` wrap the base traversal, which calls the per-node
 * and per-edge overrides below; each override runs the base part first and then fills or reads the
 * MT extension nested inside the NLP extension. Reading replaces both the graph and the
 * dictionary.
 */
#include "nlp/varok/mt/mt_graph.h"

#include "absl/log/check.h"
#include "absl/log/log.h"

namespace varok_mt {

// The dictionary is written by iterating the `std::map`, so items come out in ascending id order.
void MT_Graph::Serialize(varok_base::GraphPB* pb) const {
  NLP_Graph::Serialize(pb);
  MT_GraphPB* dictionary = pb->MutableExtension(mt_graph);
  for (const auto& [fp, name] : ff_map_) {
    MT_GraphPB::Item* item = dictionary->add_item();
    item->set_fp(fp);
    item->set_name(name);
  }
}

// All edges are checked before anything is changed; on a refusal, both the graph and the
// dictionary are left empty.
bool MT_Graph::Deserialize(const varok_base::GraphPB& pb) {
  // The template treats an edge without exactly one tail as a programming error; a message
  // from elsewhere is refused instead.
  for (const varok_base::EdgePB& edge_pb : pb.edge()) {
    if (edge_pb.tail_size() != 1) {
      LOG(ERROR) << "Edge " << edge_pb.id() << " has " << edge_pb.tail_size()
                 << " tails instead of one";
      Clear();
      ff_map_.clear();
      return false;
    }
  }
  // Old names are cleared first so none survive a successful read. If the base read fails, the
  // dictionary stays empty.
  ff_map_.clear();
  if (!NLP_Graph::Deserialize<MT_Node, MT_Edge>(pb)) return false;
  for (const MT_GraphPB::Item& item : pb.GetExtension(mt_graph).item()) {
    // A feature id listed twice makes `emplace` fail, and the check then stops the process.
    CHECK(ff_map_.emplace(item.fp(), item.name()).second);
  }
  return true;
}

void MT_Graph::SerializeNode(const varok_nlp::NLP_Node& node, varok_base::NodePB* pb) const {
  NLP_Graph::SerializeNode(node, pb);
  // The downcast relies on every node in this graph being an `MT_Node`, which
  // `Deserialize<MT_Node, MT_Edge>` and callers of `NewNode` must ensure.
  const auto& mt = static_cast<const MT_Node&>(node);
  MT_NodePB* node_pb =
      pb->MutableExtension(varok_nlp::nlp_node)->MutableExtension(mt_node);
  for (bool covered : mt.coverage) node_pb->add_coverage(covered);
}

void MT_Graph::SerializeEdge(const varok_nlp::NLP_Edge& edge, varok_base::EdgePB* pb) const {
  NLP_Graph::SerializeEdge(edge, pb);
  const auto& mt = static_cast<const MT_Edge&>(edge);
  MT_EdgePB* edge_pb = pb->MutableExtension(varok_nlp::nlp_edge)->MutableExtension(mt_edge);
  mt.src_phrase.Serialize(edge_pb->mutable_src_phrase());
  mt.trg_phrase.Serialize(edge_pb->mutable_trg_phrase());
  edge_pb->mutable_span()->set_begin(mt.begin);
  edge_pb->mutable_span()->set_end(mt.end);
}

void MT_Graph::DeserializeNode(const varok_base::NodePB& pb, varok_nlp::NLP_Node* node) {
  NLP_Graph::DeserializeNode(pb, node);
  auto* mt = static_cast<MT_Node*>(node);
  const MT_NodePB& node_pb = pb.GetExtension(varok_nlp::nlp_node).GetExtension(mt_node);
  // A node without the extension reads an empty coverage list.
  mt->coverage.assign(node_pb.coverage().begin(), node_pb.coverage().end());
}

void MT_Graph::DeserializeEdge(const varok_base::EdgePB& pb, varok_nlp::NLP_Edge* edge) {
  NLP_Graph::DeserializeEdge(pb, edge);
  auto* mt = static_cast<MT_Edge*>(edge);
  const MT_EdgePB& edge_pb = pb.GetExtension(varok_nlp::nlp_edge).GetExtension(mt_edge);
  mt->src_phrase.Deserialize(edge_pb.src_phrase());
  mt->trg_phrase.Deserialize(edge_pb.trg_phrase());
  mt->begin = edge_pb.span().begin();
  mt->end = edge_pb.span().end();
  // A pointer cannot travel in a message, so a read edge never points at a chart edge.
  mt->source_chart_edge = nullptr;
}

}  // namespace varok_mt
