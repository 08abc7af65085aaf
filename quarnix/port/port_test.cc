/*
 * Tests the port layer's status, status macros, logging, string formatting and trace stubs.
 * Logging tests capture standard error and compare whole lines. Death tests match the message
 * printed before the process ends. The StatusOr helpers are called directly rather than through a
 * StatusOr value.
 */
#include <memory>
#include <sstream>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quarnix/port/hetero_trace.h"
#include "quarnix/port/logging.h"
#include "quarnix/port/status.h"
#include "quarnix/port/status_macros.h"
#include "quarnix/port/statusor.h"
#include "quarnix/port/stringprintf.h"

namespace platforms {
namespace quarnix {
namespace {

using ::testing::HasSubstr;

TEST(StatusTest, ToString) {
  struct Case {
    int code;
    const char* expected;
  };
  // Codes 17 and -1 fall outside the named codes and print by number; 16 is the last named one.
  for (const Case& c : {Case{3, "Invalid argument: bad"}, Case{1, "Cancelled: bad"},
                        Case{16, "Unauthenticated: bad"}, Case{17, "Unknown code(17): bad"},
                        Case{-1, "Unknown code(-1): bad"}}) {
    EXPECT_EQ(Status(static_cast<error::Code>(c.code), "bad").ToString(), c.expected);
  }
  EXPECT_EQ(Status().ToString(), "OK");
  // A message given with kOk is dropped, so the status is OK.
  EXPECT_TRUE(Status(error::kOk, "ignored").ok());
  std::ostringstream stream;
  stream << Status(error::kNotFound, "x");
  EXPECT_EQ(stream.str(), "Not found: x");
  // Every OK status returns the same shared empty string, compared here by address.
  EXPECT_EQ(&Status().error_message(), &Status::empty_string());
}

TEST(StatusTest, CopiesAndUpdateKeepsTheFirstError) {
  Status status;
  status.Update(Status());
  EXPECT_TRUE(status.ok());
  Status first(error::kAborted, "first");
  status.Update(first);
  status.Update(Status(error::kInternal, "second"));
  // Update kept the first error and ignored the second.
  EXPECT_EQ(status, first);

  Status copy = status;
  const Status& same = copy;
  copy = same;  // self-assignment keeps the state
  EXPECT_EQ(copy.ToString(), "Aborted: first");
  // Copying from a null state makes the status OK.
  copy.SlowCopyFrom(nullptr);
  EXPECT_TRUE(copy.ok());
  EXPECT_EQ(status.code(), error::kAborted);

  // The caller owns the returned string, hence the unique_ptr.
  std::unique_ptr<std::string> message(CheckOpHelperOutOfLine(status, "x"));
  EXPECT_EQ(*message, "Non-OK-status: x status: Aborted: first");
  EXPECT_EQ(InternalError("boom").ToString(), "Internal: boom");
}

TEST(StatusOrTest, OkStatusBecomesInternal) {
  Status status;
  // An OK status passed where an error is required is turned into Internal with a fixed message.
  internal_statusor::Helper::HandleInvalidStatusCtorArg(&status);
  EXPECT_EQ(status.code(), error::kInternal);
  EXPECT_EQ(status.error_message(),
            "An OK status is not a valid constructor argument to StatusOr<T>");
}

TEST(StatusOrDeathTest, FetchingFromAnErrorDies) {
  // Both helpers end the process with the same text; the pattern is a regular expression.
  EXPECT_DEATH(internal_statusor::ThrowBadStatusOrAccess(Status(error::kNotFound, "gone")),
               "Attempting to fetch value instead of handling error Not found: gone");
  EXPECT_DEATH(internal_statusor::Helper::Crash(Status(error::kAborted, "a")),
               "Attempting to fetch value instead of handling error Aborted: a");
}

Status Fails() { return Status(error::kNotFound, "model"); }
Status Passes() { return Status(); }

Status Wrapped(bool fail) {
  // The streamed text is appended to the failing status's message. A passing status does not
  // return early.
  QUARNIX_RETURN_IF_ERROR(fail ? Fails() : Passes()) << " while loading";
  return Status();
}

TEST(StatusMacrosTest, BuildsErrors) {
  Status streamed = QUARNIX_MAKE_ERROR(error::kNotFound) << "no model " << 7;
  EXPECT_EQ(streamed.ToString(), "Not found: no model 7");

  // The expected message names the line of the next statement, so the two must stay adjacent.
  const int line = __LINE__ + 1;
  Status empty = QUARNIX_MAKE_ERROR(error::kAborted);
  EXPECT_EQ(empty.error_message(),
            std::string("Error without message at ") + __FILE__ + ":" + std::to_string(line));
  EXPECT_EQ(empty.code(), error::kAborted);

  Status zero = QUARNIX_MAKE_ERROR(error::kOk) << "x";
  // An error built with kOk becomes kUnknown rather than OK.
  EXPECT_EQ(zero.code(), error::kUnknown);

  EXPECT_TRUE(Wrapped(false).ok());
  EXPECT_EQ(Wrapped(true).ToString(), "Not found: model while loading");

  // kPrependToPriorMessage puts the streamed "loading " in front of the prior "model".
  Status prepended =
      status_macros::MakeErrorStream(Fails(), status_macros::kPrependToPriorMessage, "f.cc", 3)
      << "loading ";
  EXPECT_EQ(prepended.error_message(), "loading model");

  Status from_ok =
      status_macros::MakeErrorStream(Status(), status_macros::kAppendToPriorMessage, "f.cc", 9);
  // An OK status given to MakeErrorStream yields Unknown, with the no-message text naming the file
  // and line passed in.
  EXPECT_EQ(from_ok.code(), error::kUnknown);
  EXPECT_EQ(from_ok.error_message(), "Error without message at f.cc:9");
}

TEST(StatusMacrosTest, MakeErrorLogsUnlessAskedNot) {
  ::testing::internal::CaptureStderr();
  // Of the four calls only the first and last print: kNoLog and a false fifth argument each
  // suppress the line. The expected text ends with an extra empty line after the last call's line.
  status_macros::MakeError("f.cc", 4, error::kInternal, "m", true, kWarning, false);
  status_macros::MakeError("f.cc", 5, error::kInternal, "m", true, kNoLog, false);
  status_macros::MakeError("f.cc", 6, error::kInternal, "m", false, kError, false);
  status_macros::MakeError("f.cc", 7, error::kInternal, "m", true, kError, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "W f.cc:4] Internal: m\nE f.cc:7] Internal: m\n\n");
}

TEST(LoggingTest, LogLines) {
  ::testing::internal::CaptureStderr();
  internal::LogMessage("file.cc", 12, kError) << "text";
  internal::LogString("a.cc", 1, kInfo, "info");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "E file.cc:12] text\nI a.cc:1] info\n");
  // The level is reset to 0 afterwards so later tests see the initial value.
  SetLoggingLevel(3);
  EXPECT_EQ(GetLoggingLevel(), 3);
  SetLoggingLevel(0);
}

TEST(LoggingDeathTest, FatalAborts) {
  // The ']' is escaped because the death-test pattern is a regular expression.
  EXPECT_DEATH(internal::LogMessageFatal("x.cc", 2) << "stop", "F x.cc:2\\] stop");
}

template <typename T>
std::string ValueString(const T& value) {
  std::ostringstream stream;
  internal::MakeCheckOpValueString(&stream, value);
  return stream.str();
}

TEST(LoggingTest, CheckOpValueStrings) {
  EXPECT_EQ(ValueString('\n'), "char value 10");
  EXPECT_EQ(ValueString('a'), "'a'");
  // A negative char prints as its unsigned byte value, -56 giving 200.
  EXPECT_EQ(ValueString(static_cast<char>(-56)), "char value 200");
  EXPECT_EQ(ValueString(static_cast<signed char>(-3)), "signed char value -3");
  EXPECT_EQ(ValueString(static_cast<signed char>('z')), "'z'");
  EXPECT_EQ(ValueString(static_cast<unsigned char>(200)), "unsigned char value 200");
  EXPECT_EQ(ValueString(static_cast<unsigned char>('~')), "'~'");
  EXPECT_EQ(ValueString(nullptr), "nullptr");
  EXPECT_EQ(ValueString(42), "42");

  internal::CheckOpMessageBuilder builder("a == b");
  internal::MakeCheckOpValueString(builder.ForVar1(), 1);
  internal::MakeCheckOpValueString(builder.ForVar2(), 2);
  std::unique_ptr<std::string> message(builder.NewString());
  EXPECT_EQ(*message, "Check failed: a == b (1 vs. 2)");
}

TEST(StringPrintfTest, FormatsShortAndLongTexts) {
  EXPECT_EQ(StringPrintf("%d-%s", 4, "x"), "4-x");
  EXPECT_EQ(StringPrintf("%s", ""), "");
  // The lengths 1023, 1024 and 2000 check outputs just below, at and beyond 1024 bytes.
  for (size_t size : {1023u, 1024u, 2000u}) {
    const std::string long_text(size, 'q');
    EXPECT_EQ(StringPrintf("%s", long_text.c_str()), long_text);
  }
  std::string text = "a";
  StringAppendF(&text, "%c%d", 'b', 3);
  EXPECT_EQ(text, "ab3");
  EXPECT_EQ(StrCat("x", std::string("y"), 12, "z"), "xy12z");
}

TEST(HeteroTraceTest, EveryOperationIsANoOp) {
  namespace hr = ::hardware::morvane::hetero_runtime;
  EXPECT_EQ(hr::TraceAsyncBegin("x"), 0);
  hr::TraceAsyncEnd("x", 0);
  hr::TraceBegin("y");
  hr::TraceBegin(std::vector<std::string>{"a", "b"});
  hr::TraceEnd();
  hr::ScopedTrace trace(std::string("Quarnix::") + "Translator::Encoder", 0);
  trace.SetTraceLevelFromSystemProp();
  trace.End();
  // End is called twice to show that it may repeat.
  trace.End();
  hr::ScopedTrace named("n", 1);
  hr::ScopedTrace list(std::vector<std::string>{"a"}, 0);
}

}  // namespace
}  // namespace quarnix
}  // namespace platforms
