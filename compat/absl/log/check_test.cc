/*
 * Exercises the check macros of check.h and absl_check.h, plus ABSL_DIE_IF_NULL. The passing tests
 * cover how often operands run and how mixed-sign values compare, and the failing checks run in
 * death tests. Each death case matches the fatal line against a regular expression that starts
 * with the F severity letter, four digits, the source file and line, and Check failed:. Quiet
 * checks are matched by their exit code and by nothing following the message.
 */
#include "absl/log/check.h"

#include <errno.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/absl_check.h"
#include "absl/log/die_if_null.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "gtest/gtest.h"

namespace {

// Color and Opaque give the failure messages two kinds of value. The enum prints its number;
// Opaque has == but no output operator, so it prints as (unprintable value).
enum class Color { kRed = 1, kBlue = 2 };
struct Opaque {
  int value;
  bool operator==(const Opaque& other) const { return value == other.value; }
};

// next() returns 1, 2, ... on successive calls, so each check passes only if its operand is
// evaluated exactly once. For example, CHECK_GT(next(), 5) sees 6 and CHECK_GE(next(), 7) sees 7.
TEST(CheckTest, PassingChecksEvaluateEachOperandOnce) {
  int calls = 0;
  auto next = [&calls] { return ++calls; };
  CHECK(next() == 1);
  CHECK_EQ(next(), 2);
  CHECK_NE(next(), 0);
  CHECK_LT(next(), 5);
  CHECK_LE(next(), 5);
  CHECK_GT(next(), 5);
  CHECK_GE(next(), 7);
  DCHECK_EQ(next(), 8);
  QCHECK_EQ(next(), 9);
  EXPECT_EQ(calls, 9);
}

// No return follows CHECK(false); the function relies on the failed check never returning, so
// control cannot reach the end of a non-void function.
int ReturnOrFailCheck(int x) {
  if (x > 0) return x;
  CHECK(false) << "not positive";
}

TEST(CheckTest, FailedChecksEndFunctions) { EXPECT_EQ(ReturnOrFailCheck(1), 1); }

TEST(CheckTest, PrefixedMacrosWork) {
  ABSL_CHECK(true);
  ABSL_CHECK_EQ(2, 2);
  ABSL_DCHECK_NE(1, 2);
  ABSL_QCHECK_LE(1, 1);
  ABSL_CHECK_OK(absl::OkStatus());
  ABSL_CHECK_STREQ("a", "a");
  EXPECT_DEATH(ABSL_CHECK_GT(1, 2) << "prefixed", "1 > 2 \\(1 vs\\. 2\\) prefixed");
}

TEST(CheckTest, MixedSignednessComparesByValue) {
  const std::vector<int> three(3);
  CHECK_EQ(three.size(), 3);
  CHECK_LT(-1, 0u);
  CHECK_GT(0u, -1);
  CHECK_NE(-1, static_cast<unsigned>(-1));
  CHECK_LE(static_cast<size_t>(5), 5);
  CHECK_GE(5, static_cast<size_t>(5));
}

TEST(CheckTest, StatusAndStringChecksPass) {
  CHECK_OK(absl::OkStatus());
  CHECK_OK(absl::StatusOr<int>(3));
  CHECK_STREQ("abc", "abc");
  CHECK_STREQ(nullptr, nullptr);
  CHECK_STRNE("abc", "abd");
  CHECK_STRNE("abc", nullptr);
  CHECK_STRCASEEQ("ABC", "abc");
  CHECK_STRCASENE("ABC", "abd");
}

// If the macro expanded to a bare if statement, the else would attach to it; took_else being true
// shows the else belongs to the outer if.
TEST(CheckTest, ChecksBindNoDanglingElse) {
  bool took_else = false;
  if (false)
    CHECK_EQ(1, 2);
  else
    took_else = true;
  EXPECT_TRUE(took_else);
}

TEST(CheckTest, DieIfNullPassesValuesThrough) {
  int x = 5;
  int* p = ABSL_DIE_IF_NULL(&x);
  EXPECT_EQ(p, &x);
  // A move-only std::unique_ptr passes through with its ownership, so the macro works on
  // temporaries, not only on raw pointers.
  std::unique_ptr<int> owned = ABSL_DIE_IF_NULL(std::make_unique<int>(7));
  EXPECT_EQ(*owned, 7);
}

TEST(CheckDeathTest, FailuresNameTheConditionAndTheValues) {
  struct Case {
    std::function<void()> fail;
    std::string expected;  // a regular expression
  };
  const int* null_pointer = nullptr;
  const std::vector<Case> cases = {
      {[] { CHECK(1 + 1 == 3) << "math"; }, "1 \\+ 1 == 3 math"},
      {[] { CHECK_EQ(1, 2); }, "1 == 2 \\(1 vs\\. 2\\) \n"},
      {[] { CHECK_NE(4, 4) << "same"; }, "4 != 4 \\(4 vs\\. 4\\) same"},
      {[] { CHECK_LT(3, 2); }, "3 < 2 \\(3 vs\\. 2\\)"},
      {[] { CHECK_LE(3, 2); }, "3 <= 2 \\(3 vs\\. 2\\)"},
      {[] { CHECK_GT(-1, 0u); }, "-1 > 0u \\(-1 vs\\. 0\\)"},
      {[] { CHECK_GE(1, 2); }, "1 >= 2 \\(1 vs\\. 2\\)"},
      {[] { CHECK_EQ('a', 'b'); }, "'a' == 'b' \\('a' vs\\. 'b'\\)"},
      {[] { CHECK_EQ('\n', 'b'); }, "'\\\\n' == 'b' \\(char value 10 vs\\. 'b'\\)"},
      {[=] { CHECK_NE(null_pointer, nullptr); },
       "null_pointer != nullptr \\(\\(null\\) vs\\. nullptr\\)"},
      {[] { CHECK_EQ(Color::kRed, Color::kBlue); }, "Color::kRed == Color::kBlue \\(1 vs\\. 2\\)"},
      {[] { CHECK_EQ(Opaque{1}, Opaque{2}); },
       "Opaque\\{1\\} == Opaque\\{2\\} "
       "\\(\\(unprintable value\\) vs\\. \\(unprintable value\\)\\)"},
      {[] { CHECK_STREQ("abc", "abd"); }, "\"abc\" == \"abd\" \\(abc vs\\. abd\\)"},
      {[] { CHECK_STRNE("abc", "abc"); }, "\"abc\" != \"abc\" \\(abc vs\\. abc\\)"},
      {[] { CHECK_STREQ("abc", nullptr); }, "\"abc\" == nullptr \\(abc vs\\. \\(null\\)\\)"},
      {[] { CHECK_STRCASEEQ("abc", "abd"); }, "\"abc\" == \"abd\" \\(abc vs\\. abd\\)"},
      {[] { CHECK_OK(absl::InternalError("boom")); },
       "absl::InternalError\\(\"boom\"\\) is OK \\(INTERNAL: boom\\)"},
      {[] { CHECK_OK(absl::StatusOr<int>(absl::NotFoundError("gone"))); },
       "absl::StatusOr<int>\\(absl::NotFoundError\\(\"gone\"\\)\\) is OK \\(NOT_FOUND: gone\\)"},
      {[] {
         errno = ENOENT;
         PCHECK(false) << "open";
       },
       "false open: No such file or directory \\[2\\]"},
      {[] {
         int* p = ABSL_DIE_IF_NULL(static_cast<int*>(nullptr));
         (void)p;
       },
       "'static_cast<int\\*>\\(nullptr\\)' Must be non-null"},
  };
  // The case's own pattern is streamed into the expectation, so a failing iteration names which
  // case it was.
  for (const Case& c : cases) {
    EXPECT_DEATH(c.fail(),
                 "F[0-9]{4} [^\n]* check_test\\.cc:[0-9]+\\] Check failed: " + c.expected)
        << c.expected;
  }
}

TEST(CheckDeathTest, FailedCheckPrintsStackTrace) {
  EXPECT_DEATH(CHECK_EQ(1, 2) << "extra", "\\(1 vs\\. 2\\) extra\nStack trace:\n    @ ");
}

TEST(CheckDeathTest, DebugChecksAreActiveWithoutNdebug) {
#ifdef NDEBUG
  GTEST_SKIP() << "DCHECKs are compiled out with NDEBUG";
#else
  EXPECT_DEATH(DCHECK(false) << "debug", "Check failed: false debug");
  EXPECT_DEATH(DCHECK_GT(1, 2), "1 > 2 \\(1 vs\\. 2\\)");
  EXPECT_DEATH(DCHECK_OK(absl::CancelledError("x")), "is OK \\(CANCELLED: x\\)");
#endif
}

TEST(CheckDeathTest, QuietChecksExitWithoutStackTrace) {
  // The $ after the newline rules out any stack trace following the message.
  EXPECT_EXIT(QCHECK(false) << "quiet", ::testing::ExitedWithCode(1),
              "Check failed: false quiet\n$");
  EXPECT_EXIT(QCHECK_EQ(1, 2), ::testing::ExitedWithCode(1), "1 == 2 \\(1 vs\\. 2\\) \n$");
}

}  // namespace
