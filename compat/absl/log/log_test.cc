/*
 * Checks logging statements against what a registered sink and standard error receive. LogTest
 * registers a CollectingSink for each test, and that sink copies every entry's fields into a Line
 * under a mutex. A test logs, then reads sink_.lines() or messages() in statement order. Tests
 * that need standard error capture it with gtest around the statements. Fatal levels and the
 * stderr threshold are tested in a child process through EXPECT_DEATH or EXPECT_EXIT, since those
 * statements end the process or change state that cannot be restored.
 */
#include "absl/log/log.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/log/absl_log.h"
#include "absl/log/globals.h"
#include "absl/log/initialize.h"
#include "absl/log/internal/globals.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/log/scoped_mock_log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Keeps what each received entry said; thread-safe.
class CollectingSink final : public absl::LogSink {
 public:
  // One entry copied out into owned strings, so tests can read it after Send has returned.
  struct Line {
    absl::LogSeverity severity;
    std::string basename;
    std::string filename;
    int line;
    int verbosity;
    // False after NoPrefix(), as StatementModifiers checks; true for an ordinary statement.
    bool prefix;
    std::string message;
    std::string with_prefix;
    // Same text as with_prefix plus a trailing newline, which is what StderrGetsTheSameLine finds
    // on standard error.
    std::string with_prefix_and_newline;
  };

  // Runs on whichever thread logs, hence the lock; ConcurrentStatementsShareOneCounterPerSite logs
  // from four threads at once.
  void Send(const absl::LogEntry& entry) override {
    absl::MutexLock lock(&mutex_);
    lines_.push_back(Line{entry.log_severity(), std::string(entry.source_basename()),
                          std::string(entry.source_filename()), entry.source_line(),
                          entry.verbosity(), entry.prefix(), std::string(entry.text_message()),
                          std::string(entry.text_message_with_prefix()),
                          std::string(entry.text_message_with_prefix_and_newline())});
  }

  // Returns a copy taken under the lock, so callers iterate without holding it while other threads
  // may still append.
  std::vector<Line> lines() {
    absl::MutexLock lock(&mutex_);
    return lines_;
  }

  // Only the message texts, in arrival order, for ElementsAre comparisons.
  std::vector<std::string> messages() {
    std::vector<std::string> result;
    for (const Line& line : lines()) result.push_back(line.message);
    return result;
  }

 private:
  // Guards lines_ against Send and lines() running on different threads.
  absl::Mutex mutex_;
  std::vector<Line> lines_;
};

// Registers a CollectingSink for the lifetime of the fixture.
class LogTest : public ::testing::Test {
 protected:
  // sink_ is added once per fixture and removed in the destructor, keeping each test's lines
  // apart; tests register other sinks of their own, never sink_ again, since a duplicate
  // registration is fatal.
  LogTest() { absl::AddLogSink(&sink_); }
  ~LogTest() override { absl::RemoveLogSink(&sink_); }

  CollectingSink sink_;
};

// 2023-12-13 07:21:05.123456 UTC.
absl::Time FixedTime() {
  // FromCivil in UTC plus 123456 microseconds gives the .123456 fraction that the expected
  // prefixes spell out.
  return absl::FromCivil(absl::CivilSecond(2023, 12, 13, 7, 21, 5), absl::UTCTimeZone()) +
         absl::Microseconds(123456);
}

