/*
 * Tests Util and ConstChar32Iterator case by case against the behaviour the header promises:
 * decoding and encoding, script types, conversions, case changes, CSV and string helpers, and the
 * random functions. The conversion-table tests walk each compiled double-array table from
 * japanese_util_rule to list every rule it holds. They compare that list with a mapping built from
 * code-point ranges and then run each rule through its Util conversion. The two Utf8 helpers build
 * the expected bytes from code points. The random test reseeds the C library generator between its
 * own std::rand draws and Util's draws, so it depends on that shared state.
 */
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_kestrin/base/japanese_util_rule.h"

namespace i18n_kestrin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds expected bytes through UCS4ToUTF8's replacing form; the code point 0 gives "".
std::string Utf8(char32_t c) {
  std::string out;
  Util::UCS4ToUTF8(c, &out);
  return out;
}

// Appends code point by code point, for keys of more than one character such as う followed by
// U+309B.
std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) Util::UCS4ToUTF8Append(c, &out);
  return out;
}

// --- UTF-8.

TEST(SplitFirstChar32Test, DecodesEveryLengthAndRefusesBrokenForms) {
  struct Case {
    std::string bytes;
    bool ok;
    char32_t code_point;
  };
  const std::vector<Case> cases = {
      {"", false, 0},
      {"A", true, U'A'},
      {"\xC3\xA9", true, 0xE9},
      {"\xE3\x81\x82", true, 0x3042},
      {"\xF0\x9F\x98\x80", true, 0x1F600},
      {"\xF8\x88\x80\x80\x80", true, 0x200000},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", true, 0x7FFFFFFF},
      {"\xED\xA0\x80", true, 0xD800},   // surrogates are accepted
      {"\xC0\x80", false, 0},           // overlong NUL
      {"\xE0\x80\xAF", false, 0},       // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false, 0},   // overlong four-byte form
      {"\x80", false, 0},               // continuation byte first
      {"\xFE", false, 0},
      {"\xFF", false, 0},
      {"\xE3\x81", false, 0},           // cut by the end
      {"\xE3\x41\x82", false, 0},       // a following byte that is no continuation
  };
  for (const Case& c : cases) {
    // Sentinels that differ from every expected result, so the checks see that a failure
    // overwrites both outputs instead of leaving them.
    char32_t code_point = 12345;
    absl::string_view rest = "unchanged";
    EXPECT_EQ(Util::SplitFirstChar32(c.bytes, &code_point, &rest), c.ok) << Util::Escape(c.bytes);
    EXPECT_EQ(code_point, c.code_point) << Util::Escape(c.bytes);
    if (!c.ok) {
      // Checks data() rather than empty(), which tells the promised null view apart from an empty
      // view into the text.
      EXPECT_EQ(rest.data(), nullptr) << Util::Escape(c.bytes);
    }
  }
}

TEST(SplitFirstChar32Test, RestIsTheTextAfterTheCharacterAndOutputsAreOptional) {
  char32_t c = 0;
  absl::string_view rest;
  ASSERT_TRUE(Util::SplitFirstChar32("あいう", &c, &rest));
  EXPECT_EQ(c, 0x3042);
  EXPECT_EQ(rest, "いう");
  EXPECT_TRUE(Util::SplitFirstChar32("x", nullptr, nullptr));
  EXPECT_FALSE(Util::SplitFirstChar32("\xC0\x80", nullptr, nullptr));
}

TEST(SplitLastChar32Test, SplitsOnlyACharacterThatEndsTheText) {
  absl::string_view rest;
  char32_t c = 0;
  ASSERT_TRUE(Util::SplitLastChar32("aあ", &rest, &c));
  EXPECT_EQ(c, 0x3042);
  EXPECT_EQ(rest, "a");
  // A text ending in a cut character.
  EXPECT_FALSE(Util::SplitLastChar32("a\xE3\x81", &rest, &c));
  EXPECT_EQ(c, 0);
  // A character followed by a stray continuation byte.
  EXPECT_FALSE(Util::SplitLastChar32("a\xE3\x81\x82\x82", &rest, &c));
  EXPECT_FALSE(Util::SplitLastChar32("", &rest, &c));
  EXPECT_TRUE(Util::SplitLastChar32("z", nullptr, nullptr));
}

