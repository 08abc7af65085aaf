/*
 * Checks the named character classes through their public surface: name lookup and its error log,
 * member counts per name, single code point and text tests, in-order listing with
 * NextElementAfter, parsing of tables with ranges, the message format of values, and process death
 * on bad tables. Counting members always goes through the -1-start iteration, so a count also
 * checks that the listing ends.
 */
#include "i18n/utf8/char_properties.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace {

// Counts by listing: starts at -1 and feeds each result back until NextElementAfter returns -1, so
// an empty set gives 0.
int MemberCount(const CharProperty& property) {
  int n = 0;
  for (int c = property.NextElementAfter(-1); c >= 0; c = property.NextElementAfter(c)) ++n;
  return n;
}

// Pins the size of every registered class, so any change to a class's table shows up here by name.
TEST(CharPropertiesTest, MemberCountsOfEveryName) {
  struct Case {
    const char* name;
    int members;
  };
  for (const Case& c : std::vector<Case>{{"start_sentence_punc", 2},
                                         {"end_sentence_punc", 39},
                                         {"open_expr_punc", 36},
                                         {"close_expr_punc", 36},
                                         {"open_quote", 23},
                                         {"close_quote", 20},
                                         {"open_punc", 59},
                                         {"close_punc", 56},
                                         {"leading_sentence_punc", 61},
                                         {"trailing_sentence_punc", 95},
                                         {"currency_symbol", 35},
                                         {"open_bookquote", 1},
                                         {"close_bookquote", 1},
                                         {"noncurrency_token_prefix_symbol", 2},
                                         {"token_prefix_symbol", 37},
                                         {"token_suffix_symbol", 22},
                                         {"subscript_symbol", 15},
                                         {"superscript_symbol", 17},
                                         {"connector_punc", 3},
                                         {"dash_punc", 22},
                                         {"other_punc", 62},
                                         {"punctuation", 242},
                                         {"line_separator", 1},
                                         {"paragraph_separator", 1},
                                         {"space_separator", 19},
                                         {"separator", 26},
                                         {"digit", 30},
                                         {"katakana", 159},
                                         {"directional_formatting_code", 7},
                                         {"punctuation_or_symbol", 324}}) {
    const CharProperty* property = CharProperty::Lookup(c.name);
    ASSERT_NE(property, nullptr) << c.name;
    // The returned property's own name must equal the key it was found under.
    EXPECT_STREQ(property->name(), c.name);
    EXPECT_EQ(MemberCount(*property), c.members) << c.name;
  }
}

TEST(CharPropertiesTest, Tests) {
  EXPECT_TRUE(is_punctuation(0xBF));
  EXPECT_TRUE(is_punctuation('#'));
  EXPECT_FALSE(is_punctuation('a'));
  EXPECT_FALSE(is_punctuation(0xD7));  // nothing above ASCII from the C-library test
  // Tab counts as a separator but not as a space separator, so the composite set holds more than
  // its space part.
  EXPECT_TRUE(is_separator('\t'));
  EXPECT_TRUE(is_separator(0x2029));
  EXPECT_FALSE(is_space_separator('\t'));
  EXPECT_TRUE(is_space_separator(0xE5E5));
  // 0x966 is outside the set while 0x6F5 is in it, so the digit class is not every decimal digit.
  EXPECT_FALSE(is_digit(0x966));
  EXPECT_TRUE(is_digit(0x6F5));
  EXPECT_TRUE(is_open_quote('"'));
  EXPECT_TRUE(is_close_quote('"'));
  EXPECT_TRUE(is_open_bookquote(0x300A));
  EXPECT_FALSE(is_close_bookquote(0x300A));
  EXPECT_FALSE(is_open_bookquote(0x300B));
  // Values outside the Unicode scalar range, whether negative or a surrogate, test false rather
  // than stopping the process.
  EXPECT_FALSE(is_digit(-1));
  EXPECT_FALSE(is_digit(0xD800));
  // The text form tests only the first character, here '%', but the whole text must be valid
  // UTF-8, and a negative length gives false.
  EXPECT_TRUE(is_punctuation_or_symbol("%abc", 4));
  EXPECT_FALSE(is_punctuation_or_symbol("", 0));
  EXPECT_FALSE(is_punctuation_or_symbol("%\xFF", 2));  // not valid as a whole
  EXPECT_FALSE(is_punctuation_or_symbol("%", -3));
  EXPECT_TRUE(is_katakana("\xE3\x82\xA2", 3));
}

