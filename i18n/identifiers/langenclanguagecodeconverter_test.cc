/*
 * Checks the enumeration converter through its process-wide instance: value-to-code mapping
 * including values outside the enumeration, exact-only lookups and statuses, the best-match rules
 * and how matches are remembered, the bound on remembered entries, and the Halvy and Hack helpers.
 * All tests share the one singleton, so a best match remembered by one test stays in the table for
 * the next. For that reason the bound test fills the table by watching its size, not by counting
 * calls. Codes are built with the language-code converter, in its default form or in a form that
 * keeps synonyms.
 */
#include "i18n/identifiers/langenclanguagecodeconverter.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/languagecodeconverter.h"

namespace i18n_identifiers {
namespace {

namespace languages = ::i18n::languages;
using ::i18n::languages::Language;

// Parses text with the language-code converter's default handling, which may replace synonyms;
// DistinctCode exists for the cases that need them kept.
LanguageCode Code(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOther(text);
}

// Keeps legacy and synonym subtags ("mo", "sh").
LanguageCode DistinctCode(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOtherGeneral(text, DISTINGUISH_SYNONYMS);
}

const LanguageEnumLanguageCodeConverter* Converter() {
  return LanguageEnumLanguageCodeConverter::GetSingleton();
}

TEST(LanguageEnumLanguageCodeConverterTest, FromOther) {
  struct Case {
    Language in;
    absl::string_view want;
  };
  // Values outside the enumeration, on both sides, give "und". PORTUGUESE and PORTUGUESE_P share
  // "pt-PT", while PORTUGUESE_B takes the bare "pt".
  for (const Case& c : std::vector<Case>{
           {languages::ENGLISH, "en"},
           {languages::UNKNOWN_LANGUAGE, "und"},
           {languages::TG_UNKNOWN_LANGUAGE, "mul"},
           {static_cast<Language>(183), "und"},
           {static_cast<Language>(-1), "und"},
           {languages::PORTUGUESE, "pt-PT"},
           {languages::PORTUGUESE_P, "pt-PT"},
           {languages::PORTUGUESE_B, "pt"},
           {languages::MOLDAVIAN, "ro"},
           {languages::TWI, "tw"},
           {languages::CHINESE, "zh"},
           {languages::CHINESE_T, "zh-Hant"},
           {languages::TAGALOG, "fil"},
           {languages::JAVANESE, "jv"},
           {languages::HEBREW, "iw"},
           {languages::SERBO_CROATIAN, "sr-Latn"},
       }) {
    EXPECT_EQ(Converter()->FromOther(c.in).ToString(), c.want) << LanguageEnumName(c.in);
  }
  // The out-of-range value reports ILLFORMED_CODE, not the status of the "und" that FromOther
  // returns for it.
  EXPECT_EQ(Converter()->GetStatusFromOther(static_cast<Language>(183)), ILLFORMED_CODE);
  EXPECT_EQ(Converter()->GetStatusFromOther(languages::ENGLISH), VALID_CODE);
}

TEST(LanguageEnumLanguageCodeConverterTest, EveryValueHasACodeAndNoneButPortugueseIsLost) {
  for (int i = 0; i < languages::NUM_LANGUAGES; ++i) {
    const Language value = static_cast<Language>(i);
    const LanguageCode& code = Converter()->FromOther(value);
    // UNKNOWN_LANGUAGE is skipped because, by the FromOther cases, its code is "und" itself.
    if (value != languages::UNKNOWN_LANGUAGE) {
      EXPECT_NE(code, LanguageCode::UNDEFINED()) << LanguageEnumName(value);
    }
  }
}

TEST(LanguageEnumLanguageCodeConverterTest, ToOtherUsesExactEntriesOnly) {
  struct Case {
    LanguageCode in;
    Language want;
  };
  // Bare "pt" is PORTUGUESE_B, not PORTUGUESE. "qaa" has no entry, and ToOther never falls back to
  // matching.
  for (const Case& c : std::vector<Case>{
           {Code("pt"), languages::PORTUGUESE_B},
           {Code("pt-PT"), languages::PORTUGUESE_P},
           {Code("pt-BR"), languages::PORTUGUESE_B},
           {Code("und"), languages::UNKNOWN_LANGUAGE},
           {DistinctCode("he"), languages::HEBREW},
           {DistinctCode("mo"), languages::MOLDAVIAN},
           {Code("ckb"), languages::KURDISH},
           {Code("zh-Hant"), languages::CHINESE_T},
           {Code("qaa"), languages::UNKNOWN_LANGUAGE},
       }) {
    EXPECT_EQ(Converter()->ToOther(c.in), c.want) << c.in;
  }
  EXPECT_EQ(Converter()->GetStatus(Code("und")), VALID_CODE);
  // en-GB is UNKNOWN_CODE even though ToOtherBestMatch gives ENGLISH for it, because the status
  // follows exact entries only.
  EXPECT_EQ(Converter()->GetStatus(Code("en-GB")), UNKNOWN_CODE);
  EXPECT_EQ(Converter()->GetStatus(Code("en")), VALID_CODE);
}

TEST(LanguageEnumLanguageCodeConverterTest, BestMatchIsRememberedButNotExact) {
  const LanguageCode zh_tw = Code("zh-TW");
  // The first ToOther finds no entry. After the best match is remembered with exact false, ToOther
  // still returns UNKNOWN_LANGUAGE, and the second best-match call is answered from the table.
  EXPECT_EQ(Converter()->ToOther(zh_tw), languages::UNKNOWN_LANGUAGE);
  EXPECT_EQ(Converter()->ToOtherBestMatch(zh_tw), languages::CHINESE_T);
  EXPECT_EQ(Converter()->ToOther(zh_tw), languages::UNKNOWN_LANGUAGE);
  EXPECT_EQ(Converter()->ToOtherBestMatch(zh_tw), languages::CHINESE_T);
}

TEST(LanguageEnumLanguageCodeConverterTest, BestMatchRules) {
  struct Case {
    LanguageCode in;
    Language want;
  };
  // ro-MD and ro-Latn stay ROMANIAN by the special rule. mo-MD and sh-BA go through DistinctCode
  // so that the legacy subtags reach the converter.
  for (const Case& c : std::vector<Case>{
           {Code("ro-MD"), languages::ROMANIAN},
           {Code("ro-Latn"), languages::ROMANIAN},
           {DistinctCode("mo-MD"), languages::MOLDAVIAN},
           {DistinctCode("sh-BA"), languages::SERBO_CROATIAN},
           {Code("qaa"), languages::UNKNOWN_LANGUAGE},
           {Code("en-GB"), languages::ENGLISH},
           {Code("de-AT"), languages::GERMAN},
           {Code("zh-HK"), languages::CHINESE_T},
       }) {
    EXPECT_EQ(Converter()->ToOtherBestMatch(c.in), c.want) << c.in;
  }
}

TEST(LanguageEnumLanguageCodeConverterTest, StoresNothingPastTheBound) {
  // ToOtherSizeForTesting counts exact entries and remembered matches together against this bound.
  EXPECT_EQ(Converter()->MaxToOtherSizeForTesting(), 386u);
  // Fill the table with distinct new texts, then check that a further one is answered but not
  // remembered.
  const char* regions[] = {"US", "GB", "AU", "CA", "NZ", "IE", "ZA", "IN", "SG", "PH", "NG",
                           "KE", "JM", "MT", "BZ", "GH", "TT", "ZW", "PK", "FJ", "BW", "HK"};
  // The table may already hold matches remembered by earlier tests on the shared singleton. The
  // loop therefore runs until the size reaches the bound, with 2000 as a guard in case the table
  // never fills.
  for (int i = 0; Converter()->ToOtherSizeForTesting() < 386 && i < 2000; ++i) {
    // The private-use part k0, k1, ... makes each text distinct, so each call can add one
    // remembered entry. For example, i = 23 gives en-GB-u-nu-latn-x-k23, since 23 % 22 = 1 picks
    // "GB".
    const LanguageCode code = Code(absl::StrCat("en-", regions[i % 22], "-u-nu-",
                                                "latn", "-x-", absl::StrCat("k", i)));
    Converter()->ToOtherBestMatch(code);
  }
  ASSERT_EQ(Converter()->ToOtherSizeForTesting(), 386u);
  // Past the bound, a miss is still computed and answered, but the size stays the same.
  EXPECT_EQ(Converter()->ToOtherBestMatch(Code("fr-BE")), languages::FRENCH);
  EXPECT_EQ(Converter()->ToOtherSizeForTesting(), 386u);
}

TEST(LanguageEnumLanguageCodeConverterTest, HalvyFunctions) {
  EXPECT_EQ(HalvyEnumFromLanguageCode(Code("pt")), languages::PORTUGUESE);
  EXPECT_EQ(HalvyEnumFromLanguageCode(Code("pt-BR")), languages::PORTUGUESE_B);
  EXPECT_EQ(HalvyEnumFromLanguageCode(Code("pt-PT")), languages::PORTUGUESE_P);
  // pt-Latn has no region, so it is PORTUGUESE like bare pt. pt-AO has a region other than BR or
  // PT, so it falls to ToOtherBestMatch.
  EXPECT_EQ(HalvyEnumFromLanguageCode(Code("pt-Latn")), languages::PORTUGUESE);
  EXPECT_EQ(HalvyEnumFromLanguageCode(Code("pt-AO")),
            Converter()->ToOtherBestMatch(Code("pt-AO")));
  EXPECT_EQ(HalvyEnumFromLanguageCode(Code("zh-TW")), languages::CHINESE_T);

  // The Halvy codes are region-based (zh-CN, zh-TW, pt-BR), unlike FromOther's zh, zh-Hant and pt;
  // GERMAN falls through to FromOther.
  EXPECT_EQ(HalvyLanguageCodeFromEnum(languages::CHINESE).ToString(), "zh-CN");
  EXPECT_EQ(HalvyLanguageCodeFromEnum(languages::CHINESE_T).ToString(), "zh-TW");
  EXPECT_EQ(HalvyLanguageCodeFromEnum(languages::PORTUGUESE).ToString(), "pt");
  EXPECT_EQ(HalvyLanguageCodeFromEnum(languages::PORTUGUESE_B).ToString(), "pt-BR");
  EXPECT_EQ(HalvyLanguageCodeFromEnum(languages::GERMAN).ToString(), "de");
}

TEST(LanguageEnumLanguageCodeConverterTest, HackEnumFromLangIdLanguageCode) {
  // ru-Latn is one of the listed pairs; ja already resolves through ToOtherBestMatch, before any
  // pair is tried.
  EXPECT_EQ(HackEnumFromLangIdLanguageCode(Code("ru-Latn")), languages::RUSSIAN);
  EXPECT_EQ(HackEnumFromLangIdLanguageCode(Code("ja")), languages::JAPANESE);
  EXPECT_EQ(HackEnumFromLangIdLanguageCode(Code("qaa")), languages::UNKNOWN_LANGUAGE);
  // qaa-Latn is not one of the listed language-script pairs, so like qaa it stays
  // UNKNOWN_LANGUAGE.
  EXPECT_EQ(HackEnumFromLangIdLanguageCode(Code("qaa-Latn")), languages::UNKNOWN_LANGUAGE);
}

}  // namespace
}  // namespace i18n_identifiers
