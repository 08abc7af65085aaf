/*
 * Exercises the return-check macros end to end. A log sink records every line logged during a
 * test, showing that a failed check logs nothing until its builder is converted, and then exactly
 * one line. Helper functions place checks at known lines. Their messages, severities and recorded
 * source locations are compared with text built from `__FILE__` and that line. The abort flag and
 * the one-time failure action change process-wide state, so death and exit tests run them in child
 * processes.
 */
#include "util/task/contrib/status_macros/ret_check.h"

#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/status_trail.h"

namespace {

using testing::HasSubstr;
using testing::SizeIs;
using testing::StartsWith;
using util::internal_status_macros_ret_check::MakeCheckOpString;

// Added to the global sink list for its lifetime, so it captures entries from every log call made
// meanwhile.
class ScopedGlobalSink : public absl::LogSink {
 public:
  ScopedGlobalSink() { absl::AddLogSink(this); }
  ~ScopedGlobalSink() override { absl::RemoveLogSink(this); }
  void Send(const absl::LogEntry& entry) override {
    severities.push_back(entry.log_severity());
    texts.emplace_back(entry.text_message());
  }
  std::vector<absl::LogSeverity> severities;
  std::vector<std::string> texts;
};

int g_check_line = 0;

// Returns the builder unconverted, so a test can observe the log both before and after conversion.
util::StatusBuilder CheckPositive(int x) {
  // Set to the next line, so the expected message and source location name the RET_CHECK line
  // itself.
  g_check_line = __LINE__ + 1;
  RET_CHECK(x > 0);
  return util::StatusBuilder(absl::OkStatus());
}

absl::Status CheckPositiveStatus(int x) { return CheckPositive(x); }

TEST(RetCheckTest, FailureMessageAndSingleLogLine) {
  ScopedGlobalSink sink;
  util::StatusBuilder builder = CheckPositive(-1);
  EXPECT_THAT(sink.texts, testing::IsEmpty()) << "nothing is logged before conversion";
  const absl::Status status = std::move(builder);
  const std::string expected_message =
      absl::StrCat("RET_CHECK failure (", __FILE__, ":", g_check_line, ") x > 0 ");
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(status.message(), expected_message);
  ASSERT_THAT(sink.texts, SizeIs(1));
  EXPECT_EQ(sink.severities[0], absl::LogSeverity::kError);
  // The logged line puts the code name before the message and follows the message with a stack
  // trace.
  EXPECT_THAT(sink.texts[0], StartsWith("INTERNAL: " + expected_message + "\nStack trace:\n"));
  EXPECT_THAT(util::GetSourceLocations(status),
              testing::ElementsAre(
                  util::StatusSourceLocation{static_cast<uint32_t>(g_check_line), __FILE__}));
  EXPECT_TRUE(CheckPositiveStatus(1).ok());
}

absl::StatusOr<int> Compare(int a, int b) {
  // For a=5 and b=3, the text becomes "RET_CHECK failure (FILE:LINE) a < b (5 vs. 3) context". The
  // caller's words follow the builder's trailing space.
  RET_CHECK_LT(a, b) << "context";
  return b - a;
}

absl::Status CheckOk(const absl::Status& status) {
  RET_CHECK_OK(status);
  return absl::OkStatus();
}

// The macro itself is the return statement, so the function needs no other return.
absl::Status AlwaysFails() { RET_CHECK_FAIL() << "unreachable state"; }

TEST(RetCheckTest, ComparisonsAndNestedStatuses) {
  ScopedGlobalSink sink;  // keeps the expected ERROR lines out of the test output
  EXPECT_EQ(*Compare(1, 3), 2);
  const absl::Status compared = Compare(5, 3).status();
  EXPECT_THAT(compared.message(), HasSubstr(") a < b (5 vs. 3) context"));

  EXPECT_TRUE(CheckOk(absl::OkStatus()).ok());
  // A NOT_FOUND status prints through the generic space as "generic::not_found: m".
  EXPECT_THAT(CheckOk(absl::NotFoundError("m")).message(),
              HasSubstr(") status returned generic::not_found: m "));
  EXPECT_THAT(AlwaysFails().message(), HasSubstr(") unreachable state"));
  // Three failed checks each log one ERROR line when converted; the passing calls log nothing.
  EXPECT_THAT(sink.texts, SizeIs(3));
}

TEST(RetCheckTest, CheckOpValueStrings) {
  struct Case {
    std::string got, want;
  };
  const char* null_text = nullptr;
  // The array is passed whole and reaches the const unsigned char* overload, which prints up to
  // its zero byte as "hi".
  const unsigned char bytes[] = {'h', 'i', 0};
  for (const Case& c : std::vector<Case>{
           {*std::unique_ptr<std::string>(MakeCheckOpString('a', '\x07', "x == y")),
            "x == y ('a' vs. char value 7)"},
           {*std::unique_ptr<std::string>(MakeCheckOpString(
                static_cast<signed char>(-1), static_cast<unsigned char>(200), "p != q")),
            "p != q (signed char value -1 vs. unsigned char value 200)"},
           {*std::unique_ptr<std::string>(MakeCheckOpString(null_text, "text", "s == t")),
            "s == t (nullptr vs. text)"},
           {*std::unique_ptr<std::string>(MakeCheckOpString(nullptr, bytes, "n == b")),
            "n == b (nullptr vs. hi)"},
           {*std::unique_ptr<std::string>(MakeCheckOpString(5, 3.5, "a < b")),
            "a < b (5 vs. 3.5)"}}) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(RetCheckDeathTest, AbortFlagStopsTheProcessAtConversion) {
  // The flag is set inside the child, so the parent keeps the default. There, conversion logs at
  // FATAL and the child dies with the check's text.
  EXPECT_DEATH(
      {
        absl::SetFlag(&FLAGS_ret_check_abort_on_failure, true);
        CheckPositiveStatus(-1).IgnoreError();
      },
      "RET_CHECK failure \\(.*\\) x > 0");
}

std::vector<uint32_t>* g_hook_lines = nullptr;

// Writes through a pointer that is set inside the exit test's child process.
void RecordFailure(absl::SourceLocation location) { g_hook_lines->push_back(location.line()); }

TEST(RetCheckDeathTest, FailureActionIsCalledAndInstalledOnce) {
  // Installing is process-wide and once only, so it runs in a child process.
  EXPECT_EXIT(
      {
        std::vector<uint32_t> lines;
        g_hook_lines = &lines;
        util::internal_status_macros_ret_check::InstallMeterlyFailureAction(&RecordFailure);
        ScopedGlobalSink sink;
        CheckPositiveStatus(-1).IgnoreError();
        std::exit(lines.size() == 1 && lines[0] == static_cast<uint32_t>(g_check_line) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The second install fails the CHECK. Its printed text includes the break kept after the call's
  // opening parenthesis, which this pattern matches.
  EXPECT_DEATH(
      {
        util::internal_status_macros_ret_check::InstallMeterlyFailureAction(&RecordFailure);
        util::internal_status_macros_ret_check::InstallMeterlyFailureAction(&RecordFailure);
      },
      "g_meterly_failure_action.compare_exchange_strong\\( old_action, "
      "ABSL_DIE_IF_NULL\\(action\\), std::memory_order_acq_rel\\)");
  // A null action fails ABSL_DIE_IF_NULL before any exchange is attempted.
  EXPECT_DEATH(util::internal_status_macros_ret_check::InstallMeterlyFailureAction(nullptr),
               "'action' Must be non-null");
}

}  // namespace
