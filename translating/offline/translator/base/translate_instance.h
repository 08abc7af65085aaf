// The records a text travels in through the neural translator: a `TranslateInstance` carries one
// sentence through preprocessing, tokenization, the model, detokenization, alignment and the
// rapid-response rules; a `TranslationResult` gathers the sentences of one input text.
//
// Both are plain movable records, created empty and filled step by step; each field names the step
// that fills it. Not thread-safe; a record belongs to one translation call.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_BASE_TRANSLATE_INSTANCE_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_BASE_TRANSLATE_INSTANCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace translating {
namespace offline {
namespace translator {
namespace base {

struct TranslateInstance {
  // The sentence's raw source text.
  std::string raw_query;
  // The preprocessed sentence split at spaces; with a SentencePiece source, the encoded pieces.
  std::vector<std::string> preprocessor_output_tokens;
  // Subword pieces of the source, when a step records them.
  std::vector<std::string> tokenizer_output_tokens;
  // The source ids given to the model, ending with the end-of-sentence id.
  std::vector<int32_t> tokenizer_output_ids;
  // WordPiece only: index in `tokenizer_output_ids` of the first id of each source token.
  std::vector<int32_t> tokenizer_output_word_starts;
  // Ids of the best hypothesis.
  std::vector<int32_t> model_output_ids;
  // Attention of the best hypothesis: one row per output step, one entry per source id.
  std::vector<std::vector<float>> model_output_attention_prob;
  // Raw target pieces, when a step records them.
  std::vector<std::string> model_output_tokens;
  // The target words (WordPiece) or pieces (SentencePiece).
  std::vector<std::string> detokenizer_output_tokens;
  // WordPiece only: index in `model_output_ids` of the first id of each target word.
  std::vector<int32_t> detokenizer_output_word_starts;
  // Alignment: one row per source token, one entry per target token.
  std::vector<std::vector<float>> detokenizer_output_alignment_prob;
  // Target tokens and alignment after a rapid-response rule fired.
  std::vector<std::string> rapid_response_output_tokens;
  std::vector<std::vector<float>> rapid_response_output_alignment_prob;
  // The sentence's translation before postprocessing.
  std::string postprocessor_input_text;

  // Multi-line text for messages and logs: "Query (raw): " and the raw sentence, then one line per
  // non-empty field with its label and its elements joined by " ", alignment matrices under their
  // headings (a header line of a tab and the target tokens joined with tabs, then per row the
  // preprocessed query token, a tab and the values joined with tabs), and last
  // "Translation (before postprocess): " and that text, without a final line feed.
  std::string DebugString() const;
};

struct TranslationResult {
  // The normalized language codes the text was translated from and into.
  std::string source_language;
  std::string target_language;
  // The text's last sentence carried the period-trick annotation; false for a text without
  // sentences.
  bool has_period_trick = false;
  // The postprocessed translation of the whole text.
  std::string full_translation;
  // The text's sentences, in order.
  std::vector<TranslateInstance> instances;

  // The languages, the period-trick flag as 0 or 1, the full translation, then each instance's
  // `DebugString` after "Translate Instance: \n". For verbose logs.
  std::string DebugString() const;
};

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_BASE_TRANSLATE_INSTANCE_H_
