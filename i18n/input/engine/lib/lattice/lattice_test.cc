#include "i18n/input/engine/lib/lattice/lattice.h"

#include <cstdint>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

struct Edge {
  int16_t start;
  int16_t end;
  float score;
};

// The other naming of edge vertices the lattice accepts.
struct NamedEdge {
  int16_t start_vertex;
  int16_t end_vertex;
  float score;
};

struct HigherScore {
  template <typename E>
  bool operator()(const E& a, const E& b) const {
    return a.score > b.score;
  }
};

template <typename L>
std::vector<float> InEdgeScores(L* lattice, int16_t vertex) {
  std::vector<float> scores;
  for (uint32_t i = 0; const auto* edge = lattice->mutable_in_edge_at(vertex, i); ++i) {
    scores.push_back(edge->score);
  }
  return scores;
}

TEST(LatticeTest, KeepsTheBestInEdgesOfEachVertex) {
  Lattice<Edge, HigherScore> lattice(2);
  EXPECT_TRUE(lattice.AddEdge({0, 2, -1.0f}));
  EXPECT_TRUE(lattice.AddEdge({1, 2, -3.0f}));
  EXPECT_TRUE(lattice.AddEdge({0, 1, -0.5f}));  // an edge into an earlier vertex is stored too
  EXPECT_TRUE(lattice.AddEdge({1, 2, -2.0f}));
  EXPECT_EQ(lattice.vertex_count(), 3);
  EXPECT_THAT(InEdgeScores(&lattice, 2), UnorderedElementsAre(-1.0f, -2.0f));
  EXPECT_THAT(InEdgeScores(&lattice, 1), ElementsAre(-0.5f));
  EXPECT_EQ(lattice.mutable_in_edge_at(0, 0), nullptr);
  EXPECT_EQ(lattice.mutable_in_edge_at(3, 0), nullptr);
  EXPECT_EQ(lattice.mutable_in_edge_at(2, 2), nullptr);
}

TEST(LatticeTest, RefusesEdgesThatDoNotGoForward) {
  Lattice<Edge, HigherScore> lattice(2);
  EXPECT_FALSE(lattice.AddEdge({2, 2, 0.0f}));
  EXPECT_FALSE(lattice.AddEdge({3, 1, 0.0f}));
  EXPECT_FALSE(lattice.AddEdge({-1, 1, 0.0f}));
  EXPECT_EQ(lattice.vertex_count(), 0);
  EXPECT_FALSE(lattice.bitmaps().HasEdge(-1, 1));
}

// An edge the full vector drops still counts as a connection.
TEST(LatticeTest, DroppedEdgesStillConnect) {
  Lattice<Edge, HigherScore> lattice(0);
  EXPECT_TRUE(lattice.AddEdge({0, 1, -1.0f}));
  EXPECT_EQ(lattice.vertex_count(), 2);
  EXPECT_THAT(InEdgeScores(&lattice, 1), ElementsAre());
  EXPECT_TRUE(lattice.bitmaps().HasEdge(0, 1));
}

TEST(LatticeTest, ResetFromDropsLaterVertices) {
  Lattice<NamedEdge, HigherScore> lattice(4);
  lattice.AddEdge({0, 1, -1.0f});
  lattice.AddEdge({1, 2, -1.0f});
  lattice.AddEdge({2, 3, -1.0f});
  lattice.ResetFrom(5);
  EXPECT_EQ(lattice.vertex_count(), 4);
  lattice.ResetFrom(2);
  EXPECT_EQ(lattice.vertex_count(), 2);
  EXPECT_EQ(lattice.mutable_in_edge_at(2, 0), nullptr);
  EXPECT_FALSE(lattice.bitmaps().HasEdge(1, 2));
  EXPECT_TRUE(lattice.bitmaps().HasEdge(0, 1));
  // A vertex created after the reset takes the limit of that moment.
  lattice.set_max_in_edge_num(1);
  lattice.AddEdge({0, 2, -2.0f});
  lattice.AddEdge({1, 2, -1.0f});
  EXPECT_THAT(InEdgeScores(&lattice, 2), ElementsAre(-1.0f));
}

TEST(VertexConnectivityBitmapsTest, RecordsReachabilityDirectEdgesAndMinimumStart) {
  VertexConnectivityBitmaps bitmaps;
  bitmaps.AddEdge(0, 1);
  bitmaps.AddEdge(1, 3);
  const std::vector<bool>& row3 = bitmaps.reachable_from()[3];
  ASSERT_GE(row3.size(), 3u);
  EXPECT_TRUE(row3[0]);
  EXPECT_TRUE(row3[1]);
  EXPECT_FALSE(row3[2]);
  EXPECT_FALSE(bitmaps.HasEdge(0, 3));
  EXPECT_TRUE(bitmaps.HasEdge(1, 3));
  EXPECT_FALSE(bitmaps.HasEdge(3, 1));
  EXPECT_EQ(bitmaps.min_start_vertex()[3], 1);
  EXPECT_EQ(bitmaps.min_start_vertex()[2], kMaxVertexIndex);

  bitmaps.AddEdge(0, 3);
  EXPECT_EQ(bitmaps.min_start_vertex()[3], 0);
  bitmaps.ResetFrom(2);
  EXPECT_EQ(bitmaps.reachable_from().size(), 2u);
  EXPECT_FALSE(bitmaps.HasEdge(1, 3));
  EXPECT_TRUE(bitmaps.HasEdge(0, 1));
}

}  // namespace
}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input
