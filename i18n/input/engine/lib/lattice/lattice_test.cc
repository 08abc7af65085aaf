/*
 * Exercises Lattice, VertexConnectivityBitmaps and Range on small hand-built lattices whose vertex
 * numbers and scores are traced by hand. HigherScore makes the higher score the better edge, so a
 * full in-edge vector evicts its lowest score. InEdgeScores reads a vertex's kept in-edges in
 * storage order until mutable_in_edge_at returns null. Each test adds edges in order of
 * non-decreasing end vertex, as the reachability records require.
 */
#include "i18n/input/engine/lib/lattice/lattice.h"
#include "i18n/input/engine/lib/lattice/range.h"

#include <cstdint>
#include <string>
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

// Names its vertices start and end, so the lattice reads them through the long-parameter
// overloads.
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

// A template, so the same comparator serves both Edge and NamedEdge.
struct HigherScore {
  template <typename E>
  bool operator()(const E& a, const E& b) const {
    return a.score > b.score;
  }
};

template <typename L>
std::vector<float> InEdgeScores(L* lattice, int16_t vertex) {
  std::vector<float> scores;
  // The loop stops at the first null, so a vertex with no stored in-edge yields an empty vector.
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
  // With a limit of 2, vertex 2 holds -1 and -3; when -2 arrives the worse -3 leaves, so the kept
  // set is {-1, -2} in no fixed order.
  EXPECT_TRUE(lattice.AddEdge({1, 2, -2.0f}));
  EXPECT_EQ(lattice.vertex_count(), 3);
  EXPECT_THAT(InEdgeScores(&lattice, 2), UnorderedElementsAre(-1.0f, -2.0f));
  EXPECT_THAT(InEdgeScores(&lattice, 1), ElementsAre(-0.5f));
  // Vertex 0 has no in-edge, vertex 3 is not below the vertex count of 3, and index 2 is past the
  // two kept edges: all three give null.
  EXPECT_EQ(lattice.mutable_in_edge_at(0, 0), nullptr);
  EXPECT_EQ(lattice.mutable_in_edge_at(3, 0), nullptr);
  EXPECT_EQ(lattice.mutable_in_edge_at(2, 2), nullptr);
}

TEST(LatticeTest, RefusesEdgesThatDoNotGoForward) {
  Lattice<Edge, HigherScore> lattice(2);
  EXPECT_FALSE(lattice.AddEdge({2, 2, 0.0f}));
  EXPECT_FALSE(lattice.AddEdge({3, 1, 0.0f}));
  // Start equal to end, start after end and a negative start are all refused, and the bitmaps
  // record nothing for them either.
  EXPECT_FALSE(lattice.AddEdge({-1, 1, 0.0f}));
  EXPECT_EQ(lattice.vertex_count(), 0);
  EXPECT_FALSE(lattice.bitmaps().HasEdge(-1, 1));
}

// An edge the full vector drops still counts as a connection.
TEST(LatticeTest, DroppedEdgesStillConnect) {
  // A limit of 0 keeps no edge, yet the vertex count still grows to 2 and the bitmaps still record
  // 0 to 1.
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
  // 5 is not below the vertex count of 4, so nothing changes.
  lattice.ResetFrom(5);
  EXPECT_EQ(lattice.vertex_count(), 4);
  lattice.ResetFrom(2);
  EXPECT_EQ(lattice.vertex_count(), 2);
  EXPECT_EQ(lattice.mutable_in_edge_at(2, 0), nullptr);
  EXPECT_FALSE(lattice.bitmaps().HasEdge(1, 2));
  EXPECT_TRUE(lattice.bitmaps().HasEdge(0, 1));
  // A vertex created after the reset takes the limit of that moment.
  lattice.set_max_in_edge_num(1);
  // Vertex 2 is created anew with the limit 1: -2 is stored first, then -1 replaces it.
  lattice.AddEdge({0, 2, -2.0f});
  lattice.AddEdge({1, 2, -1.0f});
  EXPECT_THAT(InEdgeScores(&lattice, 2), ElementsAre(-1.0f));
}

