/*
 * Tests the generic decoding spans of UnicodeProperty through a predicate-defined subclass, and
 * how EnumeratedUnicodeProperty is built, including the conflicts and bad values that kill it.
 * They also cover the negation and union combinators, and check that the generated state-table
 * properties give the same answers as decoding one code point at a time, with and without a
 * scan-not machine. Expected values come from tracing the bytes by hand.
 */
#include "util/utf8/internal/unicodeproperty.h"

#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "gtest/gtest.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unicodeprops_tables.h"

namespace {

// Spans take a pointer and an int length; these helpers adapt string literals and string_views to
// that form.
int Span(const UnicodeProperty& p, absl::string_view s) {
  return p.Span(s.data(), static_cast<int>(s.size()));
}
int SpanNot(const UnicodeProperty& p, absl::string_view s) {
  return p.SpanNot(s.data(), static_cast<int>(s.size()));
}
int BackSpan(const UnicodeProperty& p, absl::string_view s) {
  return p.BackSpan(s.data(), static_cast<int>(s.size()));
}

// A generic property defined by a predicate, to pin the default (decoding) operations.
class PredicateProperty : public UnicodeProperty {
 public:
  // Stores the function pointer without owning it; the predicate alone decides membership, so
  // every other operation exercises the base class's default code.
  explicit PredicateProperty(bool (*holds)(int)) : holds_(holds) {}
  // Overriding one HoldsFor overload hides the base's other overloads, so the using-declaration
  // below brings back the text and iterator forms.
  bool HoldsFor(int c) const override { return holds_(c); }
  using UnicodeProperty::HoldsFor;

