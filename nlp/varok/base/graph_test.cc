/*
 * Tests varok_base::Graph with Label payloads on both nodes and edges. The tests cover topological
 * order with ties broken by address, source and sink queries in the presence of self-loops, degree
 * counts after edges and nodes are deleted, refusal to delete what the graph does not hold, and a
 * Serialize/Deserialize round trip through LabelGraph, whose hooks keep labels in a side table.
 * Death tests cover a cycle, a null edge end and an edge message without a tail.
 */
#include "nlp/varok/base/graph.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_base {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The virtual destructor is needed because the graph deletes payloads through the N and E types.
// Deserialize relies on the default constructor to make each new payload.
struct Label {
  Label() = default;
  explicit Label(std::string text) : text(std::move(text)) {}
  virtual ~Label() = default;
  std::string text;
};

// Keeps the labels in a side table keyed by message number: enough to show that the hooks run
// for every node and edge.
class LabelGraph : public Graph<Label, Label> {
 public:
  // Serialize numbers nodes from 0 to n-1, so node keys start at 0.
  void SerializeNode(const Label& item, NodePB* pb) const override {
    written_[pb->id()] = item.text;
  }
  // Edge keys are shifted by 1000 so they cannot collide with node keys while the graph has fewer
  // than 1000 nodes.
  void SerializeEdge(const Label& item, EdgePB* pb) const override {
    written_[1000 + pb->id()] = item.text;
  }
  void DeserializeNode(const NodePB& pb, Label* item) override { item->text = written_[pb.id()]; }
  void DeserializeEdge(const EdgePB& pb, Label* item) override {
    item->text = written_[1000 + pb.id()];
  }

  // This is mutable because the Serialize hooks are const. Copying it into a second graph lets
  // that graph's Deserialize find the labels.
  mutable std::map<int, std::string> written_;
};

using G = Graph<Label, Label>;

std::vector<const G::Node*> Sorted(const G& g) {
  // The output starts non-empty, so each test also shows that TopoSort clears it first.
  std::vector<const G::Node*> out{nullptr};
  g.TopoSort(&out);
  return out;
}

TEST(GraphTest, EmptyGraph) {
  G g;
  EXPECT_THAT(Sorted(g), IsEmpty());
  // Both containers start with a null entry, so an empty result shows that the queries clear their
  // output.
  std::deque<G::Node*> sources{nullptr}, sinks{nullptr};
  g.GetSourceNodes(&sources);
  g.GetSinkNodes(&sinks);
  EXPECT_THAT(sources, IsEmpty());
  EXPECT_THAT(sinks, IsEmpty());
}

TEST(GraphTest, SelfLoopNodeIsSourceAndSink) {
  G g;
  G::Node* a = g.NewNode(Label("a"));
  // The self-loop counts in both degrees. TopoSort and the source and sink queries ignore it, so a
  // is both a source and a sink.
  g.NewEdge(a, a, Label("loop"));
  EXPECT_EQ(a->Indegree(), 1);
  EXPECT_EQ(a->Outdegree(), 1);
  EXPECT_THAT(Sorted(g), ElementsAre(a));
  std::deque<G::Node*> sources;
  std::set<G::Node*> sinks;
  g.GetSourceNodes(&sources);
  g.GetSinkNodes(&sinks);
  EXPECT_THAT(sources, ElementsAre(a));
  EXPECT_THAT(sinks, ElementsAre(a));
}

TEST(GraphTest, SortPutsTailsFirstAndLowAddressesFirst) {
  G g;
  G::Node* a = g.NewNode(Label("a"));
  G::Node* b = g.NewNode(Label("b"));
  G::Node* c = g.NewNode(Label("c"));
  g.NewEdge(a, c, Label());
  g.NewEdge(b, c, Label());
  // a and b are both ready at the start, and the lower address goes first; min and max express
  // that without knowing which one it is.
  EXPECT_THAT(Sorted(g), ElementsAre(std::min(a, b), std::max(a, b), c));
  std::deque<G::Node*> sources, sinks;
  g.GetSourceNodes(&sources);
  g.GetSinkNodes(&sinks);
  EXPECT_THAT(sources, UnorderedElementsAre(a, b));
  EXPECT_THAT(sinks, ElementsAre(c));
}

