#include "i18n/identifiers/iculocaleconverter.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "i18n/identifiers/languagecodeconverter.h"

namespace i18n_identifiers {
namespace {

LanguageCode Code(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOther(text);
}

TEST(IcuLocaleConverterTest, ConvertsCodesAndRemembersThem) {
  const IcuLocaleConverter* converter = IcuLocaleConverter::GetSingleton();
  // A code no other case of this program converts: the converter is one for the process.
  EXPECT_FALSE(converter->IsCachedForTesting("gsw-LI"));
  EXPECT_STREQ(converter->ToOther(Code("gsw-LI")).getName(), "gsw_LI");
  EXPECT_TRUE(converter->IsCachedForTesting("gsw-LI"));
  EXPECT_STREQ(converter->ToOther(Code("gsw-LI")).getName(), "gsw_LI");
  EXPECT_STREQ(converter->ToOther(Code("en-US")).getName(), "en_US");
  EXPECT_STREQ(converter->ToOther(Code("zh-Hant-TW")).getName(), "zh_Hant_TW");
  EXPECT_EQ(converter->GetStatus(Code("en-US")), VALID_CODE);
}

TEST(IcuLocaleConverterTest, RejectedTagsBecomeUnd) {
  const IcuLocaleConverter* converter = IcuLocaleConverter::GetSingleton();
  const LanguageCode rejected("en--US!");  // stored verbatim: no parser made it
  const icu::Locale locale = converter->ToOther(rejected);
  // Asked at once: any later conversion may land in the same bucket of the cache and evict it.
  EXPECT_TRUE(converter->IsCachedForTesting("en--US!"));
  EXPECT_EQ(converter->FromOther(locale), LanguageCode::UNDEFINED());
  EXPECT_EQ(converter->GetStatus(rejected), ILLFORMED_CODE);
}

TEST(IcuLocaleConverterTest, ACodeConvertedFirstDoesNotAnswerForTheLocale) {
  const IcuLocaleConverter* converter = IcuLocaleConverter::GetSingleton();
  // The unfolded code "he" is the locale "he"; the locale "he" is still the folded code "iw".
  const LanguageCode hebrew =
      LanguageCodeConverter::GetSingleton().FromOtherGeneral("he", DISTINGUISH_SYNONYMS);
  ASSERT_EQ(hebrew.ToString(), "he");
  EXPECT_STREQ(converter->ToOther(hebrew).getName(), "he");
  EXPECT_EQ(converter->FromOther(icu::Locale("he")).ToString(), "iw");
  EXPECT_STREQ(converter->ToOther(hebrew).getName(), "he");
}

TEST(IcuLocaleConverterTest, LocalesBecomeCodes) {
  const IcuLocaleConverter* converter = IcuLocaleConverter::GetSingleton();
  EXPECT_EQ(converter->FromOther(icu::Locale("de_CH")).ToString(), "de-CH");
  EXPECT_EQ(converter->FromOther(icu::Locale("he")).ToString(), "iw");
  EXPECT_EQ(converter->GetStatusFromOther(icu::Locale("de_CH")), VALID_CODE);

  icu::Locale bogus;
  bogus.setToBogus();
  EXPECT_EQ(converter->FromOther(bogus), LanguageCode::UNDEFINED());
  EXPECT_EQ(converter->GetStatusFromOther(bogus), ILLFORMED_CODE);
  EXPECT_EQ(converter->GetUnknown(), LanguageCode::UNDEFINED());
}

TEST(IcuLocaleConverterTest, FromOtherAfterToOtherReturnsTheCachedCode) {
  const IcuLocaleConverter* converter = IcuLocaleConverter::GetSingleton();
  const LanguageCode code = Code("fr-CA-u-ca-gregory");
  const icu::Locale locale = converter->ToOther(code);
  EXPECT_EQ(converter->FromOther(locale), code);
}

TEST(IcuLocaleConverterTest, PrintsPointers) {
  const LanguageCode code = Code("en-GB");
  std::ostringstream out;
  out << &code << " " << static_cast<const LanguageCode*>(nullptr);
  EXPECT_EQ(out.str(), "en-GB nullptr");
}

}  // namespace
}  // namespace i18n_identifiers