TEST(UTF8ToUCS4Test, ReturnsZeroWithLengthZeroForACutCharacter) {
  const std::string cut = "\xE3\x81";
  // Starts at 99 so the check sees the length reset to 0 on failure.
  size_t length = 99;
  EXPECT_EQ(Util::UTF8ToUCS4(cut.data(), cut.data() + cut.size(), &length), 0);
  EXPECT_EQ(length, 0);
  // The trailing z shows that only the first character is decoded and its length of 3 reported.
  const std::string whole = "\xE3\x81\x82z";
  EXPECT_EQ(Util::UTF8ToUCS4(whole.data(), whole.data() + whole.size(), &length), 0x3042);
  EXPECT_EQ(length, 3);
}

TEST(UCS4ToUTF8Test, EncodesEachLengthAndNothingForZeroOrTooLarge) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {0, ""},
      {0x41, "A"},
      {0x7FF, "\xDF\xBF"},
      {0x3042, "\xE3\x81\x82"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {0x80000000, ""},
      {0xFFFFFFFF, ""},
  };
  for (const Case& c : cases) {
    // Filled with '#' so the NUL check below proves the terminator is written, including at
    // buffer[0] when the count is 0.
    char buffer[7] = {'#', '#', '#', '#', '#', '#', '#'};
    const size_t length = Util::UCS4ToUTF8(c.c, buffer);
    EXPECT_EQ(std::string(buffer, length), c.bytes) << std::hex << c.c;
    EXPECT_EQ(buffer[length], '\0') << std::hex << c.c;
    // Every encoded form decodes to its code point.
    if (!c.bytes.empty()) {
      char32_t decoded = 0;
      EXPECT_TRUE(Util::SplitFirstChar32(c.bytes, &decoded, nullptr));
      EXPECT_EQ(decoded, c.c);
    }
  }
  // "old" shows that this form replaces the string, while the Append form keeps it.
  std::string text = "old";
  Util::UCS4ToUTF8(0x3042, &text);
  EXPECT_EQ(text, "あ");
  Util::UCS4ToUTF8Append(0x3044, &text);
  EXPECT_EQ(text, "あい");
}

TEST(CharsLenTest, CountsByLeadBytesWithoutReadingPastTheEnd) {
  // 1 + 3 + 4 = 8 bytes, three characters.
  EXPECT_EQ(Util::CharsLen("aあ😀", 8), 3);
  EXPECT_EQ(Util::CharsLen("abc", 0), 0);
  // The lead byte of a four-byte character with one byte left: counted as one, and the
  // sanitizers see no read past the buffer.
  const std::unique_ptr<char[]> cut(new char[2]{'a', '\xF0'});
  EXPECT_EQ(Util::CharsLen(cut.get(), 2), 2);
  EXPECT_EQ(Util::OneCharLen("\xC3"), 2);
  // A continuation byte as lead byte gives 1, since OneCharLen does not validate.
  EXPECT_EQ(Util::OneCharLen("\xBF"), 1);
}

TEST(SplitStringToUtf8CharsTest, AppendsCharactersAndClipsACutLastOne) {
  // The existing "kept" shows that the function appends.
  std::vector<std::string> chars = {"kept"};
  Util::SplitStringToUtf8Chars("aあ😀", &chars);
  EXPECT_THAT(chars, ElementsAre("kept", "a", "あ", "😀"));
  chars.clear();
  // An explicit length of 3 keeps the cut あ's two bytes as the last string.
  Util::SplitStringToUtf8Chars(absl::string_view("b\xE3\x81", 3), &chars);
  EXPECT_THAT(chars, ElementsAre("b", "\xE3\x81"));
}

TEST(ConstChar32IteratorTest, StopsAtTheEndOrAtAnInvalidSequence) {
  std::u32string seen;
  // 0xFF is refused, so the walk ends there and z is never seen.
  for (ConstChar32Iterator it("aあ\xFFz"); !it.Done(); it.Next()) seen.push_back(it.Get());
  EXPECT_EQ(seen, U"aあ");
  EXPECT_TRUE(ConstChar32Iterator("").Done());
}

// --- Script types.

