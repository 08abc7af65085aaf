/*
 * Checks UnicodeProps against references built apart from it: each class machine over every code
 * point, two single machines over every non-surrogate code point, then chosen code points, spans
 * over short texts, and script numbers. Ranges turns hexadecimal range lists into tables indexed
 * by code point. Utf8 encodes one code point so that each span machine can be run over exactly one
 * character. Each exhaustive loop stops after five mismatches, so one broken table cannot flood
 * the log.
 */
#include "util/utf8/internal/unicodeprops.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "gtest/gtest.h"
#include "unicode/uchar.h"
#include "util/utf8/internal/rune.h"

namespace {

// A set given as "0009-000D 0020 ..." (hexadecimal code points and inclusive ranges).
std::vector<bool> Ranges(const char* ranges) {
  // One flag per code point from 0 to U+10FFFF, so every valid code point indexes it directly.
  std::vector<bool> set(0x110000, false);
  for (const char* p = ranges; *p != '\0';) {
    char* end;
    // strtol stops at the first non-hexadecimal character, so `end` lands on a '-', a space or the
    // terminator; "1F19B" gives low = high = 0x1F19B.
    const long low = std::strtol(p, &end, 16);
    long high = low;
    if (*end == '-') high = std::strtol(end + 1, &end, 16);
    // Ranges are inclusive: "0E01-0E3A" sets 0x3A entries, 0x0E01 through 0x0E3A.
    for (long c = low; c <= high; ++c) set[c] = true;
    p = end;
    while (*p == ' ') ++p;
  }
  return set;
}

// U_GET_GC_MASK gives the one-bit mask of c's general category, so this is true when that category
// is any of those in `mask`.
bool InCategories(int c, uint32_t mask) { return (U_GET_GC_MASK(c) & mask) != 0; }

std::string Utf8(int c) {
  char bytes[UTFmax];
  const Rune rune = c;
  // runetochar returns the number of bytes written and adds no terminator, so the length is passed
  // explicitly; this also keeps U+0000 as a one-byte string.
  return std::string(bytes, runetochar(bytes, &rune));
}

// One class under test: a name for failure messages, the machine, and the reference predicate it
// must match over every code point.
struct ClassCase {
  const char* name;
  const UTF8StateTableProperty* property;
  std::function<bool(int)> expected;
};

// Every machine of every class against an independent statement of its set, over all code points:
// the property machine through IsX, the scan and scan-not machines through spans of one character.
TEST(UnicodePropsTest, EveryClassHoldsExactlyItsSet) {
  const std::vector<bool> chinese = Ranges(
      "3005 3007 3021-302D 3038-303B 3105-312F 31A0-31BF 3400-4DBF 4E00-9FFF F900-FA6D "
      "FA70-FAD9 16FE3 16FF0-16FF1 20000-2A6DF 2A700-2B739 2B740-2B81D 2B820-2CEA1 2CEB0-2EBE0 "
      "2EBF0-2EE5D 2F800-2FA1D 30000-3134A 31350-323AF");
  const std::vector<bool> japanese = Ranges(
      "3005-3006 3031-3035 303C 3041-3096 3099-30FA 30FC-30FF 31F0-31FF FF66-FF9F 1AFF0-1AFF3 "
      "1AFF5-1AFFB 1AFFD-1AFFE 1B000-1B122 1B132 1B150-1B152 1B155 1B164-1B167");
  const std::vector<bool> korean = Ranges(
      "1100-11FF 302E-302F 3131-318E A960-A97C AC00-D7A3 D7B0-D7C6 D7CB-D7FB FFA0-FFBE "
      "FFC2-FFC7 FFCA-FFCF FFD2-FFD7 FFDA-FFDC");
  const std::vector<bool> thai = Ranges("0E01-0E3A 0E40-0E4E");
  // Code points that Letter accepts beyond general categories L, M and N, as the Letter predicate
  // below combines them.
  const std::vector<bool> letter_extras = Ranges(
      "002B 005F 200C 200D 309B 309C 30A0 32FF FF06 FF0B FF3F 1F19B 1F19E 1F19F 1F1A5 1F23B "
      "2EBF0-2EE5D");
  const auto white_space = [](int c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; };
  const std::vector<ClassCase> cases = {
      {"Whitespace", UnicodeProps::Whitespace(), white_space},
      {"HorizWhitespace", UnicodeProps::HorizWhitespace(),
       [&](int c) {
         // ICU whitespace minus the line and paragraph breaks U+000A-U+000D, U+0085, U+2028 and
         // U+2029.
         return white_space(c) && !(c >= 0x0A && c <= 0x0D) && c != 0x85 && c != 0x2028 &&
                c != 0x2029;
       }},
      {"ChineseLetter", UnicodeProps::ChineseLetter(), [&](int c) { return chinese[c]; }},
      {"JapaneseLetter", UnicodeProps::JapaneseLetter(), [&](int c) { return japanese[c]; }},
      {"KoreanLetter", UnicodeProps::KoreanLetter(), [&](int c) { return korean[c]; }},
      {"CJKLetter", UnicodeProps::CJKLetter(),
       [&](int c) { return chinese[c] || japanese[c] || korean[c]; }},
      {"KoreanSyllable", UnicodeProps::KoreanSyllable(),
       [](int c) { return c >= 0xAC00 && c <= 0xD7A3; }},
      {"ThaiLetter", UnicodeProps::ThaiLetter(), [&](int c) { return thai[c]; }},
      {"Letter", UnicodeProps::Letter(),
       [&](int c) {
         return InCategories(c, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK) || letter_extras[c];
       }},
      {"Upper", UnicodeProps::Upper(), [](int c) { return InCategories(c, U_GC_LU_MASK); }},
      {"Title", UnicodeProps::Title(), [](int c) { return InCategories(c, U_GC_LT_MASK); }},
      {"Lower", UnicodeProps::Lower(), [](int c) { return InCategories(c, U_GC_LL_MASK); }},
  };
  for (const ClassCase& k : cases) {
    int mismatches = 0;
    for (int c = 0; c <= 0x10FFFF && mismatches < 5; ++c) {
      // Surrogates are expected in no class, whatever the reference predicate says for them.
      const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
      const bool want = !surrogate && k.expected(c);
      const std::string bytes = Utf8(c);
      const int n = static_cast<int>(bytes.size());
      const bool holds = k.property->HoldsFor(c);
      // Over a one-character text, Span returns the full length exactly when the character is in
      // the class and SpanNot exactly when it is not, so spans_not must be the opposite of want.
      const bool spans = k.property->Span(bytes.data(), n) == n;
      const bool spans_not = k.property->SpanNot(bytes.data(), n) == n;
      if (holds != want || spans != want || spans_not == want) {
        ADD_FAILURE() << k.name << " U+" << std::hex << c << ": want " << want << ", HoldsFor "
                      << holds << ", Span " << spans << ", SpanNot " << spans_not;
        ++mismatches;
      }
    }
  }
}

// Checks the whitespace look-alike span and the phrase-delimiter test against their reference
// lists; surrogates are skipped here rather than expected false.
TEST(UnicodePropsTest, SingleMachinesHoldExactlyTheirSets) {
  const std::vector<bool> look = Ranges(
      "0000-0020 007F-00A0 00AD 0600-0605 061C 06DD 070F 0890-0891 08E2 1680 180E 2000-200F "
      "2028-202F 205F-2064 2066-206F 3000 E000-F8FF FDD0-FDEF FEFF FFF9-FFFB FFFE-FFFF 110BD "
      "110CD 13430-1343F 1BCA0-1BCA3 1D173-1D17A 1FFFE-1FFFF 2FFFE-2FFFF 3FFFE-3FFFF 4FFFE-4FFFF "
      "5FFFE-5FFFF 6FFFE-6FFFF 7FFFE-7FFFF 8FFFE-8FFFF 9FFFE-9FFFF AFFFE-AFFFF BFFFE-BFFFF "
      "CFFFE-CFFFF DFFFE-DFFFF E0001 E0020-E007F EFFFE-10FFFF");
  const std::vector<bool> quotes =
      Ranges("0022 02BA 030E 201C-201F 2033 275D-275E 301D-301F FF02");
  int mismatches = 0;
  for (int c = 0; c <= 0x10FFFF && mismatches < 5; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string bytes = Utf8(c);
    // A code point is a look-alike when the span covers every byte of its encoding.
    const bool looks = UnicodeProps::SpanUTF8WhitespaceLook(bytes) == static_cast<int>(bytes.size());
    const bool quote = UnicodeProps::IsUTF8PhraseDelimiter(bytes);
    if (looks != look[c] || quote != quotes[c]) {
      ADD_FAILURE() << "U+" << std::hex << c << ": look-alike " << looks << ", delimiter " << quote;
      ++mismatches;
    }
  }
}

TEST(UnicodePropsTest, ClassEdgeCases) {
  EXPECT_TRUE(UnicodeProps::IsWhitespace(0x85));
  EXPECT_TRUE(UnicodeProps::IsWhitespace(0x3000));
  EXPECT_TRUE(UnicodeProps::IsWhitespace(' '));
  EXPECT_FALSE(UnicodeProps::IsWhitespace(0x200B));
  EXPECT_FALSE(UnicodeProps::IsHorizWhitespace('\n'));
  EXPECT_FALSE(UnicodeProps::IsHorizWhitespace(0x2028));
  // Letter also takes digits, '_', '+', a combining mark and U+200D, through categories N and M
  // and the extras.
  for (int c : {int{'0'}, int{'9'}, int{'_'}, int{'+'}, 0x301, 0x200D}) EXPECT_TRUE(UnicodeProps::IsLetter(c)) << c;
  // Negative and above-range values, a surrogate and U+FFFD are all rejected.
  for (int c : {int{'-'}, int{'&'}, 0xFFFD, -1, 0x110000, 0xD800}) {
    EXPECT_FALSE(UnicodeProps::IsLetter(c)) << c;
  }
  // U+01C5 is titlecase only, so it is neither upper nor lower.
  EXPECT_FALSE(UnicodeProps::IsUpper(0x1C5));
  EXPECT_TRUE(UnicodeProps::IsTitle(0x1C5));
  EXPECT_FALSE(UnicodeProps::IsLower(0x1C5));
  for (int c : {0x3042, 0x4E00, 0xAC00}) EXPECT_TRUE(UnicodeProps::IsCJKLetter(c)) << c;
  EXPECT_FALSE(UnicodeProps::IsCJKLetter(0x3000));
  EXPECT_FALSE(UnicodeProps::IsCJKLetter('a'));
  EXPECT_TRUE(UnicodeProps::IsChineseLetter(0x3005));
  EXPECT_TRUE(UnicodeProps::IsChineseLetter(0x3105));
  EXPECT_TRUE(UnicodeProps::IsJapaneseLetter(0x3005));
  // U+1100 lies outside the syllable block U+AC00-U+D7A3 yet inside the Korean letter set.
  EXPECT_FALSE(UnicodeProps::IsKoreanSyllable(0x1100));
  EXPECT_TRUE(UnicodeProps::IsKoreanLetter(0x1100));
}

TEST(UnicodePropsTest, TextTestsAndSpans) {
  // Spans count bytes, not characters: two three-byte characters give 6, and the span stops at
  // 'a'.
  EXPECT_EQ(UnicodeProps::SpanUTF8ChineseLetter("\xE4\xB8\xAD\xE6\x96\x87" "abc"), 6);
  // The explicit-length form stops after the two ASCII bytes.
  EXPECT_EQ(UnicodeProps::SpanUTF8NotChineseLetter("ab\xE4\xB8\xAD", 5), 2);
  EXPECT_EQ(UnicodeProps::SpanUTF8WhitespaceLook("\xC2\xAD\ta"), 3);
  EXPECT_EQ(UnicodeProps::SpanUTF8WhitespaceLook(" \xE2\x80"), 1);  // cut short: not counted
  EXPECT_TRUE(UnicodeProps::IsUTF8PhraseDelimiter("\xE2\x80\x9Cquoted"));
  EXPECT_FALSE(UnicodeProps::IsUTF8PhraseDelimiter("\xE2\x80\x98quoted"));
  // Empty text has no first character, so it is not a delimiter.
  EXPECT_FALSE(UnicodeProps::IsUTF8PhraseDelimiter(""));
  EXPECT_TRUE(UnicodeProps::IsUTF8PhraseDelimiter("\"x"));
  // Only the first character decides; a quote later in the text does not count.
  EXPECT_FALSE(UnicodeProps::IsUTF8PhraseDelimiter("x\""));
  // A truncated sequence at the start is not a delimiter.
  EXPECT_FALSE(UnicodeProps::IsUTF8PhraseDelimiter("\xE2\x80"));
  EXPECT_TRUE(UnicodeProps::IsUTF8Whitespace(" x"));
  EXPECT_TRUE(UnicodeProps::IsUTF8Whitespace(absl::string_view("\xE3\x80\x80")));
  EXPECT_FALSE(UnicodeProps::IsUTF8Whitespace(absl::string_view("")));
  EXPECT_FALSE(UnicodeProps::IsUTF8Whitespace(""));
  EXPECT_FALSE(UnicodeProps::IsUTF8Letter(absl::string_view("\xC3")));  // cut short: U+FFFD
  EXPECT_TRUE(UnicodeProps::IsUTF8Letter(absl::string_view("\xC3\xA9")));
  EXPECT_FALSE(UnicodeProps::IsUTF8Letter(absl::string_view("\xC3(")));  // ill-formed
  EXPECT_EQ(UnicodeProps::SpanUTF8Letter("h\xC3\xA9llo w"), 6);
  // An invalid byte ends a letter span.
  EXPECT_EQ(UnicodeProps::SpanUTF8Letter("ab\xFF" "cd"), 2);
  // Invalid and truncated bytes count as not-letters, so the span runs four bytes and stops at
  // 'x'.
  EXPECT_EQ(UnicodeProps::SpanUTF8NotLetter(" \xFF\xC3 x", 5), 4);
  // 0xFF also counts as non-whitespace: the span covers 'a', 'b' and 0xFF and stops at the space.
  EXPECT_EQ(UnicodeProps::SpanUTF8NotWhitespace(absl::string_view("ab\xFF c")), 3);
  EXPECT_EQ(UnicodeProps::SpanUTF8Upper("ABc"), 2);
  EXPECT_EQ(UnicodeProps::SpanUTF8Lower("abC", 3), 2);
}

TEST(UnicodePropsTest, Scripts) {
  EXPECT_EQ(UnicodeProps::GetScriptNum(0x41), 1);
  EXPECT_EQ(UnicodeProps::GetScriptNum(0x4E00), 35);
  EXPECT_EQ(UnicodeProps::GetScriptNum(0x300), 40);
  // Surrogates, negative values, values above U+10FFFF and empty text all give script 0.
  EXPECT_EQ(UnicodeProps::GetScriptNum(0xD800), 0);
  EXPECT_EQ(UnicodeProps::GetScriptNum(-5), 0);
  EXPECT_EQ(UnicodeProps::GetScriptNum(0x110000), 0);
  EXPECT_EQ(UnicodeProps::GetScriptNum(0x3042), 32);  // Hiragana
  EXPECT_EQ(UnicodeProps::GetUTF8ScriptNum("\xD0\x96x"), 3);  // Cyrillic
  EXPECT_EQ(UnicodeProps::GetUTF8ScriptNum(""), 0);
}

}  // namespace