TEST(VertexConnectivityBitmapsTest, RecordsReachabilityDirectEdgesAndMinimumStart) {
  VertexConnectivityBitmaps bitmaps;
  bitmaps.AddEdge(0, 1);
  bitmaps.AddEdge(1, 3);
  // Row 3 is row 1 ({0}) plus vertex 1 itself, so bits 0 and 1 are set and bit 2 is not.
  const std::vector<bool>& row3 = bitmaps.reachable_from()[3];
  ASSERT_GE(row3.size(), 3u);
  EXPECT_TRUE(row3[0]);
  EXPECT_TRUE(row3[1]);
  EXPECT_FALSE(row3[2]);
  EXPECT_FALSE(bitmaps.HasEdge(0, 3));
  EXPECT_TRUE(bitmaps.HasEdge(1, 3));
  EXPECT_FALSE(bitmaps.HasEdge(3, 1));
  EXPECT_EQ(bitmaps.min_start_vertex()[3], 1);
  // Adding the edge into 3 grew the table past vertex 2, but no edge enters 2, so its entry stays
  // kMaxVertexIndex.
  EXPECT_EQ(bitmaps.min_start_vertex()[2], kMaxVertexIndex);

  bitmaps.AddEdge(0, 3);
  EXPECT_EQ(bitmaps.min_start_vertex()[3], 0);
  // Only rows 0 and 1 remain.
  bitmaps.ResetFrom(2);
  EXPECT_EQ(bitmaps.reachable_from().size(), 2u);
  EXPECT_FALSE(bitmaps.HasEdge(1, 3));
  EXPECT_TRUE(bitmaps.HasEdge(0, 1));
}

TEST(LatticeTest, ExtractTopInEdgesMovesTheBestToTheFront) {
  struct Case {
    int n;
    std::vector<float> want_front;  // empty: the order stays as stored
  };
  // Only n = 3, below the 5 kept edges, reorders; n = 0 and n not below 5 leave the stored order.
  for (const Case& c : std::vector<Case>{{3, {5, 4, 3}}, {0, {}}, {5, {}}, {7, {}}}) {
    Lattice<Edge, HigherScore> lattice(8);
    for (float score : {1.0f, 4.0f, 2.0f, 5.0f, 3.0f}) lattice.AddEdge({0, 1, score});
    const std::vector<float> before = InEdgeScores(&lattice, 1);
    lattice.ExtractTopInEdges(1, c.n);
    const std::vector<float> after = InEdgeScores(&lattice, 1);
    if (c.want_front.empty()) {
      EXPECT_EQ(after, before) << "n " << c.n;
    } else {
      EXPECT_THAT(std::vector<float>(after.begin(), after.begin() + c.n),
                  UnorderedElementsAre(5.0f, 4.0f, 3.0f));
      EXPECT_THAT(after, UnorderedElementsAre(1.0f, 2.0f, 3.0f, 4.0f, 5.0f));
    }
  }
  Lattice<Edge, HigherScore> empty(8);
  empty.ExtractTopInEdges(3, 1);  // no such vertex: nothing
}

TEST(LatticeTest, OutEdgeIteratorSkipsDeadEnds) {
  Lattice<Edge, HigherScore> lattice(8);
  lattice.AddEdge({0, 1, -1.0f});
  lattice.AddEdge({0, 2, -2.0f});  // 2 leads nowhere
  lattice.AddEdge({1, 3, -1.0f});
  // The expectations below read the in-edges of vertex 3 at indexes 0, 1 and 2 as -1 (from 1), -3
  // (from 0) and -4 (from 1).
  lattice.AddEdge({0, 3, -3.0f});
  lattice.AddEdge({1, 3, -4.0f});
  auto walk = [&](int start, bool check) {
    std::vector<std::string> out;
    for (Lattice<Edge, HigherScore>::OutEdgeIterator it(&lattice, start, 3, check); !it.Done();
         it.Next()) {
      out.push_back(std::to_string(it.end_vertex()) + ":" + std::to_string(it.index()) + "=" +
                    std::to_string(static_cast<int>(it.edge().score)));
    }
    return out;
  };
  // Unchecked, vertex 2 is walked; at vertex 3 index 0 starts at 1, so the walk moves on to index
  // 1.
  EXPECT_THAT(walk(0, false), ElementsAre("1:0=-1", "2:0=-2", "3:1=-3"));
  // Vertex 2 cannot reach 3, so the check skips it.
  EXPECT_THAT(walk(0, true), ElementsAre("1:0=-1", "3:1=-3"));
  EXPECT_THAT(walk(1, true), ElementsAre("3:0=-1", "3:2=-4"));
  // Start equals last: the first candidate end vertex, 4, is beyond last, so the walk is done at
  // once.
  EXPECT_THAT(walk(3, true), ElementsAre());
}

