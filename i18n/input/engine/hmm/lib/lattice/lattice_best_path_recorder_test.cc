/*
 * Tests for the two lattice best-path recorders: the forward one keeps each vertex's best score
 * from vertex 0, and the backward one keeps a limited number of best in-edges per vertex and
 * answers a vertex's best score to the last vertex. Edges go in by ascending end vertex, and the
 * tests check that an edge ending before the last vertex is rejected with a logged error. They
 * also check that ResetFrom cuts the lattice back so edges into the cut vertices are accepted
 * again.
 */
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;

TEST(LatticeBestPathFromStartRecorderTest, KeepsTheBestScoreOfEachVertex) {
  LatticeBestPathFromStartRecorder recorder;
  EXPECT_EQ(recorder.GetBestScoreFromStart(0), 0.0f);
  recorder.AddEdge({0, 1, -1.0f});
  recorder.AddEdge({0, 1, -0.5f});
  recorder.AddEdge({1, 3, -2.0f});  // vertex 2 inherits vertex 1's score
  // Vertex 1 keeps the better of -1.0 and -0.5; vertex 3 is -0.5 + -2.0 = -2.5.
  EXPECT_EQ(recorder.GetBestScoreFromStart(1), -0.5f);
  EXPECT_EQ(recorder.GetBestScoreFromStart(2), -0.5f);
  EXPECT_EQ(recorder.GetBestScoreFromStart(3), -2.5f);
  // Vertices past the last one and negative indices both answer kMinScore.
  EXPECT_EQ(recorder.GetBestScoreFromStart(4), LatticeBestPathFromStartRecorder::kMinScore);
  EXPECT_EQ(recorder.GetBestScoreFromStart(-1), LatticeBestPathFromStartRecorder::kMinScore);

  testing_util::ScopedLogCollector log;
  // End 2 is below the last end 3, so the edge is refused and vertex 2 keeps -0.5.
  recorder.AddEdge({0, 2, 5.0f});
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ::testing::ElementsAre("Can't add edge end_vertex_index 2 smaller than 3"));
  EXPECT_EQ(recorder.GetBestScoreFromStart(2), -0.5f);

  // After the reset only vertex 0 scores; Expand(2) is expected to give vertex 2 vertex 0's score
  // of 0.
  recorder.ResetFrom(0);
  EXPECT_EQ(recorder.GetBestScoreFromStart(0), 0.0f);
  EXPECT_EQ(recorder.GetBestScoreFromStart(1), LatticeBestPathFromStartRecorder::kMinScore);
  recorder.Expand(2);
  EXPECT_EQ(recorder.GetBestScoreFromStart(2), 0.0f);
}

// The best-to-end scores of vertices 0 to `count` - 1.
std::vector<float> ScoresToEnd(LatticeBestPathToEndRecorder* recorder, int count) {
  std::vector<float> scores;
  for (int v = 0; v < count; ++v) scores.push_back(recorder->GetBestScoreToEnd(v));
  return scores;
}

size_t KeptInEdges(const LatticeBestPathToEndRecorder& recorder, int vertex) {
  // A vertex with no stored in-edge may answer null here, which counts as zero kept edges.
  const auto* edges = recorder.lattice().in_edges(static_cast<int16_t>(vertex));
  return edges == nullptr ? 0 : edges->size();
}

constexpr float kNone = LatticeBestPathToEndRecorder::kMinScore;

TEST(LatticeBestPathToEndRecorderTest, ComputesTheBestScoreToTheLastVertex) {
  LatticeBestPathToEndRecorder recorder(10);
  recorder.AddEdge({0, 1, -1.0f});
  recorder.AddEdge({1, 2, -2.0f});
  recorder.AddEdge({0, 2, -5.0f});
  // Vertex 2 is the last vertex (0); vertex 1 is -2; vertex 0 is the larger of -1 + -2 = -3 and
  // -5; vertex 3 lies past the end.
  EXPECT_THAT(ScoresToEnd(&recorder, 4), ElementsAre(-3.0f, -2.0f, 0.0f, kNone));

  // Vertex 1 becomes -1 and vertex 0 the larger of -1 + -1 and -5, which is -2.
  recorder.AddEdge({1, 2, -1.0f});  // raises the kept 1->2 edge
  EXPECT_THAT(ScoresToEnd(&recorder, 3), ElementsAre(-2.0f, -1.0f, 0.0f));
  // Worse repeats of kept edges change nothing, and vertex 2 still holds one edge per start, two
  // in all.
  recorder.AddEdge({1, 2, -3.0f});
  recorder.AddEdge({0, 2, -6.0f});
  EXPECT_THAT(ScoresToEnd(&recorder, 3), ElementsAre(-2.0f, -1.0f, 0.0f));
  EXPECT_EQ(KeptInEdges(recorder, 2), 2u);

  testing_util::ScopedLogCollector log;
  recorder.AddEdge({0, 1, 0.0f});
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Can't add edge end_vertex_index equals to 1 smaller than 2"));
  EXPECT_THAT(ScoresToEnd(&recorder, 3), ElementsAre(-2.0f, -1.0f, 0.0f));

  // Cutting from vertex 1 leaves vertex 0 as the last vertex, so vertex 0 scores 0 and vertex 1
  // nothing.
  recorder.ResetFrom(1);
  EXPECT_EQ(recorder.last_vertex(), 0);
  EXPECT_THAT(ScoresToEnd(&recorder, 2), ElementsAre(0.0f, kNone));
  recorder.AddEdge({0, 1, -4.0f});  // edges into vertex 1 are accepted again
  EXPECT_THAT(ScoresToEnd(&recorder, 2), ElementsAre(-4.0f, 0.0f));
}

