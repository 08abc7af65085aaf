/*
 * Pins the option defaults, language and code derivation with and without normalisation,
 * first-value-wins named options, partial parsing, and the Hollin preset.
 */
#include "nlp/preproc/internal/extended_preproc_options.h"

#include "gtest/gtest.h"

namespace nlp {
namespace {

TEST(ExtendedPreprocOptionsTest, Defaults) {
  const ExtendedPreprocOptions options;
  EXPECT_EQ(options.language, i18n::languages::UNKNOWN_LANGUAGE);
  EXPECT_EQ(options.language_code, "und");
  EXPECT_EQ(options.token_delimiters, " \t\n");
  EXPECT_EQ(options.segment_delimiters, "\t");
  EXPECT_TRUE(options.sanitize_input);
  EXPECT_TRUE(options.reserved_flag);
  EXPECT_TRUE(options.split_into_segments);
  EXPECT_FALSE(options.strict_mode);
  EXPECT_FALSE(options.inference_mode);
  EXPECT_TRUE(options.options.empty());
  EXPECT_EQ(options.component_factory.lock(), nullptr);
}

TEST(ExtendedPreprocOptionsTest, FromLanguageCode) {
  const ExtendedPreprocOptions normalized("pt", true);
  EXPECT_EQ(normalized.language, i18n::languages::PORTUGUESE);
  EXPECT_EQ(normalized.language_code, "pt");

  // Normalising cuts the tag down to "pt", and the "pt" rule then fixes the language to
  // PORTUGUESE.
  const ExtendedPreprocOptions brazil("pt-Latn-BR", true);
  EXPECT_EQ(brazil.language_code, "pt");
  EXPECT_EQ(brazil.language, i18n::languages::PORTUGUESE);

  // Without normalising, the code is stored as given.
  const ExtendedPreprocOptions as_given("pt-Latn-BR", false);
  EXPECT_EQ(as_given.language_code, "pt-Latn-BR");

  const ExtendedPreprocOptions german("de", true);
  EXPECT_EQ(german.language, i18n::languages::GERMAN);
}

TEST(ExtendedPreprocOptionsTest, FromLanguage) {
  const ExtendedPreprocOptions options(i18n::languages::ENGLISH);
  EXPECT_EQ(options.language, i18n::languages::ENGLISH);
  EXPECT_EQ(options.language_code, "en");
}

TEST(ExtendedPreprocOptionsTest, FirstValueWins) {
  ExtendedPreprocOptions options;
  // "2xx=fr" loses to "2xx=de" in the same text, and "2xx=it" from a later call loses too.
  // "empty=" stores an empty value.
  options.AddOptions("2xx=de:budget=5:2xx=fr:empty=");
  options.AddOptions("2xx=it");
  EXPECT_EQ(options.GetOption("2xx"), "de");
  EXPECT_EQ(options.GetOption(ExtendedPreprocOptions::kBudget), "5");
  // An empty value is present: GetOption returns "" rather than nullopt, and HasOption is true.
  EXPECT_EQ(options.GetOption("empty"), "");
  EXPECT_FALSE(options.GetOption("missing").has_value());
  EXPECT_TRUE(options.HasOption("empty"));
  EXPECT_FALSE(options.HasOption("missing"));
}

TEST(ExtendedPreprocOptionsTest, MalformedOptionsKeepWhatParsed) {
  ExtendedPreprocOptions options;
  // "=2" has an empty key; the test pins only that "a", parsed before it, survives.
  options.AddOptions("a=1:=2:b=3");
  EXPECT_EQ(options.GetOption("a"), "1");
}

TEST(ExtendedPreprocOptionsTest, HollinPreset) {
  ExtendedPreprocOptions options;
  options.SetHollinOptions();
  EXPECT_FALSE(options.sanitize_input);
  EXPECT_EQ(options.token_delimiters, " \t");
  EXPECT_EQ(options.segment_delimiters, "");
  // The preset does not turn off segment splitting; it only empties the segment delimiters.
  EXPECT_TRUE(options.split_into_segments);
}

}  // namespace
}  // namespace nlp
