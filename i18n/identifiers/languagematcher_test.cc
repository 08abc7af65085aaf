/*
 * Checks LanguageMatcher against small supported sets built from text through
 * LanguageCodeConverter: the choice of closest code, default handling, weighted desired lists,
 * scores, moves and the builder's debug text.
 */
#include "i18n/identifiers/languagematcher.h"

#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "testing/scoped_log_collector.h"

namespace i18n_identifiers {
namespace {

using ::testing::Contains;

LanguageCode Code(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOther(text);
}

std::string Text(const absl::optional<LanguageCode>& code) {
  return code.has_value() ? std::string(code->ToString()) : "<none>";
}

// Only the supported codes are set; every other Builder field keeps its default.
LanguageMatcher::Builder SupportedBuilder(std::vector<absl::string_view> texts) {
  LanguageMatcher::Builder builder;
  for (absl::string_view text : texts) builder.supported_languages_.push_back(Code(text));
  return builder;
}

TEST(LanguageMatcherTest, PicksTheClosestSupportedCode) {
  LanguageMatcher matcher(SupportedBuilder({"zh", "zh-Hant"}));
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("zh-TW"))), "zh-Hant");
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("zh-CN"))), "zh");
  // zh-HK is nearer to zh-Hant, at index 1.
  EXPECT_EQ(matcher.GetBestSupportedIndexForLang(Code("zh-HK")), 1);
  // fr matches neither code, so the answer is the implicit default, the first supported code,
  // while the raw index is -1.
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("fr"))), "zh");  // the default
  EXPECT_EQ(matcher.GetBestSupportedIndexForLang(Code("fr")), -1);
}

TEST(LanguageMatcherTest, PriorityListOrdersSupportedCodesAndSetsTheDefault) {
  LanguagePriorityList supported;
  // fr has weight 1 and en has 0.5, so fr comes first and becomes the default.
  supported.AddLangListString("en;q=0.5, fr");
  LanguageMatcher::Builder builder;
  builder.SetSupportedLanguagesFromPriorityList(supported);
  EXPECT_EQ(builder.ToDebugString(), "LanguageMatcher::Builder(supported=[fr, en])");
  LanguageMatcher matcher(supported);
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("ja"))), "fr");
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("en-GB"))), "en");
  // An empty text gives an empty desired list, so the answer is the default.
  EXPECT_EQ(Text(matcher.GetBestMatchForLangListString("")), "fr");
}

TEST(LanguageMatcherTest, DesiredListPrefersHeavierCodes) {
  LanguageMatcher matcher(SupportedBuilder({"en", "fr", "de"}));
  // ja matches nothing; of the rest, fr at 0.8 is tried before de at 0.5.
  EXPECT_EQ(Text(matcher.GetBestMatchForLangListString("ja, de;q=0.5, fr;q=0.8")), "fr");
  EXPECT_EQ(Text(matcher.GetBestMatchForLangListString("de-AT")), "de");
  LanguagePriorityList desired;
  desired.AddLangListString("it;q=0.9, de-CH;q=0.1");
  // it matches nothing, and de-CH falls back to de despite its low weight.
  EXPECT_EQ(Text(matcher.GetBestMatchForLangPriorityList(desired)), "de");
}

TEST(LanguageMatcherTest, WithoutDefaultNoMatchIsEmptyAndLoggedAsNull) {
  LanguageMatcher::Builder builder = SupportedBuilder({"en", "fr"});
  builder.use_default_ = false;
  // This is ignored, because a false use_default_ clears the default.
  builder.default_language_ = Code("en");
  LanguageMatcher matcher(builder);
  // Raising the level lets the collector see the VLOG(1) lines; the old level is restored before
  // the check.
  const int old_level = absl::SetGlobalVLogLevel(1);
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("ja"))), "<none>");
  absl::SetGlobalVLogLevel(old_level);
  EXPECT_THAT(log.texts(), Contains("GetBestMatchForLang(ja) = null"));
  // Turning off the default leaves ordinary matches unchanged.
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("fr-BE"))), "fr");
}

TEST(LanguageMatcherTest, ExplicitDefaultIsTheAnswerWithoutMatch) {
  LanguageMatcher::Builder builder = SupportedBuilder({"en", "fr"});
  builder.default_language_ = Code("fr");
  LanguageMatcher matcher(builder);
  // The explicit default replaces the first supported code as the answer when nothing matches.
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("ja"))), "fr");
  EXPECT_EQ(Text(matcher.GetBestMatchForLang(Code("en-AU"))), "en");
}

TEST(LanguageMatcherTest, MatchScoresAndIsMatch) {
  EXPECT_EQ(LanguageMatcher::Match(Code("en-US"), Code("en-US")), 1.0);
  // An unrelated pair scores below a regional variant of the same language.
  EXPECT_LT(LanguageMatcher::Match(Code("en"), Code("ja")), LanguageMatcher::Match(Code("en-GB"), Code("en")));
  LanguageMatcher matcher(SupportedBuilder({"en"}));
  EXPECT_TRUE(matcher.IsMatch(Code("en-GB"), Code("en")));
  EXPECT_FALSE(matcher.IsMatch(Code("ja"), Code("en")));
}

TEST(LanguageMatcherTest, MovesKeepTheMatcher) {
  LanguageMatcher first(SupportedBuilder({"zh", "zh-Hant"}));
  LanguageMatcher second(std::move(first));
  EXPECT_EQ(Text(second.GetBestMatchForLang(Code("zh-TW"))), "zh-Hant");
  LanguageMatcher third(SupportedBuilder({"en"}));
  // Move assignment replaces the en-only matcher entirely with the zh one.
  third = std::move(second);
  EXPECT_EQ(Text(third.GetBestMatchForLang(Code("zh-HK"))), "zh-Hant");
}

TEST(LanguageMatcherTest, DebugString) {
  LanguageMatcher::Builder builder = SupportedBuilder({"en", "fr"});
  builder.default_language_ = Code("en");
  builder.direction_ = 1;
  EXPECT_EQ(builder.ToDebugString(),
            "LanguageMatcher::Builder(supported=[en, fr] default=en only-two-way)");
}

}  // namespace
}  // namespace i18n_identifiers
