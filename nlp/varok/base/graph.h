// `varok_base::Graph<N, E>`: the directed multigraph the decoder library uses for lattices. The
// graph owns its nodes and edges; every node owns one payload derived from N and every edge one
// derived from E (both need virtual destructors). Parallel edges and self-loops are allowed.
//
//   varok_base::Graph<Word, Arc> graph;
//   auto* a = graph.NewNode(Word{"a"});
//   auto* b = graph.NewNode(Word{"b"});
//   graph.NewEdge(a, b, Arc{0.5});
//   std::vector<const decltype(graph)::Node*> order;
//   graph.TopoSort(&order);  // a, b
//
// `Serialize` and `Deserialize` convert the whole graph to and from a `GraphPB`; a derived graph
// overrides the four payload hooks to store its payloads in extensions of the node and edge
// messages. Node iteration order is unspecified; edges iterate in ascending address order.
// `Print` writes Graphviz text, labelling nodes and edges with their payloads' `ToString()`.
//
// Errors: a cycle in `TopoSort`, a null end of an edge and an edge message without exactly one
// tail are programming errors and stop the process. `Deserialize` answers false on node or edge
// numbers outside the message's lists. Deleting what the graph does not hold answers false.
//
// Thread-safety: none; const operations may run concurrently.
#ifndef NLP_VAROK_BASE_GRAPH_H_
#define NLP_VAROK_BASE_GRAPH_H_

#include <stdint.h>

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/string_view.h"
#include "nlp/varok/base/graph.pb.h"
#include "nlp/varok/base/graph_node.h"

namespace varok_base {

template <typename N, typename E>
class Graph {
 public:
  class Edge;

  // Its in-edges are the edges whose head it is, its out-edges those whose tail it is.
  using Node = graph_internal::GraphNode<N, Edge, Graph>;

  class Edge {
   public:
    Edge(const Edge&) = delete;
    Edge& operator=(const Edge&) = delete;

    const E& GetItem() const { return *item_; }
    E* mutable_item() { return item_; }
    Node* Tail() const { return tail_; }
    Node* Head() const { return head_; }

   private:
    friend class Graph;
    Edge(Node* tail, Node* head) : tail_(tail), head_(head) {
      CHECK(tail_ != nullptr) << "'tail_' Must be non NULL";
      CHECK(head_ != nullptr) << "'head_' Must be non NULL";
      tail_->AddOutEdge(this);
      head_->AddInEdge(this);
    }
    ~Edge() { delete item_; }

    E* item_ = nullptr;
    Node* tail_;
    Node* head_;
  };

  Graph() = default;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
  virtual ~Graph() { Clear(); }

  const absl::flat_hash_set<Node*>& nodes() const { return nodes_; }
  const std::set<Edge*>& edges() const { return edges_; }

  // A node holding a copy of `data`.
  template <typename T>
  Node* NewNode(const T& data) {
    Node* node = new Node(new T(data));
    CHECK(nodes_.insert(node).second);
    return node;
  }

