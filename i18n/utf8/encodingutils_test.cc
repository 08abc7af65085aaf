/*
 * Checks EncodingUtils against hand-built inputs. Table-driven cases walk each function across its
 * range edges and over bad or cut input. Death tests match the messages of the fatal argument
 * checks. A final sweep runs the functions over random texts held in exact-size heap buffers.
 * Expected bytes are spelt out in hex, so each case shows how a character or a bad byte is
 * counted, stepped over, decoded or replaced.
 */
#include "i18n/utf8/encodingutils.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/random_texts.h"

namespace {

using ::testing::ElementsAre;

// Converts to int so sizes compare directly with the int results of EncodingUtils.
int Size(const std::string& s) { return static_cast<int>(s.size()); }

TEST(UnicodeCharWidthTest, NarrowAndWideRanges) {
  struct Case {
    int c, want;
  };
  // The pairs sit on both sides of each range edge: 0x04F9 is narrow and 0x04FA wide, 0x05BE
  // narrow and 0x05BF wide, 0x20AF and 0x20B0, 0xFFDC and 0xFFDD, and a negative value is narrow.
  for (const Case& c : std::vector<Case>{{-5, 1},     {'a', 1},     {0x04F9, 1}, {0x04FA, 2},
                                         {0x05BE, 1}, {0x05BF, 2},  {0x05D0, 1}, {0x0627, 1},
                                         {0x0E01, 1}, {0x2014, 1},  {0x20AF, 1}, {0x20B0, 2},
                                         {0x2122, 1}, {0x3042, 2},  {0x4E2D, 2}, {0xFF21, 2},
                                         {0xFF71, 1}, {0xFFDC, 1},  {0xFFDD, 2}, {0x1F600, 2}}) {
    EXPECT_EQ(EncodingUtils::UnicodeCharWidth(c.c), c.want) << std::hex << c.c;
  }
}

TEST(WidthTest, StrWidthStopsAtTheFirstUndecodableCharacter) {
  // 'a' counts 1, the three-byte hiragana counts 2 and 'b' counts 1, giving 4; in the next two
  // cases the count ends after 'a', so the 'b' after 0xFF is never reached.
  EXPECT_EQ(EncodingUtils::UTF8StrWidth("a\xE3\x81\x82" "b", 5), 4);
  EXPECT_EQ(EncodingUtils::UTF8StrWidth("a\xFF" "b", 3), 1);
  EXPECT_EQ(EncodingUtils::UTF8StrWidth("a\xE3\x81", 3), 1);  // cut sequence
  EXPECT_EQ(EncodingUtils::UTF8StrWidth("\xEF\xBF\xBD", 3), 2);  // U+FFFD itself decodes
  // The zero-terminated form stops at the terminator: 1 + 2 = 3.
  EXPECT_EQ(EncodingUtils::UTF8StrWidth("a\xE3\x81\x82"), 3);
  EXPECT_EQ(EncodingUtils::UTF8StrWidth(""), 0);
}

TEST(WidthDeathTest, NegativeLengthIsFatal) {
  // The death message is matched against the text of the failed length check.
  EXPECT_DEATH(EncodingUtils::UTF8StrWidth("a", -1), "len >= 0");
}

TEST(WidthTest, AdvanceUTF8WidthKeepsThePrefixThatFits) {
  const char* text = "a\xE3\x81\x82" "b";
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Width(text, 0), text);
  // Width 2 fits 'a' (1), but adding the next character would reach 3, so the prefix ends right
  // after 'a'.
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Width(text, 2), text + 1);  // あ needs 2 more
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Width(text, 3), text + 4);
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Width(text, 99), text + 5);
  const char* bad = "ab\xFF" "c";
  // Width remains, yet the walk stops before 0xFF at offset 2.
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Width(bad, 99), bad + 2);
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Width(nullptr, 3), nullptr);
}