TEST(LatticeBestPathToEndRecorderTest, ZeroLimitKeepsNoEdge) {
  // The default limit keeps no edge, yet the last vertex still advances to 3, so only vertex 3
  // scores.
  LatticeBestPathToEndRecorder recorder;
  recorder.AddEdge({0, 1, -1.0f});
  recorder.AddEdge({1, 3, -1.0f});
  EXPECT_EQ(recorder.last_vertex(), 3);
  EXPECT_THAT(ScoresToEnd(&recorder, 5), ElementsAre(kNone, kNone, kNone, 0.0f, kNone));

  // Changing the limit also resets the lattice to vertex 0.
  recorder.ResetMaxInEdgeNum(1);
  EXPECT_EQ(recorder.last_vertex(), 0);
  recorder.AddEdge({0, 1, -1.0f});
  EXPECT_THAT(ScoresToEnd(&recorder, 2), ElementsAre(-1.0f, 0.0f));
}

TEST(LatticeBestPathToEndRecorderTest, RepeatedEdgesRaiseTheKeptEdgeOfTheirStart) {
  LatticeBestPathToEndRecorder recorder(2);
  recorder.AddEdge({0, 3, -1.0f});
  recorder.AddEdge({1, 3, -3.0f});
  recorder.AddEdge({2, 3, -2.0f});
  // With room for two, the worst edge into vertex 3 (1->3 at -3) is dropped.
  EXPECT_THAT(ScoresToEnd(&recorder, 4), ElementsAre(-1.0f, kNone, -2.0f, 0.0f));

  recorder.AddEdge({0, 3, -0.5f});
  EXPECT_THAT(ScoresToEnd(&recorder, 4), ElementsAre(-0.5f, kNone, -2.0f, 0.0f));
  // 1->3 at -0.5 beats the worst kept edge, 2->3 at -2, and replaces it.
  recorder.AddEdge({1, 3, -0.5f});  // its first edge was dropped: stored anew, displacing 2->3
  EXPECT_THAT(ScoresToEnd(&recorder, 4), ElementsAre(-0.5f, -0.5f, kNone, 0.0f));
  EXPECT_EQ(KeptInEdges(recorder, 3), 2u);
}

// Once the in-edge vector overflows, kept edges move; a raise must find the edge of its own
// start, and the raised edge must stop counting as the worst kept one.
TEST(LatticeBestPathToEndRecorderTest, RaisesSurviveReorderedInEdges) {
  LatticeBestPathToEndRecorder recorder(2);
  recorder.AddEdge({0, 3, -1.0f});
  recorder.AddEdge({1, 3, -3.0f});
  recorder.AddEdge({2, 3, -2.0f});  // overflows: 1->3 dropped, the kept edges reordered
  recorder.AddEdge({2, 3, -0.2f});
  EXPECT_THAT(ScoresToEnd(&recorder, 4), ElementsAre(-1.0f, kNone, -0.2f, 0.0f));
  // The worst kept edge is now 0->3 at -1, not the raised 2->3 (once -2, now -0.2), so 0->3 is the
  // one displaced.
  recorder.AddEdge({1, 3, -0.5f});  // better than the worst kept edge, 0->3
  EXPECT_THAT(ScoresToEnd(&recorder, 4), ElementsAre(kNone, -0.5f, -0.2f, 0.0f));
  // -0.1 beats the worst kept edge, 1->3 at -0.5, which is displaced.
  recorder.AddEdge({0, 3, -0.1f});  // 0->3 is no longer kept: stored anew, displacing 1->3
  EXPECT_THAT(ScoresToEnd(&recorder, 4), ElementsAre(-0.1f, kNone, -0.2f, 0.0f));
}

TEST(LatticeBestPathToEndRecorderTest, ResetFromNotesTheKeptEdgesOfTheNewLastVertex) {
  LatticeBestPathToEndRecorder recorder(4);
  recorder.AddEdge({0, 1, -1.0f});
  recorder.AddEdge({0, 2, -2.0f});
  recorder.AddEdge({1, 2, -2.0f});
  recorder.AddEdge({2, 3, -1.0f});
  // Cutting from 3 leaves vertex 2 as the last vertex with its two in-edges still stored.
  recorder.ResetFrom(3);
  EXPECT_EQ(recorder.last_vertex(), 2);
  recorder.AddEdge({1, 2, -0.5f});  // raises the noted 1->2 edge, stores nothing
  EXPECT_EQ(KeptInEdges(recorder, 2), 2u);
  // Vertex 1 is -0.5; vertex 0 is the larger of -1 + -0.5 = -1.5 and -2.
  EXPECT_THAT(ScoresToEnd(&recorder, 3), ElementsAre(-1.5f, -0.5f, 0.0f));
  // The expectation is that a reset from -1 followed by one from 3 ends with the last vertex at 2,
  // as before.
  recorder.ResetFrom(-1);
  recorder.ResetFrom(3);
  EXPECT_EQ(recorder.last_vertex(), 2);
  EXPECT_EQ(recorder.GetBestScoreToEnd(-1), kNone);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
