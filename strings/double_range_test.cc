/*
 * Tests ParseDoubleRange through a helper that parses each text twice, once with an explicit
 * length and once NUL-terminated, and requires both runs to agree. Cases cover open ranges, stop
 * bytes, bound counts, currency, '.' separators, '?' with caller-kept bounds, comparison prefixes,
 * and bytes past the length.
 */
#include "strings/double_range.h"

#include <cstring>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// '-' separates, a space may follow the range, no bound is required and the range may run to the
// end; every other flag stays false from value-initialisation.
DoubleRangeOptions BaseOptions() {
  DoubleRangeOptions options = {};
  options.range_separators = "-";
  options.stop_chars = " ";
  options.min_bounds = 0;
  options.end_is_ok = true;
  return options;
}

struct Result {
  bool ok;
  double from;
  double to;
  bool currency;
  size_t consumed;
};

// Parses with an explicit length and checks that the NUL-terminated form agrees.
Result Parse(const std::string& text, const DoubleRangeOptions& options) {
  Result result{};
  const char* end = nullptr;
  result.ok = ParseDoubleRange(text.data(), static_cast<int64_t>(text.size()), &end, &result.from,
                               &result.to, &result.currency, options);
  // Taken before the second call overwrites end.
  result.consumed = static_cast<size_t>(end - text.data());
  Result terminated{};
  terminated.ok = ParseDoubleRange(text.c_str(), -1, &end, &terminated.from, &terminated.to,
                                   &terminated.currency, options);
  EXPECT_EQ(terminated.ok, result.ok) << text;
  // Bounds are compared only on success, since a failed parse may leave them partly written.
  if (result.ok) {
    EXPECT_EQ(terminated.from, result.from) << text;
    EXPECT_EQ(terminated.to, result.to) << text;
  }
  return result;
}

TEST(ParseDoubleRangeTest, PlainRanges) {
  struct Case {
    std::string text;
    bool ok;
    double from, to;
  };
  // In "-5-10" the first minus is probed as a separator, then restored as a sign once another
  // separator follows; " 5" stops at once before the space, leaving both bounds infinite.
  const Case cases[] = {
      {"10-20", true, 10, 20}, {"5-", true, 5, kInf},      {"-5", true, -kInf, 5},
      {"5", true, 5, kInf},    {"", true, -kInf, kInf},     {"-5-10", true, -5, 10},
      {"-5--1", true, -5, -1}, {"1e2-2e2", true, 100, 200}, {"10-20x", false, 0, 0},
      {"abc", false, 0, 0},    {" 5", true, -kInf, kInf},  // an empty range before a stop byte
  };
  for (const Case& c : cases) {
    const Result r = Parse(c.text, BaseOptions());
    EXPECT_EQ(r.ok, c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.from, c.from) << c.text;
    EXPECT_EQ(r.to, c.to) << c.text;
  }
}

TEST(ParseDoubleRangeTest, StopCharsAndEnd) {
  Result r = Parse("10-20 rest", BaseOptions());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.consumed, 5u);
  DoubleRangeOptions options = BaseOptions();
  // Without end_is_ok the range must be followed by a stop byte, so "10-20" fails and "10-20 "
  // passes.
  options.end_is_ok = false;
  EXPECT_FALSE(Parse("10-20", options).ok);
  EXPECT_TRUE(Parse("10-20 ", options).ok);
}

TEST(ParseDoubleRangeTest, MinimumBounds) {
  DoubleRangeOptions options = BaseOptions();
  options.min_bounds = 2;
  // With min_bounds 2 the minus is never probed as a separator, so "-5" reads as the single bound
  // -5 and fails for lack of a second.
  EXPECT_FALSE(Parse("5-", options).ok);
  EXPECT_FALSE(Parse("-5", options).ok);
  EXPECT_TRUE(Parse("1-2", options).ok);
  options.min_bounds = 1;
  EXPECT_FALSE(Parse("", options).ok);
  EXPECT_TRUE(Parse("7", options).ok);
  options.min_bounds = 0;
  options.separator_required = true;
  EXPECT_FALSE(Parse("7", options).ok);
  EXPECT_TRUE(Parse("-7", options).ok);  // "up to 7": the minus is the separator
}