TEST(LatticeTest, CompactDropsVerticesThatCannotReachTheEnd) {
  Lattice<Edge, HigherScore> lattice(8);
  lattice.AddEdge({0, 1, -1.0f});
  lattice.AddEdge({0, 2, -1.0f});
  lattice.AddEdge({1, 3, -1.0f});
  lattice.AddEdge({2, 3, -1.0f});
  lattice.AddEdge({1, 4, -1.0f});
  lattice.AddEdge({4, 5, -1.0f});  // 3 and 2 lead nowhere now
  lattice.Compact(1, 2);           // only vertex 2 lies inside: 3 stays
  EXPECT_EQ(lattice.mutable_in_edge_at(2, 0), nullptr);
  EXPECT_NE(lattice.mutable_in_edge_at(3, 0), nullptr);
  // The bitmaps cleared vertex 2 as well: its minimum start is reset and its empty row no longer
  // shows 0 reaching it.
  EXPECT_EQ(lattice.bitmaps().MinStartVertex(2), kMaxVertexIndex);
  EXPECT_FALSE(lattice.bitmaps().IsReachable(0, 2));
  // bound = min(6, 5) = 5, so vertices 1 to 4 are checked; row 5 holds {0, 1, 4}, so 3 is dropped
  // while 1 and 4 stay, and the vertex count is unchanged.
  lattice.Compact(0, 5);
  EXPECT_EQ(lattice.mutable_in_edge_at(3, 0), nullptr);
  EXPECT_NE(lattice.mutable_in_edge_at(1, 0), nullptr);
  EXPECT_NE(lattice.mutable_in_edge_at(4, 0), nullptr);
  EXPECT_EQ(lattice.vertex_count(), 6);
  EXPECT_TRUE(lattice.bitmaps().IsReachable(1, 5));
}

TEST(VertexConnectivityBitmapsTest, IsReachable) {
  VertexConnectivityBitmaps bitmaps;
  // Vertex 0 has no row yet, so the answer is false even though from equals to.
  EXPECT_FALSE(bitmaps.IsReachable(0, 0));  // no record yet
  bitmaps.AddEdge(0, 1);
  bitmaps.AddEdge(1, 3);
  EXPECT_TRUE(bitmaps.IsReachable(0, 3));
  // Rows exist up to vertex 3, so from equal to gives true although no edge enters 2.
  EXPECT_TRUE(bitmaps.IsReachable(2, 2));
  EXPECT_FALSE(bitmaps.IsReachable(2, 3));
  EXPECT_FALSE(bitmaps.IsReachable(3, 1));
  EXPECT_FALSE(bitmaps.IsReachable(0, 4));
  EXPECT_EQ(bitmaps.MinStartVertex(3), 1);
  EXPECT_EQ(bitmaps.MinStartVertex(9), kMaxVertexIndex);
}

TEST(RangeTest, OrdersByStartOnly) {
  // With equal starts neither range is less, so they count as equivalent whatever their ends.
  EXPECT_TRUE((Range{1, 9} < Range{2, 3}));
  EXPECT_FALSE((Range{1, 2} < Range{1, 9}));
  EXPECT_FALSE((Range{1, 9} < Range{1, 2}));
}

}  // namespace
}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input
