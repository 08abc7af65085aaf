/*
 * Tests for the letter, case, width and comparison helpers, each fixing concrete byte strings and
 * the exact results, lengths and log lines expected. Ill-formed and cut-short UTF-8 gets its own
 * cases, checking the fallbacks the header promises: U+FFFD, a written space, a logged ERROR or a
 * buffer left unchanged. ScopedLogCollector captures log lines where a test checks them, and
 * FlagSaver restores FLAGS_ja_normalize after the test that clears it. Half-width katakana
 * widening is checked against ICU's NFKC normalizer, and a random-text test works on exact-size
 * heap copies so reads past a text leave its allocation.
 */
#include "i18n/utf8/letters_and_case.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/globals.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/fingerprint_interleaved.h"
#include "testing/random_texts.h"
#include "testing/scoped_log_collector.h"
#include "unicode/normalizer2.h"
#include "unicode/unistr.h"
#include "util/utf8/internal/offset_map.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unicodeprops.h"

namespace {

using ::testing::ElementsAre;

// Narrows the size to int for the APIs that take int lengths.
int Size(const std::string& s) { return static_cast<int>(s.size()); }

// runetochar returns the number of bytes it wrote, at most UTFmax, so the string holds exactly the
// encoded character.
std::string U8(Rune c) {
  char buffer[UTFmax];
  return std::string(buffer, runetochar(buffer, &c));
}

// Below 128 the fixed table decides, so '+', '_' and digits count while '-', '@' and DEL do not; é
// (0xE9) and 0x4E2D count through the Unicode letter property, and the euro sign does not.
TEST(LetterTest, AsciiTableAndUnicodeLetters) {
  for (int c : {'+', '_', '7', 'A', 'z'}) EXPECT_TRUE(IsVorpexLetter(c)) << c;
  for (int c : {'-', ' ', '.', '@', '\x7F'}) EXPECT_FALSE(IsVorpexLetter(c)) << c;
  EXPECT_TRUE(IsVorpexLetter(0xE9));
  EXPECT_TRUE(IsVorpexLetter(0x4E2D));
  EXPECT_FALSE(IsVorpexLetter(0x20AC));  // euro sign

  // Each call overwrites is_cjk: true for 0x4E2D, then false again for é. U+3042 counts as CJK,
  // which is why it is not a non-CJK character.
  bool is_cjk = false;
  EXPECT_TRUE(IsVorpexLetter(0x4E2D, &is_cjk));
  EXPECT_TRUE(is_cjk);
  EXPECT_TRUE(IsVorpexLetter(0xE9, &is_cjk));
  EXPECT_FALSE(is_cjk);
  EXPECT_TRUE(IsVorpexCJKCharacter(0x3042));
  EXPECT_FALSE(IsVorpexNonCJKCharacter(0x3042));
  EXPECT_TRUE(IsVorpexNonCJKCharacter('_'));
}

// "\xC3\x28" has a lead byte followed by '(' rather than a continuation byte, so only 1 byte is
// skipped; "\xE4\xB8" is a three-byte lead cut off after one continuation byte, so the length is
// the 2 bytes present.
TEST(LetterTest, UTF8LetterLengthsAndBadSequences) {
  struct Case {
    std::string in;
    bool letter;
    int length, code_point;
  };
  for (const Case& c : std::vector<Case>{{"", false, 0, 0xFFFD},
                                         {"a", true, 1, 'a'},
                                         {"-", false, 1, '-'},
                                         {"\xC3\xA9", true, 2, 0xE9},
                                         {"\xE2\x82\xAC", false, 3, 0x20AC},
                                         {"\xC3\x28", false, 1, 0xFFFD},
                                         // The bad byte and the continuation bytes after it.
                                         {"\xFF\x80\x80z", false, 3, 0xFFFD},
                                         {"\xE4\xB8", false, 2, 0xFFFD}}) {
    // Starting at -1 makes a call that never stores its outputs fail the checks.
    int code_point = -1, length = -1;
    EXPECT_EQ(IsVorpexUTF8Letter(c.in.data(), c.in.data() + c.in.size(), &code_point, &length),
              c.letter)
        << c.in;
    EXPECT_EQ(length, c.length) << c.in;
    EXPECT_EQ(code_point, c.code_point) << c.in;
  }
  const std::string han = "\xE4\xB8\xAD";
  bool is_cjk = false;
  int code_point, length;
  EXPECT_TRUE(IsVorpexUTF8Letter(han.data(), han.data() + 3, &code_point, &length, &is_cjk));
  EXPECT_TRUE(is_cjk);
  // The zero-terminated form finds the end at the terminator and reports all 3 bytes.
  EXPECT_TRUE(IsVorpexUTF8Letter(han.c_str(), &length));
  EXPECT_EQ(length, 3);
  EXPECT_FALSE(IsVorpexUTF8Letter(""));
  EXPECT_TRUE(IsVorpexUTF8LetterKnownLength(han.data(), han.data() + 3, &is_cjk));
  EXPECT_TRUE(is_cjk);
  // With end two bytes in, only part of the three-byte character lies before it, and the answer is
  // false.
  EXPECT_FALSE(IsVorpexUTF8LetterKnownLength(han.data(), han.data() + 2));
}

// In ", abc1 d" the 2 separator bytes are skipped and "abc1" runs 4 bytes, so the end is 2 + 4 =
// 6. In the second text the 2 bad bytes are skipped as one sequence, then é, t and é take 2 + 1 +
// 2 bytes, giving 7 before '!'.
TEST(LetterTest, LeadingTerm) {
  absl::string_view term;
  EXPECT_EQ(LeadingVorpexUTF8Term(", abc1 d", &term), 6);
  EXPECT_EQ(term, "abc1");
  EXPECT_EQ(LeadingVorpexUTF8Term("\xFF\x80" "\xC3\xA9t\xC3\xA9!", &term), 7);
  EXPECT_EQ(term, "\xC3\xA9t\xC3\xA9");
  // With no letter, *term is cleared even though the previous call had set it.
  EXPECT_EQ(LeadingVorpexUTF8Term(" ,;", &term), 0);
  EXPECT_TRUE(term.empty());
  EXPECT_EQ(LeadingVorpexUTF8Term("", &term), 0);
}

TEST(CaseTest, WholeStrings) {
  EXPECT_EQ(UTF8ToUpper("abc \xC3\xA9"), "ABC \xC3\x89");
  // The literal is split because a following 'e' would otherwise be read as a further hex digit of
  // the escape.
  std::string s = "stra\xC3\x9F" "e";
  UTF8UpperString(&s);
  // Only the agreement of the in-place and copying forms is checked, not what ß maps to.
  EXPECT_EQ(s, UTF8ToUpper("stra\xC3\x9F" "e"));
  // The deprecated lower-casing narrows full-width letters: Ａ (U+FF21) becomes a.
  EXPECT_EQ(UTF8ToLower("AB\xEF\xBC\xA1"), "aba");
  s = "\xC3\x89T\xC3\x89";
  UTF8LowerString(&s);
  EXPECT_EQ(s, "\xC3\xA9t\xC3\xA9");
}

TEST(CaseTest, JaNormalizeWidensHalfWidthKatakana) {
  // FlagSaver restores FLAGS_ja_normalize when the test ends, so clearing it below does not leak
  // into other tests.
  absl::FlagSaver saver;
  const std::string half_ka = "\xEF\xBD\xB6";  // ｶ
  EXPECT_EQ(util_utf8_deprecated::UTF8LowerString(half_ka), "\xE3\x82\xAB");  // カ
  absl::SetFlag(&FLAGS_ja_normalize, false);
  EXPECT_EQ(util_utf8_deprecated::UTF8LowerString(half_ka), half_ka);
}

TEST(CaseTest, DeprecatedForms) {
  OffsetMap offsets;
  // 'A' lower-cases and ｶ widens, 4 bytes in and 4 out; the edits go to offsets, but only the
  // returned string is checked.
  EXPECT_EQ(util_utf8_deprecated::UTF8ToLower("A\xEF\xBD\xB6", 4, &offsets), "a\xE3\x82\xAB");
  char out[8];
  int written = -1;
  // out is not zero-terminated, so the result is read back through written, 3 here.
  util_utf8_deprecated::UTF8ToLower("ABC", 3, out, sizeof out, &written);
  EXPECT_EQ(std::string(out, written), "abc");
  std::string s = "XY";
  util_utf8_deprecated::UTF8ToLower(&s);
  EXPECT_EQ(s, "xy");
}

TEST(CaseTest, InPlaceLowerCasingLeavesTextThatWouldGrow) {
  char buffer[] = "AB";
  int new_len = -1;
  // "AB" lower-cases to the same 2 bytes, so it fits in place and the terminator after it stays
  // intact.
  util_utf8_deprecated::UTF8ToLower(buffer, 2, &new_len);
  EXPECT_EQ(new_len, 2);
  EXPECT_STREQ(buffer, "ab");

  // Half-width ｶ with its voiced mark (6 bytes) becomes ガ (3 bytes): shorter fits.
  std::string kana = "\xEF\xBD\xB6\xEF\xBE\x9E";
  // The text shrinks from 6 to 3 bytes; only the first new_len bytes are checked, not what remains
  // after them.
  util_utf8_deprecated::UTF8ToLower(&kana[0], Size(kana), &new_len);
  EXPECT_EQ(std::string(kana.data(), new_len), "\xE3\x82\xAC");

  // Ⱥ (U+023A, 2 bytes) lower-cases to ⱥ (U+2C65, 3 bytes): the buffer has no room, so the
  // text stays as it was and an ERROR line says why.
  const std::string original = "x\xC8\xBA";
  // Confirms first that the lower-cased form really is longer, since otherwise this case would not
  // test the no-room path.
  ASSERT_GT(util_utf8_deprecated::UTF8LowerString(original).size(), original.size());
  std::string grow = original;
  // The collector is created before the call so that it captures the ERROR line.
  testing_util::ScopedLogCollector log;
  util_utf8_deprecated::UTF8ToLower(&grow[0], Size(grow), &new_len);
  EXPECT_EQ(new_len, Size(original));
  EXPECT_EQ(grow, original);
  EXPECT_EQ(log.texts(absl::LogSeverity::kError).size(), 1u);
}

TEST(OneCharacterTest, ConvertsTheFirstCharacter) {
  char out[4];
  int consumed = -1, written = -1;
  // Only é (2 bytes) is consumed and written as É; the trailing 'x' is left unread.
  UTF8CharToUpper("\xC3\xA9x", out, 3, 4, &consumed, &written);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(std::string(out, written), "\xC3\x89");
  UTF8CharToLower("Qx", out, 2, &consumed, &written);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(std::string(out, written), "q");
  unsigned char uout[4];
  UTF8CharToLower(reinterpret_cast<const unsigned char*>("\xC3\x89"), uout, 2, 4, &consumed,
                  &written);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(uout), written), "\xC3\xA9");
  // A source length of 0 gives 0 consumed and 0 written, and an out_space of 0 gives 0 written.
  UTF8CharConvertCase("a", out, 0, 4, &consumed, &written, kUTF8ToUpper);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(written, 0);
  UTF8CharConvertCase("a", out, 1, 0, &consumed, &written, kUTF8ToUpper);
  EXPECT_EQ(written, 0);
}