 private:
  bool (*holds_)(int);
};

bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsReplacement(int c) { return c == 0xFFFD; }
bool IsLetterOrReplacement(int c) { return IsAsciiLetter(c) || c == 0xFFFD; }

TEST(EnumeratedUnicodePropertyTest, HoldsForCodePointsAndText) {
  const int members[] = {0xE9};
  EnumeratedUnicodeProperty set(members, 1);
  EXPECT_TRUE(set.HoldsFor(0xE9));
  EXPECT_FALSE(set.HoldsFor(0xD800));
  EXPECT_FALSE(set.HoldsFor(-1));
  EXPECT_FALSE(set.HoldsFor(0x110000));
  EXPECT_FALSE(set.HoldsFor(0xE8));
  EXPECT_TRUE(set.HoldsFor(absl::string_view("\xC3\xA9!")));
  EXPECT_FALSE(set.HoldsFor(absl::string_view("\xC3\xA9\xFF")));  // the whole text must be valid
  EXPECT_FALSE(set.HoldsFor(absl::string_view("")));
  EXPECT_FALSE(set.HoldsFor(absl::string_view("e")));
}

TEST(EnumeratedUnicodePropertyTest, BuildsFromUtf8AndAcceptsRepeats) {
  EnumeratedUnicodeProperty set(absl::string_view("a\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80"));
  set.AddOneChar(0xE9);  // a repeat changes nothing
  for (int c : {int{'a'}, 0xE9, 0x4E00, 0x1F600}) EXPECT_TRUE(set.HoldsFor(c)) << c;
  for (int c : {int{'b'}, 0xEA, 0x4E01, 0x1F601, 0xFFFD}) EXPECT_FALSE(set.HoldsFor(c)) << c;
  // Decodes a, é, x and a; three of them are members, so the count is 3.
  EXPECT_EQ(set.Count("a\xC3\xA9xa"), 3);
  set.AddOneUtf8Char("b", 0);  // adds nothing
  EXPECT_FALSE(set.HoldsFor('b'));
}

TEST(EnumeratedUnicodePropertyTest, TrieWalkStaysInsideTheCharacter) {
  // A raw three-byte sequence whose first byte is ASCII: testing "a" must not read past it.
  EnumeratedUnicodeProperty set;
  // Stores the whole three-byte sequence under an 'a' prefix, so 'a' alone is only an inner trie
  // node, not a member, and the lookup must not read past it.
  set.AddOneUtf8Char("a\x80\x80", 3);
  EXPECT_FALSE(set.HoldsFor('a'));
  EXPECT_FALSE(set.HoldsFor(absl::string_view("a")));
}

TEST(EnumeratedUnicodePropertyDeathTest, ConflictsAndBadValuesDie) {
  // Adding U+00E9 (C3 A9) and then the lone byte C3 makes a prefix conflict; the reverse order,
  // checked next, fails as an extension.
  EXPECT_DEATH(
      {
        EnumeratedUnicodeProperty set;
        set.AddOneChar(0xE9);
        set.AddOneUtf8Char("\xC3", 1);
      },
      "1-byte UTF-8 sequence \\(\\\\303\\) is prefix of previously-seen UTF-8 sequence\\(s\\)");
  EXPECT_DEATH(
      {
        EnumeratedUnicodeProperty set;
        set.AddOneUtf8Char("\xC3", 1);
        set.AddOneChar(0xE9);
      },
      "is extension of previously-seen 1-byte UTF-8 sequence");
  // A surrogate and a negative value are both rejected by the same error check.
  EXPECT_DEATH(EnumeratedUnicodeProperty().AddOneChar(0xD800), "!is_error");
  EXPECT_DEATH(EnumeratedUnicodeProperty().AddOneChar(-1), "!is_error");
  EXPECT_DEATH(EnumeratedUnicodeProperty(absl::string_view("\xFF")),
               "IsStructurallyValid\\(codepoints\\)");
}

TEST(UnicodePropertyTest, GenericSpansStopAtIllFormedBytes) {
  const PredicateProperty letters(IsAsciiLetter);
  // The literal is split so that \xFF does not absorb the hex digits cd. The span counts a and b,
  // then stops at the ill-formed byte.
  EXPECT_EQ(Span(letters, "ab\xFF" "cd"), 2);
  EXPECT_EQ(Span(letters, "ab\xE4\xB8"), 2);
  const PredicateProperty letters_or_fffd(IsLetterOrReplacement);
  // Here U+FFFD holds, so \xFF is passed like any member: a, b, \xFF, c and d give 5, and '1'
  // stops the span.
  EXPECT_EQ(Span(letters_or_fffd, "ab\xFF" "cd1"), 5);
  // Traces as '1' (1), then \xFF as one U+FFFD (2), then the cut-off E4 B8 as another (4); 'a'
  // stops the span at 4.
  EXPECT_EQ(SpanNot(letters, "1\xFF\xE4\xB8" "a"), 4);
  EXPECT_EQ(Span(letters, ""), 0);
  // A negative length counts as an empty text.
  EXPECT_EQ(letters.Span("abc", -1), 0);
}

TEST(UnicodePropertyTest, BackSpanAndCount) {
  const PredicateProperty letters(IsAsciiLetter);
  EXPECT_EQ(BackSpan(letters, "abc"), 3);
  EXPECT_EQ(BackSpan(letters, ""), 0);
  // Walking back from the end, b and a match, and é stops the walk, giving 2 bytes.
  EXPECT_EQ(BackSpan(letters, "1\xC3\xA9" "ab"), 2);
  const PredicateProperty replacement(IsReplacement);
  EXPECT_EQ(replacement.Count("a\xFF" "b"), 1);
  // E4 B8 is one cut-off sequence and FF a second, giving 2.
  EXPECT_EQ(replacement.Count("\xE4\xB8\xFF"), 2);  // each ill-formed subsequence once
  // The trailing cut-off pair is read backwards as one U+FFFD of 2 bytes, and then 'a' ends the
  // span.
  EXPECT_EQ(BackSpan(replacement, "a\xE4\xB8"), 2);
  EXPECT_FALSE(letters.HoldsFor(absl::string_view("")));
}

TEST(UnicodePropertyTest, IteratorForms) {
  UnicodeText text;
  text.CopyUTF8("ab1c", 4);
  const PredicateProperty letters(IsAsciiLetter);
  // The iterator forms return the position where the run ends: after a and b, at '1'.
  const UnicodeText::const_iterator stop = letters.Span(text.begin(), text.end());
  EXPECT_EQ(*stop, U'1');
  // From '1', SpanNot passes that single non-letter and stops at c.
  EXPECT_EQ(letters.SpanNot(stop, text.end()), std::next(stop));
  EXPECT_TRUE(letters.HoldsFor(text.rbegin()));  // the last character, c
  EXPECT_FALSE(letters.HoldsFor(std::next(text.rbegin())));
}

TEST(NegatedPropertyTest, SwapsSpans) {
  const PredicateProperty digits(IsAsciiDigit);
  // The negation should swap Span and SpanNot for every text, including an empty one and one that
  // starts with an ill-formed byte.
  const NegatedProperty not_digits(digits);
  for (absl::string_view s : {"ab12", "12ab", "", "\xFF" "1"}) {
    EXPECT_EQ(Span(not_digits, s), SpanNot(digits, s)) << absl::CEscape(s);
    EXPECT_EQ(SpanNot(not_digits, s), Span(digits, s)) << absl::CEscape(s);
  }
  EXPECT_TRUE(not_digits.HoldsFor('x'));
  EXPECT_EQ(BackSpan(not_digits, "12ab"), 2);
}

TEST(UnionPropertyTest, AlternatingSpans) {
  const PredicateProperty digits(IsAsciiDigit);
  const PredicateProperty letters(IsAsciiLetter);
  // The union holds when either part holds, so runs of digits and letters merge into one span.
  const UnionProperty both(digits, letters);
  EXPECT_EQ(Span(both, "ab12cd"), 6);
  // 1, a, 2 and b all match, and '-' stops the span at 4.
  EXPECT_EQ(Span(both, "1a2b-c"), 4);
  EXPECT_EQ(SpanNot(both, "  x"), 2);
  // Walking back, d, c, 2, 1, b and a match for 6 bytes, and '-' stops the walk.
  EXPECT_EQ(BackSpan(both, "--ab12cd"), 6);
  EXPECT_EQ(BackSpan(both, ""), 0);
  EXPECT_TRUE(both.HoldsFor('7'));
  EXPECT_FALSE(both.HoldsFor('-'));
}

TEST(UTF8StateTablePropertyTest, ScanMachinesAgreeWithDecoding) {
  // Copies of the generated whitespace and letter properties are built without a scan-not machine,
  // so their SpanNot takes the fallback path. Both forms must match the decoding result.
  const UTF8StateTableProperty whitespace_without_scan_not(&utf8prop_whitespace,
                                                           &utf8scan_whitespace, nullptr);
  const UTF8StateTableProperty letter_without_scan_not(&utf8prop_letter, &utf8scan_letter,
                                                       nullptr);
  // The texts mix well-formed characters with stray, cut-off and otherwise ill-formed byte
  // sequences, some followed by spaces or letters, where machines and decoding could disagree.
  const std::vector<std::string> texts = {
      "", "abc", "ab c", "\xFF\xFE x", "x\xE4\xB8", "x\xE4\xB8 ", "\xE4\xB8\x80\xE3\x80\x80",
      "\xED\xA0\x80 ", "\xC3", "a\xC2\x85", "\xF0\x9F\x98\x80\xE2\x80\xA8", "  \xC0\xAF x",
      "\xEF\xBF\xBD a", "\xE0\x80\x80", "\xF4\x90\x80\x80 z"};
  const std::vector<std::pair<const UTF8StateTableProperty*, const UTF8StateTableProperty*>>
      pairs = {{UnicodeProps::Whitespace(), &whitespace_without_scan_not},
               {UnicodeProps::Letter(), &letter_without_scan_not}};
  for (const auto& [with, without] : pairs) {
    for (const std::string& s : texts) {
      const int n = static_cast<int>(s.size());
      const int generic = with->UnicodeProperty::SpanNot(s.data(), n);
      EXPECT_EQ(with->SpanNot(s.data(), n), generic) << absl::CEscape(s);
      EXPECT_EQ(without->SpanNot(s.data(), n), generic) << absl::CEscape(s);
      EXPECT_EQ(with->Span(s.data(), n), with->UnicodeProperty::Span(s.data(), n))
          << absl::CEscape(s);
      EXPECT_EQ(with->HoldsFor(absl::string_view(s)),
                with->UnicodeProperty::HoldsFor(absl::string_view(s)))
          << absl::CEscape(s);
    }
  }
}

TEST(UTF8StateTablePropertyTest, IteratorSpans) {
  UnicodeText text;
  // The bytes are a, b, é, a space, a three-byte character and x.
  const std::string bytes = "ab\xC3\xA9 \xE3\x80\x80x";
  text.CopyUTF8(bytes.data(), static_cast<int>(bytes.size()));
  const UTF8StateTableProperty* letter = UnicodeProps::Letter();
  const UnicodeText::const_iterator stop = letter->Span(text.begin(), text.end());
  EXPECT_EQ(*stop, U' ');
  // From the space, SpanNot passes the space and the three-byte character, which is not a letter,
  // and stops at x.
  const UnicodeText::const_iterator next = letter->SpanNot(stop, text.end());
  EXPECT_EQ(*next, U'x');
  EXPECT_TRUE(letter->HoldsFor(text.begin()));
  // An empty range returns its end unchanged.
  EXPECT_EQ(letter->Span(text.end(), text.end()), text.end());
}

}  // namespace
