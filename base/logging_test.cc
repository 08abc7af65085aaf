/*
 * Tests the logging set-up: the start-up check, per-severity counts, raw-line filtering, prefixes
 * and stack traces, the kept FATAL text, the temporary and log directories, and how the stderr
 * defaults follow the VORPEX_ environment variables. Tests that need fresh load-time state or
 * environment run in a re-executed copy of the program. They report through Finish's exit code,
 * because expectations that fail in that child do not reach the parent.
 */
#include "base/logging.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "absl/log/flags.h"
#include "absl/log/globals.h"
#include "absl/log/initialize.h"
#include "absl/log/internal/fatal_hooks.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "base/failure_handling.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ExitedWithCode;

// Runs `body` in a freshly started copy of this program (so load-time state and environment
// defaults are new) and expects it to exit with 0.
#define EXPECT_IN_FRESH_PROCESS(body)                          \
  do {                                                         \
    GTEST_FLAG_SET(death_test_style, "threadsafe");            \
    EXPECT_EXIT(body, ExitedWithCode(0), "");                  \
    GTEST_FLAG_SET(death_test_style, "fast");                  \
  } while (0)

// Ends a fresh-process body: exit 0 when `ok`, else 1 with `why` on standard error.
void Finish(bool ok, const std::string& why) {
  // The reason is printed so that a failed exit check shows it.
  if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(ok ? 0 : 1);
}

TEST(LoggingTest, InitializeBeforeFlagsParsedDies) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(base_logging::Initialize(),
               "RAW: Check logging_internal::LoggingFlagsParsed\\(\\) failed: "
               "base_logging::Initialize\\(\\) must be called after flag parsing");
}

TEST(LoggingTest, CountsLinesAndBytesPerSeverity) {
  // Follows the documented start-up order, then logs one INFO line and one ERROR line. The
  // captured INFO line's size must equal the bytes counted, and severities -2 and 7 must read back
  // as INFO and ERROR with one line each.
  EXPECT_IN_FRESH_PROCESS({
    base_logging::logging_internal::SetLoggingFlagsParsed();
    base_raw_log::raw_log_internal::InstallVorpex3Hooks();
    const bool no_completion = base_logging::Initialize() == nullptr;
    testing::internal::CaptureStderr();
    LOG(INFO) << "counted";
    const std::string line = testing::internal::GetCapturedStderr();
    LOG(ERROR) << "e";
    using absl::LogSeverity;
    Finish(no_completion && base_logging::LoggedMessages(LogSeverity::kInfo) == 1 &&
               base_logging::LoggedBytes(LogSeverity::kInfo) ==
                   static_cast<int64_t>(line.size()) &&
               base_logging::LoggedMessages(static_cast<LogSeverity>(-2)) == 1 &&
               base_logging::LoggedMessages(static_cast<LogSeverity>(7)) == 1 &&
               base_logging::LoggedMessages(LogSeverity::kWarning) == 0,
           "counts wrong for line: " + line);
  });
}

TEST(LoggingTest, RawLinesBelowThresholdAreDroppedOnceInitialised) {
  // With the threshold at FATAL, the raw WARNING passes before InitializeLog and is dropped after
  // it, while the raw ERROR still passes.
  EXPECT_IN_FRESH_PROCESS({
    absl::SetStderrThreshold(absl::LogSeverityAtLeast::kFatal);
    testing::internal::CaptureStderr();
    ABSL_RAW_LOG(WARNING, "warning before");
    absl::InitializeLog();
    ABSL_RAW_LOG(WARNING, "warning after");
    ABSL_RAW_LOG(ERROR, "error after");
    const std::string written = testing::internal::GetCapturedStderr();
    Finish(absl::StrContains(written, "] RAW: warning before\n") &&
               !absl::StrContains(written, "warning after") &&
               absl::StrContains(written, "] RAW: error after\n"),
           written);
  });
}

TEST(LoggingTest, RawPrefixShowsBaseName) {
  testing::internal::CaptureStderr();
  // The prefix keeps only the part after the last slash or backslash, here c.cc, followed by the
  // line number and RAW:.
  absl::raw_logging_internal::RawLog(absl::LogSeverity::kError, "a/b\\c.cc", 12, "named %d", 1);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_THAT(written, testing::MatchesRegex("E[0-9]{4} [0-9:.]+ +[0-9]+ c\\.cc:12\\] RAW: "
                                             "named 1\n"));
}

TEST(LoggingTest, RawFatalPrintsStackTrace) {
  // The abort hook's stack header and the first frame line must follow the raw message.
  EXPECT_DEATH(ABSL_RAW_LOG(FATAL, "raw end"), "RAW: raw end\nStack trace:\n    @ ");
}

