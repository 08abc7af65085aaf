/*
 * Tests for the base postprocessor's passes, mainly spacing around punctuation, quotes,
 * apostrophes and hyphens, run through the full PostProcess or single hooks. They pin how lone
 * apostrophes pair across a whole text, how unit boundaries reset spacing, and how the absence of
 * an ASCII-to-native map leaves tokens alone. They also check that token counts never change, the
 * rule the selector enforces on every postprocessor.
 */
#include "nlp/postproc/legacy/postprocessing.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using i18n::languages::Language;

// Runs the base passes over `tokens` (units at tabs, tokens at spaces) and renders the result.
std::string Render(Language language, const std::string& tokens) {
  // A bare base instance has no ASCII-to-native map installed, so only its own spacing, hyphen and
  // mapping passes act.
  BasePostProcessor post(language);
  PreProcText text(tokens);
  // The count is taken before PostProcess so the check below catches any pass that adds or drops a
  // token instead of emptying and attaching it.
  const int count = text.NTokens();
  EXPECT_TRUE(post.PostProcess(language, "", false, false, &text).ok());
  EXPECT_EQ(text.NTokens(), count) << tokens;
  return text.GetRawString(" ", "\n");
}

TEST(BasePostProcessorTest, Spacing) {
  struct Case {
    Language language;
    std::string tokens, want;
  };
  // Each case gives the language, the space-separated input and the exact rendering; the language
  // matters because some apostrophe rules depend on it.
  for (const Case& c : std::vector<Case>{
           {i18n::languages::ENGLISH, "He said , \" hello \" .", "He said, \"hello\"."},
           {i18n::languages::ENGLISH, "John 's", "John's"},
           {i18n::languages::ENGLISH, "the '90 s", "the '90 s"},
           {i18n::languages::FRENCH, "l' homme", "l'homme"},
           {i18n::languages::ENGLISH, "1 / 2", "1/2"},
           {i18n::languages::ENGLISH, "\u0661 / \u0662", "\u0661/\u0662"},
           {i18n::languages::ENGLISH, "a / b", "a / b"},
           {i18n::languages::ENGLISH, "/ 2", "/ 2"},
           {i18n::languages::ENGLISH, "the dogs ' bones", "the dogs' bones"},
           // Two lone apostrophes pair as quotes.
           {i18n::languages::ENGLISH, "the dogs ' bones '", "the dogs 'bones'"},
           // The possessive rule is English only.
           {i18n::languages::GERMAN, "the dogs ' bones", "the dogs 'bones"},
           {i18n::languages::AFRIKAANS, "dit is ' n hond", "dit is 'n hond"},
           {i18n::languages::ENGLISH, "state - of - the - art", "state-of-the-art"},
           {i18n::languages::ENGLISH, "a -- b", "a - b"},
           {i18n::languages::ENGLISH, "( a ) [ b ] 50 %", "(a) [b] 50%"},
           {i18n::languages::SPANISH, "\u00BF qu\u00E9 ?", "\u00BFqu\u00E9?"},
           {i18n::languages::ENGLISH, "wait : yes ; no", "wait: yes; no"},
           {i18n::languages::ENGLISH, "", ""},
       }) {
    EXPECT_EQ(Render(c.language, c.tokens), c.want) << c.tokens;
  }
}

TEST(BasePostProcessorTest, QuoteCountRunsAcrossUnitsAndUnitsStartWithoutSpace) {
  BasePostProcessor post(i18n::languages::ENGLISH);
  // The tab splits this into two units, so the closing quote is the second quote of the whole text
  // although it is the first in its unit.
  PreProcText text("he said \" yes\tno \" .");
  ASSERT_TRUE(post.PostProcess(i18n::languages::ENGLISH, "", false, false, &text).ok());
  EXPECT_EQ(text.GetRawString(" ", "\n"), "he said \"yes\nno\".");
  for (int u = 0; u < text.NUnits(); ++u) {
    EXPECT_FALSE(text.GetUnit(u)->GetToken(0)->space_precedes_) << "unit " << u;
  }
}

TEST(BasePostProcessorTest, FirstTokenNeverHasSpaceBefore) {
  // An apostrophe rule would put a space before this opening quote.
  BasePostProcessor post(i18n::languages::ENGLISH);
  PreProcText text("' quoted '");
  // SetSpace alone is enough here, because the first-token rule lives in the spacing pass rather
  // than in a later one.
  post.SetSpace(&text);
  EXPECT_FALSE(text.GetUnit(0)->GetToken(0)->space_precedes_);
  EXPECT_EQ(text.GetRawString(" ", "\n"), "'quoted'");
}

TEST(BasePostProcessorTest, DoubleHyphenKeepsItsSpacing) {
  BasePostProcessor post(i18n::languages::ENGLISH);
  PreProcText text("a -- b");
  post.DeHyphenate(&text);
  // Token 1 is the "--", which keeps its slot and its preceding space rather than joining both
  // neighbours as a lone "-" would.
  const ::Token* hyphen = text.GetUnit(0)->GetToken(1);
  EXPECT_EQ(hyphen->string_, "-");
  EXPECT_EQ(hyphen->raw_string_, "-");
  EXPECT_TRUE(hyphen->space_precedes_);
  EXPECT_FALSE(hyphen->attached_to_next_);
}

TEST(BasePostProcessorTest, NoMapNoUnicodeMapping) {
  BasePostProcessor post(i18n::languages::ENGLISH);
  PreProcText text("\uFF0C , .");
  // With a null map the pass returns without touching any token, so even the fullwidth comma stays
  // as it is.
  post.ApplyUnicodeMapping(&text);
  EXPECT_EQ(text.GetString(" ", "|"), "\uFF0C , .");
}

TEST(BasePostProcessorTest, PostProcessStringMakesOneUnit) {
  BasePostProcessor post(i18n::languages::ENGLISH);
  PreProcText text("old\ttext");
  // The double space yields no empty token and the tab stays inside the word "b\tc", so there are
  // exactly three tokens in one unit.
  ASSERT_TRUE(post.PostProcessString(i18n::languages::ENGLISH, "a  b\tc ,", "", false, false,
                                     &text)
                  .ok());
  EXPECT_EQ(text.NUnits(), 1);
  EXPECT_EQ(text.NTokens(), 3);
  EXPECT_EQ(text.GetRawString(" ", "\n"), "a b\tc,");
}

TEST(BasePostProcessorTest, Helpers) {
  EXPECT_TRUE(IsDigits("2024"));
  // These are Extended Arabic-Indic digits; the Devanagari digit and the truncated UTF-8 byte
  // below pin what CharClasses::IsDigit rejects.
  EXPECT_TRUE(IsDigits("\u06F1\u06F2"));
  EXPECT_FALSE(IsDigits(""));
  EXPECT_FALSE(IsDigits("1a"));
  EXPECT_FALSE(IsDigits("\u0966"));
  EXPECT_FALSE(IsDigits("1\xC3"));

  PreProcText odd("' a ' b '");
  EXPECT_TRUE(BasePostProcessor::OddNumberApostrophes(odd.GetUnit(0)));
  // "'b" is not exactly "'", so only two lone apostrophes are counted here.
  PreProcText even("' a 'b '");
  EXPECT_FALSE(BasePostProcessor::OddNumberApostrophes(even.GetUnit(0)));
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
