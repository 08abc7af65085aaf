// The node of `varok_base::Graph` and `varok_base::Hypergraph`: one owned payload and the edges
// that arrive at and leave the node, with their counts. Both graphs keep their nodes with the
// same book-keeping, here once; only the graph that owns a node (`Owner`, and its edge class)
// creates, links and deletes it.
//
// Thread-safety: none; const operations may run concurrently.
#ifndef NLP_VAROK_BASE_GRAPH_NODE_H_
#define NLP_VAROK_BASE_GRAPH_NODE_H_

#include <algorithm>
#include <list>

namespace varok_base {
namespace graph_internal {

template <typename N, typename Edge, typename Owner>
class GraphNode {
 public:
  GraphNode(const GraphNode&) = delete;
  GraphNode& operator=(const GraphNode&) = delete;

  const N& GetItem() const { return *item_; }
  N* mutable_item() { return item_; }
  // Edges whose head is this node, in creation order.
  const std::list<Edge*>& in_edges() const { return in_edges_; }
  // Edges leaving this node, in creation order (a hyperedge once per occurrence in its tail).
  const std::list<Edge*>& out_edges() const { return out_edges_; }
  int Indegree() const { return indegree_; }
  int Outdegree() const { return outdegree_; }

 private:
  friend Owner;
  explicit GraphNode(N* item) : item_(item) {}
  ~GraphNode() { delete item_; }

  // Records an edge arriving here or leaving from here.
  void AddInEdge(Edge* edge) {
    in_edges_.push_back(edge);
    ++indegree_;
  }
  void AddOutEdge(Edge* edge) {
    out_edges_.push_back(edge);
    ++outdegree_;
  }
  // Forgets the first record of an arriving edge, which must be there.
  void RemoveInEdge(Edge* edge) {
    in_edges_.erase(std::find(in_edges_.begin(), in_edges_.end(), edge));
    --indegree_;
  }

  N* item_;
  std::list<Edge*> in_edges_;
  std::list<Edge*> out_edges_;
  int indegree_ = 0;
  int outdegree_ = 0;
};

}  // namespace graph_internal
}  // namespace varok_base

#endif  // NLP_VAROK_BASE_GRAPH_NODE_H_
