/*
 * Exercises util::StatusBuilder as a caller sees it: error builders stream text into a message,
 * three join styles merge that text with an existing message, and conversion to absl::Status or
 * StatusOr is the point where logging and trail recording happen. Two kinds of sink capture
 * output. One is passed to a builder through LogToSink. The other is registered globally for the
 * lifetime of a scope. With them, tests can count log lines and check their severity, text and
 * verbosity. Rate-limited logging is checked per call site by routing calls through small helper
 * functions, and a death test covers fatal severity.
 */
#include "util/task/status_builder.h"

#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/time/clock.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/status.h"
#include "util/task/status_trail.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using testing::StartsWith;

// Wraps the location factory so a test can choose the exact line and file and then compare them
// against the trail, as with 42 and lookup.cc below.
absl::SourceLocation Location(uint32_t line, const char* file) {
  return absl::SourceLocation::DoNotInvokeDirectlyNoSeriouslyDont(line, file);
}

// Converts a builder whose status the test does not need.
void Convert(util::StatusBuilder&& builder) { absl::Status(std::move(builder)).IgnoreError(); }

// Collects the lines sent to it.
class CollectingSink : public absl::LogSink {
 public:
  // One captured entry: its severity, its message text without the log prefix, and its verbosity,
  // so verbose entries can be told apart from plain ones.
  struct Line {
    absl::LogSeverity severity;
    std::string text;
    int verbosity;
  };
  // Called by the logging library for each entry delivered to this sink; the text is copied
  // because the entry's view is only valid during the call.
  void Send(const absl::LogEntry& entry) override {
    lines.push_back({entry.log_severity(), std::string(entry.text_message()), entry.verbosity()});
  }
  std::vector<Line> lines;
};

// Registers a sink for every log line written while it lives.
class ScopedGlobalSink : public CollectingSink {
 public:
  // Registration makes this sink receive entries logged through the global path, not just those
  // sent to it directly; removal in the destructor keeps later entries from reaching a destroyed
  // object.
  ScopedGlobalSink() { absl::AddLogSink(this); }
  ~ScopedGlobalSink() override { absl::RemoveLogSink(this); }
};

TEST(StatusBuilderTest, ErrorBuilderTakesStreamedTextAsMessage) {
  const absl::SourceLocation here = Location(42, "lookup.cc");
  // With no base message, the streamed text becomes the whole message with no separator, and
  // conversion records 42 and lookup.cc as the only trail entry.
  const absl::Status status = util::NotFoundErrorBuilder(here) << "no such entry";
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(status.message(), "no such entry");
  EXPECT_THAT(util::GetSourceLocations(status),
              ElementsAre(util::StatusSourceLocation{42, "lookup.cc"}));
}

TEST(StatusBuilderTest, EveryErrorBuilderHasItsCode) {
  struct Case {
    util::StatusBuilder builder;
    absl::StatusCode code;
  };
  // Builders are stored unconverted, and nothing is ever streamed into them, so each converts to
  // its code with an empty message.
  const std::vector<Case> cases = {
      {util::CancelledErrorBuilder(), absl::StatusCode::kCancelled},
      {util::UnknownErrorBuilder(), absl::StatusCode::kUnknown},
      {util::InvalidArgumentErrorBuilder(), absl::StatusCode::kInvalidArgument},
      {util::DeadlineExceededErrorBuilder(), absl::StatusCode::kDeadlineExceeded},
      {util::NotFoundErrorBuilder(), absl::StatusCode::kNotFound},
      {util::AlreadyExistsErrorBuilder(), absl::StatusCode::kAlreadyExists},
      {util::PermissionDeniedErrorBuilder(), absl::StatusCode::kPermissionDenied},
      {util::ResourceExhaustedErrorBuilder(), absl::StatusCode::kResourceExhausted},
      {util::FailedPreconditionErrorBuilder(), absl::StatusCode::kFailedPrecondition},
      {util::AbortedErrorBuilder(), absl::StatusCode::kAborted},
      {util::OutOfRangeErrorBuilder(), absl::StatusCode::kOutOfRange},
      {util::UnimplementedErrorBuilder(), absl::StatusCode::kUnimplemented},
      {util::InternalErrorBuilder(), absl::StatusCode::kInternal},
      {util::UnavailableErrorBuilder(), absl::StatusCode::kUnavailable},
      {util::DataLossErrorBuilder(), absl::StatusCode::kDataLoss},
      {util::UnauthenticatedErrorBuilder(), absl::StatusCode::kUnauthenticated}};
  for (const Case& c : cases) {
    // Converting from a const Case copies the builder rather than consuming it.
    const absl::Status status = c.builder;
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.message(), "");
  }
}

