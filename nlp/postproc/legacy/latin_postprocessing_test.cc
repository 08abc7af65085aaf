/*
 * Tests LatinPostProcessor both through the full PostProcess and through single passes on a
 * hand-built PreProcText. The Postprocess helper renders each result three ways. That lets a test
 * tell spacing changes, seen in the raw string, from token changes, seen in the matching strings
 * and the token count.
 */
#include "nlp/postproc/legacy/latin_postprocessing.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using i18n::languages::Language;

struct Rendered {
  std::string raw;      // GetRawString(" ", "\n")
  std::string strings;  // the matching strings, tokens joined by " " and units by "|"
  int tokens;
};

// Uses a fresh postprocessor for each call, and is_title_or_headline is always false. A failing
// status is recorded by EXPECT_TRUE, but the rendering is still returned.
Rendered Postprocess(Language language, const std::string& tokens, const std::string& source,
             bool is_partial_sentence = false) {
  LatinPostProcessor post(language);
  PreProcText text(tokens);
  EXPECT_TRUE(post.PostProcess(language, source, is_partial_sentence, false, &text).ok());
  return {text.GetRawString(" ", "\n"), text.GetString(" ", "|"), text.NTokens()};
}

TEST(LatinPostProcessorTest, SentenceCapitalisationFollowsTheSource) {
  const Rendered capitalised = Postprocess(i18n::languages::FRENCH, "le chat . il dort .", "The cat.");
  EXPECT_EQ(capitalised.raw, "Le chat. Il dort.");
  // The raw string attaches the periods, while the matching strings keep them as separate tokens,
  // six in all.
  EXPECT_EQ(capitalised.strings, "Le chat . Il dort .");
  EXPECT_EQ(capitalised.tokens, 6);

  EXPECT_EQ(Postprocess(i18n::languages::FRENCH, "le chat . il dort .", "the cat.").raw,
            "le chat. il dort.");
  // is_partial_sentence turns capitalisation off even when the source begins with a capital.
  EXPECT_EQ(Postprocess(i18n::languages::FRENCH, "le chat . il dort .", "The cat.", true).raw,
            "le chat. il dort.");
  // An empty source does not start in lower case.
  EXPECT_EQ(Postprocess(i18n::languages::ENGLISH, "yes ! no ? maybe", "").raw, "Yes! No? Maybe");
  // Each unit starts a sentence.
  EXPECT_EQ(Postprocess(i18n::languages::ENGLISH, "one\ttwo", "X").raw, "One\nTwo");
}

TEST(LatinPostProcessorTest, TrueCaseStepsOverLeadingPunctuationAndUsesTheLocale) {
  LatinPostProcessor french(i18n::languages::FRENCH);
  PreProcText quoted("\u00AB bonjour \u00BB");
  french.SelectiveTrueCase("Hello", false, false, &quoted);
  EXPECT_EQ(quoted.GetString(" ", "|"), "\u00AB Bonjour \u00BB");

  LatinPostProcessor turkish(i18n::languages::TURKISH);
  PreProcText city("istanbul g\u00FCzel");
  // The capital-initial source turns capitalisation on, and the Turkish casing rules give the
  // dotted capital İ.
  turkish.SelectiveTrueCase("Istanbul", false, false, &city);
  EXPECT_EQ(city.GetString(" ", "|"), "\u0130stanbul g\u00FCzel");
}

TEST(LatinPostProcessorTest, BylineMarker) {
  LatinPostProcessor post(i18n::languages::ENGLISH);
  PreProcText capitalised("a b #--# c");
  post.SelectiveTrueCase("A", false, false, &capitalised);
  EXPECT_EQ(capitalised.GetString(" ", "|"), "A b -- C");
  PreProcText kept("a b #--# c");
  // With a lower-case source nothing is capitalised, yet the marker is still replaced.
  post.SelectiveTrueCase("a", false, false, &kept);
  EXPECT_EQ(kept.GetString(" ", "|"), "a b -- c");
}

TEST(LatinPostProcessorTest, RebuildDropsEmptyTokensAndResetsFlags) {
  LatinPostProcessor post(i18n::languages::ENGLISH);
  PreProcText text("a b\tc");
  TextUnit* unit = text.GetUnit(0);
  unit->GetToken(0)->SetRawString("A-raw");
  unit->GetToken(0)->attached_to_next_ = true;
  unit->GetToken(1)->SetString("");
  // Emptying the only token of unit 1 must leave that unit in place with no tokens.
  text.GetUnit(1)->GetToken(0)->SetString("");
  post.RemoveSuffixes(&text);
  EXPECT_EQ(text.NUnits(), 2);
  EXPECT_EQ(text.NTokens(), 1);
  EXPECT_EQ(text.GetUnit(1)->NTokens(), 0);
  // The raw string set above is gone: it now equals the matching string, and the attachment flag
  // is back at false.
  EXPECT_EQ(text.GetUnit(0)->GetToken(0)->raw_string_, "a");
  EXPECT_FALSE(text.GetUnit(0)->GetToken(0)->attached_to_next_);
}

TEST(LatinPostProcessorTest, RomanianCommaBelow) {
  EXPECT_EQ(Postprocess(i18n::languages::ROMANIAN, "\u015Ftiin\u0163\u0103 \u015E\u0162", "x").raw,
            "\u0219tiin\u021B\u0103 \u0218\u021A");
  // Turkish writes the cedilla letters, and its text is left alone.
  EXPECT_EQ(Postprocess(i18n::languages::TURKISH, "\u015Ftiin\u0163\u0103", "x").raw,
            "\u015Ftiin\u0163\u0103");
}

TEST(LatinPostProcessorTest, EnglishContractions) {
  struct Case {
    Language language;
    std::string tokens, want;
  };
  for (const Case& c : std::vector<Case>{
           {i18n::languages::ENGLISH, "they do n't know", "they don't know"},
           {i18n::languages::ENGLISH, "they DO N'T know", "they DON'T know"},
           {i18n::languages::ENGLISH, "I ca n't , wo n't", "I can't, won't"},
           {i18n::languages::ENGLISH, "they do n\u2019t know", "they do n\u2019t know"},
           {i18n::languages::ENGLISH, "they go n't know", "they go n't know"},
           {i18n::languages::GERMAN, "they do n't know", "they do n't know"},
       }) {
    // An empty source and a partial sentence keep "they" and "I" as written, so only the
    // contraction merge shows in the raw string.
    const Rendered out = Postprocess(c.language, c.tokens, "", /*is_partial_sentence=*/true);
    EXPECT_EQ(out.raw, c.want) << c.tokens;
    // Merging only flags attachment, so the token count matches that of the input.
    EXPECT_EQ(out.tokens, PreProcText(c.tokens).NTokens()) << c.tokens;
  }
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
