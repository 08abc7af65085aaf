/*
 * Checks each language-code helper against fixed inputs and expected outputs, covering canonical
 * codes, error-log throttling, validation and parse messages, and the ordering of language pairs.
 * The two log tests use a ScopedLogCollector, which gathers ERROR texts only while it is in scope.
 * No test depends on the order in which the others run.
 */
#include "nlp/nmt/data/public/language_util.h"

#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace nmt {
namespace data {
namespace {

using ::testing::HasSubstr;

// Adding likely subtags makes "pt-BR" equal to "pt-Latn-BR" and to "pt", so all three give "pt".
// "pt-PT" and "en-GB" differ from their language's likely region, so they keep it. A "-t-" tag
// gives "und" even when its base tag is usable. Among private-use tags, "ar-x-gulf" maps to a real
// code, while "nrf-x-gallo" is a known private tag that still gives "und".
TEST(NormalizeLanguageCodeTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"pt", "pt"},           {"pt-BR", "pt"},        {"pt-Latn-BR", "pt"},
      {"pt-PT", "pt-PT"},     {"zh-TW", "zh-Hant"},   {"zh-CN", "zh"},
      {"zh-Hans", "zh"},      {"zh-Hant", "zh-Hant"}, {"sr-Latn", "sr-Latn"},
      {"sr", "sr"},           {"en-US", "en"},        {"en-GB", "en-GB"},
      {"de-t-en", "und"},     {"pt-BR-t-en", "und"},  {"ar-x-gulf", "afb"},
      {"ar-x-levant", "apc"}, {"zh-x-dalu", "zh"},    {"nrf-x-gallo", "und"},
      {"not a tag", "und"},
      // The empty text is the root tag, which stays empty.
      {"", ""},
  };
  for (const Case& c : cases) {
    // Streaming the input names the failing row, because all rows share one loop.
    EXPECT_EQ(NormalizeLanguageCode(c.in), c.want) << "in: " << c.in;
  }
}

TEST(NormalizeLanguageCodeTest, EnumerationValues) {
  EXPECT_EQ(NormalizeLanguageCode(i18n::languages::PORTUGUESE), "pt");
  EXPECT_EQ(NormalizeLanguageCode(i18n::languages::ENGLISH), "en");
  EXPECT_EQ(NormalizeLanguageCode(i18n::languages::UNKNOWN_LANGUAGE), "und");
}

// "nrf-x-gallo" gives "und" but is one of the handled private tags, so it must log nothing, unlike
// "fr-x-private" below.
TEST(NormalizeLanguageCodeTest, KnownPrivateTagsAreNotLogged) {
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(NormalizeLanguageCode("nrf-x-gallo"), "und");
  EXPECT_TRUE(log.texts(absl::LogSeverity::kError).empty());
}

// Fifteen calls exceed the cap. The test asserts only a bound and a non-empty log because the cap
// of ten counts over the whole process, not over the collector's scope.
TEST(NormalizeLanguageCodeTest, UnknownPrivateTagsAreLoggedAtMostTenTimes) {
  testing_util::ScopedLogCollector log;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(NormalizeLanguageCode("fr-x-private"), "und");
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  ASSERT_FALSE(errors.empty());
  EXPECT_LE(errors.size(), 10u);
  EXPECT_THAT(errors[0], HasSubstr("Private tag not handled for: fr-x-private"));
}

// "pt-BR" normalises to "pt", so the texts differ; "pt-PT" comes back unchanged.
TEST(IsNormalizedTest, ComparesTheWholeText) {
  EXPECT_TRUE(IsNormalized("pt-PT"));
  EXPECT_FALSE(IsNormalized("pt-BR"));
}