TEST(StatusBuilderTest, JoinStyles) {
  const absl::Status base = absl::InvalidArgumentError("a");
  // The default style puts '; ' between base 'a' and streamed 'b', giving 'a; b'; appending
  // concatenates directly ('ab'), and prepending puts the streamed text first ('ba').
  EXPECT_EQ(absl::Status(util::StatusBuilder(base) << "b").message(), "a; b");
  EXPECT_EQ(absl::Status(util::StatusBuilder(base).JoinByAppending() << "b").message(), "ab");
  EXPECT_EQ(absl::Status(util::StatusBuilder(base).JoinByPrepending() << "b").message(), "ba");
  // With nothing streamed, every style leaves the base message unchanged, so no stray separator
  // appears.
  EXPECT_EQ(absl::Status(util::StatusBuilder(base)).message(), "a");
  EXPECT_EQ(absl::Status(util::StatusBuilder(base).JoinByAppending()).message(), "a");
  EXPECT_EQ(absl::Status(util::StatusBuilder(base).JoinByPrepending()).message(), "a");
  // An empty base message gets no separator either: '' joined with 'b' gives 'b'.
  EXPECT_EQ(absl::Status(util::StatusBuilder(absl::InvalidArgumentError("")) << "b").message(),
            "b");
}

TEST(StatusBuilderTest, JoiningKeepsSpaceCodeAndPayloads) {
  // A POSIX-space ENOENT maps to canonical kNotFound; the loop checks that rewriting the message
  // under each join style keeps the error space, the space code and the extra payload.
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "open");
  status.SetPayload("type.test/extra", absl::Cord("e"));
  for (absl::Status joined :
       {absl::Status(util::StatusBuilder(status) << " x"),
        absl::Status(util::StatusBuilder(status).JoinByAppending() << " x"),
        absl::Status(util::StatusBuilder(status).JoinByPrepending() << "x ")}) {
    EXPECT_EQ(joined.code(), absl::StatusCode::kNotFound);
    EXPECT_TRUE(util::HasErrorCode(joined, util::PosixErrorSpace(), ENOENT));
    EXPECT_EQ(joined.GetPayload("type.test/extra"), absl::Cord("e"));
  }
}

TEST(StatusBuilderTest, StreamsEveryPrintableType) {
  // Each value is appended in its usual text form with no separators, so s, v, 1, 2.5, c and 7
  // concatenate to 'sv12.5c7'.
  const absl::Status status = util::InternalErrorBuilder() << "s" << absl::string_view("v") << 1
                                                           << 2.5 << 'c' << absl::uint128(7);
  EXPECT_EQ(status.message(), "sv12.5c7");
}

TEST(StatusBuilderTest, OkBuilderIgnoresEverythingAndLogsNothing) {
  // The global sink is installed so that any log line at all from an OK builder would be caught.
  ScopedGlobalSink sink;
  util::StatusBuilder builder(absl::OkStatus());
  // Even at error severity and with streamed text, an OK builder drops the text, and every later
  // conversion yields OK.
  builder.LogAt(absl::LogSeverity::kError) << "ignored";
  EXPECT_TRUE(builder.ok());
  EXPECT_TRUE(absl::Status(builder).ok());
  EXPECT_TRUE(absl::Status(std::move(builder)).ok());
  // A default-constructed builder is OK and prints as 'OK'.
  EXPECT_EQ(util::StatusBuilder().ToString(), "OK");
  EXPECT_THAT(sink.lines, IsEmpty());
}