TEST(GraphTest, ParallelEdgesAndChains) {
  G g;
  G::Node* a = g.NewNode(Label("a"));
  G::Node* b = g.NewNode(Label("b"));
  G::Node* c = g.NewNode(Label("c"));
  // Edge b to c is created first, so the order must come from the edges and not from creation.
  // Each of the two parallel a-to-b edges lowers b's wait by one, so b is ready only after a.
  g.NewEdge(b, c, Label());
  g.NewEdge(a, b, Label());
  g.NewEdge(a, b, Label());
  EXPECT_EQ(b->Indegree(), 2);
  EXPECT_THAT(Sorted(g), ElementsAre(a, b, c));
}

TEST(GraphDeathTest, CycleDies) {
  G g;
  G::Node* a = g.NewNode(Label("a"));
  G::Node* b = g.NewNode(Label("b"));
  g.NewEdge(a, b, Label());
  g.NewEdge(b, a, Label());
  // The death message holds the checked condition's text followed by the streamed message.
  EXPECT_DEATH(Sorted(g), "i2n != indegree2node.end\\(\\).* this graph is cyclic");
  // The head check in the Edge constructor fails before either node is linked.
  EXPECT_DEATH(g.NewEdge(a, static_cast<G::Node*>(nullptr), Label()), "head_");
}

TEST(GraphTest, DeleteNodeRemovesAllItsEdges) {
  G g;
  G::Node* n = g.NewNode(Label("n"));
  G::Node* p = g.NewNode(Label("p"));
  G::Node* q = g.NewNode(Label("q"));
  G::Node* r = g.NewNode(Label("r"));
  g.NewEdge(p, n, Label());
  g.NewEdge(q, n, Label());
  g.NewEdge(n, r, Label());
  // The self-loop sits in both of n's lists. Deleting it through the in-edge loop removes it from
  // the out-edge list too, so it is deleted once.
  g.NewEdge(n, n, Label());
  G::Edge* kept = g.NewEdge(p, r, Label());
  EXPECT_EQ(p->Outdegree(), 2);
  // Deleting n leaves only p to r. p's outdegree drops from 2 to 1, q's drops to 0, and r keeps
  // its in-edge from p.
  EXPECT_TRUE(g.DeleteNode(n));
  EXPECT_THAT(g.edges(), ElementsAre(kept));
  EXPECT_EQ(g.nodes().size(), 3u);
  EXPECT_EQ(p->Outdegree(), 1);
  EXPECT_EQ(q->Outdegree(), 0);
  EXPECT_THAT(q->out_edges(), IsEmpty());
  EXPECT_EQ(r->Indegree(), 1);
  EXPECT_THAT(r->in_edges(), ElementsAre(kept));
}

TEST(GraphTest, DeletingWhatIsNotHeldChangesNothing) {
  G g, other;
  G::Node* a = g.NewNode(Label("a"));
  G::Edge* e = g.NewEdge(a, a, Label());
  G::Node* foreign = other.NewNode(Label("x"));
  G::Edge* foreign_edge = other.NewEdge(foreign, foreign, Label());
  // Another graph's node and edge are not in g's sets, so both deletions answer false and leave g
  // as it was.
  EXPECT_FALSE(g.DeleteNode(foreign));
  EXPECT_FALSE(g.DeleteEdge(foreign_edge));
  EXPECT_EQ(g.nodes().size(), 1u);
  EXPECT_TRUE(g.DeleteEdge(e));
  // Asking again answers false, because the first delete removed the edge from the set.
  EXPECT_FALSE(g.DeleteEdge(e));
  EXPECT_EQ(a->Indegree(), 0);
  EXPECT_EQ(a->Outdegree(), 0);
  EXPECT_TRUE(g.DeleteNode(a));
  EXPECT_FALSE(g.DeleteNode(a));
}

// The labels of every edge as "tail>head:label", in any order.
std::multiset<std::string> EdgeTexts(const G& g) {
  // Labels are used instead of addresses, so graphs built from different node objects can be
  // compared.
  std::multiset<std::string> texts;
  for (const G::Edge* e : g.edges()) {
    texts.insert(e->Tail()->GetItem().text + ">" + e->Head()->GetItem().text + ":" +
                 e->GetItem().text);
  }
  return texts;
}

