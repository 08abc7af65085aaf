/*
 * Exercises NLP_Graph's protobuf hooks and its lattice search on small hand-built lattices. Edges
 * come from the shared `AddEdge` helper and are scored through `ScoreWeights`; as the expectations
 * show, this makes each edge's model score the number passed to `AddEdge`, and every expected
 * score or text below is traced by hand from those numbers. The serialization tests check three
 * things: all four edge fields are written even at their defaults, a missing or default extension
 * resets stale payloads, and doubles round-trip exactly. The search tests call `Rescore` before
 * `Traceback`, `NBest`, `Posterior` or `Prune`, because those read the rescored `score` and
 * `total_score`.
 */
#include "nlp/varok/nlp/nlp_graph.h"

#include <cmath>
#include <limits>
#include <map>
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
using Node = NLP_Graph::Node;
using Edge = NLP_Graph::Edge;

// Collects the n-best texts in rank order, so one matcher checks both order and content.
std::vector<std::string> Texts(const std::vector<NBestHyp>& nbest) {
  std::vector<std::string> texts;
  for (const NBestHyp& hyp : nbest) texts.push_back(hyp.text);
  return texts;
}

std::vector<double> Scores(const std::vector<NBestHyp>& nbest) {
  std::vector<double> scores;
  for (const NBestHyp& hyp : nbest) scores.push_back(hyp.score);
  return scores;
}

// A default edge still sets every presence bit. Deserializing it must then overwrite the stale
// text and score already in `back`, not merge into them.
TEST(NLPGraphTest, EmptyEdgeWritesAllFourFields) {
  NLP_Graph graph;
  varok_base::EdgePB pb;
  graph.SerializeEdge(NLP_Edge(), &pb);
  ASSERT_TRUE(pb.HasExtension(nlp_edge));
  const NLP_EdgePB& edge_pb = pb.GetExtension(nlp_edge);
  EXPECT_TRUE(edge_pb.has_ff_values());
  EXPECT_TRUE(edge_pb.has_text());
  EXPECT_TRUE(edge_pb.has_score());
  EXPECT_TRUE(edge_pb.has_total_score());
  NLP_Edge back;
  back.text = "stale";
  back.score = 1.0;
  graph.DeserializeEdge(pb, &back);
  EXPECT_EQ(back.text, "");
  EXPECT_EQ(back.score, 0.0);
  EXPECT_EQ(back.total_score, 0.0);
  EXPECT_EQ(back.ff_values.size(), 0u);
}

// An EdgePB without the nlp_edge extension reads as the default message, which clears features,
// text and total_score that were already set.
TEST(NLPGraphTest, EdgeWithoutExtensionReadsAsEmpty) {
  NLP_Graph graph;
  NLP_Edge edge;
  edge.ff_values.PushBackSparse({70000, 1.0});
  edge.text = "x";
  edge.total_score = 2.0;
  graph.DeserializeEdge(varok_base::EdgePB(), &edge);
  EXPECT_EQ(edge.ff_values.size(), 0u);
  EXPECT_EQ(edge.text, "");
  EXPECT_EQ(edge.total_score, 0.0);
}

// Goes through the wire format. Exact equality on -1/3 and on minus infinity shows that both
// scores come back at full double precision.
TEST(NLPGraphTest, ScoresAndFeaturesSurviveExactly) {
  NLP_Graph graph;
  NLP_Edge edge;
  edge.ff_values.dense() = {0.1};
  edge.ff_values.PushBackSparse({90000, -0.3});
  edge.text = "das Haus";
  edge.score = -1.0 / 3.0;
  edge.total_score = -std::numeric_limits<double>::infinity();
  varok_base::EdgePB pb;
  graph.SerializeEdge(edge, &pb);
  varok_base::EdgePB parsed;
  ASSERT_TRUE(parsed.ParseFromString(pb.SerializeAsString()));
  NLP_Edge back;
  graph.DeserializeEdge(parsed, &back);
  EXPECT_EQ(back.text, "das Haus");
  EXPECT_EQ(back.score, edge.score);
  EXPECT_EQ(back.total_score, edge.total_score);
  EXPECT_THAT(back.ff_values.dense(), ElementsAre(0.1));
  EXPECT_THAT(back.ff_values.sparse(), ElementsAre(Pair(90000u, -0.3)));
}

