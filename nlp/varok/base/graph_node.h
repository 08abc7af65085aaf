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
#include <map>
#include <set>

#include "absl/log/check.h"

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

// Kahn's topological order of `nodes` into `out` (cleared first): a node comes once the
// `in_count(node)` tails it waits on have come; among the nodes ready at the same time the
// lowest address comes first. `for_each_head(node, step)` calls `step(head)` once for each tail
// occurrence of `node` that `head` waits on. A cycle stops the process.
template <typename Node, typename Nodes, typename InCount, typename ForEachHead,
          typename Container>
void TopoSortNodes(const Nodes& nodes, InCount in_count, ForEachHead for_each_head,
                   Container* out) {
  std::map<const Node*, int> indegree;
  std::map<int, std::set<const Node*>> indegree2node;
  for (const Node* node : nodes) {
    const int count = in_count(node);
    indegree[node] = count;
    indegree2node[count].insert(node);
  }
  out->clear();
  while (!indegree2node.empty()) {
    auto i2n = indegree2node.begin();
    if (i2n->first != 0) i2n = indegree2node.end();
    CHECK(i2n != indegree2node.end()) << " this graph is cyclic";
    const Node* node = *i2n->second.begin();
    i2n->second.erase(i2n->second.begin());
    if (i2n->second.empty()) indegree2node.erase(i2n);
    out->push_back(node);
    for_each_head(node, [&](const Node* next) {
      int* count = &indegree[next];
      CHECK(0 < *count);
      auto it = indegree2node.find(*count);
      CHECK(it != indegree2node.end());
      it->second.erase(next);
      if (it->second.empty()) indegree2node.erase(it);
      --*count;
      indegree2node[*count].insert(next);
    });
  }
}

}  // namespace graph_internal
}  // namespace varok_base

#endif  // NLP_VAROK_BASE_GRAPH_NODE_H_