  // An edge from `tail` to `head` holding a copy of `data`. Both nodes must belong to the graph.
  template <typename T>
  Edge* NewEdge(Node* tail, Node* head, const T& data) {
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

  // Writes the graph: nodes numbered in iteration order, edges in address order, each with its
  // connections and then its payload through the hooks.
  void Serialize(GraphPB* pb) const {
    pb->Clear();
    absl::flat_hash_map<const Node*, int> node_number;
    absl::flat_hash_map<const Edge*, int> edge_number;
    for (const Node* node : nodes_) node_number.emplace(node, static_cast<int>(node_number.size()));
    for (const Edge* edge : edges_) edge_number.emplace(edge, static_cast<int>(edge_number.size()));
    for (const Node* node : nodes_) {
      NodePB* node_pb = pb->add_node();
      node_pb->set_id(node_number[node]);
      for (const Edge* edge : node->in_edges_) node_pb->add_in_edge(edge_number[edge]);
      for (const Edge* edge : node->out_edges_) node_pb->add_out_edge(edge_number[edge]);
      SerializeNode(*node->item_, node_pb);
    }
    for (const Edge* edge : edges_) {
      EdgePB* edge_pb = pb->add_edge();
      edge_pb->set_id(edge_number[edge]);
      edge_pb->add_tail(node_number[edge->tail_]);
      edge_pb->set_head(node_number[edge->head_]);
      SerializeEdge(*edge->item_, edge_pb);
    }
  }

  // Replaces the graph by the message's: one default NodeT per node message filed under its
  // number, then one default EdgeT per edge message between the nodes its numbers name, each
  // payload filled by the hooks. The in- and out-edge lists of the node messages are not read:
  // the edges rebuild them. A node or edge number outside the message's lists, or used twice,
  // empties the graph and answers false.
  template <typename NodeT = N, typename EdgeT = E>
  bool Deserialize(const GraphPB& pb) {
    Clear();
    std::vector<Node*> by_number(pb.node_size(), nullptr);
    for (const NodePB& node_pb : pb.node()) {
      const int number = node_pb.id();
      if (number < 0 || number >= pb.node_size() || by_number[number] != nullptr) {
        return Fail("node number", number);
      }
      Node* node = NewNode(NodeT());
      DeserializeNode(node_pb, node->item_);
      by_number[number] = node;
    }
    std::vector<bool> edge_seen(pb.edge_size(), false);
    for (const EdgePB& edge_pb : pb.edge()) {
      CHECK(1 == edge_pb.tail_size());
      const int number = edge_pb.id();
      if (number < 0 || number >= pb.edge_size() || edge_seen[number]) {
        return Fail("edge number", number);
      }
      edge_seen[number] = true;
      const int tail = edge_pb.tail(0);
      const int head = edge_pb.head();
      if (tail < 0 || tail >= pb.node_size()) return Fail("tail node number", tail);
      if (head < 0 || head >= pb.node_size()) return Fail("head node number", head);
      Edge* edge = NewEdge(by_number[tail], by_number[head], EdgeT());
      DeserializeEdge(edge_pb, edge->item_);
    }
    return true;
  }

  // Fills `out` with every node so that each edge's tail comes before its head; among nodes
  // ready at the same time the lowest address comes first. Self-loops are ignored; any other
  // cycle stops the process.
  template <typename Container>
  void TopoSort(Container* out) const {
    graph_internal::TopoSortNodes<Node>(
        nodes_,
        [](const Node* node) {
          int count = 0;
          for (const Edge* edge : node->in_edges_) {
            if (edge->tail_ != node) ++count;
          }
          return count;
        },
        [](const Node* node, auto step) {
          for (const Edge* edge : node->out_edges_) {
            if (edge->head_ != node) step(edge->head_);
          }
        },
        out);
  }

  // Nodes all of whose in-edges (sources) or out-edges (sinks) are self-loops.
  void GetSourceNodes(std::deque<Node*>* out) const {
    out->clear();
    for (Node* node : nodes_) {
      if (OnlySelfLoops(node, node->in_edges_)) out->push_back(node);
    }
  }
  void GetSinkNodes(std::deque<Node*>* out) const {
    out->clear();
    for (Node* node : nodes_) {
      if (OnlySelfLoops(node, node->out_edges_)) out->push_back(node);
    }
  }
  void GetSinkNodes(std::set<Node*>* out) const {
    out->clear();
    for (Node* node : nodes_) {
      if (OnlySelfLoops(node, node->out_edges_)) out->insert(node);
    }
  }

  // Removes `e` from its two nodes and deletes it; false when the graph does not hold it.
  bool DeleteEdge(Edge* e) {
    auto it = edges_.find(e);
    if (it == edges_.end()) return false;
    edges_.erase(it);
    Node* tail = e->tail_;
    tail->out_edges_.erase(std::find(tail->out_edges_.begin(), tail->out_edges_.end(), e));
    --tail->outdegree_;
    e->head_->RemoveInEdge(e);
    delete e;
    return true;
  }

  // Deletes `n` with all its edges; false when the graph does not hold it.
  bool DeleteNode(Node* n) {
    auto it = nodes_.find(n);
    if (it == nodes_.end()) return false;
    nodes_.erase(it);
    while (!n->in_edges_.empty()) DeleteEdge(n->in_edges_.front());
    while (!n->out_edges_.empty()) DeleteEdge(n->out_edges_.front());
    delete n;
    return true;
  }

  // Graphviz text of the graph. Nodes are numbered by address; a source node is drawn as a
  // "diamond", else a sink as a "doublecircle", else a "circle". Node and edge labels are the
  // payloads' `ToString()` with double quotes escaped; only instantiated when called.
  std::string Print(bool left_to_right) const {
    std::string out = "digraph G {\n";
    if (left_to_right) out += "  rankdir=LR;\n";
    out += "  nodesep=.05;\n";
    for (const Node* node : nodes_) {
      const char* shape = node->in_edges_.empty()    ? "diamond"
                          : node->out_edges_.empty() ? "doublecircle"
                                                     : "circle";
      absl::StrAppend(&out, "  ", reinterpret_cast<uintptr_t>(node),
                      " [style=filled, shape=", shape, ", fontsize=8, height=.2, label=\"",
                      EscapeQuotes(node->item_->ToString()), "\"];\n");
    }
    for (const Edge* edge : edges_) {
      absl::StrAppend(&out, "  ", reinterpret_cast<uintptr_t>(edge->tail_), " -> ",
                      reinterpret_cast<uintptr_t>(edge->head_), " [label=\"",
                      EscapeQuotes(edge->item_->ToString()), "\"];\n");
    }
    out += "}\n";
    return out;
  }

  // Payload hooks; the template stores no payloads.
  virtual void SerializeNode(const N& /*item*/, NodePB* /*pb*/) const {}
  virtual void SerializeEdge(const E& /*item*/, EdgePB* /*pb*/) const {}
  virtual void DeserializeNode(const NodePB& /*pb*/, N* /*item*/) {}
  virtual void DeserializeEdge(const EdgePB& /*pb*/, E* /*item*/) {}

 private:
  static bool OnlySelfLoops(const Node* node, const std::list<Edge*>& edges) {
    for (const Edge* edge : edges) {
      if (edge->tail_ != node || edge->head_ != node) return false;
    }
    return true;
  }

  static std::string EscapeQuotes(absl::string_view text) {
    return absl::StrReplaceAll(text, {{"\"", "\\\""}});
  }

  bool Fail(const char* what, int number) {
    LOG(ERROR) << "Graph message with bad " << what << " " << number;
    Clear();
    return false;
  }

  absl::flat_hash_set<Node*> nodes_;
  std::set<Edge*> edges_;
};

}  // namespace varok_base

#endif  // NLP_VAROK_BASE_GRAPH_H_