TEST(GetScriptTypeTest, CodePoints) {
  struct Case {
    char32_t c;
    Util::ScriptType type;
  };
  // 0x30FB counts as katakana on its own, 0x1B000 as katakana but 0x1B001 as hiragana, and 0x3040
  // sits just below the hiragana range 0x3041 used in the table tests.
  const std::vector<Case> cases = {
      {U'7', Util::kScriptDigit},      {0xFF19, Util::kScriptDigit},
      {U'z', Util::kScriptLatin},      {0xFF21, Util::kScriptLatin},
      {0x3005, Util::kScriptKanji},    {0x4E00, Util::kScriptKanji},
      {0x2A700, Util::kScriptKanji},   {0x3042, Util::kScriptHiragana},
      {0x1B001, Util::kScriptHiragana}, {0x30A2, Util::kScriptKatakana},
      {0x30FB, Util::kScriptKatakana}, {0xFF76, Util::kScriptKatakana},
      {0x1B000, Util::kScriptKatakana}, {0x1F600, Util::kScriptEmoji},
      {0x26CE, Util::kScriptEmoji},    {0x2702, Util::kScriptEmoji},
      {U'.', Util::kScriptOther},      {0x9C00, Util::kScriptOther},
      {0x1F650, Util::kScriptOther},   {0x3040, Util::kScriptOther},
  };
  for (const Case& c : cases) EXPECT_EQ(Util::GetScriptType(c.c), c.type) << std::hex << c.c;
}

TEST(GetScriptTypeTest, Texts) {
  struct Case {
    std::string text;
    Util::ScriptType type;
  };
  // ".5" is not a digit run because it opens with the stop; "ー" alone has no kana around it to
  // take the script from.
  const std::vector<Case> cases = {
      {"3.14", Util::kScriptDigit},
      {"３．１４", Util::kScriptDigit},
      {"12a", Util::kScriptOther},
      {"", Util::kScriptOther},
      {"カー", Util::kScriptKatakana},
      {"かー", Util::kScriptHiragana},
      {"ー", Util::kScriptOther},       // the mark alone leaves the classification open
      {"ガ・ヴ", Util::kScriptKatakana},
      {"東京", Util::kScriptKanji},
      {"abc", Util::kScriptLatin},
      {"aあ", Util::kScriptOther},
      {".5", Util::kScriptOther},
      {"あ\xFFア", Util::kScriptHiragana},  // classification stops at the invalid byte
  };
  for (const Case& c : cases) EXPECT_EQ(Util::GetScriptType(c.text), c.type) << c.text;
}

TEST(IsScriptTypeTest, EveryCharacterAndProlongedMarkAsHiragana) {
  // U+30FC passes as hiragana here, and as katakana in "スーパー" below.
  EXPECT_TRUE(Util::IsScriptType("すーぱー", Util::kScriptHiragana));
  EXPECT_TRUE(Util::IsScriptType("", Util::kScriptKanji));
  EXPECT_FALSE(Util::IsScriptType("すア", Util::kScriptHiragana));
  EXPECT_TRUE(Util::IsScriptType("スーパー", Util::kScriptKatakana));
  EXPECT_TRUE(Util::ContainsScriptType("abc漢", Util::kScriptKanji));
  EXPECT_FALSE(Util::ContainsScriptType("abc", Util::kScriptKanji));
}

// --- Conversions.

TEST(ConversionTest, Examples) {
  struct Case {
    // A std::function lets the seven conversions, which share one signature, sit in one table.
    std::function<void(absl::string_view, std::string*)> convert;
    std::string input;
    std::string output;
  };
  const std::vector<Case> cases = {
      {Util::HiraganaToKatakana, "う\u309B", "ヴ"},
      {Util::HiraganaToKatakana, "ゕ", "ゕ"},
      {Util::HiraganaToKatakana, "きょうはabc", "キョウハabc"},
      {Util::KatakanaToHiragana, "キョウハ", "きょうは"},
      {Util::HalfWidthAsciiToFullWidthAscii, "a-b", "ａ−ｂ"},
      {Util::HalfWidthAsciiToFullWidthAscii, "\"x\" 'y'~\\", "”ｘ”　’ｙ’〜￥"},
      {Util::FullWidthAsciiToHalfWidthAscii, "＂", "＂"},
      {Util::FullWidthAsciiToHalfWidthAscii, "ａ−ｂ”", "a-b\""},
      {Util::HalfWidthKatakanaToFullWidthKatakana, "ｶﾞ", "ガ"},
      {Util::HalfWidthKatakanaToFullWidthKatakana, "ﾜﾞ", "ワ゛"},
      {Util::HalfWidthKatakanaToFullWidthKatakana, "ﾞ", "゛"},
      {Util::HalfWidthKatakanaToFullWidthKatakana, "ﾊﾟﾝ", "パン"},
      {Util::FullWidthKatakanaToHalfWidthKatakana, "ガ", "ｶﾞ"},
      {Util::FullWidthKatakanaToHalfWidthKatakana, "ヲ゛ヷヶ", "ｦﾞヷヶ"},
      {Util::FullWidthToHalfWidth, "ＡＢ・パン", "AB･ﾊﾟﾝ"},
      {Util::HalfWidthToFullWidth, "AB･ﾊﾟﾝ", "ＡＢ・パン"},
      {Util::NormalizeVoicedSoundMark, "う\u309Bう", "ゔう"},
      // Bytes that start no rule and no valid character are copied as they stand.
      {Util::HiraganaToKatakana, "\xE3\x81", "\xE3\x81"},
      {Util::HiraganaToKatakana, "", ""},
  };
  for (const Case& c : cases) {
    // "stale" shows each conversion replaces its output.
    std::string output = "stale";
    c.convert(c.input, &output);
    EXPECT_EQ(output, c.output) << c.input;
  }
}

