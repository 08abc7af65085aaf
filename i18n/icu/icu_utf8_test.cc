/*
 * Table tests for the UTF-8 helpers, covering ASCII, multibyte, truncated, surrogate and stray
 * bytes, with start and count ranges beyond either end.
 */
#include "i18n/icu/icu_utf8.h"

#include <vector>

#include "absl/strings/escaping.h"
#include "gtest/gtest.h"

namespace zellicu {
namespace {

TEST(FirstCodePointTest, Table) {
  struct Case {
    absl::string_view text;
    int want;
  };
  // "\xC3" is a lead byte with nothing after it, "\xED\xA0\x80" encodes a surrogate, and "\x80" is
  // a continuation byte with no lead byte; each gives U+FFFD.
  for (const Case& c : std::vector<Case>{{"", 0xFFFD},
                                         {"a", 'a'},
                                         {"\xC3", 0xFFFD},
                                         {"\xC3\xA9x", 0xE9},
                                         {"\xF0\x9F\x98\x80", 0x1F600},
                                         {"\xED\xA0\x80", 0xFFFD},
                                         {"\x80", 0xFFFD}}) {
    EXPECT_EQ(FirstCodePoint(c.text), c.want) << absl::CEscape(c.text);
  }
}

TEST(SubstringByCodePointsTest, Table) {
  // Three code points in four bytes: "a", the two-byte "ñ", and "b".
  const absl::string_view text = "a\xC3\xB1" "b";
  struct Case {
    absl::string_view text;
    int start, count;
    absl::string_view want;
  };
  for (const Case& c : std::vector<Case>{
           {text, 1, 1, "\xC3\xB1"},
           {text, 3, 5, ""},
           {text, 0, 2, "a\xC3\xB1"},
           {text, -4, 1, "a"},
           {text, 1, 0, ""},
           {text, 1, 9, "\xC3\xB1" "b"},
           {"a\xE4\xB8", 1, 1, "\xE4\xB8"},  // cut short while taking: to the end
           {"a\xE4\xB8", 2, 1, ""},          // ends in the sequence being skipped
           {"\xFF" "ab", 1, 1, "a"},          // an ill-formed byte is one unit
       }) {
    const absl::string_view got = SubstringByCodePoints(c.text, c.start, c.count);
    EXPECT_EQ(got, c.want) << absl::CEscape(c.text) << " " << c.start << " " << c.count;
    // The result must always be a view into the input, never a copy.
    EXPECT_TRUE(got.data() >= c.text.data() && got.data() + got.size() <= c.text.data() + c.text.size());
  }
  // Past the end, the empty result points exactly at the end of the text.
  const absl::string_view past = SubstringByCodePoints(text, 3, 5);
  EXPECT_EQ(past.data(), text.data() + text.size());
}

}  // namespace
}  // namespace zellicu
