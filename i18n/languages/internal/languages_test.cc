/*
 * Table-driven tests fix the behavior of the lookups declared in languages.h: code and name
 * lookups with their aliases and failure results, the per-language name and code getters including
 * out-of-range values, the underscore-form writer's buffer handling, and the dialect and script
 * classifiers. Each table loops over its cases and tags a failure with its input through << or
 * SCOPED_TRACE, so one bad case does not hide the rest. The tests share no state.
 */
#include "i18n/languages/internal/languages.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "gtest/gtest.h"

namespace {

using i18n::languages::Language;
namespace lang = i18n::languages;

// Each code must be accepted. The list mixes legacy and current codes for one row (iw, he and heb
// for HEBREW), region-suffixed codes, and mixed-case or underscore spellings of the same code.
TEST(LanguageFromCodeTest, Table) {
  struct Case {
    absl::string_view code;
    Language want;
  };
  for (const Case& c : std::vector<Case>{
           {"iw", lang::HEBREW},
           {"he", lang::HEBREW},
           {"heb", lang::HEBREW},
           {"jw", lang::JAVANESE},
           {"jv", lang::JAVANESE},
           {"jav", lang::JAVANESE},
           {"no", lang::NORWEGIAN},
           {"nb", lang::NORWEGIAN},
           {"nor", lang::NORWEGIAN},
           {"nn", lang::NORWEGIAN_N},
           {"in", lang::INDONESIAN},
           {"id", lang::INDONESIAN},
           {"ji", lang::YIDDISH},
           {"fil", lang::TAGALOG},
           {"tl", lang::TAGALOG},
           {"zh", lang::CHINESE},
           {"chi", lang::CHINESE},
           {"ZH-cn", lang::CHINESE},
           {"zh_CN", lang::CHINESE},
           {"zh-TW", lang::CHINESE_T},
           {"ZH_tw", lang::CHINESE_T},
           {"zh_TW", lang::CHINESE_T},
           {"sh", lang::SERBO_CROATIAN},
           {"sr-Latn", lang::SERBO_CROATIAN},
           {"sr-ME", lang::MONTENEGRIN},
           {"ro-MD", lang::MOLDAVIAN},
           {"mo", lang::MOLDAVIAN},
           {"pt-BR", lang::PORTUGUESE_B},
           {"und", lang::UNKNOWN_LANGUAGE},
           {"un", lang::UNKNOWN_LANGUAGE},
           {"mul", lang::TG_UNKNOWN_LANGUAGE},
           {"ut", lang::TG_UNKNOWN_LANGUAGE},
           {"lif", lang::LIMBU},
           {"sit-NP", lang::LIMBU},
           {"EN", lang::ENGLISH},
           {"war", lang::WARAY_PHILIPPINES},
       }) {
    // got starts at ENGLISH, so a lookup that never wrote it would fail every case except "EN".
    Language got = lang::ENGLISH;
    EXPECT_TRUE(LanguageFromCode(c.code, &got)) << c.code;
    EXPECT_EQ(got, c.want) << c.code;
  }
}

// Each input must fail and still overwrite got with UNKNOWN_LANGUAGE. "en-US" and "zh-TW-abc"
// check that only whole codes match, and the sixteen letters exceed the 8-byte limit. nul_prefixed
// checks that a leading NUL is not skipped.
TEST(LanguageFromCodeTest, FailuresStoreUnknown) {
  // The explicit length 3 is needed because the const char* constructor would stop at the leading
  // NUL and give the empty string.
  const std::string nul_prefixed("\0en", 3);
  for (absl::string_view code :
       {absl::string_view(""), absl::string_view("xx"), absl::string_view("en-US"),
        absl::string_view("zh-Hant"), absl::string_view("zh-TW-abc"),
        absl::string_view("abcdefghijklmnop"), absl::string_view(nul_prefixed)}) {
    Language got = lang::ENGLISH;
    EXPECT_FALSE(LanguageFromCode(code, &got)) << code;
    EXPECT_EQ(got, lang::UNKNOWN_LANGUAGE) << code;
  }
}

// This round trip runs over every in-range value. Each present ISO column and the combined
// LanguageCode must look up back to the same row, so a code listed under two rows would fail here.
TEST(LanguageFromCodeTest, EveryTableCodeFindsItsRow) {
  for (int i = 0; i < lang::NUM_LANGUAGES; ++i) {
    const Language language = static_cast<Language>(i);
    for (const char* code : {LanguageCodeISO639_1(language), LanguageCodeISO639_2(language)}) {
      // This compares pointers, not contents. It relies on an absent column returning the very
      // string that invalid_language_code() returns.
      if (code == invalid_language_code()) continue;
      Language got;
      ASSERT_TRUE(LanguageFromCode(code, &got)) << code;
      EXPECT_EQ(got, language) << code;
    }
    Language got;
    // LanguageCode is checked apart from the ISO columns because for rows such as CHINESE_T or
    // LIMBU it comes from the other code, which neither ISO getter returns.
    ASSERT_TRUE(LanguageFromCode(LanguageCode(language), &got)) << i;
    EXPECT_EQ(got, language) << LanguageCode(language);
  }
}

// Names match in any ASCII case, and the extra spellings include misspellings ("hatian_creole",
// "Quechau"). "NUM_LANGUAGES" is an enumerator but not a name, so it must fail.
TEST(LanguageFromNameTest, Table) {
  struct Case {
    absl::string_view name;
    bool found;
    Language want;
  };
  for (const Case& c : std::vector<Case>{
           {"japanese", true, lang::JAPANESE},
           {"Japanese", true, lang::JAPANESE},
           {"JAPANESE", true, lang::JAPANESE},
           {"chinese_t", true, lang::CHINESE_T},
           {"ChineseT", true, lang::CHINESE_T},
           {"Unknown", true, lang::UNKNOWN_LANGUAGE},
           {"unknown_language", true, lang::UNKNOWN_LANGUAGE},
           {"hatian_creole", true, lang::HAITIAN_CREOLE},
           {"HAITIAN_CREOLE", true, lang::HAITIAN_CREOLE},
           {"Quechau", true, lang::QUECHUA},
           {"english", true, lang::ENGLISH},
           {"NUM_LANGUAGES", false, lang::UNKNOWN_LANGUAGE},
           {"", false, lang::UNKNOWN_LANGUAGE},
           {"ENGLISHX", false, lang::UNKNOWN_LANGUAGE},
       }) {
    Language got = lang::ENGLISH;
    EXPECT_EQ(LanguageFromName(c.name, &got), c.found) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// "GERMAN" fails as a code and is found through the name fallback. "ENGLISH_US" fails both lookups
// and must leave UNKNOWN_LANGUAGE.
TEST(LanguageFromCodeOrNameTest, CodeThenName) {
  Language got;
  EXPECT_TRUE(LanguageFromCodeOrName("GERMAN", &got));
  EXPECT_EQ(got, lang::GERMAN);
  EXPECT_TRUE(LanguageFromCodeOrName("de", &got));
  EXPECT_EQ(got, lang::GERMAN);
  EXPECT_FALSE(LanguageFromCodeOrName("ENGLISH_US", &got));
  EXPECT_EQ(got, lang::UNKNOWN_LANGUAGE);
  EXPECT_STREQ(LanguageNameFromCode("ko"), "Korean");
  EXPECT_STREQ(LanguageNameFromCode("en-US"), "invalid_language");
}

// EXPECT_EQ against string_view compares contents here. Values 183 and -1 cover both sides of the
// range: every getter then gives the invalid name or code, except LanguageEnumName, which gives
// "NUM_LANGUAGES".
TEST(LanguageNamesAndCodesTest, Table) {
  struct Case {
    Language language;
    absl::string_view name, enum_name, code, iso1, iso2, with_dialects;
  };
  const absl::string_view bad = " invalid_language_code";
  for (const Case& c : std::vector<Case>{
           {lang::ENGLISH, "ENGLISH", "ENGLISH", "en", "en", "eng", "en"},
           {lang::JAPANESE, "Japanese", "JAPANESE", "ja", "ja", "jpn", "ja"},
           {lang::CHINESE, "Chinese", "CHINESE", "zh", "zh", "chi", "zh-CN"},
           {lang::CHINESE_T, "ChineseT", "CHINESE_T", "zh-TW", bad, bad, "zh-TW"},
           {lang::UNKNOWN_LANGUAGE, "Unknown", "UNKNOWN_LANGUAGE", "un", bad, bad, "un"},
           {lang::HEBREW, "HEBREW", "HEBREW", "iw", "iw", "heb", "iw"},
           {lang::PORTUGUESE_B, "PORTUGUESE_B", "PORTUGUESE_B", "pt-BR", bad, bad, "pt-BR"},
           {lang::CHEROKEE, "CHEROKEE", "CHEROKEE", "chr", bad, "chr", "chr"},
           {lang::LIMBU, "LIMBU", "LIMBU", "sit-NP", bad, bad, "sit-NP"},
           {lang::SERBO_CROATIAN, "SERBO_CROATIAN", "SERBO_CROATIAN", "sh", "sh", bad, "sh"},
           {static_cast<Language>(183), "invalid_language", "NUM_LANGUAGES", bad, bad, bad, bad},
           {static_cast<Language>(-1), "invalid_language", "NUM_LANGUAGES", bad, bad, bad, bad},
       }) {
    SCOPED_TRACE(static_cast<int>(c.language));
    EXPECT_EQ(LanguageName(c.language), c.name);
    EXPECT_EQ(LanguageEnumName(c.language), c.enum_name);
    EXPECT_EQ(LanguageCode(c.language), c.code);
    EXPECT_EQ(LanguageCodeISO639_1(c.language), c.iso1);
    EXPECT_EQ(LanguageCodeISO639_2(c.language), c.iso2);
    EXPECT_EQ(LanguageCodeWithDialects(c.language), c.with_dialects);
  }
  EXPECT_EQ(default_language(), lang::ENGLISH);
  // Both sides are const char*, so this requires the default name to be the same pointer as the
  // table's ENGLISH name, not just equal text.
  EXPECT_EQ(default_language_name(), LanguageName(lang::ENGLISH));
  EXPECT_STREQ(default_language_code(), "en");
  EXPECT_STREQ(invalid_language_name(), "invalid_language");
  EXPECT_STREQ(invalid_language_code(), " invalid_language_code");
}

// out is prefilled with 'x', so a missing NUL or leftover bytes would show up when it is read as a
// C string. "zh-tw" needs 6 bytes (5 characters plus NUL), so size 5 fails and must leave the
// empty string. "a-b_c" shows that only the part before the first separator is lower-cased.
TEST(LanguageCodeToUnderscoreFormTest, Table) {
  struct Case {
    absl::string_view code;
    int out_size;
    bool ok;
    absl::string_view want;
  };
  for (const Case& c : std::vector<Case>{
           {"zh-tw", 6, true, "zh_TW"},
           {"zh-tw", 5, false, ""},
           {"PT_br", 16, true, "pt_BR"},
           {"sr-Latn", 16, true, "sr_LATN"},
           {"sit-np", 16, true, "sit_NP"},
           {"EN", 3, true, "en"},
           {"a-b_c", 16, true, "a_B_C"},
           {"", 1, true, ""},
       }) {
    char out[16];
    std::fill(out, out + sizeof(out), 'x');
    EXPECT_EQ(LanguageCodeToUnderscoreForm(c.code, out, c.out_size), c.ok)
        << c.code << " " << c.out_size;
    EXPECT_EQ(absl::string_view(out), c.want) << c.code << " " << c.out_size;
  }
}

// With out_size 0 or negative, the writer has no byte to put even the NUL in, so both sentinel
// bytes must survive.
TEST(LanguageCodeToUnderscoreFormTest, NoRoomWritesNothing) {
  char out[2] = {'x', 'y'};
  EXPECT_FALSE(LanguageCodeToUnderscoreForm("zh-tw", out, 0));
  EXPECT_FALSE(LanguageCodeToUnderscoreForm("", out, -1));
  EXPECT_FALSE(LanguageCodeToUnderscoreForm("", out, 0));
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(out[1], 'y');
}

TEST(LanguageClassesTest, SameLanguageGroups) {
  EXPECT_TRUE(IsSameLanguage(lang::PORTUGUESE_B, lang::PORTUGUESE_P));
  EXPECT_TRUE(IsSameLanguage(lang::MOLDAVIAN, lang::ROMANIAN));
  EXPECT_TRUE(IsSameLanguage(lang::CHINESE_T, lang::CHINESE));
  EXPECT_TRUE(IsSameLanguage(lang::NORWEGIAN_N, lang::NORWEGIAN));
  EXPECT_TRUE(IsSameLanguage(lang::THAI, lang::THAI));
  EXPECT_FALSE(IsSameLanguage(lang::CHINESE, lang::JAPANESE));
  // 200 equals itself but is out of range, so IsSameLanguage must not treat plain equality as
  // enough.
  EXPECT_FALSE(IsSameLanguage(static_cast<Language>(200), static_cast<Language>(200)));
}

TEST(LanguageClassesTest, Counts) {
  int cjk = 0, rtl = 0, maybe_rtl = 0;
  // The loop runs from -1 through NUM_LANGUAGES, one out-of-range value on each side. The totals
  // 4, 11 and 22 must match the header's lists exactly, and every right-to-left language must also
  // count as maybe right to left.
  for (int i = -1; i <= lang::NUM_LANGUAGES; ++i) {
    const Language language = static_cast<Language>(i);
    cjk += IsCJKLanguage(language);
    rtl += IsRightToLeftLanguage(language);
    maybe_rtl += IsMaybeRightToLeftLanguage(language);
    if (IsRightToLeftLanguage(language)) {
      EXPECT_TRUE(IsMaybeRightToLeftLanguage(language));
    }
  }
  EXPECT_EQ(cjk, 4);
  EXPECT_EQ(rtl, 11);
  EXPECT_EQ(maybe_rtl, 22);
  EXPECT_TRUE(IsRightToLeftLanguage(lang::KASHMIRI));
  EXPECT_FALSE(IsRightToLeftLanguage(lang::HAUSA));
  EXPECT_TRUE(IsMaybeRightToLeftLanguage(lang::HAUSA));
  EXPECT_TRUE(IsPortugueseLanguage(lang::PORTUGUESE));
  EXPECT_FALSE(IsChineseLanguage(lang::JAPANESE));
}

}  // namespace
