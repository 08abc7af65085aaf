#include "translating/offline/translator/base/translate_instance.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {
namespace {

// Appends `label`, the elements joined by " " and a line feed, unless there are no elements.
template <typename T>
void AppendJoinedLine(absl::string_view label, const std::vector<T>& elements, std::string* text) {
  if (elements.empty()) return;
  absl::StrAppend(text, label, absl::StrJoin(elements, " "), "\n");
}

// Appends `heading`, a header line of a tab and the column tokens joined with tabs, then one line
// per row: its row token (when there is one), a tab and the row's values joined with tabs. Nothing
// for an empty matrix.
void AppendMatrix(absl::string_view heading, const std::vector<std::string>& column_tokens,
                  const std::vector<std::string>& row_tokens,
                  const std::vector<std::vector<float>>& rows, std::string* text) {
  if (rows.empty()) return;
  absl::StrAppend(text, heading, "\t", absl::StrJoin(column_tokens, "\t"), "\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    absl::StrAppend(text, i < row_tokens.size() ? row_tokens[i] : "", "\t",
                    absl::StrJoin(rows[i], "\t"), "\n");
  }
}

}  // namespace

std::string TranslateInstance::DebugString() const {
  std::string text = absl::StrCat("Query (raw): ", raw_query, "\n");
  AppendJoinedLine("Query (after preprocess): ", preprocessor_output_tokens, &text);
  AppendJoinedLine("Query (after tokenizer): ", tokenizer_output_tokens, &text);
  AppendJoinedLine("Query ids (after tokenizer): ", tokenizer_output_ids, &text);
  AppendJoinedLine("Translation ids: ", model_output_ids, &text);
  AppendJoinedLine("Translation (raw): ", model_output_tokens, &text);
  AppendJoinedLine("Translation (after detokenizer): ", detokenizer_output_tokens, &text);
  AppendMatrix("Alignment probability:\n", detokenizer_output_tokens, preprocessor_output_tokens,
               detokenizer_output_alignment_prob, &text);
  if (!rapid_response_output_tokens.empty()) {
    absl::StrAppend(&text, "Translation (after rapid response): ",
                    absl::StrJoin(rapid_response_output_tokens, " "), "\n");
    absl::StrAppend(&text, "Alignment probability (after rapid response):\n\t",
                    absl::StrJoin(rapid_response_output_tokens, "\t"), "\n");
    for (size_t i = 0; i < rapid_response_output_alignment_prob.size(); ++i) {
      absl::StrAppend(&text,
                      i < preprocessor_output_tokens.size() ? preprocessor_output_tokens[i] : "",
                      "\t", absl::StrJoin(rapid_response_output_alignment_prob[i], "\t"), "\n");
    }
  }
  absl::StrAppend(&text, "Translation (before postprocess): ", postprocessor_input_text);
  return text;
}

std::string TranslationResult::DebugString() const {
  std::string text =
      absl::StrCat("\nSource language: ", source_language, ", target language: ", target_language,
                   "\n", "\nHas period trick: ", has_period_trick ? 1 : 0, "\n",
                   "\nFull translation: ", full_translation, "\n");
  for (const TranslateInstance& instance : instances) {
    absl::StrAppend(&text, "Translate Instance: \n", instance.DebugString());
  }
  return text;
}

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating
