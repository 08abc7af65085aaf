/*
 * Builds small lattices with the `testing_varok` helpers, converts each one to an `NLP_Hypergraph`
 * and checks the results against numbers worked out by hand. The expected values treat the last
 * `AddEdge` argument as the edge's score once the hypergraph is rescored with `ScoreWeights`. The
 * checks cover the payload round trip, the node and rule shape that `Convert` produces,
 * `Traceback` with `Join`, `NBest` with `Unfold`, feature collection, the empty and two-root
 * cases, inside-outside posteriors and pruning. Every search test calls `Convert` and then
 * `Rescore` before it queries anything.
 */
#include "nlp/varok/nlp/nlp_hypergraph.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/varok_lattices.h"

namespace varok_nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing_varok::AddEdge;
using ::testing_varok::ScoreWeights;
using Node = NLP_Hypergraph::Node;
using Edge = NLP_Hypergraph::Edge;

// Prints the rule's output side with single spaces. A nonterminal prints as "<X>", so a lattice
// edge leaving a non-source node reads as "<X> word".
std::string RuleText(const Edge* edge) { return edge->GetItem().rule.yield().AsString(" "); }

// Keeps the texts in rank order, so `ElementsAre` also checks the ranking.
std::vector<std::string> Texts(const std::vector<NBestHyp>& nbest) {
  std::vector<std::string> texts;
  for (const NBestHyp& hyp : nbest) texts.push_back(hyp.text);
  return texts;
}

// The edge goes through real wire bytes rather than a message copy, so the `nlp_hyperedge`
// extension has to be encoded and parsed back.
TEST(HyperedgePayloadTest, RoundTripsAndReadsMissingAsEmpty) {
  NLP_Hypergraph graph;
  NLP_Hyperedge edge;
  edge.ff_values.PushBackSparse({70000, 0.5});
  edge.rule = Rule(Rule::Yield{{Rule::kNonterminalSymbol, RulePB::NONTERMINAL}, {"b", RulePB::TERMINAL}});
  edge.score = -1.25;
  edge.total_score = -3.5;
  varok_base::EdgePB pb;
  graph.SerializeEdge(edge, &pb);
  varok_base::EdgePB parsed;
  ASSERT_TRUE(parsed.ParseFromString(pb.SerializeAsString()));
  NLP_Hyperedge back;
  graph.DeserializeEdge(parsed, &back);
  EXPECT_EQ(back.rule.Arity(), 1);
  EXPECT_EQ(back.rule.yield().AsString(" "), "<X> b");
  EXPECT_EQ(back.score, -1.25);
  EXPECT_EQ(back.total_score, -3.5);
  EXPECT_THAT(back.ff_values.sparse(), ElementsAre(Pair(70000u, 0.5)));

  // `back` still holds the first payload here, so the zero and empty checks show that an absent
  // extension resets every field rather than leaving it alone.
  graph.DeserializeEdge(varok_base::EdgePB(), &back);
  EXPECT_EQ(back.ff_values.size(), 0u);
  EXPECT_EQ(back.rule.Arity(), 0);
  EXPECT_TRUE(back.rule.yield().empty());
  EXPECT_EQ(back.score, 0.0);
  EXPECT_EQ(back.total_score, 0.0);
}

// s -> a (x, -1), a -> f (y, -2), s -> f (z, -4).
class ConvertedLatticeTest : public ::testing::Test {
 protected:
  // Node s is the only source and f the only sink. The two derivations are x y, scoring -1 + -2 =
  // -3, and z, scoring -4.
  void SetUp() override {
    NLP_Graph::Node* s = lattice_.NewNode(NLP_Node());
    NLP_Graph::Node* a = lattice_.NewNode(NLP_Node());
    NLP_Graph::Node* f = lattice_.NewNode(NLP_Node());
    AddEdge(&lattice_, s, a, "x", -1);
    AddEdge(&lattice_, a, f, "y", -2);
    AddEdge(&lattice_, s, f, "z", -4);
    graph_.Convert(lattice_);
    graph_.Rescore(ScoreWeights());
  }

  NLP_Graph lattice_;
  NLP_Hypergraph graph_;
};

// s has no in-edges and so gets no hypergraph node; only a and f remain. The root f has one edge
// from a with rule "<X> y" and tail {a}, and one edge from the source with rule "z" and an empty
// tail.
TEST_F(ConvertedLatticeTest, SourcesMakeNoNodesAndRulesBranchLeft) {
  ASSERT_EQ(graph_.Nodes().size(), 2u);
  const Node* root;
  graph_.GetRootNode(&root);
  ASSERT_NE(root, nullptr);
  std::multiset<std::string> root_rules;
  const Node* a = nullptr;
  for (const Edge* edge : root->in_edges()) {
    root_rules.insert(RuleText(edge));
    // Only the "<X> y" edge has a tail, so its first tail node is a.
    if (!edge->Tail().empty()) a = edge->Tail()[0];
    EXPECT_EQ(edge->Tail().size(), static_cast<size_t>(edge->GetItem().rule.Arity()));
  }
  // A multiset iterates in sorted order, and '<' sorts before 'z'.
  EXPECT_THAT(root_rules, ElementsAre("<X> y", "z"));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->in_edges().size(), 1u);
  EXPECT_EQ(RuleText(a->in_edges().front()), "x");
  EXPECT_THAT(a->in_edges().front()->Tail(), IsEmpty());
}