TEST(NLPGraphTest, WholeLatticeRoundTrips) {
  NLP_Graph lattice;
  NLP_Graph::Node* a = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* b = lattice.NewNode(NLP_Node());
  NLP_Graph::Node* c = lattice.NewNode(NLP_Node());
  NLP_Edge edge;
  edge.text = "ab";
  edge.score = 1.5;
  lattice.NewEdge(a, b, edge);
  edge.text = "bc";
  edge.score = 2.5;
  lattice.NewEdge(b, c, edge);
  varok_base::GraphPB pb;
  lattice.Serialize(&pb);
  // The node hook writes nothing, so no node message carries the nlp_node extension.
  for (const varok_base::NodePB& node : pb.node()) EXPECT_FALSE(node.HasExtension(nlp_node));

  NLP_Graph back;
  ASSERT_TRUE(back.Deserialize(pb));
  std::vector<const NLP_Graph::Node*> order;
  // Walks a topological order rather than insertion order. The concatenated texts check that a->b
  // still precedes b->c after the round trip.
  back.TopoSort(&order);
  ASSERT_EQ(order.size(), 3u);
  std::map<std::string, double> scores;
  std::string path;
  for (const NLP_Graph::Node* node : order) {
    for (const NLP_Graph::Edge* e : node->out_edges()) {
      scores[e->GetItem().text] = e->GetItem().score;
      path += e->GetItem().text;
    }
  }
  EXPECT_EQ(path, "abbc");
  EXPECT_THAT(scores, ElementsAre(Pair("ab", 1.5), Pair("bc", 2.5)));
}

// Nodes are created in reverse order, so a topological sort cannot lean on creation order. Prefix
// totals: bc = -1 + -2 = -3 and ac = -4 from source a; d is a second source, so dc = -0.5 + 0.
TEST(LatticeSearchTest, RescoreGivesBestPrefixScoresFromEverySource) {
  NLP_Graph lattice;
  Node* c = lattice.NewNode(NLP_Node());
  Node* b = lattice.NewNode(NLP_Node());
  Node* a = lattice.NewNode(NLP_Node());
  Node* d = lattice.NewNode(NLP_Node());
  Edge* ab = AddEdge(&lattice, a, b, "x", -1);
  Edge* bc = AddEdge(&lattice, b, c, "y", -2);
  Edge* ac = AddEdge(&lattice, a, c, "z", -4);
  Edge* dc = AddEdge(&lattice, d, c, "w", -0.5);
  lattice.Rescore(ScoreWeights());
  EXPECT_EQ(ab->GetItem().score, -1);
  EXPECT_EQ(bc->GetItem().total_score, -3);
  EXPECT_EQ(ac->GetItem().total_score, -4);
  EXPECT_EQ(dc->GetItem().total_score, -0.5);  // a second source also starts at 0
  std::vector<const Edge*> path;
  // Sink c's in-edges end paths at -3, -4 and -0.5, so the best path is the single edge dc.
  lattice.Traceback(&path);
  EXPECT_THAT(path, ElementsAre(dc));
}

// An `n` above the path count (2) yields only the paths that exist. `n` = 0 must also clear the
// vector left over from the previous call.
TEST(LatticeSearchTest, ParallelEdgesGiveOneEntryEach) {
  NLP_Graph lattice;
  Node* a = lattice.NewNode(NLP_Node());
  Node* b = lattice.NewNode(NLP_Node());
  AddEdge(&lattice, a, b, "worse", -3);
  AddEdge(&lattice, a, b, "better", -1);
  lattice.Rescore(ScoreWeights());
  std::vector<NBestHyp> nbest;
  lattice.NBest(5, false, &nbest);
  EXPECT_THAT(Texts(nbest), ElementsAre("better", "worse"));
  EXPECT_THAT(Scores(nbest), ElementsAre(-1, -3));
  lattice.NBest(1, false, &nbest);
  EXPECT_THAT(Texts(nbest), ElementsAre("better"));
  lattice.NBest(0, false, &nbest);
  EXPECT_THAT(nbest, IsEmpty());
}

