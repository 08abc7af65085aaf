/*
 * Exercises each public function through absl::StrSplit and direct calls. Cases cover ill-formed
 * and cut-short UTF-8 stepping, fatal CHECKs through death tests, and captured ERROR log lines.
 * AsciiOnlyProperty leaves every non-ASCII byte unclassified, which drives the delimiter's logging
 * branch. The random-input test copies each text into a heap buffer of exactly its size, so any
 * read past the text leaves the allocation.
 */
#include "i18n/utf8/strutil.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/random_texts.h"
#include "testing/scoped_log_collector.h"
#include "util/utf8/internal/unicodeprops.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Copies each piece into a std::string so the results compare by value.
std::vector<std::string> SplitFixed(absl::string_view text, int length) {
  return absl::StrSplit(text, UTF8StringUtils::FixedUTF8Length(length));
}

TEST(FixedUTF8LengthTest, CutsEveryNCharacters) {
  // The text is four bytes and three characters. With length 2, Find steps over "a" and "\xC3\xB1"
  // to byte 3, and the single byte left is shorter than 2, so "b" ends the split.
  EXPECT_THAT(SplitFixed("a\xC3\xB1" "b", 1), ElementsAre("a", "\xC3\xB1", "b"));
  EXPECT_THAT(SplitFixed("a\xC3\xB1" "b", 2), ElementsAre("a\xC3\xB1", "b"));
  EXPECT_THAT(SplitFixed("a\xC3\xB1" "b", 3), ElementsAre("a\xC3\xB1" "b"));
  // Empty text gives no delimiter at once, so the result is one empty piece.
  EXPECT_THAT(SplitFixed("", 1), ElementsAre(""));
  // Four-byte characters are never cut.
  EXPECT_THAT(SplitFixed("\xF0\x9F\x98\x80x\xF0\x9F\x98\x81", 1),
              ElementsAre("\xF0\x9F\x98\x80", "x", "\xF0\x9F\x98\x81"));
}

TEST(FixedUTF8LengthTest, IllFormedSequencesStepByTheirValidPrefix) {
  // 0x80 cannot follow E0, so E0 stands alone, then the stray 80, then A.
  EXPECT_THAT(SplitFixed("\xE0\x80\x41", 1), ElementsAre("\xE0", "\x80", "A"));
  // A sequence cut by the end of the text is one step.
  EXPECT_THAT(SplitFixed("a\xE4\xB8", 1), ElementsAre("a", "\xE4\xB8"));
  // ED may not start a surrogate; F4 may not go above U+10FFFF; C0 is never a lead.
  EXPECT_THAT(SplitFixed("\xED\xA0\x80", 1), ElementsAre("\xED", "\xA0", "\x80"));
  EXPECT_THAT(SplitFixed("\xF4\x90\x80\x80", 1), ElementsAre("\xF4", "\x90", "\x80", "\x80"));
  EXPECT_THAT(SplitFixed("\xC0\xAFz", 1), ElementsAre("\xC0", "\xAF", "z"));
  // A four-byte lead with a good second byte keeps the trail bytes that follow.
  EXPECT_THAT(SplitFixed("\xF0\x9F\x98z", 1), ElementsAre("\xF0\x9F\x98", "z"));
}

TEST(FixedUTF8LengthTest, AdvanceOneCharStepsTheSameWay) {
  // The expected steps are 1 for E0, 1 for 80, 1 for 41, and 2 for the cut-short E4 B8.
  const std::string text = "\xE0\x80\x41\xE4\xB8";
  const char* p = text.data();
  size_t remaining = text.size();
  std::vector<size_t> steps;
  while (remaining > 0) {
    const char* before = p;
    UTF8StringUtils::AdvanceOneChar(&p, &remaining);
    steps.push_back(p - before);
  }
  EXPECT_THAT(steps, ElementsAre(1, 1, 1, 2));
  // With `remaining` at 0, AdvanceOneChar returns before touching the pointer.
  UTF8StringUtils::AdvanceOneChar(&p, &remaining);  // nothing left: no move
  EXPECT_EQ(p, text.data() + text.size());
}

TEST(FixedUTF8LengthDeathTest, LengthMustBePositive) {
  // The death message contains the CHECK's condition text.
  EXPECT_DEATH(UTF8StringUtils::FixedUTF8Length(0), "0 < length");
}