// With UTC as the time zone and the timestamp and thread ID fixed, every field of the prefix is
// known, so whole lines can be compared.
TEST_F(LogTest, SinkSeesExactPrefix) {
  absl::log_internal::SetTimeZone(absl::UTCTimeZone());
  // Names the LOG statement's own line, which both the prefix and source_line() must carry.
  const int line = __LINE__ + 1;
  LOG(INFO).WithTimestamp(FixedTime()).WithThreadID(12345) << "hello";

  ASSERT_EQ(sink_.lines().size(), 1u);
  const CollectingSink::Line got = sink_.lines()[0];
  // The thread ID is padded on the left: 12345 gets three spaces before it, and 42 in
  // StderrGetsTheSameLine gets six, so both IDs end in the same column.
  const std::string prefix =
      "I1213 07:21:05.123456   12345 log_test.cc:" + std::to_string(line) + "] ";
  EXPECT_EQ(got.with_prefix, prefix + "hello");
  EXPECT_EQ(got.with_prefix_and_newline, prefix + "hello\n");
  EXPECT_EQ(got.message, "hello");
  EXPECT_EQ(got.basename, "log_test.cc");
  EXPECT_THAT(got.filename, HasSubstr("compat/absl/log/log_test.cc"));
  EXPECT_EQ(got.line, line);
  EXPECT_EQ(got.severity, absl::LogSeverity::kInfo);
  // A plain LOG carries kNoVerbosityLevel, unlike VLOG(2) in vlog_test.cc, whose entry carries 2.
  EXPECT_EQ(got.verbosity, absl::LogEntry::kNoVerbosityLevel);
  EXPECT_TRUE(got.prefix);
}

// With live time and thread ID only the shape can be checked: letter, four digits, time with
// microseconds, padded thread ID, then file:line].
TEST_F(LogTest, PrefixOfLiveLineHasTheStandardShape) {
  LOG(ERROR) << "live";
  ASSERT_EQ(sink_.lines().size(), 1u);
  EXPECT_THAT(sink_.lines()[0].with_prefix,
              MatchesRegex("E[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} +[0-9]+ "
                           "log_test\\.cc:[0-9]+\\] live"));
}

// Standard error gets the same prefixed line the sink sees, with the streamed 7 formatted into the
// text.
TEST_F(LogTest, StderrGetsTheSameLine) {
  absl::log_internal::SetTimeZone(absl::UTCTimeZone());
  testing::internal::CaptureStderr();
  const int line = __LINE__ + 1;
  LOG(WARNING).WithTimestamp(FixedTime()).WithThreadID(42) << "to stderr " << 7;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "W1213 07:21:05.123456      42 log_test.cc:" + std::to_string(line) +
                     "] to stderr 7\n");
}

// LEVEL takes a severity at run time; 7 lies above kFatal and logs as kError instead of ending the
// process, so the letters read IWEWE.
TEST_F(LogTest, EachSeverityHasItsLetter) {
  LOG(INFO) << "i";
  LOG(WARNING) << "w";
  LOG(ERROR) << "e";
  LOG(LEVEL(absl::LogSeverity::kWarning)) << "level";
  LOG(LEVEL(7)) << "above fatal counts as error";
  std::vector<absl::LogSeverity> severities;
  std::string letters;
  for (const auto& line : sink_.lines()) {
    severities.push_back(line.severity);
    // The first character of the prefix is the severity letter.
    letters += line.with_prefix[0];
  }
  EXPECT_THAT(severities,
              ElementsAre(absl::LogSeverity::kInfo, absl::LogSeverity::kWarning,
                          absl::LogSeverity::kError, absl::LogSeverity::kWarning,
                          absl::LogSeverity::kError));
  EXPECT_EQ(letters, "IWEWE");
}

// second is removed between the statements, so it gets only the first line while sink_ gets both.
TEST_F(LogTest, SinkStopsReceivingAfterRemoval) {
  CollectingSink second;
  absl::AddLogSink(&second);
  LOG(INFO) << "both";
  absl::RemoveLogSink(&second);
  LOG(INFO) << "first only";
  EXPECT_THAT(second.messages(), ElementsAre("both"));
  EXPECT_THAT(sink_.messages(), ElementsAre("both", "first only"));
}