// Run before a FATAL ends the process: checks the kept copy through ReprintFatalMessage.
void CheckFatalCopy() {
  // Standard error is pointed at a temporary file for the reprint and then restored, and the file
  // is read back.
  char path[] = "/tmp/logging_test_XXXXXX";
  const int fd = mkstemp(path);
  const int saved_stderr = dup(2);
  dup2(fd, 2);
  base_logging::logging_internal::ReprintFatalMessage();
  dup2(saved_stderr, 2);
  std::string copy(1024, '\0');
  copy.resize(static_cast<size_t>(pread(fd, &copy[0], copy.size(), 0)));
  close(fd);
  unlink(path);
  const size_t text_start = copy.find("] ") + 2;
  // Expects the 510 kept characters plus the newline. The text must start with the severity letter
  // F and contain only x's after the first "] " up to the final newline, and the process must be
  // marked as dying.
  const bool ok = base::ProcessIsDying() && copy.size() == 511 && copy[0] == 'F' &&
                  copy.back() == '\n' &&
                  copy.find_first_not_of('x', text_start) == copy.size() - 1;
  // The death test matches on this marker, because the check itself runs inside the dying child.
  std::fprintf(stderr, ok ? "FATAL_COPY_OK\n" : "FATAL_COPY_BAD <%s>\n", copy.c_str());
}

TEST(LoggingTest, FatalMessageKeepsFirst510Characters) {
  EXPECT_DEATH(
      {
        absl::log_internal::SetPreAbortHook(&CheckFatalCopy);
        LOG(FATAL) << std::string(2000, 'x');
      },
      "FATAL_COPY_OK");
}