TEST(ParseDoubleRangeTest, Currency) {
  DoubleRangeOptions options = BaseOptions();
  options.dollar_ok = true;
  Result r = Parse("$10-$20", options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, 10);
  EXPECT_EQ(r.to, 20);
  EXPECT_TRUE(r.currency);
  r = Parse("$-5", options);  // after a '$' the minus is a sign
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, -5);
  EXPECT_EQ(r.to, kInf);
  EXPECT_TRUE(r.currency);
  r = Parse("10-20", options);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.currency);
  // No first bound is read here, so the '-' becomes the separator and the '$' before 5 sets the
  // currency flag.
  r = Parse("-$5", options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.to, 5);
  EXPECT_TRUE(r.currency);
  // A '$' with no number after it is given back, so the range stops before it.
  r = Parse("$", options);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.currency);
}

TEST(ParseDoubleRangeTest, DotSeparators) {
  DoubleRangeOptions options = BaseOptions();
  options.range_separators = "-.";
  for (const std::string text : {"1..5", "1...5"}) {
    // strtod reads "1." in both texts; the parser gives that '.' back, so ".." or "..." is then
    // taken whole as the separator.
    const Result r = Parse(text, options);
    EXPECT_TRUE(r.ok) << text;
    EXPECT_EQ(r.from, 1) << text;
    EXPECT_EQ(r.to, 5) << text;
  }
  // Here strtod keeps the dot inside 1.5, so no separator follows and the single bound runs to +∞.
  Result r = Parse("1.5", options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, 1.5);
  EXPECT_EQ(r.to, kInf);
  // A '.' followed by another separator byte counts together with it, so ".-" separates 1 from 5.
  r = Parse("1.-5", options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, 1);
  EXPECT_EQ(r.to, 5);
}

TEST(ParseDoubleRangeTest, QuestionMarksAndKeptBounds) {
  DoubleRangeOptions options = BaseOptions();
  options.question_mark_ok = true;
  options.keep_unset_bounds = true;
  double from = 1, to = 9;
  const char* end;
  // With keep_unset_bounds the caller's 1 and 9 survive wherever the text gives '?' or nothing.
  EXPECT_TRUE(ParseDoubleRange("?-3", -1, &end, &from, &to, nullptr, options));
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 3);
  from = 1, to = 9;
  EXPECT_TRUE(ParseDoubleRange("4-?", -1, &end, &from, &to, nullptr, options));
  EXPECT_EQ(from, 4);
  EXPECT_EQ(to, 9);
  from = 1, to = 9;
  EXPECT_TRUE(ParseDoubleRange("-3", -1, &end, &from, &to, nullptr, options));
  EXPECT_EQ(from, 1);  // "up to" resets the lower bound to the caller's value
  EXPECT_EQ(to, 3);
}

TEST(ParseDoubleRangeTest, Comparisons) {
  DoubleRangeOptions options = BaseOptions();
  options.comparison_ok = true;
  options.dollar_ok = true;
  Result r = Parse(">=2.5", options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, 2.5);
  EXPECT_EQ(r.to, kInf);
  r = Parse("<$7", options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.from, -kInf);
  EXPECT_EQ(r.to, 7);
  EXPECT_TRUE(r.currency);
  // A sign with nothing after it, or '=' with no number, fails; ">3x" fails because 'x' is not a
  // stop byte.
  EXPECT_FALSE(Parse("<", options).ok);
  EXPECT_FALSE(Parse("<=", options).ok);
  EXPECT_FALSE(Parse(">x", options).ok);
  EXPECT_FALSE(Parse(">3x", options).ok);
  options.comparison_ok = false;
  // Without comparison_ok the text goes through the range path, where '>' cannot start a number or
  // a separator.
  EXPECT_FALSE(Parse(">3", options).ok);
}

TEST(ParseDoubleRangeTest, LengthBoundsTheText) {
  // The bytes past `len` are never read: "12" of "123" parses as 12.
  const char text[] = "123";
  double from, to;
  const char* end;
  ASSERT_TRUE(ParseDoubleRange(text, 2, &end, &from, &to, nullptr, BaseOptions()));
  EXPECT_EQ(from, 12);
  EXPECT_EQ(end, text + 2);
}

}  // namespace
}  // namespace NUVIOx_strings
