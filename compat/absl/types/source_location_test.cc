/*
 * Checks that current() as a default argument records the caller's line, file and function, and
 * that it works in constant expressions.
 */
#include "absl/types/source_location.h"

#include <cstring>

#include "gtest/gtest.h"

namespace {

// The default argument is evaluated at each call, so loc names the caller, not Where.
absl::SourceLocation Where(absl::SourceLocation loc = absl::SourceLocation::current()) {
  return loc;
}

TEST(SourceLocationTest, DefaultArgumentCapturesTheCaller) {
  const int line = __LINE__ + 1;
  const absl::SourceLocation loc = Where();
  EXPECT_EQ(loc.line(), static_cast<std::uint_least32_t>(line));
  EXPECT_STREQ(loc.file_name(), __FILE__);
  // The function is the TestBody that the TEST macro defines, checked only as a substring of its
  // name.
  EXPECT_NE(std::strstr(loc.function_name(), "TestBody"), nullptr) << loc.function_name();
}

TEST(SourceLocationTest, IsUsableInConstantExpressions) {
  constexpr absl::SourceLocation loc = ABSL_LOC;
  static_assert(loc.line() == __LINE__ - 1, "line of ABSL_LOC");
  constexpr absl::SourceLocation unknown;
  static_assert(unknown.line() == 1, "default line");
  EXPECT_STREQ(unknown.file_name(), "");
}

}  // namespace