TEST(CharPropertiesTest, NextElementAfter) {
  const CharProperty* digit = digit_char_property();
  EXPECT_EQ(digit->NextElementAfter(-1), 0x30);
  EXPECT_EQ(digit->NextElementAfter(0x39), 0x660);
  // 0x3A is not a member, so the result is -1, not the next larger member 0x660.
  EXPECT_EQ(digit->NextElementAfter(0x3A), -1);
  EXPECT_EQ(digit->NextElementAfter(0x6F9), -1);
  // A one-element array only so the table is a legal array; n = 0 reads none of it and leaves the
  // set empty.
  const int none[] = {0};
  const CharProperty empty("empty", none, 0);
  EXPECT_EQ(empty.NextElementAfter(-1), -1);
}

TEST(CharPropertiesTest, LookupByName) {
  // Lookup and the accessor hand out the same shared object, not copies.
  EXPECT_EQ(CharProperty::Lookup("digit"), digit_char_property());
  // Captures the ERROR lines Lookup writes, so their exact text can be checked.
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(CharProperty::Lookup("nope"), nullptr);
  // The registry key with the wrapper suffix is not a name Lookup accepts; null is logged as an
  // empty name.
  EXPECT_EQ(CharProperty::Lookup("digitCharPropertyWrapper"), nullptr);
  EXPECT_EQ(CharProperty::Lookup(nullptr), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              testing::ElementsAre("Unknown CharProperty name: \"nope\"",
                                   "Unknown CharProperty name: \"digitCharPropertyWrapper\"",
                                   "Unknown CharProperty name: \"\""));
  EXPECT_TRUE(CharPropertyWrapperRegisterer::Contains("start_sentence_puncCharPropertyWrapper"));
}

TEST(CharPropertiesTest, TablesWithRangesAndStrayMarkers) {
  // The four integers -1, 'c', 'e', -2 stand for c..e, so the members are a, c, d, e and x.
  const int table[] = {'a', -1, 'c', 'e', -2, 'x'};
  CharProperty property("test", table, 6);
  EXPECT_EQ(MemberCount(property), 5);  // a, c-e, x
  EXPECT_TRUE(property.HoldsFor('d'));
  EXPECT_FALSE(property.HoldsFor('b'));
}

TEST(CharPropertiesTest, UnicodeToString) {
  EXPECT_EQ(CharProperty::UnicodeToString(-2), "-2");
  EXPECT_EQ(CharProperty::UnicodeToString('a'), "'a'");
  EXPECT_EQ(CharProperty::UnicodeToString(0xE9), "0x00E9");
  EXPECT_EQ(CharProperty::UnicodeToString(0x1F600), "0x1F600");
}

TEST(CharPropertiesDeathTest, BadTablesDie) {
  // A -1 with too few values after it to form a range is taken as a single code point and stops
  // the process as out of range.
  const int stray[] = {'a', -1, 'b'};
  EXPECT_DEATH(CharProperty("stray", stray, 3), "Unicode in stray out of range: -1");
  const int reversed[] = {-1, 'z', 'a', -2};
  EXPECT_DEATH(CharProperty("reversed", reversed, 4),
               "invalid char range in reversed: \\['z', 'a'\\]");
  // A captureless lambda converts to the function pointer the init constructor takes.
  EXPECT_DEATH(CharProperty("composite",
                            [](CharProperty* p) { p->AddCharProperty("missing"); }),
               "unknown char property \"missing\" in composite");
}

}  // namespace