// A rule of a compiled table: its key and its output.
using Rules = std::map<std::string, std::string>;

// Walks a double-array trie: node `base` ends a key when units[base].check equals base and
// units[base].base is negative. Then ~base is the offset of the key's NUL-terminated output in
// `table`; for example -5 gives offset 4. A child for byte b sits at base + b + 1 when its check
// equals base. Its own base continues the walk with b added to the key. The + 1 keeps index base
// itself free for the terminal test. A failed ASSERT returns from this call only.
template <size_t kUnits, size_t kTableSize>
void CollectRules(const japanese_util_rule::DoubleArray (&units)[kUnits],
                  const char (&table)[kTableSize], int64_t base, const std::string& key,
                  Rules* rules) {
  ASSERT_GE(base, 1);
  if (static_cast<size_t>(base) < kUnits && units[base].check == base && units[base].base < 0) {
    const size_t offset = ~units[base].base;
    ASSERT_LT(offset, kTableSize);
    const std::string output(table + offset);
    // After each output's NUL the table holds one more byte, which every rule of these tables must
    // have as 0.
    EXPECT_EQ(table[offset + output.size() + 1], 0) << "leave-unconsumed byte of " << key;
    (*rules)[key] = output;
  }
  for (int byte = 0; byte < 256; ++byte) {
    const int64_t child = base + byte + 1;
    if (static_cast<size_t>(child) < kUnits && units[child].check == base) {
      CollectRules(units, table, units[child].base, key + static_cast<char>(byte), rules);
    }
  }
}

template <size_t kUnits, size_t kTableSize>
Rules AllRules(const japanese_util_rule::DoubleArray (&units)[kUnits],
               const char (&table)[kTableSize]) {
  Rules rules;
  // The root's base lives in units[0]; the key starts empty.
  CollectRules(units, table, units[0].base, "", &rules);
  return rules;
}

// Every rule of a table, applied alone through its conversion, gives the rule's output.
void ExpectEveryRuleApplies(const Rules& rules,
                            const std::function<void(absl::string_view, std::string*)>& convert) {
  // Each key alone must convert to exactly its rule's output, which ties the table to the function
  // that uses it.
  for (const auto& [key, output] : rules) {
    std::string converted;
    convert(key, &converted);
    EXPECT_EQ(converted, output) << Util::Escape(key);
  }
}

TEST(ConversionTablesTest, KanaTablesShiftTheirRanges) {
  namespace r = japanese_util_rule;
  Rules want;
  // Hiragana 0x3041 to 0x3094 shift by 0x60, for example 0x3042 to 0x30A2; comparing whole maps
  // also rules out extra rules.
  for (char32_t c = 0x3041; c <= 0x3094; ++c) want[Utf8(c)] = Utf8(c + 0x60);
  want[Utf8(U"う\u309B")] = "ヴ";
  const Rules hiragana = AllRules(r::hiragana_to_katakana_da, r::hiragana_to_katakana_table);
  EXPECT_EQ(hiragana, want);
  ExpectEveryRuleApplies(hiragana, Util::HiraganaToKatakana);

  want.clear();
  // The reverse shift, with no counterpart of the two-character hiragana rule.
  for (char32_t c = 0x30A1; c <= 0x30F4; ++c) want[Utf8(c)] = Utf8(c - 0x60);
  const Rules katakana = AllRules(r::katakana_to_hiragana_da, r::katakana_to_hiragana_table);
  EXPECT_EQ(katakana, want);
  ExpectEveryRuleApplies(katakana, Util::KatakanaToHiragana);

  const Rules voiced = AllRules(r::normalize_voiced_sound_da, r::normalize_voiced_sound_table);
  // The voiced-sound table holds exactly this one rule.
  EXPECT_EQ(voiced, (Rules{{Utf8(U"う\u309B"), "ゔ"}}));
  ExpectEveryRuleApplies(voiced, Util::NormalizeVoicedSoundMark);
}

