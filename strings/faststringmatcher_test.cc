/*
 * Tests `FastStringMatcher::MatchAll` on a small table and, through `NaivePositions`, against a
 * brute-force search on a 300-byte pattern and on a three-letter text. It also checks that an
 * empty pattern fails its CHECK.
 */
#include "strings/faststringmatcher.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using NUVIOx_strings::FastStringMatcher;

std::vector<size_t> Positions(absl::string_view pattern, absl::string_view text) {
  std::vector<size_t> positions;
  for (const char* match : FastStringMatcher(pattern).MatchAll(text)) {
    // The subtraction gives offsets because `MatchAll` returns pointers into `text`.
    positions.push_back(static_cast<size_t>(match - text.data()));
  }
  return positions;
}

// The plain definition the matcher must agree with.
std::vector<size_t> NaivePositions(absl::string_view pattern, absl::string_view text) {
  std::vector<size_t> positions;
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    if (text.substr(i, pattern.size()) == pattern) positions.push_back(i);
  }
  return positions;
}

TEST(FastStringMatcherTest, Table) {
  struct Case {
    absl::string_view pattern, text;
    std::vector<size_t> want;
  };
  // "aa" in "aaaa" checks that overlapping matches are all reported. The empty text is shorter
  // than the pattern and yields nothing.
  for (const Case& c : std::vector<Case>{{"aa", "aaaa", {0, 1, 2}},
                                         {"abc", "ab", {}},
                                         {"a", "banana", {1, 3, 5}},
                                         {"ana", "banana", {1, 3}},
                                         {"xyz", "xyzxyz", {0, 3}},
                                         {"abc", "", {}}}) {
    EXPECT_EQ(Positions(c.pattern, c.text), c.want) << c.pattern << " in " << c.text;
  }
}

TEST(FastStringMatcherTest, LongPatternAndMixedText) {
  std::string pattern;
  // At 300 bytes the pattern is longer than the 255 cap on skip-table entries, so capped shifts
  // are exercised.
  for (int i = 0; i < 300; ++i) pattern.push_back(static_cast<char>('a' + i % 7));
  std::string text = "zz" + pattern + pattern.substr(0, 150) + pattern + "q";
  EXPECT_EQ(Positions(pattern, text), NaivePositions(pattern, text));
  EXPECT_EQ(Positions(pattern, text).size(), 2u);

  // A text over a small alphabet exercises every shift.
  std::string small;
  for (int i = 0; i < 2000; ++i) small.push_back("abc"[(i * 7 + i / 5) % 3]);
  for (absl::string_view p : {"ab", "abc", "cab", "aab", "bcabca"}) {
    EXPECT_EQ(Positions(p, small), NaivePositions(p, small)) << p;
  }
}

TEST(FastStringMatcherDeathTest, EmptyPatternIsFatal) {
  // The regex matches the CHECK expression text, with its parentheses escaped.
  EXPECT_DEATH(FastStringMatcher(""), "pattern_.length\\(\\) >= 1u");
}

}  // namespace