TEST(AnyOfUTF8DelimiterTest, CutsAtAnyListedCharacter) {
  // The text is three 3-byte characters separated by two delimiter characters, 15 bytes in all.
  // The first delimiter sits at byte 3, a search from 6 finds the one at 9, and a search from 12
  // finds none.
  const std::string text = "\xE7\x94\xB2\xE3\x80\x81\xE4\xB9\x99\xE3\x80\x82\xE4\xB8\x99";
  const UTF8StringUtils::AnyOfUTF8Delimiter delimiter("\xE3\x80\x81\xE3\x80\x82");  // 、。
  std::vector<std::string> pieces = absl::StrSplit(text, delimiter);
  EXPECT_THAT(pieces, ElementsAre("\xE7\x94\xB2", "\xE4\xB9\x99", "\xE4\xB8\x99"));
  const absl::string_view first = delimiter.Find(text, 0);
  EXPECT_EQ(first.data() - text.data(), 3);
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(delimiter.Find(text, 6).size(), 3u);
  EXPECT_EQ(delimiter.Find(text, 12).data(), text.data() + text.size());
}

TEST(AnyOfUTF8DelimiterTest, CutLastCharacterIsOneByteAndNeverReadPast) {
  // The last lead byte promises three bytes but one remains: it is taken as one byte.
  std::unique_ptr<char[]> heap(new char[2]{'a', '\xE3'});
  const absl::string_view text(heap.get(), 2);
  const UTF8StringUtils::AnyOfUTF8Delimiter delimiter("\xE3\x80\x81");
  const absl::string_view found = delimiter.Find(text, 0);
  // The clipped one-byte "\xE3" occurs within the delimiter bytes, so it matches.
  EXPECT_EQ(found.data(), heap.get() + 1);
  EXPECT_EQ(found.size(), 1u);
  // With no match, the result is the empty view at the end of the text.
  EXPECT_EQ(UTF8StringUtils::AnyOfUTF8Delimiter(",").Find(text, 0).data(), heap.get() + 2);
}

TEST(UnicodePropertyDelimiterTest, SplitsAtRunsOfTheProperty) {
  const std::string text = "a \t b\xE3\x80\x80" "c";  // U+3000 is white space
  std::vector<std::string> pieces = absl::StrSplit(text, UTF8StringUtils::UTF8WhitespaceDelimiter());
  // " \t " and the three-byte space are each one run, and each run is dropped as a single
  // delimiter.
  EXPECT_THAT(pieces, ElementsAre("a", "b", "c"));
  pieces = absl::StrSplit("  x  ", UTF8StringUtils::UTF8WhitespaceDelimiter());
  // Without SkipEmpty, the runs at both ends give empty outer pieces.
  EXPECT_THAT(pieces, ElementsAre("", "x", ""));
  pieces = absl::StrSplit("abc", UTF8StringUtils::UTF8WhitespaceDelimiter());
  EXPECT_THAT(pieces, ElementsAre("abc"));
}

// A property that classifies no byte above 0x7F either way, as if its tables stopped there.
class AsciiOnlyProperty : public UnicodeProperty {
 public:
  bool HoldsFor(int c) const override { return c == ' '; }
  int Span(const char* s, int len) const override { return Scan(s, len, true); }
  int SpanNot(const char* s, int len) const override { return Scan(s, len, false); }

 private:
  // The scan stops at the first byte at or above 0x80 in both modes, so Span and SpanNot both
  // return 0 there.
  static int Scan(const char* s, int len, bool want_space) {
    int i = 0;
    while (i < len && static_cast<unsigned char>(s[i]) < 0x80 && (s[i] == ' ') == want_space) ++i;
    return i;
  }
};

TEST(UnicodePropertyDelimiterTest, TextThePropertyCannotClassifyEndsTheSplit) {
  const AsciiOnlyProperty property;
  const UTF8StringUtils::UnicodePropertyDelimiter delimiter(property);
  {
    testing_util::ScopedLogCollector log;
    const std::string text = "a \xC3\xA9z";
    // Both spans return 0 at "\xC3", and the text is valid, so two log lines are written.
    const absl::string_view found = delimiter.Find(text, 2);
    EXPECT_EQ(found.data(), text.data() + text.size());
    EXPECT_TRUE(found.empty());
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("Structurally Valid: 'a \xC3\xA9z'",
                            "But we can find neither matching nor non-matching text at position "
                            "2, which should never happen."));
  }
  {
    testing_util::ScopedLogCollector log;
    const std::string text = "a \xFFz";
    // The first Find returns the " " run. The second, at "\xFF", fails on invalid text, logs one
    // line and makes "\xFFz" the last piece.
    std::vector<std::string> pieces = absl::StrSplit(text, delimiter);
    EXPECT_THAT(pieces, ElementsAre("a", "\xFFz"));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("Not Structurally Valid: 'a \xFFz' Failure at position 2"));
  }
}