TEST(CountTest, StrLenForms) {
  // The string_view form counts the lead bytes 'a', C3 and E4, giving 3.
  EXPECT_EQ(EncodingUtils::UTF8StrLen(absl::string_view("a\xC3\xA9\xE4\xB8\xAD")), 3);
  EXPECT_EQ(EncodingUtils::UTF8StrLen(absl::string_view("")), 0);
  // The pointer form stops at a zero byte or at a character that does not decode.
  EXPECT_EQ(EncodingUtils::UTF8StrLen("a\xC3\xA9" "b", 4), 3);
  // The pointer form stops at the embedded zero byte, so "cd" is not counted even though len
  // covers it.
  EXPECT_EQ(EncodingUtils::UTF8StrLen("ab\0cd", 5), 2);
  EXPECT_EQ(EncodingUtils::UTF8StrLen("ab\xFF" "cd", 5), 2);
  // len 2 cuts é after its first byte, so only 'a' counts.
  EXPECT_EQ(EncodingUtils::UTF8StrLen("a\xC3\xA9", 2), 1);
}

TEST(CountTest, CordCutInsideCharactersCountsThemOnce) {
  // Chunks break inside é and inside 中.
  const absl::Cord cord = absl::MakeFragmentedCord(
      std::vector<std::string>{"a\xC3", "\xA9\xE4", "\xB8", "\xAD" "b", std::string(100, 'x')});
  EXPECT_EQ(EncodingUtils::UTF8StrLen(cord), 4 + 100);
  EXPECT_EQ(EncodingUtils::UTF8StrLen(absl::Cord("\xC3\xA9z")), 2);
  EXPECT_EQ(EncodingUtils::UTF8StrLen(absl::Cord()), 0);
}

TEST(SteppingTest, AdvanceAndBackUp) {
  // a, é, 中 and the emoji take 1, 2, 3 and 4 bytes, so they start at offsets 0, 1, 3 and 6 and the
  // text ends at 10.
  const char* text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  EXPECT_EQ(EncodingUtils::AdvanceOneUTF8Character(text), text + 1);
  EXPECT_EQ(EncodingUtils::AdvanceOneUTF8Character(text + 1), text + 3);
  EXPECT_EQ(EncodingUtils::AdvanceOneUTF8Character(text + 6), text + 10);
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Characters(text, 3), text + 6);
  // Asking for 10 characters stops at the terminator at offset 10.
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Characters(text, 10), text + 10);
  // A zero byte inside a promised sequence stops the step.
  const char* cut = "a\xE4\0zz";
  // E4 announces three bytes, but the zero byte at offset 2 ends the step there.
  EXPECT_EQ(EncodingUtils::AdvanceUTF8Characters(cut, 5), cut + 2);
  EXPECT_EQ(EncodingUtils::BackUpOneUTF8Character(text, text + 10), text + 6);
  EXPECT_EQ(EncodingUtils::BackUpOneUTF8Character(text, text + 1), text);
  EXPECT_EQ(EncodingUtils::BackUpOneUTF8Character(text, text), text);
  const char* trails = "\x80\x80";
  // With only continuation bytes before p, backing up stops at begin.
  EXPECT_EQ(EncodingUtils::BackUpOneUTF8Character(trails, trails + 2), trails);
}

TEST(TruncateTest, KeepsTheFirstNCharacters) {
  const std::string two = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  std::string s = two;
  // 中文 is 6 bytes and 2 characters; n = 2 leaves nothing to cut, so the result is false and the
  // string is unchanged.
  EXPECT_FALSE(EncodingUtils::TruncateUTF8String(&s, 2));
  EXPECT_EQ(s, two);
  EXPECT_TRUE(EncodingUtils::TruncateUTF8String(&s, 1));
  EXPECT_EQ(s, "\xE4\xB8\xAD");
  s = "ab";
  // "ab" has 2 bytes, fewer than n = 3, so it is left as is; n = 0 then empties it and returns
  // true.
  EXPECT_FALSE(EncodingUtils::TruncateUTF8String(&s, 3));  // fewer bytes than n
  EXPECT_TRUE(EncodingUtils::TruncateUTF8String(&s, 0));
  EXPECT_EQ(s, "");
}