// x y (-3) beats z (-4). Step 0 is the root's edge carrying the whole derivation's score. Step 1
// expands a, and its yield is the finished output "x y". `Join` takes that last yield with "_" and
// sums the two steps' features, -1 + -2 = -3.
TEST_F(ConvertedLatticeTest, TracebackExpandsFromTheRoot) {
  std::vector<NLP_Hypergraph::Antecedent> derivation;
  graph_.Traceback(&derivation);
  ASSERT_EQ(derivation.size(), 2u);
  EXPECT_EQ(RuleText(derivation[0].edge), "<X> y");
  EXPECT_EQ(derivation[0].score, -3);
  EXPECT_EQ(RuleText(derivation[1].edge), "x");
  EXPECT_EQ(derivation[1].yield.AsString(" "), "x y");
  const auto [text, features] = NLP_Hypergraph::Join(derivation, "_");
  EXPECT_EQ(text, "x_y");
  EXPECT_THAT(features.sparse(), ElementsAre(Pair(testing_varok::kScoreFeature, -3)));
}

TEST_F(ConvertedLatticeTest, NBestListsEveryDerivation) {
  std::vector<NBestHyp> nbest;
  // Three derivations are asked for but only two exist, so two come back.
  graph_.NBest(3, false, &nbest);
  EXPECT_THAT(Texts(nbest), ElementsAre("x y", "z"));
  ASSERT_EQ(nbest.size(), 2u);
  EXPECT_EQ(nbest[0].score, -3);
  EXPECT_EQ(nbest[1].score, -4);
  // `nbest` still holds two results, so `IsEmpty` shows that the call replaces the output rather
  // than appending to it.
  graph_.NBest(0, false, &nbest);
  EXPECT_THAT(nbest, IsEmpty());

  std::vector<std::vector<NLP_Hypergraph::Antecedent>> unfolded;
  graph_.Unfold(3, false, &unfolded);
  ASSERT_EQ(unfolded.size(), 2u);
  ASSERT_EQ(unfolded[0].size(), 2u);  // post-order: a's step, then the root's
  EXPECT_EQ(RuleText(unfolded[0][0].edge), "x");
  EXPECT_EQ(unfolded[0][1].yield.AsString(" "), "x y");
  ASSERT_EQ(unfolded[1].size(), 1u);
  EXPECT_EQ(RuleText(unfolded[1][0].edge), "z");
}

// Every edge's features use the one score feature, so the set has a single id.
TEST_F(ConvertedLatticeTest, CollectFeatures) {
  EXPECT_THAT(graph_.CollectFeatures(), ElementsAre(testing_varok::kScoreFeature));
}

// An empty lattice gives no nodes and no root. `NBest` returns nothing, `Join` of no steps gives
// "" and no features, `Posterior` returns 0 because there is no last node, and `Prune` must simply
// return.
TEST(HypergraphSearchTest, EmptyLatticeGivesEmptyHypergraph) {
  NLP_Graph lattice;
  NLP_Hypergraph graph;
  graph.Convert(lattice);
  EXPECT_THAT(graph.Nodes(), IsEmpty());
  std::vector<NBestHyp> nbest;
  graph.NBest(3, false, &nbest);
  EXPECT_THAT(nbest, IsEmpty());
  const auto [text, features] = NLP_Hypergraph::Join({}, " ");
  EXPECT_EQ(text, "");
  EXPECT_EQ(features.size(), 0u);
  EXPECT_EQ(graph.Posterior(false, 1.0), 0.0);
  graph.Prune(1.0);
}

// Node s has two out-edges to two different sinks, so the hypergraph gets two nodes without
// out-edges. `Convert` accepts this, but both searches stop the process.
TEST(HypergraphSearchDeathTest, TwoSinksMakeTwoRoots) {
  NLP_Graph lattice;
  NLP_Graph::Node* s = lattice.NewNode(NLP_Node());
  AddEdge(&lattice, s, lattice.NewNode(NLP_Node()), "a", -1);
  AddEdge(&lattice, s, lattice.NewNode(NLP_Node()), "b", -1);
  NLP_Hypergraph graph;
  graph.Convert(lattice);
  std::vector<NLP_Hypergraph::Antecedent> derivation;
  EXPECT_DEATH(graph.Traceback(&derivation), " hypergraph has multiple root nodes");
  std::vector<NBestHyp> nbest;
  EXPECT_DEATH(graph.NBest(1, false, &nbest), " hypergraph has multiple root nodes");
}

