/*
 * Tests the stat-line parser: names holding parentheses and blanks, typed reads across the whole
 * field range, and the exact code and message of each error.
 */
#include "base/auxiliary/parsed_process_stat.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using ::testing::HasSubstr;

TEST(ParsedProcessStatTest, NameWithParenthesesAndBlanks) {
  // The name contains nested parentheses and blanks. Splitting by blanks alone would break it.
  ParsedProcessStat stat("1234 (my (odd) name) S 1 1234 1234 0 -1");
  ASSERT_TRUE(stat.GetComm().ok());
  EXPECT_EQ(*stat.GetComm(), "(my (odd) name)");
  ASSERT_TRUE(stat.GetState().ok());
  EXPECT_EQ(*stat.GetState(), 'S');
  EXPECT_EQ(*stat.GetSignedIntField(0), 1234);
  EXPECT_EQ(*stat.GetSignedIntField(3), 1);
  // Field 7 is on the signed list, so "-1" parses.
  EXPECT_EQ(*stat.GetSignedIntField(7), -1);
}

TEST(ParsedProcessStatTest, ReadsTheProcessOwnStatLine) {
  std::string line = "42 (test) R";
  // Each field from 3 to 51 holds its own index. A read that lands on the wrong field would return
  // the wrong number.
  for (int i = 3; i <= 51; ++i) line += " " + std::to_string(i);
  ParsedProcessStat stat(line);
  EXPECT_EQ(*stat.GetUnsignedIntField(13), 13u);
  EXPECT_EQ(*stat.GetSignedIntField(51), 51);
  EXPECT_EQ(*stat.GetUnsignedIntField(21), 21u);
}

TEST(ParsedProcessStatTest, Errors) {
  struct Case {
    std::string line;
    int kind;  // 0 comm, 1 state, 2 signed, 3 unsigned
    size_t index;
    absl::StatusCode code;
    std::string message;
  };
  // Each case runs a single getter against a fresh parser. The cases cover missing '(', missing
  // ')', ')' before '(', a state longer than one character, index kinds of both sorts, a line that
  // is too short, and texts that are not numbers.
  const std::vector<Case> cases = {
      {"12 no parens S", 0, 0, absl::StatusCode::kInvalidArgument,
       "No '(' in the given /proc/*/stat contents: 12 no parens S"},
      {"12 (open S", 0, 0, absl::StatusCode::kInvalidArgument,
       "No ')' in the given /proc/*/stat contents: 12 (open S"},
      {"12 )x( S", 0, 0, absl::StatusCode::kInvalidArgument,
       "')' at position 3 precedes '(' at position 5 in the given /proc/*/stat contents: 12 )x( S"},
      {"1 (a) SS 1", 1, 0, absl::StatusCode::kInvalidArgument,
       "Status field is 'SS', expected a single character."},
      {"1 (a) S 1", 2, 1, absl::StatusCode::kInvalidArgument,
       "Field with index 1 is not a signed integer."},
      {"1 (a) S 1", 3, 2, absl::StatusCode::kInvalidArgument,
       "Field with index 2 is not an unsigned integer."},
      {"1 (a) S 1", 3, 52, absl::StatusCode::kInvalidArgument,
       "Field with index 52 is not an unsigned integer."},
      {"1 (a) S 1 2", 2, 7, absl::StatusCode::kInvalidArgument,
       "Stat line '1 (a) S 1 2' has fewer than 5 fields, but field at index 7 was requested."},
      {"1 (a) S 12x", 2, 3, absl::StatusCode::kFailedPrecondition,
       "Could not parse field 3 (12x) as a number."},
      {"1 (a) S 1 2 3 4 5 6 7 -8", 3, 10, absl::StatusCode::kFailedPrecondition,
       "Could not parse field 10 (-8) as a number."},
  };
  // Each case builds its own parser. Fields cached by one case therefore cannot affect the next.
  for (const Case& c : cases) {
    ParsedProcessStat stat(c.line);
    absl::Status status;
    switch (c.kind) {
      case 0: status = stat.GetComm().status(); break;
      case 1: status = stat.GetState().status(); break;
      case 2: status = stat.GetSignedIntField(c.index).status(); break;
      default: status = stat.GetUnsignedIntField(c.index).status(); break;
    }
    EXPECT_EQ(status.code(), c.code) << c.line;
    EXPECT_EQ(status.message(), c.message) << c.line;
  }
}

// An empty line fails on the missing '(' even when only field 0 is asked for.
TEST(ParsedProcessStatTest, EmptyLine) {
  ParsedProcessStat stat("");
  EXPECT_THAT(std::string(stat.EnsureFieldsParsed(1).message()), HasSubstr("No '('"));
}

}  // namespace
}  // namespace base
