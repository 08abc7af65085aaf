/*
 * Table-driven tests of the string utilities, one test per group of functions, checking both kinds
 * of character counting: by the step and decoded. Several cases put text in a heap buffer of
 * exactly its size with no terminator, so a memory checker reports any read past the end. Others
 * compare returned pointers, not just contents, and seed out-parameters with a marker to show
 * whether a call appends, replaces or leaves them untouched. Cases also cover cut-off characters,
 * stray continuation bytes, negative counts and empty text.
 */
#include "i18n/input/engine/lib/internal/string_utils.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace string_utils {
namespace {

using ::testing::ElementsAre;

// "aéb", "中", a 4-byte emoji.
const char kAEB[] = "a\xC3\xA9"
                    "b";
// DecodedText checks that kZhong decodes to 0x4E2D and kEmoji to 0x1F600.
const char kZhong[] = "\xE4\xB8\xAD";
const char kEmoji[] = "\xF0\x9F\x98\x80";

TEST(StringUtilsTest, UTF8Substring) {
  struct Case {
    absl::string_view s;
    int start, count;
    absl::string_view want;
  };
  // Start -2 takes no step and acts as 0; start 5 lies past three characters and gives an empty
  // view; count 9 is clipped to the end.
  for (const Case& c : std::vector<Case>{
           {kAEB, 1, 1, "\xC3\xA9"},
           {kAEB, 1, -1, "\xC3\xA9"
                         "b"},
           {"abc", 5, 2, ""},
           {"abc", 1, 0, ""},
           {"abc", 1, 9, "bc"},
           {"abc", -2, 1, "a"},
           {"ab\xE4", 2, 1, "\xE4"},  // a cut-off character ends at the end of the text
       }) {
    EXPECT_EQ(UTF8Substring(c.s, c.start, c.count), c.want)
        << c.s << " " << c.start << " " << c.count;
  }
  const absl::string_view abc = "abc";
  // This compares data pointers: the empty view must sit at the end of `abc`, not point elsewhere.
  EXPECT_EQ(UTF8Substring(abc, 5, 2).data(), abc.data() + 3) << "an empty view at the end";
  EXPECT_EQ(UTF8Suffix("abc", 1), "bc");
  EXPECT_EQ(UTF8Prefix("abc", 0), "");
  EXPECT_EQ(UTF8Prefix(kAEB, 2), "a\xC3\xA9");
}

TEST(StringUtilsTest, SafeAdvanceNeverPassesTheEnd) {
  // The text ends with the lead byte of a 3-byte sequence, in a buffer of exactly its size.
  std::unique_ptr<char[]> text(new char[2]{'a', '\xE4'});
  const char* end = text.get() + 2;
  // The second step announces 3 bytes with only 1 left, so ending exactly on `end` shows the
  // clipping.
  EXPECT_EQ(SafeAdvanceUTF8Characters(text.get(), 5, end), end);
  EXPECT_EQ(SafeAdvanceUTF8Characters(text.get(), 1, end), text.get() + 1);
  EXPECT_EQ(SafeAdvanceUTF8Characters(text.get(), 0, end), text.get());
  // A negative count moves nothing, like a count of zero.
  EXPECT_EQ(SafeAdvanceUTF8Characters(text.get(), -3, end), text.get());
}

TEST(StringUtilsTest, AdvanceStopsAtTheTerminator) {
  const char text[] = "a\xC3\xA9z";
  // text + 1 is the lead byte 0xC3, whose step is 2.
  EXPECT_EQ(AdvanceOneUTF8Character(text + 1), text + 3);
  EXPECT_EQ(AdvanceUTF8Characters(text, 2), text + 3);
  // a, é and z take four bytes, so ten steps stop at the terminator.
  EXPECT_EQ(AdvanceUTF8Characters(text, 10), text + 4);
  // A cut-off character before the NUL does not step over it.
  std::unique_ptr<char[]> cut(new char[3]{'a', '\xE4', '\0'});
  EXPECT_EQ(AdvanceUTF8Characters(cut.get(), 5), cut.get() + 2);
}

TEST(StringUtilsTest, SplitToUTF8CharsAppends) {
  std::vector<std::string> strings = {"kept"};
  // The return value is 4, the number appended, not the vector's size of 5; "kept" shows the
  // vector is not cleared.
  EXPECT_EQ(SplitToUTF8Chars(std::string(kAEB) + kEmoji, &strings), 4);
  EXPECT_THAT(strings, ElementsAre("kept", "a", "\xC3\xA9", "b", kEmoji));
  std::vector<absl::string_view> views;
  // 0x80 is a stray continuation byte counted on its own; F0 9F is a four-byte lead cut to two
  // bytes.
  EXPECT_EQ(SplitToUTF8Chars("x\x80\xF0\x9F", &views), 3) << "stray byte, cut-off character";
  EXPECT_THAT(views, ElementsAre("x", "\x80", "\xF0\x9F"));
}

TEST(StringUtilsTest, DecodedText) {
  EXPECT_EQ(ReverseUTF8String(std::string(kAEB) + kZhong), std::string(kZhong) + "b\xC3\xA9" "a");
  // The 7 must disappear, showing that SplitToUnicodePoints replaces the vector's contents.
  std::vector<int> points = {7};
  EXPECT_EQ(SplitToUnicodePoints(std::string(kAEB) + kEmoji, &points), 4);
  EXPECT_THAT(points, ElementsAre('a', 0xE9, 'b', 0x1F600));
  EXPECT_TRUE(ContainNonBmpUnicodes(std::string("x") + kEmoji));
  EXPECT_FALSE(ContainNonBmpUnicodes(kZhong));
  EXPECT_EQ(Char32ToUtf8String(0x4E2D), kZhong);
  EXPECT_EQ(Char32ToUtf8String(0xD800), " ") << "a surrogate is not interchange-valid";
  // A negative value is cast to char32_t and also comes back as a space.
  EXPECT_EQ(Char32ToUtf8String(-1), " ");
  EXPECT_EQ(Utf8StringToChar32(kZhong), 0x4E2D);
  EXPECT_EQ(Utf8StringToChar32(""), 0);
  EXPECT_EQ(GetFirstUTF8Char(kAEB), "a");
  EXPECT_EQ(GetLastUTF8Char(std::string(kAEB) + kEmoji), kEmoji);
  EXPECT_EQ(GetFirstUTF8Char(""), "");
  EXPECT_EQ(GetLastUTF8Char(""), "");
}

TEST(StringUtilsTest, UnicodeStringToUtf8String) {
  struct Case {
    absl::string_view in, want;
  };
  // Lower-case hex, a missing prefix and a short code point all parse.
  for (const Case& c : std::vector<Case>{{"U+4E2D", kZhong},
                                         {"u+4e2d", kZhong},
                                         {"4E2D", kZhong},
                                         {"U+1F600", kEmoji},
                                         {"U+41", "A"}}) {
    EXPECT_EQ(UnicodeStringToUtf8String(c.in), c.want) << c.in;
  }
}

TEST(StringUtilsTest, GetUTF8Substring) {
  struct Case {
    absl::string_view s;
    int start, end;
    bool ok;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"abcd", 1, 3, true, "bc"},
           {"abcd", 1, 5, false, ""},
           {"abcd", 2, 2, false, ""},
           {"abcd", -1, 2, false, ""},
           {kAEB, 1, 3, true, "\xC3\xA9"
                              "b"},
           {"abcd", 0, 4, true, "abcd"},
       }) {
    // The '>' marker shows that success appends after it and refusal leaves it alone.
    std::string out = ">";
    EXPECT_EQ(GetUTF8Substring(c.s, c.start, c.end, &out), c.ok) << c.s << c.start << c.end;
    EXPECT_EQ(out, ">" + c.want);
    // The value form must match the out-parameter form: the same text, or empty when refused.
    EXPECT_EQ(GetUTF8Substring(c.s, c.start, c.end), c.want);
  }
  // Invalid bytes are counted after repair, but the walk stays within the original bytes.
  std::unique_ptr<char[]> bad(new char[2]{'\xE4', 'a'});
  std::string out;
  // The decoded count 2 allows end 2, yet the byte walk from E4 is clipped to the end of the
  // buffer, so the range is empty.
  EXPECT_TRUE(GetUTF8Substring(absl::string_view(bad.get(), 2), 1, 2, &out));
  EXPECT_EQ(out, "");
}

