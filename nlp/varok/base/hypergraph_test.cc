/*
 * Tests of Hypergraph with a string payload for both nodes and edges, covering topological order,
 * root lookup, and the bookkeeping kept by DeleteNode and DeleteEdge. They also cover the shapes
 * that stop the process. Order turns a TopoSort result into payload texts so that orders compare
 * as strings.
 */
#include "nlp/varok/base/hypergraph.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_base {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The virtual destructor meets the hypergraph's requirement for payload types.
struct Label {
  Label() = default;
  explicit Label(std::string text) : text(std::move(text)) {}
  virtual ~Label() = default;
  std::string text;
};

using LabelHypergraph = Hypergraph<Label, Label>;
using Node = LabelHypergraph::Node;

std::vector<std::string> Order(const LabelHypergraph& graph) {
  std::vector<const Node*> order;
  graph.TopoSort(&order);
  std::vector<std::string> texts;
  for (const Node* node : order) texts.push_back(node->GetItem().text);
  return texts;
}

TEST(HypergraphTest, EmptyHasNoOrderAndNoRoot) {
  LabelHypergraph graph;
  EXPECT_THAT(Order(graph), IsEmpty());
  const Node* root = nullptr;
  graph.GetRootNode(&root);
  EXPECT_EQ(root, nullptr);
}

TEST(HypergraphTest, RepeatedTailCountsTwiceAndComesFirst) {
  LabelHypergraph graph;
  Node* c = graph.NewNode(Label("c"));
  Node* a = graph.NewNode(Label("a"));
  Node* b = graph.NewNode(Label("b"));
  graph.NewEdge({a, a}, c, Label("aa"));
  graph.NewEdge({}, a, Label("axiom"));
  graph.NewEdge({c}, b, Label("cb"));
  // The tail {a, a} names a twice, so a holds two out-edge entries for one edge.
  EXPECT_EQ(a->Outdegree(), 2);
  EXPECT_EQ(a->out_edges().size(), 2u);
  // The axiom edge has an empty tail, so a counts no antecedents and is ready first although c was
  // created earlier; c then waits on two occurrences of a.
  EXPECT_THAT(Order(graph), ElementsAre("a", "c", "b"));
  const Node* root;
  graph.GetRootNode(&root);
  // b is the only node without out-edges.
  EXPECT_EQ(root, b);
}

TEST(HypergraphTest, DeletingTailNodesShortensThenRemovesEdges) {
  LabelHypergraph graph;
  Node* a = graph.NewNode(Label("a"));
  Node* b = graph.NewNode(Label("b"));
  Node* c = graph.NewNode(Label("c"));
  LabelHypergraph::Edge* edge = graph.NewEdge({a, b}, c, Label("e"));
  ASSERT_TRUE(graph.DeleteNode(a));
  ASSERT_EQ(graph.Edges().size(), 1u);
  // Losing a leaves the edge alive with tail {b} and still an in-edge of c.
  EXPECT_THAT(edge->Tail(), ElementsAre(b));
  EXPECT_EQ(c->Indegree(), 1);
  ASSERT_TRUE(graph.DeleteNode(b));
  EXPECT_THAT(graph.Edges(), IsEmpty());
  EXPECT_EQ(c->Indegree(), 0);
  EXPECT_THAT(c->in_edges(), IsEmpty());
  // a is no longer held, so a second deletion answers false.
  EXPECT_FALSE(graph.DeleteNode(a));
}

TEST(HypergraphTest, DeletingTheHeadRemovesTheEdgeFromItsTails) {
  LabelHypergraph graph;
  Node* a = graph.NewNode(Label("a"));
  Node* b = graph.NewNode(Label("b"));
  Node* c = graph.NewNode(Label("c"));
  LabelHypergraph::Edge* edge = graph.NewEdge({a, b, a}, c, Label("e"));
  ASSERT_TRUE(graph.DeleteNode(c));
  EXPECT_THAT(graph.Edges(), IsEmpty());
  // Deleting the head deletes its in-edge, which leaves every tail node, a for both its
  // occurrences.
  EXPECT_EQ(a->Outdegree(), 0);
  EXPECT_EQ(b->Outdegree(), 0);
  EXPECT_THAT(a->out_edges(), IsEmpty());
  EXPECT_FALSE(graph.DeleteEdge(edge));
}

TEST(HypergraphDeathTest, BrokenShapesStop) {
  {
    LabelHypergraph graph;
    Node* a = graph.NewNode(Label("a"));
    Node* b = graph.NewNode(Label("b"));
    graph.NewEdge({a, b}, b, Label("loop"));
    EXPECT_DEATH(Order(graph), " node has self-loop");
  }
  {
    LabelHypergraph graph;
    Node* a = graph.NewNode(Label("a"));
    Node* b = graph.NewNode(Label("b"));
    graph.NewEdge({a}, b, Label("ab"));
    graph.NewEdge({b}, a, Label("ba"));
    // Each node has one antecedent, so none is ever ready.
    EXPECT_DEATH(Order(graph), " this graph is cyclic");
  }
  {
    LabelHypergraph graph;
    graph.NewNode(Label("a"));
    graph.NewNode(Label("b"));
    const Node* root;
    // Two isolated nodes both lack out-edges.
    EXPECT_DEATH(graph.GetRootNode(&root), " hypergraph has multiple root nodes");
  }
}

}  // namespace
}  // namespace varok_base