TEST(LoggingTest, NoFatalMessageReprintsNothing) {
  // No FATAL has been logged in this process, since the death tests' FATALs ran in children, so
  // the buffer is empty.
  testing::internal::CaptureStderr();
  base_logging::logging_internal::ReprintFatalMessage();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Sets (or, for null, unsets) environment variables for one test and restores them after.
class ScopedEnvironment {
 public:
  // Each variable's earlier state is saved before it is changed: a null value unsets it, and
  // anything else overwrites it.
  ScopedEnvironment(std::vector<std::pair<std::string, const char*>> settings) {
    for (const auto& setting : settings) {
      const char* old = std::getenv(setting.first.c_str());
      saved_.push_back({setting.first, old != nullptr, old != nullptr ? old : ""});
      if (setting.second == nullptr) {
        unsetenv(setting.first.c_str());
      } else {
        setenv(setting.first.c_str(), setting.second, 1);
      }
    }
  }
  ~ScopedEnvironment() {
    for (const Saved& saved : saved_) {
      if (saved.was_set) {
        setenv(saved.name.c_str(), saved.value.c_str(), 1);
      } else {
        unsetenv(saved.name.c_str());
      }
    }
  }

 private:
  // was_set tells an unset variable apart from one set to the empty string.
  struct Saved {
    std::string name;
    bool was_set;
    std::string value;
  };
  std::vector<Saved> saved_;
};

TEST(LoggingTest, TempDirectories) {
  // The unset TEST_TMPDIR and the empty TMP are skipped, /var/tmp gains its slash, and the two
  // fixed entries follow. The existence checks assume a machine that has /tmp and lacks the other
  // fixed directory.
  ScopedEnvironment environment({{"TEST_TMPDIR", nullptr}, {"TMPDIR", "/var/tmp"}, {"TMP", ""}});
  EXPECT_THAT(base::internal::TempDirectories(),
              testing::ElementsAre("/var/tmp/", "/export/hda3/tmp/", "/tmp/"));
  EXPECT_THAT(base::internal::ExistingTempDirectories(), testing::Contains("/tmp/"));
  EXPECT_THAT(base::internal::ExistingTempDirectories(),
              testing::Not(testing::Contains("/export/hda3/tmp/")));
}

TEST(LoggingTest, LoggingDirectoriesAreComputedOnce) {
  // The second call must return the first result even after log_dir changes; the flag is restored
  // afterwards.
  const std::vector<std::string> first = base_logging::logging_internal::LoggingDirectories();
  ASSERT_FALSE(first.empty());
  const std::string saved = absl::GetFlag(FLAGS_log_dir);
  absl::SetFlag(&FLAGS_log_dir, "/somewhere/else");
  EXPECT_EQ(base_logging::logging_internal::LoggingDirectories(), first);
  absl::SetFlag(&FLAGS_log_dir, saved);
}

TEST(LoggingTest, LogDirDefaultsFromEnvironment) {
  // An empty VORPEX_LOG_DIR is skipped, so TEST_TMPDIR becomes the default. The child is a new
  // process that reads the changed environment and builds the directory list anew.
  ScopedEnvironment environment({{"VORPEX_LOG_DIR", ""}, {"TEST_TMPDIR", "/from/test"}});
  EXPECT_IN_FRESH_PROCESS({
    Finish(absl::GetFlag(FLAGS_log_dir) == "/from/test" &&
               base_logging::logging_internal::LoggingDirectories() ==
                   std::vector<std::string>{"/from/test"},
           absl::GetFlag(FLAGS_log_dir));
  });
}

TEST(LoggingTest, StderrDefaultsWithoutEnvironment) {
  // With both stderr variables unset, the child expects logtostderr and alsologtostderr to be true
  // and the threshold 0, although VORPEX_STDERRTHRESHOLD is 3. It also expects file logging off
  // and INFO lines on standard error.
  ScopedEnvironment environment({{"VORPEX_LOGTOSTDERR", nullptr},
                                 {"VORPEX_ALSOLOGTOSTDERR", nullptr},
                                 {"VORPEX_STDERRTHRESHOLD", "3"}});
  EXPECT_IN_FRESH_PROCESS({
    absl::InitializeLog();
    testing::internal::CaptureStderr();
    LOG(INFO) << "info shown";
    const std::string written = testing::internal::GetCapturedStderr();
    Finish(absl::GetFlag(FLAGS_logtostderr) && absl::GetFlag(FLAGS_alsologtostderr) &&
               absl::GetFlag(FLAGS_stderrthreshold) == 0 && !base_logging::LogToFiles() &&
               absl::StrContains(written, "info shown"),
           written);
  });
}

TEST(LoggingTest, FalseEnvironmentRaisesThresholdToError) {
  // "false" and "0" both read as false. With the threshold variable unset the threshold becomes 2,
  // so WARNING is hidden, ERROR is shown and file logging is on.
  ScopedEnvironment environment({{"VORPEX_LOGTOSTDERR", "false"},
                                 {"VORPEX_ALSOLOGTOSTDERR", "0"},
                                 {"VORPEX_STDERRTHRESHOLD", nullptr}});
  EXPECT_IN_FRESH_PROCESS({
    absl::InitializeLog();
    testing::internal::CaptureStderr();
    LOG(WARNING) << "warning hidden";
    LOG(ERROR) << "error shown";
    const std::string written = testing::internal::GetCapturedStderr();
    Finish(!absl::GetFlag(FLAGS_logtostderr) && absl::GetFlag(FLAGS_stderrthreshold) == 2 &&
               base_logging::LogToFiles() && !absl::StrContains(written, "warning hidden") &&
               absl::StrContains(written, "error shown"),
           written);
  });
}

TEST(LoggingTest, ThresholdFromEnvironment) {
  // A severity name is accepted: WARNING gives flag value 1 and the matching library threshold.
  ScopedEnvironment environment({{"VORPEX_LOGTOSTDERR", "false"},
                                 {"VORPEX_ALSOLOGTOSTDERR", "false"},
                                 {"VORPEX_STDERRTHRESHOLD", "WARNING"}});
  EXPECT_IN_FRESH_PROCESS({
    Finish(absl::GetFlag(FLAGS_stderrthreshold) == 1 &&
               absl::StderrThreshold() == absl::LogSeverityAtLeast::kWarning,
           "threshold not WARNING");
  });
}

TEST(LoggingTest, UnparsableEnvironmentKeepsDefaults) {
  ScopedEnvironment environment({{"VORPEX_LOGTOSTDERR", "maybe"},
                                 {"VORPEX_ALSOLOGTOSTDERR", "false"},
                                 {"VORPEX_STDERRTHRESHOLD", nullptr}});
  // Each EXPECT_EXIT runs in a re-executed program that reads the environment as it stands. An
  // unparsable value prints a raw check message but does not end the process, and the default
  // stays.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(absl::GetFlag(FLAGS_logtostderr) ? 0 : 1), ExitedWithCode(0),
              "RAW: Check absl::ParseFlag\\(val, &dflt, &err\\) failed: ");
  // When the test ends, these inner settings are undone first and then the outer ones. An
  // unparsable threshold with logtostderr false leaves the threshold at 2.
  ScopedEnvironment threshold({{"VORPEX_LOGTOSTDERR", "false"},
                               {"VORPEX_STDERRTHRESHOLD", "loud"}});
  EXPECT_EXIT(std::exit(absl::GetFlag(FLAGS_stderrthreshold) == 2 ? 0 : 1), ExitedWithCode(0),
              "RAW: Check absl::ParseFlag\\(env, &value, &err\\) failed: Invalid "
              "VORPEX_STDERRTHRESHOLD value: loud");
  // Puts the death-test style back for the tests that follow.
  GTEST_FLAG_SET(death_test_style, "fast");
}

}  // namespace