// The derivation probabilities are 0.75 x 0.5 and 0.25 x 0.5, which sum to 0.5, the normaliser.
// The posteriors are 0.375 / 0.5 = 0.75 and 0.125 / 0.5 = 0.25, and "end" lies on every
// derivation, giving log 1 = 0. With `viterbi`, the normaliser is the best derivation, 0.375.
// "unlikely" then gets 0.125 / 0.375 = 1/3, and the edges on the best derivation get 0.
TEST(HypergraphPosteriorTest, InsideOutside) {
  NLP_Graph lattice;
  NLP_Graph::Node* a = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* b = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* c = lattice.NewNode(NLP_Node());
  AddEdge(&lattice, a, b, "likely", std::log(0.75));
  AddEdge(&lattice, a, b, "unlikely", std::log(0.25));
  AddEdge(&lattice, b, c, "end", std::log(0.5));
  NLP_Hypergraph graph;
  graph.Convert(lattice);
  graph.Rescore(ScoreWeights());
  EXPECT_NEAR(graph.Posterior(false, 1.0), std::log(0.5), 1e-12);
  for (const Edge* edge : graph.Edges()) {
    const std::string rule = RuleText(edge);
    const double want = rule == "likely" ? std::log(0.75) : rule == "unlikely" ? std::log(0.25) : 0;
    EXPECT_NEAR(edge->GetItem().total_score, want, 1e-12) << rule;
  }
  EXPECT_NEAR(graph.Posterior(true, 1.0), std::log(0.75 * 0.5), 1e-12);
  for (const Edge* edge : graph.Edges()) {
    const std::string rule = RuleText(edge);
    const double want = rule == "unlikely" ? std::log(1.0 / 3.0) : 0;
    EXPECT_NEAR(edge->GetItem().total_score, want, 1e-12) << rule;
  }
  EXPECT_DEATH(graph.Posterior(false, -1.0), "0.0 <= scale");
}

// The only derivation uses both edges. Even a density of 0.5, below the graph's density of 1,
// keeps all of it together with its nodes b and c.
TEST(HypergraphPruneTest, ABestDerivationUsingEveryEdgeIsKept) {
  NLP_Graph lattice;
  NLP_Graph::Node* a = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* b = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* c = lattice.NewNode(NLP_Node());
  AddEdge(&lattice, a, b, "x", -1);
  AddEdge(&lattice, b, c, "y", -1);
  NLP_Hypergraph graph;
  graph.Convert(lattice);
  graph.Rescore(ScoreWeights());
  graph.Prune(0.5);
  EXPECT_EQ(graph.Edges().size(), 2u);
  EXPECT_EQ(graph.Nodes().size(), 2u);
}

// The density is 6 edges over the best derivation's 2, which is 3. The max-marginals are: sa and
// at -2, sb and bt -11 (via s->b->t), ab -13 and st -30. With 1.5 x 2 = 3 edges kept, one of sb
// and bt survives. Neither can complete a derivation of t without the other, so the cleanup
// removes it and leaves sa, at, a and t.
TEST(HypergraphPruneTest, LeavesOnlyDerivableEdges) {
  // s -> a -> t is best (-2); s -> b -> t (-11), s -> a -> b -> t (-13) and s -> t (-30).
  NLP_Graph lattice;
  NLP_Graph::Node* s = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* a = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* b = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* t = lattice.NewNode(NLP_Node());
  AddEdge(&lattice, s, a, "sa", -1);
  AddEdge(&lattice, a, t, "at", -1);
  AddEdge(&lattice, s, b, "sb", -2);
  AddEdge(&lattice, b, t, "bt", -9);
  AddEdge(&lattice, a, b, "ab", -3);
  AddEdge(&lattice, s, t, "st", -30);
  NLP_Hypergraph graph;
  graph.Convert(lattice);
  graph.Rescore(ScoreWeights());
  graph.Prune(6.0);  // not below the graph's density of 3
  EXPECT_EQ(graph.Edges().size(), 6u);
  graph.Prune(1.5);  // keeps 3 edges: the best derivation's two and one of the -9 pair
  std::set<std::string> rules;
  for (const Edge* edge : graph.Edges()) {
    rules.insert(RuleText(edge));
    // Each tail still has an in-edge, so every kept edge can be derived.
    for (const Node* tail : edge->Tail()) EXPECT_GT(tail->Indegree(), 0);
  }
  EXPECT_THAT(rules, ElementsAre("<X> at", "sa"));
  // No node is left isolated.
  for (const Node* node : graph.Nodes()) EXPECT_GT(node->Indegree() + node->Outdegree(), 0);
  EXPECT_EQ(graph.Nodes().size(), 2u);
}

}  // namespace
}  // namespace varok_nlp