TEST(ConversionTablesTest, AsciiTablesAreInversesWithFiveExceptions) {
  namespace r = japanese_util_rule;
  // Five ASCII characters map elsewhere than c + 0xFEE0; for example 0x22 goes to 0x201D instead
  // of 0xFF02.
  const std::map<char32_t, char32_t> exceptions = {
      {0x22, 0x201D}, {0x27, 0x2019}, {0x2D, 0x2212}, {0x5C, 0xFFE5}, {0x7E, 0x301C}};
  Rules want = {{" ", "\u3000"}};
  for (char32_t c = 0x21; c <= 0x7E; ++c) {
    // The default shift, for example 0x41 + 0xFEE0 = 0xFF21; with the space that is 95 rules.
    want[Utf8(c)] = Utf8(exceptions.count(c) ? exceptions.at(c) : c + 0xFEE0);
  }
  const Rules to_full = AllRules(r::halfwidthascii_to_fullwidthascii_da,
                                 r::halfwidthascii_to_fullwidthascii_table);
  EXPECT_EQ(to_full, want);
  ExpectEveryRuleApplies(to_full, Util::HalfWidthAsciiToFullWidthAscii);

  Rules inverse;
  // The 95 outputs are all distinct, so the inverse keeps 95 rules.
  for (const auto& [key, output] : want) inverse[output] = key;
  const Rules to_half = AllRules(r::fullwidthascii_to_halfwidthascii_da,
                                 r::fullwidthascii_to_halfwidthascii_table);
  EXPECT_EQ(to_half, inverse);
  ExpectEveryRuleApplies(to_half, Util::FullWidthAsciiToHalfWidthAscii);
  // The forms the default shift would give the five exceptions: 0x22 + 0xFEE0 = 0xFF02, and
  // likewise 0xFF07, 0xFF0D, 0xFF3C, 0xFF5E.
  for (char32_t unmapped : {0xFF02, 0xFF07, 0xFF0D, 0xFF3C, 0xFF5E}) {
    EXPECT_EQ(to_half.count(Utf8(unmapped)), 0) << std::hex << unmapped;
  }
}

TEST(ConversionTablesTest, KatakanaWidthTablesHoldTheListedRules) {
  namespace r = japanese_util_rule;
  const Rules to_half = AllRules(r::fullwidthkatakana_to_halfwidthkatakana_da,
                                 r::fullwidthkatakana_to_halfwidthkatakana_table);
  const Rules to_full = AllRules(r::halfwidthkatakana_to_fullwidthkatakana_da,
                                 r::halfwidthkatakana_to_fullwidthkatakana_table);
  EXPECT_EQ(to_half.size(), 91);
  ExpectEveryRuleApplies(to_half, Util::FullWidthKatakanaToHalfWidthKatakana);
  ExpectEveryRuleApplies(to_full, Util::HalfWidthKatakanaToFullWidthKatakana);
  Rules inverse;
  for (const auto& [key, output] : to_half) inverse[output] = key;
  // An exact inverse, which also requires the 91 half-width outputs to be distinct.
  EXPECT_EQ(to_full, inverse);

  // Every half-width form U+FF61 to U+FF9F is the output of exactly one one-character rule.
  std::map<std::string, int> single_outputs;
  for (const auto& [key, output] : to_half) {
    // CharsLen counts lead bytes, so multi-character outputs such as ｶﾞ are left out.
    if (Util::CharsLen(output.data(), output.size()) == 1) ++single_outputs[output];
  }
  // 0xFF9F - 0xFF61 + 1 = 63 half-width forms.
  EXPECT_EQ(single_outputs.size(), 0xFF9F - 0xFF61 + 1);
  for (char32_t half = 0xFF61; half <= 0xFF9F; ++half) {
    EXPECT_EQ(single_outputs[Utf8(half)], 1) << std::hex << half;
  }
  const Rules spot_checks = {
      {"、", "､"}, {"。", "｡"}, {"「", "｢"}, {"」", "｣"}, {"・", "･"}, {"ー", "ｰ"},
      {"゛", "ﾞ"}, {"゜", "ﾟ"}, {"ァ", "ｧ"}, {"ン", "ﾝ"}, {"ヲ", "ｦ"}, {"ガ", "ｶﾞ"},
      {"ポ", "ﾎﾟ"}, {"ヴ", "ｳﾞ"}, {"ワ゛", "ﾜﾞ"}, {"ヲ゛", "ｦﾞ"}};
  for (const auto& [key, output] : spot_checks) EXPECT_EQ(to_half.at(key), output) << key;
  // These katakana have no half-width rule, so the conversion copies them.
  for (const char* none : {"ヮ", "ヰ", "ヱ", "ヵ", "ヶ", "ヷ", "ヸ", "ヹ", "ヺ"}) {
    EXPECT_EQ(to_half.count(none), 0) << none;
  }
}

