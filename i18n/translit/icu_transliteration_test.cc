/*
 * Tests construction from rule text, from built-in and compound ICU IDs, and through
 * CreateICUInstance, along with the failure paths. Bad rules leave the first error in a shared
 * status and make Transliterate stop. An unknown ID stops the ID constructor but gives null from
 * CreateICUInstance. The rule-file cases call Init first, because their IDs name files that only
 * Init registers.
 */
#include "i18n/translit/icu_transliteration.h"

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_translit {
namespace {

using ::testing::StartsWith;

TEST(ICUTransliterationTest, RuleTextMaps) {
  absl::Status status;
  ICUTransliteration t("a > b;", &status);
  ASSERT_TRUE(status.ok()) << status;
  // "a > b;" rewrites every "a", so "banana" becomes "bbnbnb". Text without an "a", the empty
  // string here, passes unchanged.
  EXPECT_EQ(t.Transliterate("banana"), "bbnbnb");
  EXPECT_EQ(t.Transliterate(""), "");
}

TEST(ICUTransliterationTest, BadRuleTextReportsTheFirstError) {
  absl::Status status;
  ICUTransliteration first("a > > b;", &status);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(std::string(status.message()), StartsWith("Error parsing rule"));
  const absl::Status first_error = status;
  // A second bad rule text given the same status must leave the first error untouched.
  ICUTransliteration second("c >", &status);
  EXPECT_EQ(status, first_error);
}

TEST(ICUTransliterationDeathTest, TransliterateWithoutRulesStops) {
  absl::Status status;
  ICUTransliteration broken("a > > b;", &status);
  // The death message matches the text streamed by the CHECK in Transliterate.
  EXPECT_DEATH(broken.Transliterate("a"), "delegate_");
}

TEST(ICUTransliterationTest, BuiltInAndCompoundIds) {
  EXPECT_EQ(ICUTransliteration("Any-Latin").Transliterate("Москва"), "Moskva");
  EXPECT_EQ(ICUTransliteration("Any-Latin; Latin-ASCII; Any-Upper").Transliterate("Москва"),
            "MOSKVA");
}

TEST(ICUTransliterationDeathTest, UnknownIdStopsTheConstructor) {
  // Matches the "Creating transliterator <id>" prefix that CreateFromId puts in the status.
  EXPECT_DEATH(ICUTransliteration("No-Such-Transform"),
               "Creating transliterator No-Such-Transform");
}

TEST(CreateICUInstanceTest, UnknownIdGivesNull) {
  EXPECT_EQ(CreateICUInstance("No-Such-Transform"), nullptr);
  // Cyrillic-Latin is one of ICU's own transforms, so it needs no Init.
  std::unique_ptr<ICUTransliteration> t = CreateICUInstance("Cyrillic-Latin");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Transliterate("Москва"), "Moskva");
}

// What the library's rule files do, through the compound IDs that use them.
TEST(RuleFilesTest, Romanisations) {
  // Registers the rule files that the compound IDs below name. Without it, CreateICUInstance
  // returns null for those IDs.
  ICUTransliteration::Init();
  struct Case {
    const char* id;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"Russian-Latin_BGNprumofix; Any-Latin", "Привет, мир! Съешь ёлку. ЁЛКА",
       "Privet, mir! Syesh yolku. YOLKA"},
      {"PreprocessHindi; Any-Latin; PostprocessHindi", "नमस्ते दुनिया, कमल", "namaste duniya, kamal"},
      {"PolyphoneHan-Latin; Any-Latin", "银行 / 行走", "yín háng / xíng zǒu"},
      {"PolyphoneHan-Latin; Any-Latin", "银行银行abc", "yín háng yín háng abc"},
      {"Han-JyutpingBase; Any-Latin", "廣東話", "gwong2 dung1 waa6"},
      {"Hanja-Hangul", "韓國", "한국"},
      {"VietnameseUnaccent", "Tiếng Việt đẹp", "Tieng Viet dep"},
      {"Malayalam-Latin_additional; Any-Latin", "അവൻ", "avan"},
      {"Tajik-Latin; Any-Latin", "Тоҷикистон", "Tojikiston"},
      {"Lao-Latin; Any-Latin", "ເມືອງ", "meung"},
      {"Tifinagh-Latin", "ⵜⴰⵎⴰⵣⵉⵖⵜ", "tamaziɣt"},
      {"Uyghur-UyghurPhonemic; Any-Latin", "ئۇيغۇرچە", "uyghurche"},
      {"Thai-Latin; Any-Latin; PostprocessHan", "สวัสดีครับ. ครับ", "S̄wạs̄dī khrạb. Khrạb"},
      {"PreprocessHan", "你好，世界。ABC１２３", "你好,世界.ABC123"},
      {"PostprocessHan", "a ,b", "A, b"},
      {"Any-Latin; PostprocessArabic", "مرحبا", "mrhba"},
      {"PreprocessArabic", "١٢٣ـ", "123"},
  };
  // The ID is streamed with each failure so the failing case is named. ASSERT stops at the first
  // ID that cannot be built.
  for (const Case& c : cases) {
    std::unique_ptr<ICUTransliteration> t = CreateICUInstance(c.id);
    ASSERT_NE(t, nullptr) << c.id;
    EXPECT_EQ(t->Transliterate(c.in), c.want) << c.id;
  }
}

}  // namespace
}  // namespace i18n_translit