TEST(OneCharacterTest, BadFirstCharacterIsLoggedAndWrittenAsASpace) {
  testing_util::ScopedLogCollector log;
  char out[4] = {0, 0, 0, 0};
  int consumed = -1, written = -1;
  // "\xC3" is a two-byte lead with nothing after it; the log line shows the raw byte and its hex.
  UTF8CharConvertCase("\xC3", out, 1, 4, &consumed, &written, kUTF8ToLower);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(out[0], ' ');
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Invalid UTF-8: [\xC3]  Hex: [c3]"));
}

TEST(OneCharacterTest, UpperFirstChar) {
  std::string s = "\xC3\xA9t\xC3\xA9";
  UTF8UpperFirstChar(&s);
  EXPECT_EQ(s, "\xC3\x89t\xC3\xA9");
  // An empty string is left empty, and the same-length é to É change leaves the rest of the text
  // untouched.
  s = "";
  UTF8UpperFirstChar(&s);
  EXPECT_EQ(s, "");
  s = "abc";
  UTF8UpperFirstChar(&s);
  EXPECT_EQ(s, "Abc");
}

TEST(OneCharacterTest, FirstCharacterCaseTests) {
  EXPECT_TRUE(UTF8IsFirstCharUpper("\xC3\x89t"));
  EXPECT_FALSE(UTF8IsFirstCharUpper("\xC3\xA9t"));
  EXPECT_FALSE(UTF8IsFirstCharUpper(""));
  // A length of 1 cuts É short so it does not decode, and the answer is false.
  EXPECT_FALSE(UTF8IsFirstCharUpper("\xC3\x89", 1));  // cut short
  EXPECT_TRUE(UTF8IsFirstCharLower("\xC3\xA9", 2));
  // A digit is not lower case, so "1a" is false even though a letter follows.
  EXPECT_FALSE(UTF8IsFirstCharLower("1a"));
  // ǅ (U+01C5) is title case, while plain 'A' is upper but not title case.
  EXPECT_TRUE(UTF8IsFirstCharTitlecase("\xC7\x85"));  // ǅ
  EXPECT_FALSE(UTF8IsFirstCharTitlecase("A", 1));
  EXPECT_TRUE(UnicodeProps::IsUTF8Lower("\xC3\xA9"));
  EXPECT_FALSE(UnicodeProps::IsUTF8Lower(""));
}