TEST(StringUtilsTest, HasChineseChar) {
  EXPECT_TRUE(HasChineseChar(std::string("ab") + kZhong));
  EXPECT_FALSE(HasChineseChar(kAEB));
  EXPECT_FALSE(HasChineseChar(""));
  // A cut-off Chinese character is passed to the test as a two-byte piece and does not match.
  EXPECT_FALSE(HasChineseChar("\xE4\xB8"));  // cut off
}

TEST(StringUtilsTest, ContainRepeatedUtf8Characters) {
  struct Case {
    absl::string_view s;
    int n;
    bool want;
  };
  // The empty cases show the n <= 0 rule, and the two-byte cases show comparison by the bytes of
  // each character.
  for (const Case& c : std::vector<Case>{
           {"aab", 2, true},
           {"aba", 2, false},
           {"", 0, true},
           {"", 1, false},
           {"a", 1, true},
           {"abbb", 3, true},
           {"abbb", 4, false},
           {"\xC3\xA9\xC3\xA9", 2, true},
           {"\xC3\xA9\xC3\xA8", 2, false},
       }) {
    EXPECT_EQ(ContainRepeatedUtf8Characters(c.s, c.n), c.want) << c.s << " " << c.n;
  }
}

TEST(StringUtilsTest, ByteClasses) {
  using Test = bool (*)(absl::string_view);
  struct Case {
    const char* name;
    Test test;
    absl::string_view s;
    bool want;
  };
  // Empty text is true for every "all" test and false for HasDigit, ContainsAlphaNum and
  // ContainsOnlyAlphaNumOrSpace.
  for (const Case& c : std::vector<Case>{
           {"IsAllAsciiChar", IsAllAsciiChar, "", true},
           {"IsAllAsciiChar", IsAllAsciiChar, "a~\x7F", true},
           {"IsAllAsciiChar", IsAllAsciiChar, kAEB, false},
           {"IsAllDigit", IsAllDigit, "", true},
           {"IsAllDigit", IsAllDigit, "0129", true},
           {"IsAllDigit", IsAllDigit, "12a", false},
           {"HasDigit", HasDigit, "", false},
           {"HasDigit", HasDigit, "ab3", true},
           {"IsAllAlpha", IsAllAlpha, "", true},
           {"IsAllAlpha", IsAllAlpha, "aZ", true},
           {"IsAllAlpha", IsAllAlpha, kAEB, false},
           {"IsAllAlphaNum", IsAllAlphaNum, "a1", true},
           {"IsAllAlphaNum", IsAllAlphaNum, "a 1", false},
           {"IsAllPunct", IsAllPunct, "", true},
           {"IsAllPunct", IsAllPunct, "!?.,", true},
           {"IsAllPunct", IsAllPunct, "!a", false},
           {"ContainsAlphaNum", ContainsAlphaNum, "", false},
           {"ContainsAlphaNum", ContainsAlphaNum, "\xC3\xA9!7", true},
           {"ContainsAlphaNum", ContainsAlphaNum, "!?", false},
           {"ContainsAlphaNum", ContainsAlphaNum, "a\xC3", false},  // not structurally valid
           {"ContainsOnlyAlphaNumOrSpace", ContainsOnlyAlphaNumOrSpace, "", false},
           {"ContainsOnlyAlphaNumOrSpace", ContainsOnlyAlphaNumOrSpace, "a 1\t\n", true},
           {"ContainsOnlyAlphaNumOrSpace", ContainsOnlyAlphaNumOrSpace, "a-1", false},
       }) {
    EXPECT_EQ(c.test(c.s), c.want) << c.name << "(\"" << c.s << "\")";
  }
}