// Only a capitalised enumeration name is read as a name. "english" goes to tag parsing, where it
// is no language.
TEST(LanguageCodeFromNameOrCodeTest, CapitalisedNamesAreNamesOtherTextsAreTags) {
  EXPECT_EQ(LanguageCodeFromNameOrCode("ENGLISH"), "en");
  EXPECT_EQ(LanguageCodeFromNameOrCode("pt-BR"), "pt");
  // Read as a tag, the lower-case name is no language.
  EXPECT_EQ(LanguageCodeFromNameOrCode("english"), "und");
}

// The base is the language subtag alone, even with a script and a region present.
TEST(BaseAndLegacyLanguageTest, Table) {
  EXPECT_EQ(GetBaseLanguage("pt-BR"), "pt");
  EXPECT_EQ(GetBaseLanguage("zh-Hant-TW"), "zh");
  EXPECT_EQ(GetLegacyLanguageString("en-US"), "en");
}

// "UND" is accepted in upper case, while "de-t-en" is rejected because it normalises to "und". The
// message echoes the input in brackets.
TEST(ValidateLanguageTest, AcceptsUndAndRejectsWhatNormalisesToUnd) {
  EXPECT_TRUE(ValidateLanguage("UND").ok());
  EXPECT_TRUE(ValidateLanguage("pt-BR").ok());
  const absl::Status status = ValidateLanguage("de-t-en");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Invalid language code [de-t-en]");
}

// "de-t-en" parses as a tag but is unusable, and "not a tag!" fails to parse, so the two get
// different texts. The empty text is rejected only under DISALLOW_EMPTY_STRING, and "und" itself
// succeeds.
TEST(ParseAndNormalizeLanguageCodeTest, Results) {
  absl::StatusOr<i18n_identifiers::LanguageCode> code =
      ParseAndNormalizeLanguageCode("pt-BR", DISALLOW_EMPTY_STRING);
  ASSERT_TRUE(code.ok()) << code.status();
  EXPECT_EQ(code->ToString(), "pt");

  code = ParseAndNormalizeLanguageCode("de-t-en", ALLOW_EMPTY_STRING);
  EXPECT_EQ(code.status().message(), "Language code is not valid for use in Translate.");
  code = ParseAndNormalizeLanguageCode("not a tag!", ALLOW_EMPTY_STRING);
  EXPECT_EQ(code.status().message(), "Language code is ill-formed according to BCP-47.");
  code = ParseAndNormalizeLanguageCode("", DISALLOW_EMPTY_STRING);
  EXPECT_EQ(code.status().message(), "Language code is the empty string.");
  code = ParseAndNormalizeLanguageCode("", ALLOW_EMPTY_STRING);
  EXPECT_TRUE(code.ok()) << code.status();
  code = ParseAndNormalizeLanguageCode("und", ALLOW_EMPTY_STRING);
  ASSERT_TRUE(code.ok()) << code.status();
  EXPECT_EQ(code->ToString(), "und");
}

TEST(LanguagePairLessTest, OrdersByFirstThenSecond) {
  // A null pointer leaves the field unset, so an absent code can be compared with an explicit "".
  auto pair = [](const char* first, const char* second) {
    LanguagePair result;
    if (first != nullptr) result.set_first_language(first);
    if (second != nullptr) result.set_second_language(second);
    return result;
  };
  const LanguagePairLess less;
  EXPECT_TRUE(less(pair("de", "fr"), pair("en", "de")));
  EXPECT_TRUE(less(pair("en", "de"), pair("en", "fr")));
  // The first codes decide before the second codes are looked at: "e" is a prefix of "en", so it
  // sorts first despite "zz".
  EXPECT_TRUE(less(pair("e", "zz"), pair("en", "aa")));
  // An absent first code reads as "", which ties with "", so the second codes decide: "x" < "y".
  EXPECT_TRUE(less(pair(nullptr, "x"), pair("", "y")));
  // Equal pairs are not less, as a strict ordering requires.
  EXPECT_FALSE(less(pair("en", "fr"), pair("en", "fr")));
}

}  // namespace
}  // namespace data
}  // namespace nmt
}  // namespace nlp
