#include "nlp/varok/nlp/nlp_graph.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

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
  for (const varok_base::NodePB& node : pb.node()) EXPECT_FALSE(node.HasExtension(nlp_node));

  NLP_Graph back;
  ASSERT_TRUE(back.Deserialize(pb));
  std::vector<const NLP_Graph::Node*> order;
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

}  // namespace
}  // namespace varok_nlp