TEST(ClipTest, ClipsAtWhitespaceOrLastCharacterWithEllipsis) {
  struct Case {
    std::string in;
    int max;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"hello world foo", 12, "hello..."},
           {"hello world foo", 3, ""},
           {"hello world foo", 15, "hello world foo"},
           {"hello world foo", 100, "hello world foo"},
           {"abcdefghij", 8, "abcde..."},
           // The cut never splits a character: 5 bytes of text would end inside 中.
           {"ab\xE4\xB8\xAD\xE6\x96\x87xyz", 8, "ab\xE4\xB8\xAD..."},
           {"\xE4\xB8\xAD\xE6\x96\x87", 5, ""},
           // Bad bytes become '?' first.
           {"a\xFF" "bcdefgh", 6, "a?b..."},
           // White space inside the 12-byte window before the limit wins.
           {"aaaaaaaaaaaaaaaaaaaa bbbbbbbbbb", 30, "aaaaaaaaaaaaaaaaaaaa..."},
       }) {
    std::string s = c.in;
    EXPECT_EQ(EncodingUtils::ClipUTF8String(&s, c.max), Size(c.want)) << c.in << " " << c.max;
    EXPECT_EQ(s, c.want) << c.in << " " << c.max;
    EXPECT_LE(Size(s), std::max(c.max, 0));

    // Each case runs again on a zero-terminated buffer of exactly the input's size, and both forms
    // must agree.
    std::unique_ptr<char[]> buffer(new char[c.in.size() + 1]);
    std::memcpy(buffer.get(), c.in.c_str(), c.in.size() + 1);
    EXPECT_EQ(EncodingUtils::ClipUTF8String(buffer.get(), c.max), Size(c.want));
    EXPECT_EQ(std::string(buffer.get()), c.want);
  }
}

TEST(TruncatedTest, ReportsThePartialCharacter) {
  int cut = -1;
  // 'a', 中, and then the first two of 文's three bytes, so cut is 2.
  const std::string text = "a\xE4\xB8\xAD\xE6\x96";
  EXPECT_TRUE(EncodingUtils::IsTruncatedUTF8(text.data(), text.data() + text.size(), &cut));
  EXPECT_EQ(cut, 2);
  // The first 4 bytes end exactly after 中, so cut is reset to 0.
  EXPECT_FALSE(EncodingUtils::IsTruncatedUTF8(text.data(), text.data() + 4, &cut));
  EXPECT_EQ(cut, 0);
  EXPECT_FALSE(EncodingUtils::IsTruncatedUTF8(text.data(), text.data(), &cut));
}

TEST(ValidityTest, AsciiTests) {
  EXPECT_TRUE(EncodingUtils::IsASCII7BIT("abc", 3));
  // A null pointer is accepted when the length is 0.
  EXPECT_TRUE(EncodingUtils::IsASCII7BIT(nullptr, 0));
  EXPECT_FALSE(EncodingUtils::IsASCII7BIT("a\xC3\xA9", 3));
  EXPECT_FALSE(EncodingUtils::HasBothASCIIAndNonASCIIChars("", 0));
  EXPECT_FALSE(EncodingUtils::HasBothASCIIAndNonASCIIChars("abc", 3));
  // é alone and "abc" alone each have only one kind of byte; "éz" has both.
  EXPECT_FALSE(EncodingUtils::HasBothASCIIAndNonASCIIChars("\xC3\xA9", 2));
  EXPECT_TRUE(EncodingUtils::HasBothASCIIAndNonASCIIChars("\xC3\xA9z", 3));
  EXPECT_TRUE(EncodingUtils::IsUTF8String("a\xC3\xA9", 3));
  EXPECT_FALSE(EncodingUtils::IsUTF8String("a\xC3", 2));
}

TEST(ValidityDeathTest, BadArgumentsAreFatal) {
  EXPECT_DEATH(EncodingUtils::IsASCII7BIT("a", -1), "text_len >= 0");
  // A null pointer with a non-zero length is fatal, as is a negative length.
  EXPECT_DEATH(EncodingUtils::IsASCII7BIT(nullptr, 2), "text != nullptr");
  EXPECT_DEATH(EncodingUtils::HasBothASCIIAndNonASCIIChars("a", -1), "len >= 0");
  EXPECT_DEATH(EncodingUtils::HasBothASCIIAndNonASCIIChars(nullptr, 2), "text != nullptr");
}