TEST(StripUTF8WhitespaceTest, RemovesEveryWhitespaceCharacter) {
  EXPECT_EQ(UTF8StringUtils::StripUTF8Whitespace("a b\nc"), "abc");
  // The leading, trailing and inner white space characters, multi-byte ones included, are all
  // removed.
  EXPECT_EQ(UTF8StringUtils::StripUTF8Whitespace(" \xE3\x80\x80x\xC2\xA0y "), "xy");
  EXPECT_EQ(UTF8StringUtils::StripUTF8Whitespace(""), "");
  // The string form ends at a NUL byte of the result.
  EXPECT_EQ(UTF8StringUtils::StripUTF8Whitespace(absl::string_view("a b\0c", 5)), "ab");

  // Eight bytes is more than the five input bytes plus the NUL.
  char dest[8];
  UTF8StringUtils::StripUTF8Whitespace(" p q ", dest);
  EXPECT_STREQ(dest, "pq");
}

TEST(StripUTF8WhitespaceTest, InvalidBytesAreLoggedAndBecomeSpaces) {
  testing_util::ScopedLogCollector log;
  // "\xFF" is coerced to a space and then stripped. The log line starts with a space, as
  // LogNotStructurallyValid writes it.
  EXPECT_EQ(UTF8StringUtils::StripUTF8Whitespace("a\xFF" "b c"), "abc");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre(" Not Structurally Valid: a\xFF" "b c"));
}

TEST(StripUTF8WhitespaceDeathTest, DestinationMustNotBeTheSource) {
  char text[] = "a b";
  // Using the same array as source and destination trips CHECK(src != dest).
  EXPECT_DEATH(UTF8StringUtils::StripUTF8Whitespace(absl::string_view(text, 3), text),
               "src != dest");
}

TEST(TrimTest, TrimsLeadingAndTrailingRuns) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{{"  a b  ", "a b"},
                                         {"\xE3\x80\x80x\t", "x"},
                                         {"x", "x"},
                                         {"   ", ""},
                                         {"", ""}}) {
    EXPECT_EQ(UTF8StringUtils::TrimUTF8Whitespace(c.in), c.want) << c.in;
    // The pointer form receives the size narrowed to int.
    EXPECT_EQ(UTF8StringUtils::TrimUTF8Whitespace(c.in.data(), c.in.size()), c.want) << c.in;
  }
  const absl::string_view all_space =
      UTF8StringUtils::TrimPropertySequencesFast("  \t", *UnicodeProps::Whitespace());
  EXPECT_TRUE(all_space.empty());
  // A fully trimmed text yields a default view, not a pointer into the input.
  EXPECT_EQ(all_space.data(), nullptr);
  const std::string text = " ab ";
  // The view points into `text`, one byte in, past the single leading space.
  EXPECT_EQ(UTF8StringUtils::TrimPropertySequencesFast(text, *UnicodeProps::Whitespace()).data(),
            text.data() + 1);
}

TEST(TrimTest, InvalidBytesAreLoggedAndTrimmedAsSpaces) {
  testing_util::ScopedLogCollector log;
  // The invalid bytes become spaces, so the text trims like "  a b  ".
  EXPECT_EQ(UTF8StringUtils::TrimUTF8Whitespace("\xFF a\xFE" "b \xC3"), "a b");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre(HasSubstr(" Not Structurally Valid: ")));
}

TEST(RemoveExtraUTF8WhitespaceTest, SqueezesRuns) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{{"  a \t b  ", "a b"},
                                         {" \t\n ", ""},
                                         {"", ""},
                                         {"a", "a"},
                                         {"a b c", "a b c"},
                                         {"x\xE3\x80\x80y\n\nz", "x y z"}}) {
    std::string s = c.in;
    UTF8StringUtils::RemoveExtraUTF8Whitespace(&s);
    EXPECT_EQ(s, c.want) << c.in;
  }
}

TEST(RemoveExtraUTF8WhitespaceTest, InvalidBytesBecomeSpaces) {
  testing_util::ScopedLogCollector log;
  // The two invalid bytes become two spaces, which squeeze to one, and the function logs only
  // once.
  std::string s = "a\xFF\xFE" "b";
  UTF8StringUtils::RemoveExtraUTF8Whitespace(&s);
  EXPECT_EQ(s, "a b");
  EXPECT_EQ(log.texts(absl::LogSeverity::kError).size(), 1u);
}