// --- Case changes and strings.

TEST(CaseTest, ChangesAsciiAndFullWidthLetters) {
  // Full-width letters change as ASCII does; 漢 is untouched.
  std::string text = "AbＡｂ漢";
  Util::LowerString(&text);
  EXPECT_EQ(text, "abａｂ漢");
  Util::UpperString(&text);
  EXPECT_EQ(text, "ABＡＢ漢");
  text = "ａＢＣ";
  Util::CapitalizeString(&text);
  EXPECT_EQ(text, "Ａｂｃ");
  text = "";
  Util::CapitalizeString(&text);
  EXPECT_EQ(text, "");
  // Changes stop at the first invalid sequence.
  text = "A\xFF" "B";
  Util::LowerString(&text);
  // B stays upper case because the change stopped at 0xFF.
  EXPECT_EQ(text, "a\xFF" "B");
  EXPECT_TRUE(Util::IsLowerAscii(""));
  EXPECT_TRUE(Util::IsLowerAscii("abc"));
  EXPECT_FALSE(Util::IsLowerAscii("aBc"));
  EXPECT_TRUE(Util::IsUpperAscii("ABC"));
  EXPECT_FALSE(Util::IsUpperAscii("AB1"));
}

TEST(SplitCSVTest, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  };
  // Trailing spaces stay ("a "), a quote with no closing quote takes the rest of the text, and ""
  // gives no fields at all.
  const std::vector<Case> cases = {
      {"", {}},
      {"a,b", {"a", "b"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"  a ,\tb", {"a ", "b"}},
      {"\"x,\"\"y\"\"\",z", {"x,\"y\"", "z"}},
      {"\"q\"junk,r", {"q", "r"}},
      {"\"q\",", {"q", ""}},
      {"\"open", {"open"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields = {"stale"};
    Util::SplitCSV(c.text, &fields);
    EXPECT_EQ(fields, c.fields) << c.text;
  }
}

TEST(StringsTest, StripChopAndEscape) {
  std::string out;
  // \v and \f count as white space as well as \t, \r and \n.
  Util::StripWhiteSpaces(" \t\r\n a b \v\f", &out);
  EXPECT_EQ(out, "a b");
  Util::StripWhiteSpaces("   ", &out);
  EXPECT_EQ(out, "");

  std::string text = "abc\r\n\r\n";
  EXPECT_TRUE(Util::ChopReturns(&text));
  EXPECT_EQ(text, "abc");
  // The second call finds nothing to remove and reports false.
  EXPECT_FALSE(Util::ChopReturns(&text));
  EXPECT_EQ(text, "abc");

  EXPECT_EQ(Util::Escape("\x41\xE3"), "\\x41\\xE3");
  EXPECT_EQ(Util::Escape(""), "");
}

TEST(RandomTest, FollowsTheCLibraryGeneratorAndStaysInRange) {
  // Takes the generator's first draw after seed 7, then reseeds so Random sees that same draw.
  Util::SetRandomSeed(7);
  const int first = std::rand();
  Util::SetRandomSeed(7);
  // Expects Random(n) to be n * draw >> 31; for n = 2^30 that is draw >> 1, so a draw of 1000
  // gives 500.
  EXPECT_EQ(Util::Random(1 << 30), static_cast<int>((static_cast<int64_t>(1 << 30) * first) >> 31));
  for (int i = 0; i < 1000; ++i) {
    const int value = Util::Random(10);
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 10);
  }
  Util::SetRandomSeed(9);
  const int draw = std::rand();
  Util::SetRandomSeed(9);
  char bytes[4];
  Util::GetRandomSequence(bytes, sizeof(bytes));
  // Each byte is the top 8 bits of a 31-bit draw, draw >> 23; a draw of 0x7FFFFFFF gives 0xFF.
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), draw >> 23);
}

}  // namespace
}  // namespace i18n_kestrin
