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

// Appends `heading` and one line per row, unless the matrix is empty.
void AppendMatrix(absl::string_view heading, const std::vector<std::vector<float>>& rows,
                  std::string* text) {
  if (rows.empty()) return;
  absl::StrAppend(text, heading);
  for (const std::vector<float>& row : rows) {
    absl::StrAppend(text, absl::StrJoin(row, " "), "\n");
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
  AppendMatrix("Alignment probability:\n", detokenizer_output_alignment_prob, &text);
  AppendJoinedLine("Translation (after rapid response): ", rapid_response_output_tokens, &text);
  AppendMatrix("Alignment probability (after rapid response):\n",
               rapid_response_output_alignment_prob, &text);
  absl::StrAppend(&text, "Translation (before postprocess): ", postprocessor_input_text, "\n");
  return text;
}

std::string TranslationResult::DebugString() const {
  std::string text =
      absl::StrCat("\nSource language: ", source_language, ", target language: ", target_language,
                   "\n", "\nHas period trick: ", has_period_trick ? 1 : 0,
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