// Both paths total -2. The heap tie-break puts the path on the traceback first, and the repeated
// rounds check that this order is the same on every call.
TEST(LatticeSearchTest, EqualScoresPutTheBestPathFirst) {
  NLP_Graph lattice;
  Node* a = lattice.NewNode(NLP_Node());
  Node* b = lattice.NewNode(NLP_Node());
  Node* c = lattice.NewNode(NLP_Node());
  AddEdge(&lattice, a, b, "first", -1);   // the traceback keeps the first of equal edges
  AddEdge(&lattice, a, b, "second", -1);
  AddEdge(&lattice, b, c, "end", -1);
  lattice.Rescore(ScoreWeights());
  for (int round = 0; round < 5; ++round) {
    std::vector<NBestHyp> nbest;
    lattice.NBest(2, false, &nbest);
    EXPECT_THAT(Texts(nbest), ElementsAre("first end", "second end"));
  }
}

// Path a-b-c has texts "x" and "" and totals -2; it reads "x" because NBest skips empty texts.
// Path a-c "x" totals -3 and repeats that text, so `unique` drops it and moves on to a-c "z" at
// -5.
TEST(LatticeSearchTest, UniqueSkipsRepeatedTexts) {
  NLP_Graph lattice;
  Node* a = lattice.NewNode(NLP_Node());
  Node* b = lattice.NewNode(NLP_Node());
  Node* c = lattice.NewNode(NLP_Node());
  AddEdge(&lattice, a, b, "x", -1);
  AddEdge(&lattice, b, c, "", -1);
  AddEdge(&lattice, a, c, "x", -3);
  AddEdge(&lattice, a, c, "z", -5);
  lattice.Rescore(ScoreWeights());
  std::vector<NBestHyp> nbest;
  lattice.NBest(2, true, &nbest);
  EXPECT_THAT(Texts(nbest), ElementsAre("x", "z"));
  EXPECT_THAT(Scores(nbest), ElementsAre(-2, -5));
  lattice.NBest(2, false, &nbest);
  EXPECT_THAT(Texts(nbest), ElementsAre("x", "x"));
}

TEST(LatticeSearchTest, JoinKeepsEmptyTextsNBestDropsThem) {
  NLP_Graph lattice;
  Node* n0 = lattice.NewNode(NLP_Node());
  Node* n1 = lattice.NewNode(NLP_Node());
  Node* n2 = lattice.NewNode(NLP_Node());
  Node* n3 = lattice.NewNode(NLP_Node());
  const Edge* e1 = AddEdge(&lattice, n0, n1, "a", -1);
  const Edge* e2 = AddEdge(&lattice, n1, n2, "", -2);
  const Edge* e3 = AddEdge(&lattice, n2, n3, "b", -3);
  // Join reads only texts and features, so it works before Rescore. The kept empty middle text
  // puts two separators between a and b.
  const auto [text, features] = NLP_Graph::Join({e1, e2, e3}, " ");
  EXPECT_EQ(text, "a  b");
  EXPECT_THAT(features.sparse(), ElementsAre(Pair(testing_varok::kScoreFeature, -6)));
  lattice.Rescore(ScoreWeights());
  std::vector<NBestHyp> nbest;
  lattice.NBest(1, false, &nbest);
  ASSERT_EQ(nbest.size(), 1u);
  EXPECT_EQ(nbest[0].text, "a b");
  // Both the joined and the n-best features sum to -1 - 2 - 3 = -6.
  EXPECT_THAT(nbest[0].features.sparse(), ElementsAre(Pair(testing_varok::kScoreFeature, -6)));
}