// errno is set right before WithPerror, which appends the error text and, in brackets, the number
// it read.
TEST_F(LogTest, StatementModifiers) {
  errno = ENOENT;
  LOG(ERROR).WithPerror() << "open failed";
  LOG(INFO).NoPrefix() << "bare";
  // AtLocation replaces both the basename and the line, in the entry and in the prefix.
  LOG(INFO).AtLocation("some/dir/elsewhere.cc", 99) << "moved";
  // current() evaluated here names this file, so the basename stays log_test.cc.
  LOG(INFO).AtLocation(absl::SourceLocation::current()) << "here";

  const std::vector<CollectingSink::Line> lines = sink_.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].message, "open failed: No such file or directory [2]");
  EXPECT_FALSE(lines[1].prefix);
  EXPECT_EQ(lines[1].with_prefix_and_newline, "bare\n");
  EXPECT_EQ(lines[2].basename, "elsewhere.cc");
  EXPECT_EQ(lines[2].line, 99);
  EXPECT_THAT(lines[2].with_prefix, HasSubstr(" elsewhere.cc:99] moved"));
  EXPECT_EQ(lines[3].basename, "log_test.cc");
}

// A statement must leave errno as it found it, so code can log between a failing call and reading
// errno.
TEST_F(LogTest, LoggingKeepsErrno) {
  errno = EAGAIN;
  LOG(INFO) << "anything";
  EXPECT_EQ(errno, EAGAIN);
}

// ToSinkOnly sends to the given sink alone, skipping stderr and sink_; ToSinkAlso adds the sink to
// the usual destinations.
TEST_F(LogTest, ToSinkOnlyBypassesStderrAndRegisteredSinks) {
  CollectingSink local;
  testing::internal::CaptureStderr();
  LOG(ERROR).ToSinkOnly(&local) << "private";
  LOG(INFO).ToSinkAlso(&local) << "shared";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(local.messages(), ElementsAre("private", "shared"));
  EXPECT_THAT(sink_.messages(), ElementsAre("shared"));
  EXPECT_THAT(err, Not(HasSubstr("private")));
  EXPECT_THAT(err, HasSubstr("shared"));
}

// A sink that logs from inside Send: the nested line must reach stderr, not the sinks again.
class ReentrantSink final : public absl::LogSink {
 public:
  void Send(const absl::LogEntry& entry) override {
    // Only the "outer" line triggers the nested statement, so the "inner" line, which goes to
    // stderr only, cannot trigger another.
    if (entry.text_message() == "outer") LOG(INFO) << "inner";
  }
};

// Capture ends before RemoveLogSink, so err holds the inner line; sink_ seeing only "outer" shows
// the inner line skipped the sinks.
TEST_F(LogTest, LoggingFromInsideASinkGoesToStderrOnly) {
  ReentrantSink reentrant;
  absl::AddLogSink(&reentrant);
  testing::internal::CaptureStderr();
  LOG(INFO) << "outer";
  const std::string err = testing::internal::GetCapturedStderr();
  absl::RemoveLogSink(&reentrant);
  EXPECT_THAT(err, HasSubstr("] inner\n"));
  EXPECT_THAT(sink_.messages(), ElementsAre("outer"));
}

// COUNTER streams the statement's own count, starting at 1. Over ten passes: EVERY_N(3) logs
// counts 1, 4, 7, 10; FIRST_N(2) logs 1 and 2; EVERY_POW_2 logs 1, 2, 4, 8; EVERY_N_SEC logs only
// the first. LOG_IF_EVERY_N counts only the five even passes and logs counts 1, 3, 5. The expected
// list interleaves these pass by pass.
TEST_F(LogTest, CountingStatementsLogAtTheirCounts) {
  for (int i = 0; i < 10; ++i) {
    LOG_EVERY_N(INFO, 3) << "every3 " << COUNTER;
    LOG_FIRST_N(INFO, 2) << "first2 " << COUNTER;
    LOG_EVERY_POW_2(INFO) << "pow2 " << COUNTER;
    LOG_EVERY_N_SEC(INFO, 3600) << "hourly " << COUNTER;
    LOG_IF_EVERY_N(INFO, i % 2 == 0, 2) << "even-every2 " << COUNTER;
  }
  EXPECT_THAT(sink_.messages(),
              ElementsAre("every3 1", "first2 1", "pow2 1", "hourly 1", "even-every2 1",
                          "first2 2", "pow2 2", "every3 4", "pow2 4", "even-every2 3",
                          "every3 7", "pow2 8", "even-every2 5", "every3 10"));
}

