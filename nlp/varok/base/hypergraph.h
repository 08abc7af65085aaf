// `varok_base::Hypergraph<N, E>`: the decoder library's directed hypergraph. Every hyperedge leads
// from an ordered list of tail nodes (its antecedents, possibly none, repeats allowed) to one head
// node. The hypergraph owns its nodes and edges, and each of those owns one payload derived from N
// or E (both need virtual destructors).
//
//   varok_base::Hypergraph<Word, Rule> graph;
//   auto* a = graph.NewNode(Word{"a"});
//   auto* b = graph.NewNode(Word{"b"});
//   auto* s = graph.NewNode(Word{"s"});
//   graph.NewEdge({a, b}, s, Rule{...});   // s from a and b
//   std::vector<const decltype(graph)::Node*> order;
//   graph.TopoSort(&order);                // a, b (address order), then s
//
// Nodes and edges iterate in ascending address order. A node lists its in-edges in creation order
// and its out-edges once per occurrence in a tail. There is no whole-graph message form; the four
// hooks convert single payloads for derived hypergraphs.
//
// Errors: cycles, self-loops, several roots, a null head and duplicate insertions are programming
// errors and stop the process. Deleting what the hypergraph does not hold answers false.
//
// Thread-safety: none; const operations may run concurrently.
#ifndef NLP_VAROK_BASE_HYPERGRAPH_H_
#define NLP_VAROK_BASE_HYPERGRAPH_H_

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "absl/log/check.h"
#include "nlp/varok/base/graph.pb.h"
#include "nlp/varok/base/graph_node.h"

namespace varok_base {

template <typename N, typename E>
class Hypergraph {
 public:
  class Edge;

  using Node = graph_internal::GraphNode<N, Edge, Hypergraph>;

  class Edge {
   public:
    Edge(const Edge&) = delete;
    Edge& operator=(const Edge&) = delete;

    const E& GetItem() const { return *item_; }
    E* mutable_item() { return item_; }
    // The antecedents in order.
    const std::vector<Node*>& Tail() const { return tail_; }
    Node* Head() const { return head_; }

   private:
    friend class Hypergraph;
    Edge(const std::vector<Node*>& tail, Node* head) : tail_(tail), head_(head) {
      CHECK(head_ != nullptr) << "'head_' Must be non NULL";
      for (Node* node : tail_) {
        CHECK(node != nullptr) << "'tail' Must be non NULL";
        node->AddOutEdge(this);
      }
      head_->AddInEdge(this);
    }
    ~Edge() { delete item_; }

    E* item_ = nullptr;
    std::vector<Node*> tail_;
    Node* head_;
  };

  Hypergraph() = default;
  Hypergraph(const Hypergraph&) = delete;
  Hypergraph& operator=(const Hypergraph&) = delete;
  virtual ~Hypergraph() { Clear(); }

  const std::set<Node*>& Nodes() const { return nodes_; }
  const std::set<Edge*>& Edges() const { return edges_; }

  // A node holding a copy of `data`.
  template <typename T>
  Node* NewNode(const T& data) {
    Node* node = new Node(new T(data));
    CHECK(nodes_.insert(node).second);
    return node;
  }

  // A hyperedge from `tail` to `head` holding a copy of `data`; every node must belong to the
  // hypergraph.
  template <typename T>
  Edge* NewEdge(const std::vector<Node*>& tail, Node* head, const T& data) {
    Edge* edge = new Edge(tail, head);
    edge->item_ = new T(data);
    CHECK(edges_.insert(edge).second);
    return edge;
  }

  // Deletes every node and edge with their payloads.
  void Clear() {
    for (Edge* edge : edges_) delete edge;
    edges_.clear();
    for (Node* node : nodes_) delete node;
    nodes_.clear();
  }

  // Fills `out` with every node so that each node comes after all tail nodes of all its in-edges;
  // among nodes ready at the same time the lowest address comes first.
  template <typename Container>
  void TopoSort(Container* out) const {
    graph_internal::TopoSortNodes<Node>(
        nodes_,
        [](const Node* node) {
          int count = 0;
          for (const Edge* edge : node->in_edges_) {
            for (const Node* tail : edge->tail_) {
              CHECK(tail != node) << " node has self-loop";
              ++count;
            }
          }
          return count;
        },
        [](const Node* node, auto step) {
          for (const Edge* edge : node->out_edges_) {
            CHECK(edge->head_ != node) << " hypergraph contains self loop";
            step(edge->head_);
          }
        },
        out);
  }

  // Sets `*root` to the only node without out-edges, or null when there is none; several such
  // nodes stop the process.
  void GetRootNode(const Node** root) const {
    *root = nullptr;
    for (const Node* node : nodes_) {
      if (!node->out_edges_.empty()) continue;
      CHECK(!*root) << " hypergraph has multiple root nodes";
      *root = node;
    }
  }

  // Removes `e` from its nodes and deletes it; false when the hypergraph does not hold it.
  bool DeleteEdge(Edge* e) {
    auto it = edges_.find(e);
    if (it == edges_.end()) return false;
    edges_.erase(it);
    for (Node* node : e->tail_) {
      node->out_edges_.remove(e);
      --node->outdegree_;
    }
    e->head_->RemoveInEdge(e);
    delete e;
    return true;
  }

  // Deletes `n` and its in-edges; its out-edges lose `n` from their tails and are deleted once
  // their tails are empty (a surviving edge keeps its payload unchanged). False when the
  // hypergraph does not hold `n`.
  bool DeleteNode(Node* n) {
    auto it = nodes_.find(n);
    if (it == nodes_.end()) return false;
    nodes_.erase(it);
    while (!n->in_edges_.empty()) DeleteEdge(n->in_edges_.front());
    while (!n->out_edges_.empty()) {
      Edge* edge = n->out_edges_.back();
      auto pos = std::find(edge->tail_.begin(), edge->tail_.end(), n);
      CHECK(pos != edge->tail_.end());
      edge->tail_.erase(pos);
      if (edge->tail_.empty()) DeleteEdge(edge);
      n->out_edges_.pop_back();
    }
    delete n;
    return true;
  }

  // Payload hooks; the template stores no payloads.
  virtual void SerializeNode(const N& /*item*/, NodePB* /*pb*/) const {}
  virtual void SerializeEdge(const E& /*item*/, EdgePB* /*pb*/) const {}
  virtual void DeserializeNode(const NodePB& /*pb*/, N* /*item*/) {}
  virtual void DeserializeEdge(const EdgePB& /*pb*/, E* /*item*/) {}

 private:
  std::set<Node*> nodes_;
  std::set<Edge*> edges_;
};

}  // namespace varok_base

#endif  // NLP_VAROK_BASE_HYPERGRAPH_H_