TEST(StatusBuilderTest, LogsOnlyAtConversion) {
  ScopedGlobalSink sink;
  const absl::SourceLocation here = ABSL_LOC;
  util::StatusBuilder builder =
      util::StatusBuilder(absl::AbortedError("a"), here).LogAt(absl::LogSeverity::kWarning) << "b";
  // Choosing a severity and streaming text emit nothing; the line only appears once the builder is
  // converted.
  EXPECT_THAT(sink.lines, IsEmpty());
  // The consuming conversion logs exactly once, at warning, with the canonical code name, the base
  // message and the streamed text joined by '; '.
  const absl::Status status = std::move(builder);
  ASSERT_THAT(sink.lines, SizeIs(1));
  EXPECT_EQ(sink.lines[0].severity, absl::LogSeverity::kWarning);
  EXPECT_EQ(sink.lines[0].text, "ABORTED: a; b");
  // The log line precedes the builder's entry in the trail.
  EXPECT_THAT(util::GetSourceLocations(status), SizeIs(1));
}

TEST(StatusBuilderTest, LogLineShowsPayloadsButNotTheTrail) {
  CollectingSink sink;
  // This conversion already gives status one trail entry, so the check below shows that log text
  // includes payloads, as type_url='value' in brackets, but leaves out the trail.
  absl::Status status = util::NotFoundErrorBuilder() << "first";  // has a trail entry now
  status.SetPayload("type.test/p", absl::Cord("v"));
  // Passing false sends the line only to the given sink, not to the global log.
  Convert(util::StatusBuilder(status).LogAt(absl::LogSeverity::kError).LogToSink(&sink, false));
  ASSERT_THAT(sink.lines, SizeIs(1));
  EXPECT_EQ(sink.lines[0].text, "NOT_FOUND: first [type.test/p='v']");
}

TEST(StatusBuilderTest, SeverityIsNormalised) {
  CollectingSink sink;
  // Out-of-range severities are normalised: -3 is expected to log at kInfo, and 7 at kError.
  Convert(util::InternalErrorBuilder()
              .LogAt(static_cast<absl::LogSeverity>(-3))
              .LogToSink(&sink, false));
  Convert(util::InternalErrorBuilder()
              .LogAt(static_cast<absl::LogSeverity>(7))
              .LogToSink(&sink, false));
  ASSERT_THAT(sink.lines, SizeIs(2));
  EXPECT_EQ(sink.lines[0].severity, absl::LogSeverity::kInfo);
  EXPECT_EQ(sink.lines[1].severity, absl::LogSeverity::kError);
}

TEST(StatusBuilderTest, SinkOnlyAndSinkAlso) {
  ScopedGlobalSink global;
  CollectingSink own;
  Convert(util::InternalErrorBuilder().LogAt(absl::LogSeverity::kError).LogToSink(&own, false)
          << "only");
  // With false, only own receives the line; the next builder omits the flag, so own reaches 2 and
  // global reaches 1.
  EXPECT_THAT(own.lines, SizeIs(1));
  EXPECT_THAT(global.lines, IsEmpty());
  Convert(util::InternalErrorBuilder().LogAt(absl::LogSeverity::kError).LogToSink(&own) << "also");
  EXPECT_THAT(own.lines, SizeIs(2));
  EXPECT_THAT(global.lines, SizeIs(1));
}

// With n = 3, logging happens on the first conversion at this site and then on every third, so
// calls 1, 4 and 7 of seven log.
absl::Status FailEveryNth(CollectingSink* sink, uint32_t n) {
  // One call site for every call.
  return util::InternalErrorBuilder()
      .LogEveryNth(absl::LogSeverity::kError, n)
      .LogToSink(sink, false);
}