// All threads run one statement, so a single counter sees 4 * 250 = 1000 calls and every tenth
// logs, giving 100 lines. Around every 50th call each thread also adds and removes a sink, so the
// registry changes while others dispatch.
TEST_F(LogTest, ConcurrentStatementsShareOneCounterPerSite) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      // One sink per thread, removed before it is added again, so no sink is ever registered
      // twice.
      CollectingSink churn;
      for (int i = 0; i < kPerThread; ++i) {
        if (i % 50 == 0) absl::AddLogSink(&churn);
        LOG_EVERY_N(INFO, 10).NoPrefix() << "tenth";
        if (i % 50 == 0) absl::RemoveLogSink(&churn);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(sink_.messages().size(), static_cast<size_t>(kThreads * kPerThread / 10));
}

// A period of 0 makes EVERY_N log on every pass and FIRST_N never, without failing.
TEST_F(LogTest, CountingStatementWithoutPositivePeriodDoesNotDivideByZero) {
  for (int i = 0; i < 3; ++i) {
    LOG_EVERY_N(INFO, 0) << "n0";
    LOG_FIRST_N(INFO, 0) << "never";
  }
  EXPECT_THAT(sink_.messages(), ElementsAre("n0", "n0", "n0"));
}

int evaluations = 0;
int CountedValue() {
  ++evaluations;
  return 1;
}

// The false LOG_IF and DLOG_IF skip their operands. EVERY_N(4) logs only at count 1 of its four
// passes, so CountedValue runs exactly once.
TEST_F(LogTest, SkippedStatementsDoNotEvaluateTheirOperands) {
  evaluations = 0;
  LOG_IF(INFO, false) << CountedValue();
  for (int i = 0; i < 4; ++i) LOG_EVERY_N(INFO, 4) << CountedValue();
  DLOG_IF(INFO, false) << CountedValue();
  EXPECT_EQ(evaluations, 1);
}

// Compiles without a missing-return warning only if the statements are known not to return.
int ReturnOrDie(int x) {
  if (x > 0) return x;
  LOG(FATAL) << "not positive: " << x;
}
int ReturnOrQuietlyDie(int x) {
  if (x > 0) return x;
  // QFATAL also counts as not returning, although it exits without a stack trace.
  ABSL_LOG(QFATAL) << "not positive: " << x;
}

// Only positive arguments are passed, so neither fatal statement runs.
TEST_F(LogTest, FatalStatementsEndFunctions) {
  EXPECT_EQ(ReturnOrDie(1), 1);
  EXPECT_EQ(ReturnOrQuietlyDie(2), 2);
}

// The ABSL_ forms behave like the plain ones: FIRST_N(1) logs once in three passes, and VLOG(1) is
// off at the default verbosity 0.
TEST_F(LogTest, PrefixedMacrosMatchThePlainOnes) {
  ABSL_LOG(INFO) << "plain";
  ABSL_LOG_IF(INFO, false) << "skipped";
  for (int i = 0; i < 3; ++i) ABSL_LOG_FIRST_N(WARNING, 1) << "first";
  ABSL_VLOG(1) << "quiet";
  EXPECT_FALSE(ABSL_VLOG_IS_ON(1));
  EXPECT_THAT(sink_.messages(), ElementsAre("plain", "first"));
}

// The macros must not leave an if open, or the caller's else would bind inside the macro and
// took_else would stay false.
TEST_F(LogTest, StatementsBindNoDanglingElse) {
  bool took_else = false;
  if (false)
    LOG(INFO) << "not here";
  else
    took_else = true;
  EXPECT_TRUE(took_else);
  took_else = false;
  if (false)
    LOG_EVERY_N(INFO, 1) << "not here";
  else
    took_else = true;
  EXPECT_TRUE(took_else);
}

// ScopedMinLogLevel drops INFO for stderr and for the sinks alike, and restores kInfo when the
// block ends.
TEST_F(LogTest, MinLogLevelDropsLowerLinesEverywhere) {
  {
    absl::ScopedMinLogLevel min_level(absl::LogSeverityAtLeast::kWarning);
    testing::internal::CaptureStderr();
    LOG(INFO) << "dropped";
    LOG(WARNING) << "kept";
    EXPECT_THAT(testing::internal::GetCapturedStderr(), Not(HasSubstr("dropped")));
  }
  EXPECT_EQ(absl::MinLogLevel(), absl::LogSeverityAtLeast::kInfo);
  EXPECT_THAT(sink_.messages(), ElementsAre("kept"));
}

