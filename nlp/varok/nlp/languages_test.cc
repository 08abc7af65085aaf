/*
 * Checks the language lookups against fixed cases: case folding, which further codes are keys,
 * misses that report UNKNOWN_LANGUAGE, the fallbacks of LanguageCode, the key counts of both maps,
 * a name-and-code round trip for every row, and death on values outside the table.
 */
#include "nlp/varok/nlp/languages.h"

#include <string>

#include "gtest/gtest.h"

namespace varok_nlp {
namespace {

using i18n::languages::Language;

TEST(LanguagesTest, LooksUpCodesAndNames) {
  struct Case {
    const char* text;
    bool found;
    int language;
  };
  // Each case gives the text, whether LanguageFromCodeOrName finds it, and the value it must leave
  // in `lang`; every miss must leave 26.
  const Case kCases[] = {
      {"EN", true, 0},         {"en", true, 0},          {"eng", true, 0},
      {"English", true, 0},    {"english", true, 0},     {"iw", true, 6},
      {"heb", true, 6},        {"he", false, 26},        {"nb", false, 26},
      {"zh-CN", false, 26},    {"fil", false, 26},       {"in", false, 26},
      {"jv", false, 26},       {"ji", false, 26},        {"sr-Latn", false, 26},
      {"ro-MD", false, 26},    {"zh-TW", true, 69},      {"zh-tw", true, 69},
      {"chinese_t", true, 69}, {"CHINESET", true, 69},   {"ChineseT", true, 69},
      {"pt-BR", true, 82},     {"pt", true, 12},         {" en", false, 26},
      {"en ", false, 26},      {"Unknown", true, 26},    {"un", true, 26},
      {"xx", false, 26},       {"", false, 26},          {"zh_TW", false, 26},
      {"CPE", true, 124},      {"sit-NP", true, 109},    {"ut", true, 25},
  };
  for (const Case& c : kCases) {
    // Starting at ENGLISH (0) shows that a miss overwrites `lang` instead of leaving it untouched.
    Language lang = i18n::languages::ENGLISH;
    EXPECT_EQ(Languages::LanguageFromCodeOrName(c.text, &lang), c.found) << c.text;
    EXPECT_EQ(lang, c.language) << c.text;
  }
}

TEST(LanguagesTest, CodeAndNameLookupsStaySeparate) {
  Language lang;
  // A name given as a code misses the code map and still writes 26.
  EXPECT_FALSE(Languages::LanguageFromCode("english", &lang));
  EXPECT_EQ(lang, 26);
  EXPECT_FALSE(Languages::LanguageFromName("en", &lang));
  EXPECT_TRUE(Languages::LanguageFromName("SCOTS_GAELIC", &lang));
  EXPECT_EQ(lang, 61);
}

TEST(LanguagesTest, NamesAndCodesOfRows) {
  EXPECT_EQ(Languages::LanguageCode(static_cast<Language>(124)), "cpe");
  EXPECT_EQ(Languages::LanguageCode(static_cast<Language>(81)), "pt-PT");
  EXPECT_EQ(Languages::LanguageCode(static_cast<Language>(6)), "iw");
  EXPECT_EQ(Languages::LanguageCode(static_cast<Language>(26)), "un");
  EXPECT_EQ(Languages::LanguageName(static_cast<Language>(8)), "Japanese");
  EXPECT_EQ(Languages::LanguageName(static_cast<Language>(182)), "WARAY_PHILIPPINES");
}

TEST(LanguagesTest, TableAndMapsAreComplete) {
  EXPECT_EQ(Languages::NameToLang().size(), 184u);
  EXPECT_EQ(Languages::CodeToLang().size(), 334u);
  // A fresh build must equal the map built at load, so building twice gives the same keys and
  // values.
  EXPECT_EQ(Languages::GetCodeToLang(), Languages::CodeToLang());
  const Languages::LanguageEntry* table = Languages::LanguageTable();
  for (int i = 0; i < Languages::kNumEntries; ++i) {
    EXPECT_EQ(table[i].language, i);
    EXPECT_FALSE(table[i].name.empty()) << i;
    // Every row is found again by its name and by the code it reports.
    Language lang;
    EXPECT_TRUE(Languages::LanguageFromName(table[i].name, &lang)) << i;
    EXPECT_EQ(lang, i);
    // LanguageCode may return a mixed-case further code such as "pt-PT"; the code lookup
    // lower-cases it back to its key.
    EXPECT_TRUE(Languages::LanguageFromCode(Languages::LanguageCode(lang), &lang)) << i;
    EXPECT_EQ(lang, i);
  }
}

TEST(LanguagesDeathTest, ValuesOutsideTheTableDie) {
  // The expected message is the text of the CHECK in Entry: 183 (one past the last row) and -1
  // (which wraps) both reach it.
  EXPECT_DEATH(Languages::LanguageName(static_cast<Language>(183)), "l < kNumEntries");
  EXPECT_DEATH(Languages::LanguageCode(static_cast<Language>(-1)), "l < kNumEntries");
}

}  // namespace
}  // namespace varok_nlp