// With a period of zero, the test below expects only the first of five calls at this site to log.
absl::Status FailEveryZeroth(CollectingSink* sink) {
  return util::InternalErrorBuilder()
      .LogEveryNth(absl::LogSeverity::kError, 0)
      .LogToSink(sink, false);
}

TEST(StatusBuilderTest, LogEveryNth) {
  CollectingSink sink;
  std::vector<int> logged_calls;
  // Compares the sink's size before and after each call to record which call numbers produced a
  // line.
  for (int call = 1; call <= 7; ++call) {
    const size_t before = sink.lines.size();
    FailEveryNth(&sink, 3).IgnoreError();
    if (sink.lines.size() > before) logged_calls.push_back(call);
  }
  EXPECT_THAT(logged_calls, ElementsAre(1, 4, 7));

  CollectingSink zero;
  for (int call = 1; call <= 5; ++call) FailEveryZeroth(&zero).IgnoreError();
  EXPECT_THAT(zero.lines, SizeIs(1));
}

// This function and the next have identical bodies but are separate call sites, so each keeps its
// own one-second window.
absl::Status FailAtSiteA(CollectingSink* sink) {
  return util::InternalErrorBuilder()
      .LogAtMostEvery(absl::LogSeverity::kError, absl::Seconds(1))
      .LogToSink(sink, false);
}

absl::Status FailAtSiteB(CollectingSink* sink) {
  return util::InternalErrorBuilder()
      .LogAtMostEvery(absl::LogSeverity::kError, absl::Seconds(1))
      .LogToSink(sink, false);
}

TEST(StatusBuilderTest, LogAtMostEveryPeriodPerSite) {
  CollectingSink sink_a;
  CollectingSink sink_b;
  FailAtSiteA(&sink_a).IgnoreError();
  FailAtSiteB(&sink_b).IgnoreError();
  // These second calls fall inside each site's window, so neither sink grows past one line.
  FailAtSiteA(&sink_a).IgnoreError();
  FailAtSiteB(&sink_b).IgnoreError();
  // The first conversion at each site logs; within the second that follows, nothing more does.
  EXPECT_THAT(sink_a.lines, SizeIs(1));
  EXPECT_THAT(sink_b.lines, SizeIs(1));
  // Sleeping 1.1 s moves past site A's one-second window, so its next conversion logs again.
  absl::SleepFor(absl::Milliseconds(1100));
  FailAtSiteA(&sink_a).IgnoreError();
  EXPECT_THAT(sink_a.lines, SizeIs(2));
}

TEST(StatusBuilderTest, VerboseLogFollowsPerFileLevel) {
  CollectingSink sink;
  // Sets this file's verbose level to 0 and keeps the previous value, so it can be restored at the
  // end.
  const int previous = absl::SetVLogLevel("status_builder_test", 0);
  // Verbosity 2 exceeds level 0, so nothing is logged.
  Convert(util::InternalErrorBuilder().VerboseLogAt(2).LogToSink(&sink, false));
  EXPECT_THAT(sink.lines, IsEmpty());
  absl::SetVLogLevel("status_builder_test", 2);
  // At level 2 the entry is logged, at info severity, carrying verbosity 2.
  Convert(util::InternalErrorBuilder().VerboseLogAt(2).LogToSink(&sink, false));
  ASSERT_THAT(sink.lines, SizeIs(1));
  EXPECT_EQ(sink.lines[0].severity, absl::LogSeverity::kInfo);
  EXPECT_EQ(sink.lines[0].verbosity, 2);
  absl::SetVLogLevel("status_builder_test", previous);
}

TEST(StatusBuilderTest, IncludeStackTraceLogsAtInfo) {
  CollectingSink sink;
  // Asking for a stack trace without choosing a severity still logs, at info, with the trace
  // following the message after a 'Stack trace:' line.
  Convert(util::InternalErrorBuilder().IncludeStackTraceInLog().LogToSink(&sink, false) << "boom");
  ASSERT_THAT(sink.lines, SizeIs(1));
  EXPECT_EQ(sink.lines[0].severity, absl::LogSeverity::kInfo);
  EXPECT_THAT(sink.lines[0].text, StartsWith("INTERNAL: boom\nStack trace:\n"));
}

