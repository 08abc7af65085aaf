/*
 * Tests the lite helpers: TaskContext parameters read as ints, floats, bools and strings, input
 * paths, splitting, number parsing and spaces, and the format and exit status of lite logging. The
 * death tests run their statements in a child process, so the exits do not end the test run.
 */
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/lite_logging.h"
#include "nlp/lumo/components/common/mobile/lite_strings.h"
#include "nlp/lumo/components/common/mobile/task_context.h"

namespace nlp_lumo {
namespace mobile {
namespace {

TEST(TaskContextTest, IntParameters) {
  struct Case {
    const char* value;
    int want;
  };
  // A leading "0" reads as octal and "0x" as hexadecimal; trailing letters, an empty value, a
  // value beyond 32 bits and a leading byte above 127, which is not skipped as a space, all fall
  // back to the default 5.
  for (const Case& c : std::vector<Case>{{"010", 8},
                                         {"0x10", 16},
                                         {" 12 ", 12},
                                         {"-7", -7},
                                         {"12a", 5},
                                         {"", 5},
                                         {"3000000000", 5},
                                         {"\xa0" "1", 5}}) {
    TaskContext context;
    context.SetParameter("n", c.value);
    EXPECT_EQ(context.Get("n", 5), c.want) << "value: '" << c.value << "'";
  }
  EXPECT_EQ(TaskContext().Get("absent", 5), 5);
}

TEST(TaskContextTest, FloatBoolAndStringParameters) {
  TaskContext context;
  context.SetParameter("f", "2.5 ");
  context.SetParameter("bad", "abc");
  context.SetParameter("empty", "");
  context.SetParameter("caps", "TRUE");
  context.SetParameter("yes", "true");
  EXPECT_FLOAT_EQ(context.Get("f", 1.5f), 2.5f);
  EXPECT_FLOAT_EQ(context.Get("bad", 1.5f), 1.5f);
  EXPECT_TRUE(context.Get("absent", true));
  // An empty value keeps the default, while any other value but exactly "true" reads false, so
  // "TRUE" is false.
  EXPECT_TRUE(context.Get("empty", true));
  EXPECT_FALSE(context.Get("caps", true));
  EXPECT_TRUE(context.Get("yes", false));
  EXPECT_EQ(context.Get("bad", "x"), "abc");
  EXPECT_EQ(context.Get("absent", "x"), "x");
  // Setting a parameter again replaces its value.
  context.SetParameter("bad", "def");
  EXPECT_EQ(context.Get("bad", "x"), "def");
}

TEST(TaskContextTest, InputPaths) {
  TaskContext context;
  EXPECT_EQ(context.GetInputPath("model"), "");
  context.SetInputPath("model", "/a");
  context.SetInputPath("model", "/b");
  EXPECT_EQ(context.GetInputPath("model"), "/b");
}

TEST(LiteStringsTest, Split) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}}, {"", {}}, {",", {"", ""}}, {"ab", {"ab"}}}) {
    std::vector<std::string> got;
    for (StringPiece piece : LiteStrSplit(c.text, ',')) got.emplace_back(piece);
    EXPECT_EQ(got, c.want) << "text: " << c.text;
  }
}

TEST(LiteStringsTest, NumbersAndSpaces) {
  int i = 42;
  EXPECT_FALSE(LiteAtoi(nullptr, &i));
  // "08" is octal with a stray digit, so the call fails and must leave `i` as it was.
  EXPECT_FALSE(LiteAtoi("08", &i));
  EXPECT_EQ(i, 42) << "a failed LiteAtoi must not write";
  EXPECT_TRUE(LiteAtoi("-2147483648", &i));
  // Written as -2147483647 - 1 because 2147483648 is not an int literal; the smallest int is
  // accepted.
  EXPECT_EQ(i, -2147483647 - 1);
  float f = 0;
  EXPECT_FALSE(LiteAtof("1.5x", &f));
  EXPECT_FLOAT_EQ(f, 1.5f) << "LiteAtof stores the conversion in every case";
  EXPECT_TRUE(OnlyWhitespaces(""));
  EXPECT_TRUE(OnlyWhitespaces(" \t\n\v\f\r"));
  EXPECT_FALSE(OnlyWhitespaces(nullptr));
  EXPECT_FALSE(OnlyWhitespaces("\xa0"));
  EXPECT_FALSE(isspace(0x85));
  // -96 stands for a signed char above 127, which must not count as a space.
  EXPECT_FALSE(isspace(-96));
  std::string out = "x";
  LiteStrAppend(&out, std::string("a"), "b", StringPiece("c"));
  EXPECT_EQ(out, "xabc");
}

TEST(LiteLoggingTest, ErrorNoExitPrintsAsErrorAndGoesOn) {
  testing::internal::CaptureStderr();
  // The temporary LogMessage is destroyed at the end of the statement, which prints the line;
  // ERROR_NOEXIT shows up as ERROR and the test goes on.
  internal_logging::LogMessage(internal_logging::ERROR_NOEXIT, "some/dir/x.cc", 12).stream()
      << "msg";
  // 9 is outside the enum and prints as UNKNOWN.
  internal_logging::LowLevelLogging(static_cast<internal_logging::LogSeverity>(9), "t", "m");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[ERROR] lumom : x.cc:12: msg\n[UNKNOWN] t : m\n");
}

TEST(LiteLoggingDeathTest, FatalExitsWithStatusOne) {
  EXPECT_EXIT(LUMO_LITE_LOG(FATAL) << "boom", testing::ExitedWithCode(1),
              "\\[FATAL\\] lumom : lite_test.cc:[0-9]+: boom");
  const int value = 3;
  // The check text is the macro's expanded condition "(value) == (4)", and the streamed
  // explanation follows it with no separator.
  EXPECT_EXIT(LUMO_LITE_CHECK_EQ(value, 4) << "why", testing::ExitedWithCode(1),
              "\\./nlp/lumo/components/common/mobile/lite_test.cc:[0-9]+: check failed: "
              "\"\\(value\\) == \\(4\\)why");
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