TEST(DecodeTest, OneCharacter) {
  struct Case {
    std::string in;
    bool ok;
    int len, code_point;
  };
  // An empty buffer gives length 0. An undecodable start gives length 1 and code point 0. "éx"
  // decodes only é. An encoded U+FFFD decodes as a valid character.
  for (const Case& c : std::vector<Case>{{"", false, 0, 0},
                                         {"a", true, 1, 'a'},
                                         {"\xC3\xA9x", true, 2, 0xE9},
                                         {"\xF0\x9F\x98\x80", true, 4, 0x1F600},
                                         {"\xE4\xB8", false, 1, 0},
                                         {"\xFF", false, 1, 0},
                                         {"\xEF\xBF\xBD", true, 3, 0xFFFD}}) {
    int len = -1, code_point = -1;
    EXPECT_EQ(EncodingUtils::GetUnicodeForUTF8Char(c.in.data(), c.in.data() + c.in.size(), &len,
                                                   &code_point),
              c.ok)
        << c.in;
    EXPECT_EQ(len, c.len) << c.in;
    EXPECT_EQ(code_point, c.code_point) << c.in;
    EXPECT_EQ(EncodingUtils::IsBeginWithUTF8Char(c.in.data(), c.in.data() + c.in.size(), &len),
              c.ok);
  }
  int c = 0;
  EXPECT_EQ(EncodingUtils::DecodeUTF8Char("\xC3\xA9", &c), 2);
  EXPECT_EQ(c, 0xE9);
  // len 1 cuts the two-byte é, so nothing decodes and the length is 0.
  EXPECT_EQ(EncodingUtils::DecodeUTF8Char("\xC3\xA9", 1, &c), 0);
}

TEST(DecodeTest, WholeTextsReplaceEachBadByte) {
  // The cut E2 82 gives one U+FFFD for E2, and decoding resumes at 82, which gives another.
  EXPECT_THAT(EncodingUtils::DecodeUTF8("a\xE2\x82"), ElementsAre(0x61, 0xFFFD, 0xFFFD));
  EXPECT_THAT(EncodingUtils::DecodeUTF8("\xC3\xA9\xFF\xE2\x82\xAC"),
              ElementsAre(0xE9, 0xFFFD, 0x20AC));
  std::vector<int> out = {7, 7};
  // The output vector is replaced, not appended to, so the stale values go.
  EncodingUtils::DecodeUTF8("", &out);
  EXPECT_TRUE(out.empty());
}

TEST(EncodeTest, ValuesThatAreNotScalarValuesBecomeFFFD) {
  // 0xD800 is a surrogate, -1 is negative and 0x110000 is above U+10FFFF; each is written as EF BF
  // BD.
  const int code_points[] = {'a', 0xE9, 0x20AC, 0x1F600, 0xD800, -1, 0x110000};
  EXPECT_EQ(EncodingUtils::EncodeAsUTF8(code_points, 7),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(EncodingUtils::EncodeAsUTF8(std::u32string_view(U"a\u00E9")), "a\xC3\xA9");
  // The 0xFFFFFFFF value also encodes as EF BF BD.
  const std::u32string big(1, static_cast<char32_t>(0xFFFFFFFF));
  EXPECT_EQ(EncodingUtils::EncodeAsUTF8(big), "\xEF\xBF\xBD");
  // Round trip through decoding.
  const std::string text = "x\xE4\xB8\xAD\xF0\x9F\x98\x80";
  const std::vector<int> decoded = EncodingUtils::DecodeUTF8(text);
  EXPECT_EQ(EncodingUtils::EncodeAsUTF8(decoded.data(), decoded.size()), text);
}

TEST(Latin1Test, ConversionsBothWays) {
  // Each byte from 0x80 up is written as two bytes: E9 becomes C3 A9 and FF becomes C3 BF.
  EXPECT_EQ(EncodingUtils::EncodeLatin1AsUTF8("a\xE9\xFF"), "a\xC3\xA9\xC3\xBF");
  // Controls other than tab, LF, FF, CR and the C1 range are not valid Latin-1.
  EXPECT_EQ(EncodingUtils::EncodeLatin1AsUTF8("\t\x01\x85"), "\t\xEF\xBF\xBD\xEF\xBF\xBD");
  char byte = 0;
  EXPECT_TRUE(EncodingUtils::UTF8ToLatin1("\xC3\xA9", 2, &byte));
  EXPECT_EQ(byte, '\xE9');
  // The decoded value must be valid Latin-1 and the input exactly one character; each of these
  // four inputs breaks one of those rules.
  EXPECT_FALSE(EncodingUtils::UTF8ToLatin1("\xC2\x85", 2, &byte));      // U+0085
  EXPECT_FALSE(EncodingUtils::UTF8ToLatin1("\xC4\x80", 2, &byte));      // U+0100
  EXPECT_FALSE(EncodingUtils::UTF8ToLatin1("\xC3\xA9x", 3, &byte));     // two characters
  EXPECT_FALSE(EncodingUtils::UTF8ToLatin1("\xC3", 1, &byte));
}

TEST(UCS2Test, Windows1252RangeAndSurrogates) {
  struct Case {
    uint16_t unit;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{0x41, "A"},
                                         {0x80, "\xE2\x82\xAC"},
                                         {0x81, "\xC2\x81"},
                                         {0x99, "\xE2\x84\xA2"},
                                         {0x9F, "\xC5\xB8"},
                                         {0xA0, "\xC2\xA0"},
                                         {0xD800, "\xEF\xBF\xBD"},
                                         {0xDFFF, "\xEF\xBF\xBD"},
                                         {0xFFFF, "\xEF\xBF\xBF"}}) {
    char out[4];
    const int n = EncodingUtils::UCS2CharToUTF8Char(c.unit, out);
    EXPECT_EQ(std::string(out, n), c.want) << std::hex << c.unit;
  }
  uint16_t unit = 0;
  // 中 lies below U+FFFF, so it takes 3 bytes and gives 0x4E2D; the emoji is above U+FFFF and gives
  // 0.
  EXPECT_EQ(EncodingUtils::UTF8CharToUCS2Char("\xE4\xB8\xAD", 3, &unit), 3);
  EXPECT_EQ(unit, 0x4E2D);
  EXPECT_EQ(EncodingUtils::UTF8CharToUCS2Char("\xF0\x9F\x98\x80", 4, &unit), 0);
  EXPECT_EQ(EncodingUtils::UTF8CharToUCS2Char("\xE4\xB8", 2, &unit), 0);
  EXPECT_EQ(EncodingUtils::UTF8CharToUCS2Char("", 0, &unit), 0);
}