TEST(StatusBuilderTest, ConstConversionLogsEachTimeConsumingLeavesOk) {
  CollectingSink sink;
  const absl::SourceLocation here = Location(9, "site.cc");
  util::StatusBuilder builder = util::StatusBuilder(absl::DataLossError("x"), here)
                                    .LogAt(absl::LogSeverity::kInfo)
                                    .LogToSink(&sink, false)
                                << "y";
  const util::StatusBuilder& const_builder = builder;
  // Converting through a const reference copies the builder, so each conversion logs and both
  // yield the same status, 'x; y'.
  const absl::Status first = const_builder;
  const absl::Status second = const_builder;
  EXPECT_EQ(first, second);
  EXPECT_THAT(sink.lines, SizeIs(2));
  EXPECT_EQ(first.message(), "x; y");

  // Moving out yields the same status and leaves the builder OK, so a second consuming conversion
  // gives OK.
  const absl::Status consumed = std::move(builder);
  EXPECT_EQ(consumed, first);
  EXPECT_TRUE(builder.ok());  // NOLINT(bugprone-use-after-move): consumed on purpose
  EXPECT_TRUE(absl::Status(std::move(builder)).ok());
}

TEST(StatusBuilderTest, ToStringDoesNotLog) {
  CollectingSink sink;
  util::StatusBuilder builder =
      util::NotFoundErrorBuilder().LogAt(absl::LogSeverity::kError).LogToSink(&sink, false)
      << "gone";
  // ToString formats without converting, so it logs nothing; its prefix is the error space name
  // rather than the canonical code name seen in log lines.
  EXPECT_EQ(builder.ToString(), "generic::not_found: gone");
  EXPECT_THAT(sink.lines, IsEmpty());
  std::ostringstream out;
  out << builder;  // converts a copy, which does log
  EXPECT_EQ(out.str(), "generic::not_found: gone");
  EXPECT_THAT(sink.lines, SizeIs(1));
}

TEST(StatusBuilderTest, ConvertsIntoStatusOr) {
  // The builder converts implicitly into a StatusOr that holds the error.
  absl::StatusOr<int> value = util::OutOfRangeErrorBuilder() << "too far";
  EXPECT_EQ(value.status().code(), absl::StatusCode::kOutOfRange);
  EXPECT_EQ(value.status().message(), "too far");
}

TEST(StatusBuilderTest, WithAdaptorLogsAndReturnsItsValue) {
  CollectingSink sink;
  const util::StatusBuilder builder =
      util::InternalErrorBuilder().LogAt(absl::LogSeverity::kError).LogToSink(&sink, false);
  // With converts the const builder, which logs once, then passes the status to the lambda and
  // returns the lambda's result.
  const int code = builder.With([](const absl::Status& s) { return static_cast<int>(s.code()); });
  EXPECT_EQ(code, static_cast<int>(absl::StatusCode::kInternal));
  EXPECT_THAT(sink.lines, SizeIs(1));
}

TEST(StatusBuilderTest, ErrnoBuilder) {
  // The errno builder starts from 'open: ' plus the errno text, and streamed text joins it with ';
  // '.
  const absl::Status status = util::ErrnoToCanonicalStatusBuilder(ENOENT, "open") << "!";
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(status.message(), "open: No such file or directory; !");
}

TEST(StatusBuilderDeathTest, FatalSeverityStopsTheProcess) {
  // The process must die, and its output must contain the logged code and message.
  EXPECT_DEATH(absl::Status(util::InternalErrorBuilder().LogAt(absl::LogSeverity::kFatal)
                            << "fatal builder"),
               "INTERNAL: fatal builder");
}

}  // namespace
