/*
 * Checks each named set against chosen code points and checks Letter and Whitespace against the
 * state-table predicates for every non-surrogate code point below 0x30000. It also covers forward,
 * backward and negated spans, the empty set that a rejected pattern gives, and how UnionOf
 * combines supported properties and rejects a null or unsupported one.
 */
#include "i18n/utils/internal/unicodeset.h"

#include <string>

#include "gtest/gtest.h"
#include "i18n/utf8/char_properties.h"
#include "util/utf8/internal/unicodeprops.h"

namespace i18n_utils {
namespace {

TEST(UnicodeSetTest, WhitespaceSpansTabNoBreakSpaceAndIdeographicSpace) {
  // Tab is one byte, U+00A0 two and U+3000 three in UTF-8, so the span covers 1 + 2 + 3 = 6 bytes
  // and stops before 'x'.
  const std::string text = "\t\u00A0\u3000x";
  EXPECT_EQ(Whitespace()->Span(text.data(), text.size()), 6);
  EXPECT_FALSE(HorizWhitespace()->HoldsFor(0x0A));
  EXPECT_TRUE(HorizWhitespace()->HoldsFor(0x3000));
}

TEST(UnicodeSetTest, SpanNotAndBackSpan) {
  const std::string letters = "abc";
  EXPECT_EQ(Whitespace()->SpanNot(letters.data(), letters.size()), 3);
  // BackSpan counts from the end: the three-byte U+3000 plus the ASCII space give 4 bytes,
  // stopping at 'b'.
  const std::string tail = "ab \u3000";
  EXPECT_EQ(Whitespace()->BackSpan(tail.data(), tail.size()), 4);
  EXPECT_EQ(Whitespace()->Span(tail.data(), 0), 0);
}

TEST(UnicodeSetTest, NamedSetMembers) {
  struct Case {
    const UnicodeSet* set;
    int code_point;
    bool member;
  };
  // The cases sit at boundaries: 0x0E50 is a Thai digit, so it is in Digit but not ThaiLetter, and
  // Letter takes '+' and '_' but not '-'.
  for (const Case& c : std::vector<Case>{
           {Digit(), 0x0E50, true},         {ThaiLetter(), 0x0E50, false},
           {ThaiLetter(), 0x0E01, true},    {ThaiLetter(), 0x0E3B, false},
           {Letter(), '+', true},           {Letter(), '_', true},
           {Letter(), '-', false},          {Letter(), 0x1F23B, true},
           {CJKLetter(), 0xAC00, true},     {CJKLetter(), 0x3042, true},
           {KoreanSyllable(), 0xD7A3, true}, {KoreanSyllable(), 0x1100, false},
           {Upper(), 'A', true},            {Lower(), 'A', false},
           {Title(), 0x01C5, true},         {InterchangeValid(), '\n', true},
           {InterchangeValid(), 0x85, false}, {InterchangeValid(), 0xFFFE, false},
           {LaoLetter(), 0x0E81, true},     {KhmerLetter(), 0x1780, true},
           {MyanmarLetter(), 0x1000, true}, {TibetanLetter(), 0x0F0B, true},
           {ArabicLetter(), 0x0628, true},  {CyrillicLetter(), 0x0416, true},
       }) {
    EXPECT_EQ(c.set->HoldsFor(c.code_point), c.member) << std::hex << c.code_point;
  }
}

TEST(UnicodeSetTest, StateTableSetsAgreeWithTheirTables) {
  for (int c = 0; c < 0x30000; ++c) {
    // Surrogates are skipped, since they are not code points that UTF-8 text can hold.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(Letter()->HoldsFor(c), UnicodeProps::IsLetter(c)) << std::hex << c;
    ASSERT_EQ(Whitespace()->HoldsFor(c), UnicodeProps::IsWhitespace(c)) << std::hex << c;
  }
}

TEST(UnicodeSetTest, RejectedPatternIsEmpty) {
  UnicodeSet set(absl::string_view("[a-z"));
  EXPECT_TRUE(set.icu_set().isEmpty());
  EXPECT_FALSE(set.HoldsFor('a'));
}

TEST(UnicodeSetTest, UnionOf) {
  auto empty = UnicodeSet::UnionOf({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->icu_set().isEmpty());

  // A null element fails the whole union, even when it follows a valid property.
  auto with_null = UnicodeSet::UnionOf({ThaiLetter(), nullptr});
  EXPECT_EQ(with_null.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(with_null.status().message(), "null property not allowed");

  NegatedProperty negated(*ThaiLetter());
  auto unsupported = UnicodeSet::UnionOf({&negated});
  EXPECT_EQ(unsupported.status().message(), "unsupported UnicodeProperty subclass");

  // One property of each supported kind: a UnicodeSet, a state-table property and a CharProperty.
  // The result must answer for all three and be frozen.
  auto mixed = UnicodeSet::UnionOf(
      {ThaiLetter(), UnicodeProps::KoreanSyllable(), CharProperty::Lookup("digit")});
  ASSERT_TRUE(mixed.ok()) << mixed.status();
  EXPECT_TRUE(mixed->HoldsFor(0x0E01));
  EXPECT_TRUE(mixed->HoldsFor(0xAC00));
  EXPECT_TRUE(mixed->HoldsFor('7'));
  EXPECT_FALSE(mixed->HoldsFor('a'));
  EXPECT_TRUE(mixed->icu_set().isFrozen());
}

}  // namespace
}  // namespace i18n_utils