TEST(HtmlEntityTest, NonAsciiBecomesDecimalEntities) {
  // The stale content must be replaced.
  std::string out = "stale";
  EncodingUtils::ConvertToHtmlEntityDetectCopyASCII("a\xC3\xA9", 3, &out);
  EXPECT_EQ(out, "a&#233;");
  // The emoji becomes its decimal entity, '<' is ASCII and copied unescaped, and the lone 0xFF
  // becomes a space.
  EncodingUtils::ConvertToHtmlEntityDetectCopyASCII("\xF0\x9F\x98\x80<\xFF", 6, &out);
  EXPECT_EQ(out, "&#128512;< ");
}

TEST(CharacterClassTest, ExactlyOneCharacterOfTheSet) {
  EXPECT_TRUE(EncodingUtils::IsUTF8Quote("\xE2\x80\x9C", 3));
  // A valid quote followed by another character fails, as do a cut quote and empty input.
  EXPECT_FALSE(EncodingUtils::IsUTF8Quote("\xE2\x80\x9C" "A", 4));
  EXPECT_FALSE(EncodingUtils::IsUTF8Quote("\xE2\x80", 2));
  EXPECT_FALSE(EncodingUtils::IsUTF8Quote("", 0));
  EXPECT_TRUE(EncodingUtils::IsUTF8Quote("\"", 1));
  EXPECT_TRUE(EncodingUtils::IsUTF8Hyphen("-", 1));
  EXPECT_TRUE(EncodingUtils::IsUTF8Hyphen("\xE2\x80\x94", 3));  // em dash
  // U+2015 lies just past the hyphen range that ends at the em dash.
  EXPECT_FALSE(EncodingUtils::IsUTF8Hyphen("\xE2\x80\x95", 3));
  EXPECT_TRUE(EncodingUtils::IsUTF8SoftHyphen("\xC2\xAD", 2));
  EXPECT_TRUE(EncodingUtils::IsUTF8Apostrophe("'", 1));
  EXPECT_TRUE(EncodingUtils::IsUTF8Apostrophe("\xE2\x80\x99", 3));
  EXPECT_TRUE(EncodingUtils::IsUTF8Ignore("\xE2\x80\x8D", 3));  // zero-width joiner
  EXPECT_FALSE(EncodingUtils::IsUTF8Ignore("\xE2\x80\x8B", 3));
  EXPECT_TRUE(EncodingUtils::IsUTF8Whitespace("\xE3\x80\x80", 3));
  // Two spaces are two characters, so the exactly-one rule fails.
  EXPECT_FALSE(EncodingUtils::IsUTF8Whitespace("  ", 2));

  EXPECT_TRUE(EncodingUtils::IsQuote(0xFF02));
  EXPECT_TRUE(EncodingUtils::IsQuote(0x2019));
  // The ASCII apostrophe is only in the apostrophe set, while U+2019 is in both the quote and
  // apostrophe sets.
  EXPECT_FALSE(EncodingUtils::IsQuote('\''));
  EXPECT_TRUE(EncodingUtils::IsHyphen(0x2011));
  EXPECT_TRUE(EncodingUtils::IsSoftHyphen(0x1806));
  EXPECT_TRUE(EncodingUtils::IsApostrophe(0x2019));
  EXPECT_TRUE(EncodingUtils::IsIgnore(0x200C));
  EXPECT_FALSE(EncodingUtils::IsIgnore(-3));
}

