/*
 * Tests the raw-log hooks through ABSL_RAW_LOG and ABSL_RAW_CHECK, capturing standard error or
 * running the statement in a death or exit test. They check the prefix format, the check-failure
 * text with its stack trace, dropping by stderr threshold and minimum level, and replacing and
 * restoring both hooks. Anything that cannot be undone, such as initialisation or an abort hook
 * that exits, runs in a child process.
 */
#include "absl/log/internal/raw_log_hooks.h"

#include <cstdlib>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "absl/log/globals.h"
#include "absl/log/initialize.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

TEST(RawLogTest, LinesCarryTheStandardPrefixAndRaw) {
  testing::internal::CaptureStderr();
  ABSL_RAW_LOG(WARNING, "raw %d", 7);
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole capture must match, so exactly one prefixed line with "RAW: " before the message is
  // expected.
  EXPECT_THAT(err, MatchesRegex("W[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} +[0-9]+ "
                                "raw_log_hooks_test\\.cc:[0-9]+\\] RAW: raw 7\n"));
}

TEST(RawLogTest, RawCheckUsesTheCheckFormat) {
  // The stack trace must follow the check line, which shows the default abort hook ran before the
  // process died.
  EXPECT_DEATH(ABSL_RAW_CHECK(1 == 2, "why"),
               "F[0-9]{4} [^\n]*\\] RAW: Check 1 == 2 failed: why\nStack trace:\n    @ ");
}

TEST(RawLogTest, FilterFollowsThresholdOnceInitialized) {
  // Initialisation cannot be undone, so it happens in a child process. A dropped line would sit
  // between the lines the pattern expects next to each other.
  EXPECT_EXIT(
      {
        absl::SetStderrThreshold(absl::LogSeverity::kFatal);
        ABSL_RAW_LOG(WARNING, "early warning");
        absl::InitializeLog();
        ABSL_RAW_LOG(WARNING, "late warning");
        ABSL_RAW_LOG(ERROR, "late error");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "RAW: early warning\n[^\n]*RAW: late error\n$");
}

// The scoped level is restored when the test ends, so later tests keep the default minimum.
TEST(RawLogTest, MinLogLevelDropsRawLines) {
  absl::ScopedMinLogLevel min_level(absl::LogSeverityAtLeast::kError);
  testing::internal::CaptureStderr();
  ABSL_RAW_LOG(WARNING, "below minimum");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Replaces the prefix with "tag: ", stopping early if the buffer runs out, and always returns true
// so no line is dropped.
bool TaggingHook(absl::LogSeverity, const char*, int, char** buf, int* buf_size) {
  const char tag[] = "tag: ";
  for (const char* p = tag; *p != '\0' && *buf_size > 0; ++p) {
    *(*buf)++ = *p;
    --*buf_size;
  }
  return true;
}

void ExitingAbortHook(const char*, int, const char*, const char*, const char*) {
  // 13 is the length of "custom abort\n"; exiting with 7 keeps the raw log from aborting, which
  // the exit test checks through the exit code.
  absl::raw_log_internal::AsyncSignalSafeWriteError("custom abort\n", 13);
  std::_Exit(7);
}

TEST(RawLogTest, HooksCanBeReplacedAndRestored) {
  absl::raw_log_internal::RegisterLogFilterAndPrefixHook(&TaggingHook);
  testing::internal::CaptureStderr();
  ABSL_RAW_LOG(INFO, "tagged");
  // Null puts the default hook back, so the next line gets the standard prefix again.
  absl::raw_log_internal::RegisterLogFilterAndPrefixHook(nullptr);
  ABSL_RAW_LOG(INFO, "standard");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("tag: tagged\n"));
  EXPECT_THAT(err, HasSubstr("] RAW: standard\n"));

  // Runs in a child process, so the exiting abort hook never stays registered for other tests.
  EXPECT_EXIT(
      {
        absl::raw_log_internal::RegisterAbortHook(&ExitingAbortHook);
        ABSL_RAW_LOG(FATAL, "bye");
      },
      ::testing::ExitedWithCode(7), "RAW: bye\ncustom abort\n");
}

}  // namespace