TEST(OneCharacterTest, FirstLetterBytesAndPreviousCharacter) {
  // The length comes from the lead byte alone: F0 means 4, but with len 2 the answer is capped at
  // 2.
  EXPECT_EQ(UTF8FirstLetterNumBytes("\xE4\xB8\xAD"), 3);
  EXPECT_EQ(UTF8FirstLetterNumBytes(""), 0);
  EXPECT_EQ(UTF8FirstLetterNumBytes("\xF0\x9F\x98\x80", 4), 4);
  EXPECT_EQ(UTF8FirstLetterNumBytes("\xF0\x9F", 2), 2);
  EXPECT_EQ(UTF8FirstLetterNumBytes("a", 0), 0);
  // "a€" has € at bytes 1 to 3: len 4 gives 1, len 3 cuts € short and gives -1, len 1 gives 0 for
  // 'a', and bytes that are only continuations have no start, giving -1.
  const char* text = "a\xE2\x82\xAC";
  EXPECT_EQ(PreviousUTF8CharInBuffer(text, 4), 1);
  EXPECT_EQ(PreviousUTF8CharInBuffer(text, 3), -1);
  EXPECT_EQ(PreviousUTF8CharInBuffer(text, 1), 0);
  EXPECT_EQ(PreviousUTF8CharInBuffer(text, 0), -1);
  EXPECT_EQ(PreviousUTF8CharInBuffer("\x80\x80", 2), -1);
}