TEST(CharacterClassTest, ScriptTests) {
  // 'a' and 'b' at offsets 0 and 1, then 中 in bytes 2 to 4.
  const std::string mixed = "ab\xE4\xB8\xAD";  // ab中
  EXPECT_TRUE(EncodingUtils::HasCJKChars(mixed.data(), Size(mixed)));
  EXPECT_FALSE(EncodingUtils::HasCJKChars("abc", 3));
  EXPECT_FALSE(EncodingUtils::HasCJKChars("", 0));
  EXPECT_TRUE(EncodingUtils::HasThaiChars("a\xE0\xB8\x81", 4));  // ก
  EXPECT_FALSE(EncodingUtils::HasThaiChars(mixed.data(), Size(mixed)));
  // The first character is 'a', so the result is false, while the last character is 中.
  EXPECT_FALSE(EncodingUtils::IsFirstLetterCJK(mixed.data(), Size(mixed)));
  EXPECT_TRUE(EncodingUtils::IsLastLetterCJK(mixed.data(), Size(mixed)));
  EXPECT_TRUE(EncodingUtils::IsFirstLetterCJK(mixed.data() + 2, 3));
  EXPECT_FALSE(EncodingUtils::IsFirstLetterCJK(mixed.data() + 2, 2));  // cut short
  // Four bytes end inside 中, so the last character does not decode.
  EXPECT_FALSE(EncodingUtils::IsLastLetterCJK(mixed.data(), 4));
  EXPECT_FALSE(EncodingUtils::IsLastLetterCJK(mixed.data(), 0));
}

TEST(EncodingUtilsRandomInputTest, NeverReadsPastTheText) {
  for (const std::string& text :
       testing_util::RandomTexts("a \xC3\xA9\xE4\xB8\xAD\x80\xF0\x9F\xFF\xED\"-", 3000)) {
    // An exact-size heap copy with only its terminator past the text, so any read beyond the given
    // bytes leaves the allocation.
    std::unique_ptr<char[]> heap(new char[text.size() + 1]);
    std::memcpy(heap.get(), text.c_str(), text.size() + 1);
    const char* p = heap.get();
    const int n = Size(text);
    EncodingUtils::UTF8StrWidth(p, n);
    EncodingUtils::UTF8StrWidth(p);
    EncodingUtils::AdvanceUTF8Width(p, 5);
    EncodingUtils::AdvanceUTF8Characters(p, 30);
    EncodingUtils::UTF8StrLen(p, n);
    const std::vector<int> decoded = EncodingUtils::DecodeUTF8(absl::string_view(p, n));
    EXPECT_LE(decoded.size(), text.size());
    std::string html;
    EncodingUtils::ConvertToHtmlEntityDetectCopyASCII(p, n, &html);
    EncodingUtils::IsLastLetterCJK(p, n);
    EncodingUtils::HasCJKChars(p, n);
    int cut;
    EncodingUtils::IsTruncatedUTF8(p, p + n, &cut);
    // Clipping rewrites the buffer in place, so it runs last on each text.
    EncodingUtils::ClipUTF8String(heap.get(), 10);
    EXPECT_LE(std::strlen(heap.get()), std::max<size_t>(10, 0));
  }
}

}  // namespace
