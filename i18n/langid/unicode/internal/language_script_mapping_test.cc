/*
 * Checks the language-script mapping against hand-picked table rows: multi-script languages,
 * languages without pairs, class-id bounds and round trips, and per-script lists. It also covers
 * the compatibility helpers and process termination on enum values out of range.
 */
#include "i18n/langid/unicode/internal/language_script_mapping.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace i18n::languages;  // NOLINT: the tests name many languages

TEST(LanguageScriptMappingTest, ScriptsFromLanguage) {
  std::vector<UnicodeScript> scripts;
  EXPECT_EQ(LangId::ScriptsFromLanguage(JAPANESE, &scripts), 3);
  EXPECT_THAT(scripts, ElementsAre(UScript_Katakana, UScript_Hiragana, UScript_Han));
  EXPECT_EQ(LangId::ScriptsFromLanguage(AZERBAIJANI, &scripts), 3);
  EXPECT_THAT(scripts, ElementsAre(UScript_Latin, UScript_Arabic, UScript_Cyrillic));
  // Runs after AZERBAIJANI filled the vector with three scripts, so IsEmpty also proves that a
  // zero count shrinks a reused vector. The values cover both unknown languages, a language past
  // the last covered one, and the last enumerator, 182.
  for (Language uncovered : {UNKNOWN_LANGUAGE, TG_UNKNOWN_LANGUAGE, HAWAIIAN,
                             static_cast<Language>(182)}) {
    EXPECT_EQ(LangId::ScriptsFromLanguage(uncovered, &scripts), 0) << uncovered;
    EXPECT_THAT(scripts, IsEmpty());
  }
  EXPECT_EQ(LangId::ScriptsFromLanguage(ENGLISH), 1);
}

TEST(LanguageScriptMappingTest, ClassIds) {
  EXPECT_EQ(LangId::ScriptAndLanguageClassSize(), 174);
  EXPECT_EQ(LangId::ScriptAndLanguageToClassid(UScript_Latin, ENGLISH), 0);
  EXPECT_EQ(LangId::ScriptAndLanguageToClassid(UScript_Hebrew, HEBREW), 6);
  EXPECT_EQ(LangId::ScriptAndLanguageToClassid(UScript_Han, KOREAN), 12);
  EXPECT_EQ(LangId::ScriptAndLanguageToClassid(UScript_Cyrillic, ENGLISH), -1);
  EXPECT_EQ(LangId::ScriptAndLanguageToClassid(UScript_Latin, HAWAIIAN), -1);

  // The sentinel values set beforehand show whether the call wrote anything.
  UnicodeScript script = UScript_Common;
  Language language = UNKNOWN_LANGUAGE;
  EXPECT_TRUE(LangId::ScriptAndLanguageFromClassid(173, &script, &language));
  EXPECT_EQ(script, UScript_Latin);
  EXPECT_EQ(language, MANX);
  // Uses one past the last class id and a negative id, the two sides of the range; the sentinels
  // are reset before each call.
  for (int outside : {174, -1}) {
    script = UScript_Common;
    language = UNKNOWN_LANGUAGE;
    EXPECT_FALSE(LangId::ScriptAndLanguageFromClassid(outside, &script, &language));
    EXPECT_EQ(script, UScript_Common);
    EXPECT_EQ(language, UNKNOWN_LANGUAGE);
  }
}

// Holds only while each language's pairs are contiguous and no language repeats a script, since
// ScriptAndLanguageToClassid returns the first match within the language's range.
TEST(LanguageScriptMappingTest, EveryClassIdRoundTrips) {
  for (int classid = 0; classid < LangId::ScriptAndLanguageClassSize(); ++classid) {
    UnicodeScript script;
    Language language;
    ASSERT_TRUE(LangId::ScriptAndLanguageFromClassid(classid, &script, &language));
    EXPECT_EQ(LangId::ScriptAndLanguageToClassid(script, language), classid);
  }
}

TEST(LanguageScriptMappingTest, LanguagesFromScript) {
  EXPECT_THAT(LangId::ClassidsFromScript(UScript_Han), ElementsAre(10, 12, 19, 71, 169));
  std::vector<Language> languages;
  EXPECT_EQ(LangId::LanguagesFromScript(UScript_Han, &languages), 5);
  EXPECT_THAT(languages, ElementsAre(JAPANESE, KOREAN, CHINESE, CHINESE_T, ZHUANG));
  // Common appears in no pair, so its list is empty and a reused vector is cleared.
  EXPECT_THAT(LangId::ClassidsFromScript(UScript_Common), IsEmpty());
  EXPECT_EQ(LangId::LanguagesFromScript(UScript_Common, &languages), 0);
  EXPECT_THAT(languages, IsEmpty());
  // 97 Latin-only languages and SERBIAN, UZBEK, AZERBAIJANI, TURKMEN, UIGHUR, KURDISH.
  EXPECT_EQ(LangId::LanguagesFromScript(UScript_Latin), 97 + 6);
}

TEST(LanguageScriptMappingTest, Compatibility) {
  EXPECT_TRUE(LangId::LanguagesBelongToSameScript(SERBIAN, RUSSIAN));
  EXPECT_TRUE(LangId::LanguagesBelongToSameScript(JAPANESE, CHINESE));
  // UNKNOWN_LANGUAGE has no pairs, so it shares nothing even with a Latin language.
  EXPECT_FALSE(LangId::LanguagesBelongToSameScript(ENGLISH, UNKNOWN_LANGUAGE));
  EXPECT_FALSE(LangId::LanguagesBelongToSameScript(HINDI, ARABIC));
  EXPECT_TRUE(LangId::IsLanguageScriptCompatible(UZBEK, UScript_Arabic));
  EXPECT_FALSE(LangId::IsLanguageScriptCompatible(TAJIK, UScript_Latin));
}

// Uses the first value past each enumeration and a negative value. The expected strings are the
// CHECK messages exactly as written, so changing those messages breaks this test.
TEST(LanguageScriptMappingDeathTest, ValuesOutsideTheEnumerationsStop) {
  EXPECT_DEATH(LangId::ClassidsFromScript(UScript_NUM_SCRIPTS), "Invlid script enum id: 163");
  EXPECT_DEATH(LangId::LanguagesFromScript(static_cast<UnicodeScript>(-1)),
               "Invlid script enum id: -1");
  EXPECT_DEATH(LangId::IsLanguageScriptCompatible(NUM_LANGUAGES, UScript_Latin),
               "Invliad language enum :183");
  EXPECT_DEATH(LangId::ScriptsFromLanguage(static_cast<Language>(-3)),
               "Invliad language enum :-3");
}

}  // namespace