// Before InitializeLog every line reaches stderr despite the warning threshold. After it, INFO is
// held back except inside ScopedStderrThreshold, whose end restores warning. The sink gets all six
// lines either way.
TEST(StderrThresholdTest, AppliesOnlyAfterInitializeLog) {
  // Initialisation cannot be undone, so it happens in a child process: its exit code tells what
  // the sink saw, and a line wrongly written to stderr would sit between lines the pattern
  // expects next to each other.
  EXPECT_EXIT(
      {
        CollectingSink sink;
        absl::AddLogSink(&sink);
        absl::SetStderrThreshold(absl::LogSeverity::kWarning);
        LOG(INFO) << "before init";
        absl::InitializeLog();
        LOG(INFO) << "info after init";
        LOG(WARNING) << "warning after init";
        {
          absl::ScopedStderrThreshold everything(absl::LogSeverityAtLeast::kInfo);
          LOG(INFO) << "scoped info";
        }
        LOG(INFO) << "info after scope";
        LOG(ERROR) << "error after scope";
        const bool sink_saw_all = sink.messages().size() == 6;
        const bool threshold_restored =
            absl::StderrThreshold() == absl::LogSeverityAtLeast::kWarning;
        std::_Exit(sink_saw_all && threshold_restored ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\] before init\n"
      "[^\n]*\\] warning after init\n"
      "[^\n]*\\] scoped info\n"
      "[^\n]*\\] error after scope\n$");
}

// The FATAL line carries the F letter and the streamed 42, and a stack trace follows it.
TEST(LogDeathTest, FatalWritesMessageAndStackTraceThenAborts) {
  EXPECT_DEATH(LOG(FATAL) << "the end " << 42,
               "F[0-9]{4} [^\n]* log_test\\.cc:[0-9]+\\] the end 42\nStack trace:\n    @ ");
}

// A fatal severity chosen at run time through LEVEL ends the process like LOG(FATAL).
TEST(LogDeathTest, RuntimeFatalLevelAborts) {
  EXPECT_DEATH(LOG(LEVEL(absl::LogSeverity::kFatal)) << "by level", "by level\nStack trace:");
}

// With NDEBUG, DFATAL logs as ERROR and does not end the process, so the death check runs only in
// debug builds.
TEST(LogDeathTest, DebugFatalIsFatalInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "DFATAL is ERROR with NDEBUG";
#else
  EXPECT_DEATH(LOG(DFATAL) << "debug fatal", "debug fatal");
#endif
}

// QFATAL exits with code 1, and its message is the last stderr output, with no stack trace after
// it.
TEST(LogDeathTest, QuietFatalExitsWithoutStackTrace) {
  EXPECT_EXIT(LOG(QFATAL) << "quiet end", ::testing::ExitedWithCode(1),
              "quiet end\n$");
}

// The mock's action writes to stderr from inside Send, so finding that text proves the FATAL line
// reached a sink before the process ended.
TEST(LogDeathTest, FatalReachesSinks) {
  EXPECT_DEATH(
      {
        absl::ScopedMockLog log;
        EXPECT_CALL(log, Log(absl::LogSeverity::kFatal, _, "seen by sink"))
            .WillOnce(::testing::InvokeWithoutArgs([] { std::fputs("sink saw it\n", stderr); }));
        log.StartCapturingLogs();
        LOG(FATAL) << "seen by sink";
      },
      "sink saw it");
}

// Any other line fails the test; the expected line matches on severity, a substring of the source
// path, and the bare message.
TEST(ScopedMockLogTest, ExpectsLines) {
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, HasSubstr("log_test.cc"), "careful"));
  log.StartCapturingLogs();
  LOG(WARNING) << "careful";
}

}  // namespace
