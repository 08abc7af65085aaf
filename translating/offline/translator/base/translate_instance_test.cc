/*
 * Tests that a default `TranslateInstance` and `TranslationResult` start with every field empty
 * (and `has_period_trick` false), and pin down their `DebugString` text. The tests show that a
 * line is printed only for a filled field, in a fixed order, and that the closing "Translation
 * (before postprocess): " line is always printed. Token lists are joined with spaces, and
 * alignment tables label their rows with the preprocessor tokens. A result prints its own headers
 * and then each instance's text.
 */
#include "translating/offline/translator/base/translate_instance.h"

#include <string>
#include <utility>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each listed field must start empty: DebugString relies on emptiness to decide which lines to
// print.
TEST(TranslateInstanceTest, NewInstanceIsEmpty) {
  const TranslateInstance instance;
  EXPECT_TRUE(instance.raw_query.empty());
  EXPECT_TRUE(instance.preprocessor_output_tokens.empty());
  EXPECT_TRUE(instance.tokenizer_output_tokens.empty());
  EXPECT_TRUE(instance.tokenizer_output_ids.empty());
  EXPECT_TRUE(instance.tokenizer_output_word_starts.empty());
  EXPECT_TRUE(instance.model_output_ids.empty());
  EXPECT_TRUE(instance.model_output_attention_prob.empty());
  EXPECT_TRUE(instance.model_output_tokens.empty());
  EXPECT_TRUE(instance.detokenizer_output_tokens.empty());
  EXPECT_TRUE(instance.detokenizer_output_word_starts.empty());
  EXPECT_TRUE(instance.detokenizer_output_alignment_prob.empty());
  EXPECT_TRUE(instance.rapid_response_output_tokens.empty());
  EXPECT_TRUE(instance.rapid_response_output_alignment_prob.empty());
  EXPECT_TRUE(instance.postprocessor_input_text.empty());
}

TEST(TranslationResultTest, NewResultHasNoPeriodTrickAndNoInstances) {
  const TranslationResult result;
  EXPECT_FALSE(result.has_period_trick);
  EXPECT_TRUE(result.instances.empty());
  EXPECT_TRUE(result.full_translation.empty());
}

// The alignment table starts with a header row of a tab and the target tokens. Each row after that
// is one source token from `preprocessor_output_tokens` and its probabilities, so {{0.5}, {0.25}}
// becomes "Hi\t0.5" and "there\t0.25".
TEST(TranslateInstanceTest, DebugStringShowsOnlyFilledFields) {
  TranslateInstance instance;
  instance.raw_query = "Hi there";
  instance.preprocessor_output_tokens = {"Hi", "there"};
  instance.tokenizer_output_ids = {5, 6, 1};
  instance.model_output_ids = {7, 1};
  instance.detokenizer_output_tokens = {"Salut"};
  instance.detokenizer_output_alignment_prob = {{0.5f}, {0.25f}};
  instance.postprocessor_input_text = "Salut";
  EXPECT_EQ(instance.DebugString(),
            "Query (raw): Hi there\n"
            "Query (after preprocess): Hi there\n"
            "Query ids (after tokenizer): 5 6 1\n"
            "Translation ids: 7 1\n"
            "Translation (after detokenizer): Salut\n"
            "Alignment probability:\n\tSalut\nHi\t0.5\nthere\t0.25\n"
            "Translation (before postprocess): Salut");
}

// The rapid-response table is printed under its own header. Here the preprocessor tokens are
// empty, so its row label is empty ("\t1\t0"). The plain alignment section is left out because
// `detokenizer_output_alignment_prob` is empty.
TEST(TranslateInstanceTest, DebugStringShowsRapidResponseFields) {
  TranslateInstance instance;
  instance.tokenizer_output_tokens = {"▁a"};
  instance.model_output_tokens = {"▁b"};
  instance.rapid_response_output_tokens = {"c", "d"};
  instance.rapid_response_output_alignment_prob = {{1, 0}};
  const std::string text = instance.DebugString();
  EXPECT_THAT(text, HasSubstr("Query (after tokenizer): ▁a\n"));
  EXPECT_THAT(text, HasSubstr("Translation (raw): ▁b\n"));
  EXPECT_THAT(text, HasSubstr("Translation (after rapid response): c d\n"));
  EXPECT_THAT(text, HasSubstr("Alignment probability (after rapid response):\n\tc\td\n\t1\t0\n"));
  EXPECT_THAT(text, Not(HasSubstr("Alignment probability:\n")));
}

// The boolean prints as "1". Each instance follows a "Translate Instance: " line and ends with its
// closing line, with no trailing newline.
TEST(TranslationResultTest, DebugStringListsInstances) {
  TranslationResult result;
  result.source_language = "en";
  result.target_language = "fr";
  result.has_period_trick = true;
  result.full_translation = "Salut.";
  TranslateInstance instance;
  instance.raw_query = "Hi.";
  result.instances.push_back(std::move(instance));
  EXPECT_EQ(result.DebugString(),
            "\nSource language: en, target language: fr\n"
            "\nHas period trick: 1\n"
            "\nFull translation: Salut.\n"
            "Translate Instance: \nQuery (raw): Hi.\nTranslation (before postprocess): ");
}

// With only the raw query set, the output is reduced to the two lines that are always expected.
TEST(TranslateInstanceTest, RawQueryOnlyPrintsItsQueryAndClosingLines) {
  TranslateInstance instance;
  instance.raw_query = "Hola";
  EXPECT_EQ(instance.DebugString(), "Query (raw): Hola\nTranslation (before postprocess): ");
}

}  // namespace
}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating
