#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

TEST(LatticeBestPathFromStartRecorderTest, KeepsTheBestScoreOfEachVertex) {
  LatticeBestPathFromStartRecorder recorder;
  EXPECT_EQ(recorder.GetBestScoreFromStart(0), 0.0f);
  recorder.AddEdge({0, 1, -1.0f});
  recorder.AddEdge({0, 1, -0.5f});
  recorder.AddEdge({1, 3, -2.0f});  // vertex 2 inherits vertex 1's score
  EXPECT_EQ(recorder.GetBestScoreFromStart(1), -0.5f);
  EXPECT_EQ(recorder.GetBestScoreFromStart(2), -0.5f);
  EXPECT_EQ(recorder.GetBestScoreFromStart(3), -2.5f);
  EXPECT_EQ(recorder.GetBestScoreFromStart(4), LatticeBestPathFromStartRecorder::kMinScore);
  EXPECT_EQ(recorder.GetBestScoreFromStart(-1), LatticeBestPathFromStartRecorder::kMinScore);

  testing_util::ScopedLogCollector log;
  recorder.AddEdge({0, 2, 5.0f});
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ::testing::ElementsAre("Can't add edge end_vertex_index 2 smaller than 3"));
  EXPECT_EQ(recorder.GetBestScoreFromStart(2), -0.5f);

  recorder.ResetFrom(0);
  EXPECT_EQ(recorder.GetBestScoreFromStart(0), 0.0f);
  EXPECT_EQ(recorder.GetBestScoreFromStart(1), LatticeBestPathFromStartRecorder::kMinScore);
  recorder.Expand(2);
  EXPECT_EQ(recorder.GetBestScoreFromStart(2), 0.0f);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
