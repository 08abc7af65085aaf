/*
 * Checks VLOG and VLOG_IS_ON against per-file and global verbosity settings. The fixture resets
 * every level before and after each test, so a level set in one test cannot leak into the next.
 * SetVLogLevel patterns match this file by base name or by a trailing path, and their return
 * values show the level the pattern had before.
 */
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "absl/log/internal/vlog_config.h"
#include "absl/log/log.h"
#include "absl/log/scoped_mock_log.h"
#include "absl/log/vlog_is_on.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

// Restores the verbosity settings this file's tests change.
class VLogTest : public ::testing::Test {
 protected:
  VLogTest() { absl::log_internal::ResetVLogLevels(); }
  ~VLogTest() override { absl::log_internal::ResetVLogLevels(); }
};

// At the default level 0, VLOG(0) is on and VLOG(1) is off.
TEST_F(VLogTest, OffByDefault) {
  EXPECT_TRUE(VLOG_IS_ON(0));
  EXPECT_FALSE(VLOG_IS_ON(1));
}

TEST_F(VLogTest, PerFileLevelEnablesUpToIt) {
  // Any line but the expected one reaches the default Send, and from there the disallowed Log.
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  // The entry carries the VLOG level as its verbosity, at INFO severity.
  EXPECT_CALL(log, Send(::testing::Truly([](const absl::LogEntry& e) {
                return e.verbosity() == 2 && e.log_severity() == absl::LogSeverity::kInfo &&
                       e.text_message() == "level 2";
              })));
  log.StartCapturingLogs();

  absl::SetVLogLevel("vlog_test", 2);
  VLOG(2) << "level 2";
  VLOG(3) << "level 3";
  EXPECT_TRUE(VLOG_IS_ON(2));
  EXPECT_FALSE(VLOG_IS_ON(3));
}

// Patterns with * and ? match the base name without its extension. Only a whole name matches, so
// "vlog" fails. A pattern with a slash must match whole trailing path components: "log/vlog_test"
// matches, "og/vlog_test" does not.
TEST_F(VLogTest, PatternsMatchByBaseNameOrPath) {
  struct Case {
    std::string pattern;
    bool matches_this_file;
  };
  for (const Case& c : std::vector<Case>{{"vlog_test", true},
                                         {"vlog_*", true},
                                         {"vlog_tes?", true},
                                         {"vlog", false},
                                         {"other_file", false},
                                         {"absl/log/vlog_*", true},
                                         {"log/vlog_test", true},
                                         {"og/vlog_test", false}}) {
    // Reset for each case, so every pattern is tried alone.
    absl::log_internal::ResetVLogLevels();
    absl::SetVLogLevel(c.pattern, 1);
    EXPECT_EQ(VLOG_IS_ON(1), c.matches_this_file) << c.pattern;
    EXPECT_EQ(absl::log_internal::VLogLevel(__FILE__), c.matches_this_file ? 1 : 0) << c.pattern;
  }
}

// SetVLogLevel returns the pattern's earlier level, or the global level for a new pattern. The
// newest matching setting wins, so after "vlog_*" at 4, setting "vlog_test" to 2 leaves level 2 in
// force.
TEST_F(VLogTest, LatestMatchingPatternWinsOverGlobal) {
  EXPECT_EQ(absl::SetGlobalVLogLevel(3), 0);
  EXPECT_TRUE(VLOG_IS_ON(3));
  EXPECT_EQ(absl::SetVLogLevel("vlog_test", 1), 3);  // the global level applied before
  EXPECT_FALSE(VLOG_IS_ON(2));
  EXPECT_EQ(absl::SetVLogLevel("vlog_*", 4), 3);
  EXPECT_TRUE(VLOG_IS_ON(4));
  EXPECT_EQ(absl::SetVLogLevel("vlog_test", 2), 1);  // now newest again
  EXPECT_TRUE(VLOG_IS_ON(2));
  EXPECT_FALSE(VLOG_IS_ON(3));
}

int evaluations = 0;
int Counted() { return ++evaluations; }

// Disabled VLOG, VLOG_EVERY_N and DVLOG skip their operands; once level 1 is set for this file, a
// VLOG(1) evaluates its operand.
TEST_F(VLogTest, DisabledVlogDoesNotEvaluateItsOperands) {
  evaluations = 0;
  VLOG(1) << Counted();
  VLOG_EVERY_N(1, 1) << Counted();
  DVLOG(1) << Counted();
  EXPECT_EQ(evaluations, 0);
  absl::SetVLogLevel("vlog_test", 1);
  VLOG(1) << Counted();
  EXPECT_EQ(evaluations, 1);
}

TEST_F(VLogTest, VerboseLevelExpressionIsEvaluatedOnce) {
  int level_evaluations = 0;
  // Evaluates to 6, which is off at the default level; the count shows the level expression ran
  // exactly once.
  VLOG(++level_evaluations + 5) << "never";
  EXPECT_EQ(level_evaluations, 1);
}

}  // namespace