TEST(CompareTest, IgnoresCaseAndOrdersByLengthThenBytes) {
  struct Case {
    std::string a, b;
    int sign;
  };
  for (const Case& c : std::vector<Case>{{"ABC", "abc", 0},
                                         {"ab", "abc", -1},
                                         {"abc", "ab", 1},
                                         {"", "", 0},
                                         {"z", "\xC3\xA9", -1},
                                         {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", 0},
                                         {"b", "A", 1}}) {
    const int result = UTF8CompareIgnoreCase(c.a, c.b);
    // Only the sign is compared, since the function promises just negative, zero or positive.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
  }
  // A proper prefix sorts first with exactly -1.
  EXPECT_EQ(UTF8CompareIgnoreCase("ab", "abc"), -1);
}

TEST(FingerprintTest, CaseDoesNotMatter) {
  EXPECT_EQ(UTF8FingerprintIgnoreCase("Hello \xC3\x89"), UTF8FingerprintIgnoreCase("hELLO \xC3\xA9"));
  // The ignore-case fingerprint is the plain interleaved fingerprint of the lower-cased text.
  EXPECT_EQ(UTF8FingerprintIgnoreCase("ABC"), FingerprintInterleavedImplementation("abc"));
  EXPECT_EQ(UTF8FingerprintIgnoreCase("ABC", 3), UTF8FingerprintIgnoreCase("abc"));
  EXPECT_NE(UTF8FingerprintIgnoreCase("abc"), UTF8FingerprintIgnoreCase("abd"));
}

TEST(CapitalizationTest, Classes) {
  struct Case {
    std::string word;
    int want;
  };
  // Non-cased characters are ignored, so "a1" is 0 and "O'NEIL" is 1. A single upper-case letter
  // gives 1, because all-upper takes precedence over first-upper, and a title-case letter after
  // the first position gives 3.
  for (const Case& c : std::vector<Case>{{"hello", 0},
                                         {"HELLO", 1},
                                         {"Hello", 2},
                                         {"hELLO", 3},
                                         {"HeLLo", 3},
                                         {"123", 4},
                                         {"", 4},
                                         {"A", 1},
                                         {"a1", 0},
                                         {"\xC3\x89t\xC3\xA9", 2},
                                         {"\xC7\x85" "ab", 2},  // title case first
                                         {"a\xC7\x85", 3},
                                         {"O'NEIL", 1}}) {
    EXPECT_EQ(GetCapitalizationFromUTF8String(c.word.data(), Size(c.word)), c.want) << c.word;
  }
}

TEST(CapitalizationTest, InvalidBytesAreLoggedAndReadAsSpaces) {
  testing_util::ScopedLogCollector log;
  // The literal is split because "cd" would otherwise be read as more hex digits of the escape;
  // the \xFF is read as a space, leaving A, b, c and d as class 2.
  const std::string word = "Ab\xFF" "cd";
  EXPECT_EQ(GetCapitalizationFromUTF8String(word.data(), Size(word)), 2);
  EXPECT_EQ(GetCapitalizationFromUTF8String(word.data(), Size(word)), 2);
  // Rate-limited: the second call within a minute logs nothing.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("GetCapitalizationFromUTF8String: ill-formed UTF-8 encountered"));
}

TEST(WidthTest, FullWidthToHalfWidth) {
  std::string out;
  // Full-width Ａ and ＆ narrow to 'A' and '&'; with escape set, the narrowed '&' becomes "&amp;".
  UTF8FullWidthASCIIToHalfWidth("\xEF\xBC\xA1\xEF\xBC\x86", false, &out);  // Ａ＆
  EXPECT_EQ(out, "A&");
  UTF8FullWidthASCIIToHalfWidth("\xEF\xBC\xA1\xEF\xBC\x86", true, &out);
  EXPECT_EQ(out, "A&amp;");
  std::string s = "\xEF\xBC\xA1\xEF\xBC\x91\xEF\xBC\x86";  // Ａ１＆
  // Only letters and digits narrow here, so ＆ keeps its full-width bytes.
  UTF8FullWidthAlphaNumToHalfWidth(&s);
  EXPECT_EQ(s, "A1\xEF\xBC\x86");
  // ガ narrows to ｶ followed by a separate half-width voiced mark, 6 bytes in all.
  UTF8FullWidthKatakanaToHalfWidth("\xE3\x82\xAC", &out);  // ガ
  EXPECT_EQ(out, "\xEF\xBD\xB6\xEF\xBE\x9E");
}

TEST(HalfWidthKatakanaTest, SoundMarksMergeOrStandAlone) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {U8(0xFF76) + U8(0xFF9E), U8(0x30AC)},                 // ｶﾞ ガ
           {U8(0xFF8A) + U8(0xFF9F), U8(0x30D1)},                 // ﾊﾟ パ
           {U8(0xFF8A) + U8(0xFF9E), U8(0x30D0)},                 // ﾊﾞ バ
           {U8(0xFF80) + U8(0xFF9E), U8(0x30C0)},                 // ﾀﾞ ダ
           {U8(0xFF81) + U8(0xFF9E), U8(0x30C2)},                 // ﾁﾞ ヂ
           {U8(0xFF82) + U8(0xFF9E), U8(0x30C5)},                 // ﾂﾞ ヅ
           {U8(0xFF73) + U8(0xFF9E), U8(0x30F4)},                 // ｳﾞ ヴ
           {U8(0xFF71) + U8(0xFF9E), U8(0x30A2) + U8(0x309B)},    // ｱﾞ ア゛
           {U8(0xFF76) + U8(0xFF9F), U8(0x30AB) + U8(0x309C)},    // ｶﾟ カ゜
           {U8(0xFF9F), U8(0x309C)},
           {U8(0xFF9E), U8(0x309B)},
           {"abc", "abc"},
           {U8(0xFF61) + "x" + U8(0xFF70), U8(0x3002) + "x" + U8(0x30FC)},
           {U8(0xFF21), U8(0xFF21)},      // other EF sequences are copied
           {"a\xEF\xBD", "a\xEF\xBD"},    // cut at the end: copied as far as it goes
       }) {
    // Starting from "stale" checks that *out is replaced rather than appended to.
    std::string out = "stale";
    UTF8HalfWidthKatakanaToFullWidth(c.in, &out);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// Every half-width katakana and punctuation mark widens to its compatibility decomposition.
TEST(HalfWidthKatakanaTest, TableAgreesWithCompatibilityDecomposition) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  // The range stops at 0xFF9D, leaving out the two sound marks, whose stand-alone forms the
  // previous test checks as U+309B and U+309C.
  for (Rune c = 0xFF61; c <= 0xFF9D; ++c) {
    std::string out;
    UTF8HalfWidthKatakanaToFullWidth(U8(c), &out);
    std::string want;
    // Each character is normalised on its own, so nothing merges with a neighbour.
    nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status).toUTF8String(want);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(out, want) << std::hex << c;
  }
}