// Every entry point must accept a lattice with no nodes: no path, no entries, a normaliser of 0,
// and a Prune that returns without stopping the process.
TEST(LatticeSearchTest, EmptyLatticeGivesNothing) {
  NLP_Graph lattice;
  lattice.Rescore(ScoreWeights());
  std::vector<const Edge*> path;
  lattice.Traceback(&path);
  EXPECT_THAT(path, IsEmpty());
  std::vector<NBestHyp> nbest;
  lattice.NBest(3, true, &nbest);
  EXPECT_THAT(nbest, IsEmpty());
  EXPECT_EQ(lattice.Posterior(false, 1.0), 0.0);
  lattice.Prune(1.0);
}

// The two dense values take ids 0 and 1. The sparse ids come back sorted, whatever order they were
// pushed in. A sparse id of 5 falls in the dense range, so AddFeatureIds stops the process.
TEST(LatticeSearchTest, CollectFeaturesKeepsTheRangesApart) {
  NLP_Graph lattice;
  Node* a = lattice.NewNode(NLP_Node());
  Node* b = lattice.NewNode(NLP_Node());
  NLP_Edge edge;
  edge.ff_values.dense() = {1.0, 2.0};
  edge.ff_values.PushBackSparse({90000, 1.0});
  edge.ff_values.PushBackSparse({70000, 1.0});
  lattice.NewEdge(a, b, edge);
  EXPECT_THAT(lattice.CollectFeatures(), ElementsAre(0u, 1u, 70000u, 90000u));
  NLP_Edge bad;
  bad.ff_values.PushBackSparse({5, 1.0});
  lattice.NewEdge(a, b, bad);
  EXPECT_DEATH(lattice.CollectFeatures(), "std::numeric_limits<uint16_t>::max\\(\\) < fp");
}

// There is one path, scoring -3, so the normaliser is -3. Each edge lies on every path, so its log
// posterior is 0.
TEST(LatticePosteriorTest, SinglePathEdgesAreCertain) {
  NLP_Graph lattice;
  Node* a = lattice.NewNode(NLP_Node());
  Node* b = lattice.NewNode(NLP_Node());
  Node* c = lattice.NewNode(NLP_Node());
  const Edge* ab = AddEdge(&lattice, a, b, "x", -1);
  const Edge* bc = AddEdge(&lattice, b, c, "y", -2);
  lattice.Rescore(ScoreWeights());
  EXPECT_NEAR(lattice.Posterior(false, 1.0), -3, 1e-12);
  EXPECT_NEAR(ab->GetItem().total_score, 0, 1e-12);
  EXPECT_NEAR(bc->GetItem().total_score, 0, 1e-12);
}

// Summed: Z = log(0.75 + 0.25) = 0, so each posterior equals the edge score. Viterbi: Z = log
// 0.75, and each max-marginal is taken relative to it, giving 0 and log(0.25/0.75) = log(1/3).
TEST(LatticePosteriorTest, SummedAndViterbi) {
  NLP_Graph lattice;
  Node* a = lattice.NewNode(NLP_Node());
  Node* b = lattice.NewNode(NLP_Node());
  const Edge* likely = AddEdge(&lattice, a, b, "x", std::log(0.75));
  const Edge* unlikely = AddEdge(&lattice, a, b, "y", std::log(0.25));
  lattice.Rescore(ScoreWeights());
  EXPECT_NEAR(lattice.Posterior(false, 1.0), 0, 1e-12);
  EXPECT_NEAR(likely->GetItem().total_score, std::log(0.75), 1e-12);
  EXPECT_NEAR(unlikely->GetItem().total_score, std::log(0.25), 1e-12);
  EXPECT_NEAR(lattice.Posterior(true, 1.0), std::log(0.75), 1e-12);
  EXPECT_NEAR(likely->GetItem().total_score, 0, 1e-12);
  EXPECT_NEAR(unlikely->GetItem().total_score, std::log(1.0 / 3.0), 1e-12);
}