TEST(StringUtilsTest, StripWordSeparatorTags) {
  struct Case {
    absl::string_view remove_tag, space_tag, text, want;
  };
  // The third case shows the order of passes, and the fourth uses an empty remove tag with an
  // underscore as the space tag.
  for (const Case& c : std::vector<Case>{
           {"<r>", "<s>", "  <r>xx<s>yy<r> ", "xx yy"},
           {"<r>", "<s>", "<s><s>a<s><s>", "a"},
           {"<r>", "<s>", "<<r>s>", ""},  // the second pass sees what the first left
           {"", "_", "a_b", "a b"},
       }) {
    std::string text(c.text);
    StripWordSeparatorTags(c.remove_tag, c.space_tag, &text);
    EXPECT_EQ(text, c.want) << c.text;
  }
}

TEST(StringUtilsTest, UTF8StrLenCountsCodePoints) {
  EXPECT_EQ(UTF8StrLen(""), 0);
  EXPECT_EQ(UTF8StrLen("abc"), 3);
  EXPECT_EQ(UTF8StrLen("\xE4\xB8\xAD\xE6\x96\x87"), 2);
  // U+FE0F counts as a code point here, unlike in UTF8StrLenIgnoreVS.
  EXPECT_EQ(UTF8StrLen("a\xEF\xB8\x8F"), 2) << "a variation selector counts";
  EXPECT_EQ(UTF8StrLen("\xF0\x9F\x98\x80"), 1);
}

TEST(StringUtilsTest, UTF8StrLenIgnoreVSSkipsVariationSelectors) {
  struct Case {
    const char* text;
    int want;
  };
  // Each selector range is tested on both sides of its edges: U+180A and U+1810 fall just outside
  // U+180B-U+180F, and U+E01F0 just past U+E01EF.
  for (const Case& c : std::vector<Case>{
           {"", 0},
           {"a\xEF\xB8\x8F", 1},                  // a U+FE0F
           {"\xEF\xB8\x80", 0},                    // U+FE00
           {"\xE1\xA0\x8E", 0},                    // U+180E
           {"\xE1\xA0\x8A", 1},                    // U+180A is no selector
           {"\xE1\xA0\x90", 1},                    // U+1810
           {"\xF3\xA0\x84\x80", 0},               // U+E0100
           {"\xF3\xA0\x87\xAF", 0},               // U+E01EF
           {"\xF3\xA0\x87\xB0", 1},               // U+E01F0
           {"\xE2\x9D\xA4\xEF\xB8\x8F", 1},     // U+2764 U+FE0F
           {"\xE4\xB8\xAD\xE6\x96", 2},          // the last character cut short
           {"\xEF\xB8", 1},                         // a cut selector is a character
       }) {
    EXPECT_EQ(UTF8StrLenIgnoreVS(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace string_utils
}  // namespace engine
}  // namespace i18n_input