TEST(LettersRandomInputTest, NeverReadsPastTheText) {
  // Logging is silenced for the ill-formed texts and set back to kInfo after the loop.
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kInfinity);
  for (const std::string& text :
       testing_util::RandomTexts("aZ1 \xC3\x89\xE4\xB8\xAD\x80\xEF\xBD\xBE\x9E\xFF", 3000)) {
    // The copy is exactly size + 1 bytes (the text and its terminator), so any read past the text
    // leaves the allocation where memory checkers can catch it.
    std::unique_ptr<char[]> heap(new char[text.size() + 1]);
    std::memcpy(heap.get(), text.c_str(), text.size() + 1);
    const char* p = heap.get();
    const int n = Size(text);
    absl::string_view term;
    EXPECT_LE(LeadingVorpexUTF8Term(absl::string_view(p, n), &term), n);
    GetCapitalizationFromUTF8String(p, n);
    // The heap copy is compared with the original, so the two hold the same bytes but at different
    // addresses.
    UTF8CompareIgnoreCase(absl::string_view(p, n), text);
    std::string out;
    UTF8HalfWidthKatakanaToFullWidth(absl::string_view(p, n), &out);
    char buffer[4];
    int consumed, written;
    UTF8CharConvertCase(p, buffer, n, 4, &consumed, &written, kUTF8ToUpper);
    EXPECT_LE(consumed, n);
    PreviousUTF8CharInBuffer(p, n);
    UTF8IsFirstCharLower(p, n);
  }
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
}

}  // namespace