TEST(GraphTest, SerializedGraphReadsBackWithTheSameEdgesAndPayloads) {
  LabelGraph g;
  G::Node* a = g.NewNode(Label("a"));
  G::Node* b = g.NewNode(Label("b"));
  G::Node* c = g.NewNode(Label("c"));
  g.NewEdge(a, b, Label("ab"));
  g.NewEdge(b, c, Label("bc"));
  g.NewEdge(a, c, Label("ac"));
  g.NewEdge(c, c, Label("cc"));
  GraphPB pb;
  g.Serialize(&pb);
  ASSERT_EQ(pb.node_size(), 3);
  ASSERT_EQ(pb.edge_size(), 4);
  int in_edges = 0;
  // Each of the four edges, including the self-loop, appears once in its head's in-edge list.
  for (const NodePB& node : pb.node()) in_edges += node.in_edge_size();
  EXPECT_EQ(in_edges, 4);
  // Edges are numbered in the order Serialize walks them, so their ids run from 0 to 3 in message
  // order.
  for (int i = 0; i < pb.edge_size(); ++i) EXPECT_EQ(pb.edge(i).id(), i);

  LabelGraph copy;
  copy.written_ = g.written_;
  // The stale node shows that Deserialize clears the graph before reading.
  copy.NewNode(Label("stale"));
  ASSERT_TRUE(copy.Deserialize(pb));
  EXPECT_EQ(copy.nodes().size(), 3u);
  // Node numbers follow hash-set order, so the two graphs are compared by labelled edges and not
  // by message contents.
  EXPECT_EQ(EdgeTexts(copy), EdgeTexts(g));
  GraphPB again;
  copy.Serialize(&again);
  EXPECT_EQ(again.edge_size(), 4);
}

TEST(GraphTest, DeserializeRefusesNumbersOutsideTheLists) {
  GraphPB good;
  good.add_node()->set_id(0);
  good.add_node()->set_id(1);
  EdgePB* edge = good.add_edge();
  edge->set_id(0);
  edge->add_tail(0);
  edge->set_head(1);
  G g;
  ASSERT_TRUE(g.Deserialize(good));
  EXPECT_EQ(g.edges().size(), 1u);

  const auto bad = [&good](auto mutate) {
    GraphPB pb = good;
    mutate(&pb);
    return pb;
  };
  // Each case changes one thing in the good message: a node number past the list, a negative node
  // number, a node number used twice, an edge number past the list, a head past the list, a
  // negative tail, or a repeated edge.
  const GraphPB kBad[] = {
      bad([](GraphPB* pb) { pb->mutable_node(1)->set_id(2); }),
      bad([](GraphPB* pb) { pb->mutable_node(1)->set_id(-1); }),
      bad([](GraphPB* pb) { pb->mutable_node(1)->set_id(0); }),
      bad([](GraphPB* pb) { pb->mutable_edge(0)->set_id(1); }),
      bad([](GraphPB* pb) { pb->mutable_edge(0)->set_head(2); }),
      bad([](GraphPB* pb) { pb->mutable_edge(0)->set_tail(0, -5); }),
      bad([](GraphPB* pb) { *pb->add_edge() = pb->edge(0); }),
  };
  for (const GraphPB& pb : kBad) {
    EXPECT_FALSE(g.Deserialize(pb)) << pb.DebugString();
    // A refused message leaves g empty rather than half-built, even though g held the good graph
    // just before.
    EXPECT_TRUE(g.nodes().empty());
    EXPECT_TRUE(g.edges().empty());
  }
}

TEST(GraphDeathTest, EdgeMessageNeedsOneTail) {
  GraphPB pb;
  pb.add_node()->set_id(0);
  EdgePB* edge = pb.add_edge();
  edge->set_id(0);
  edge->set_head(0);
  G g;
  // The tail-count check runs for each edge message before its numbers are read and stops the
  // process.
  EXPECT_DEATH(g.Deserialize(pb), "1 == edge_pb.tail_size\\(\\)");
}

}  // namespace
}  // namespace varok_base