// With scale 0 every path weighs e^0 = 1. Z is then the log of the path count (ab1-bc, ab2-bc, ac:
// 3), and each posterior is the share of paths through the edge; bc lies on two of the three.
TEST(LatticePosteriorTest, ScaleZeroCountsPaths) {
  NLP_Graph lattice;
  Node* a = lattice.NewNode(NLP_Node());
  Node* b = lattice.NewNode(NLP_Node());
  Node* c = lattice.NewNode(NLP_Node());
  const Edge* ab1 = AddEdge(&lattice, a, b, "x", -7);
  const Edge* ab2 = AddEdge(&lattice, a, b, "y", -1);
  const Edge* bc = AddEdge(&lattice, b, c, "z", -2);
  const Edge* ac = AddEdge(&lattice, a, c, "w", -9);
  lattice.Rescore(ScoreWeights());
  EXPECT_NEAR(lattice.Posterior(false, 0.0), std::log(3.0), 1e-12);
  EXPECT_NEAR(ab1->GetItem().total_score, std::log(1.0 / 3.0), 1e-12);
  EXPECT_NEAR(ab2->GetItem().total_score, std::log(1.0 / 3.0), 1e-12);
  EXPECT_NEAR(bc->GetItem().total_score, std::log(2.0 / 3.0), 1e-12);
  EXPECT_NEAR(ac->GetItem().total_score, std::log(1.0 / 3.0), 1e-12);
  EXPECT_DEATH(lattice.Posterior(false, -1.0), "0.0 <= scale");
}

// s -> a -> t is the best path (-2); s -> b -> t (-11), s -> a -> b -> t (-13) and s -> t (-30)
// are the others.
struct PruneLattice {
  // Rescores here because Prune reads the Viterbi totals. The max-marginals are: sa and at -2, sb
  // and bt -11, ab -13, st -30.
  PruneLattice() {
    s = lattice.NewNode(NLP_Node());
    a = lattice.NewNode(NLP_Node());
    b = lattice.NewNode(NLP_Node());
    t = lattice.NewNode(NLP_Node());
    AddEdge(&lattice, s, a, "sa", -1);
    AddEdge(&lattice, a, t, "at", -1);
    AddEdge(&lattice, s, b, "sb", -2);
    AddEdge(&lattice, b, t, "bt", -9);
    AddEdge(&lattice, a, b, "ab", -3);
    AddEdge(&lattice, s, t, "st", -30);
    lattice.Rescore(ScoreWeights());
  }
  // The edge texts are distinct, so the set names exactly the edges that survive.
  std::set<std::string> Texts() const {
    std::set<std::string> texts;
    for (const Edge* edge : lattice.edges()) texts.insert(edge->GetItem().text);
    return texts;
  }
  NLP_Graph lattice;
  Node *s, *a, *b, *t;
};

// Graph density is 6 edges over a 2-edge best path = 3. A density of 3 is not below it, so Prune
// returns untouched.
TEST(LatticePruneTest, DensityAtOrAboveTheGraphsChangesNothing) {
  PruneLattice fixture;
  fixture.lattice.Prune(3.0);  // 6 edges over a best path of 2
  EXPECT_EQ(fixture.Texts().size(), 6u);
  EXPECT_EQ(fixture.lattice.nodes().size(), 4u);
}

// Keeps 2 x 2 = 4 edges by max-marginal: sa, at, sb and bt. ab (-13) and st (-30) go, and all four
// nodes still lie on kept paths.
TEST(LatticePruneTest, KeepsTheBestMaxMarginals) {
  PruneLattice fixture;
  fixture.lattice.Prune(2.0);
  EXPECT_THAT(fixture.Texts(), ElementsAre("at", "bt", "sa", "sb"));
  EXPECT_EQ(fixture.lattice.nodes().size(), 4u);
}

TEST(LatticePruneTest, RemovesEdgesLeftOffEveryPath) {
  // 1.5 x 2 keeps one of the two -9 edges of s -> b -> t; alone it lies on no complete path.
  PruneLattice fixture;
  fixture.lattice.Prune(1.5);
  EXPECT_THAT(fixture.Texts(), ElementsAre("at", "sa"));
  // Node b loses all its edges and is removed as isolated.
  EXPECT_EQ(fixture.lattice.nodes().size(), 3u);
  // Now 2 edges over a 2-edge best path give density 1, so Prune(1.0) changes nothing.
  fixture.lattice.Prune(1.0);
  EXPECT_THAT(fixture.Texts(), ElementsAre("at", "sa"));
}

}  // namespace
}  // namespace varok_nlp