TEST(RemoveExtraUTF8WhitespaceDeathTest, NullStringIsFatal) {
  // CHECK(s) prints its condition, which the death message matches.
  EXPECT_DEATH(UTF8StringUtils::RemoveExtraUTF8Whitespace(nullptr), "Check failed: s");
}

TEST(CommonUTF8PrefixLengthTest, CountsWholeEqualCharacters) {
  struct Case {
    std::string a, b;
    int want;
  };
  for (const Case& c : std::vector<Case>{{"a\xC3\xB1" "b", "a\xC3\xB1" "c", 2},
                                         {"", "abc", 0},
                                         {"abc", "abc", 3},
                                         {"ab", "abc", 2},
                                         {"\xC3\xB1", "\xC3\xB2", 0},
                                         // A cut character compares as its lead byte.
                                         {"a\xE3", "a\xE3", 2},
                                         {"a\xE3", "a\xE3\x80\x81", 1}}) {
    EXPECT_EQ(UTF8StringUtils::CommonUTF8PrefixLength(c.a, c.b), c.want) << c.a << " / " << c.b;
  }
}

TEST(ReplacePropertySequencesTest, ReplacesEachRunOnce) {
  const UnicodeProperty& space = *UnicodeProps::Whitespace();
  EXPECT_EQ(UTF8StringUtils::ReplacePropertySequences("a  b\t\xE3\x80\x80" "c ", space, "_"),
            "a_b_c_");
  // An all-space text is one run, so there is one replacement.
  EXPECT_EQ(UTF8StringUtils::ReplacePropertySequences("  ", space, "<>"), "<>");
  EXPECT_EQ(UTF8StringUtils::ReplacePropertySequences("", space, "_"), "");
  testing_util::ScopedLogCollector log;
  // Invalid text comes back as given, and nothing is logged.
  EXPECT_EQ(UTF8StringUtils::ReplacePropertySequences("a \xFF b", space, "_"), "a \xFF b");
  EXPECT_TRUE(log.texts().empty());
}

TEST(FirstCharTest, ScriptLetters) {
  const std::string han = "\xE4\xB8\xAD";    // 中
  const std::string kana = "\xE3\x81\x82";   // あ
  const std::string hangul = "\xED\x95\x9C";  // 한
  EXPECT_TRUE(UTF8StringUtils::IsFirstCharChinese(han.data(), han.size()));
  EXPECT_FALSE(UTF8StringUtils::IsFirstCharChinese(kana.data(), kana.size()));
  EXPECT_TRUE(UTF8StringUtils::IsFirstCharJapanese(kana.data(), kana.size()));
  EXPECT_TRUE(UTF8StringUtils::IsFirstCharKorean(hangul.data(), hangul.size()));
  EXPECT_FALSE(UTF8StringUtils::IsFirstCharKorean("a", 1));
  // A first character cut short by the length is not a letter.
  EXPECT_FALSE(UTF8StringUtils::IsFirstCharChinese(han.data(), 2));
  // A length of 0 returns false before any property lookup.
  EXPECT_FALSE(UTF8StringUtils::IsFirstCharChinese(han.data(), 0));
}

TEST(StrutilRandomInputTest, NeverReadsPastTheText) {
  // Invalid random texts log on most calls, so logging is silenced and then restored at the end.
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kInfinity);
  for (const std::string& text :
       testing_util::RandomTexts("a \t\xC3\xA9\xE3\x80\x81\x82\xF0\x9F\xFF\xED", 3000)) {
    // The buffer holds exactly the text's bytes, with no terminator after them.
    std::unique_ptr<char[]> heap(new char[text.size()]);
    std::copy(text.begin(), text.end(), heap.get());
    const absl::string_view view(heap.get(), text.size());
    size_t total = 0;
    for (absl::string_view piece : absl::StrSplit(view, UTF8StringUtils::FixedUTF8Length(1))) {
      total += piece.size();
    }
    // One-character pieces must cover every byte exactly once, whatever the validity of the text.
    EXPECT_EQ(total, text.size());
    // The results below go unchecked. These calls only have to finish on every text.
    std::vector<absl::string_view> pieces =
        absl::StrSplit(view, UTF8StringUtils::AnyOfUTF8Delimiter("\xE3\x80\x81"));
    pieces = absl::StrSplit(view, UTF8StringUtils::UTF8WhitespaceDelimiter());
    std::string squeezed(view);
    UTF8StringUtils::RemoveExtraUTF8Whitespace(&squeezed);
    UTF8StringUtils::StripUTF8Whitespace(view);
    UTF8StringUtils::TrimUTF8Whitespace(view);
    UTF8StringUtils::CommonUTF8PrefixLength(view, text);
  }
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
}

}  // namespace
