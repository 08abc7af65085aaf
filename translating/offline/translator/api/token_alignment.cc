// Word alignment from subword attention, and unk-token replacement through that alignment.
//
// The attention comes from a model's beam search and the word starts from the tokenizers, so
// neither is trusted here: a span that is empty or leaves the matrix ends the rows (source words)
// or scores 0.0 (target words), and nothing is read outside the matrix.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "translating/offline/translator/api/translator.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

constexpr absl::string_view kUnkToken = "<unk>";

// End of word `index`: the next word's start, or `bound` for the last word.
int64_t WordEnd(absl::Span<const int32_t> word_starts, size_t index, int64_t bound) {
  return index + 1 < word_starts.size() ? word_starts[index + 1] : bound;
}

bool AllRowsHaveLength(absl::Span<const std::vector<float>> rows, size_t length) {
  for (const std::vector<float>& row : rows) {
    if (row.size() != length) return false;
  }
  return true;
}

// Attention summed over output steps [row_start, row_end) and source positions
// [col_start, col_end), divided by the number of steps. The caller keeps both ranges inside the
// matrix and the row range non-empty.
float BlockScore(absl::Span<const std::vector<float>> attention, int64_t row_start, int64_t row_end,
                 int64_t col_start, int64_t col_end) {
  float sum = 0.0f;
  for (int64_t k = row_start; k < row_end; ++k) {
    const std::vector<float>& step = attention[k];
    for (int64_t l = col_start; l < col_end; ++l) sum += step[l];
  }
  return sum / static_cast<float>(row_end - row_start);
}

}  // namespace

void Translator::InduceTokenAlignment(
    absl::Span<const int32_t> source_word_starts, absl::Span<const int32_t> target_word_starts,
    absl::Span<const std::vector<float>> atten_probs_from_decoded_seq,
    std::vector<std::vector<float>>* alignment) {
  CHECK(alignment != nullptr) << "alignment";
  if (source_word_starts.empty() || target_word_starts.empty()) return;
  alignment->clear();
  if (atten_probs_from_decoded_seq.empty()) {
    LOG(WARNING) << "No attention to align: the hypothesis has no output steps.";
    return;
  }
  const size_t columns = atten_probs_from_decoded_seq[0].size();
  if (!AllRowsHaveLength(atten_probs_from_decoded_seq, columns)) {
    LOG(WARNING) << "No alignment: the attention rows differ in length.";
    return;
  }
  // The last column is the end-of-sentence position and the last row the final output step.
  const int64_t column_bound = static_cast<int64_t>(columns) - 1;
  const int64_t row_bound = static_cast<int64_t>(atten_probs_from_decoded_seq.size()) - 1;

  for (size_t i = 0; i < source_word_starts.size(); ++i) {
    const int64_t col_start = source_word_starts[i];
    if (col_start >= column_bound) break;
    const int64_t col_end = std::min(WordEnd(source_word_starts, i, column_bound), column_bound);
    if (col_start < 0 || col_end <= col_start) {
      LOG(WARNING) << "Alignment ends at source word " << i << ": its span [" << col_start << ", "
                   << col_end << ") is empty or out of range.";
      break;
    }
    std::vector<float> row(target_word_starts.size(), 0.0f);
    for (size_t j = 0; j < target_word_starts.size(); ++j) {
      const int64_t row_start = target_word_starts[j];
      const int64_t row_end = std::min(WordEnd(target_word_starts, j, row_bound), row_bound);
      if (row_start < 0 || row_end <= row_start) continue;
      row[j] = BlockScore(atten_probs_from_decoded_seq, row_start, row_end, col_start, col_end);
    }
    alignment->push_back(std::move(row));
  }
}

bool Translator::ReplaceUnkTokens(absl::Span<const std::string> source_tokens,
                                  absl::Span<const std::string> target_tokens,
                                  absl::Span<const std::vector<float>> alignment_probs,
                                  std::vector<std::string>* output) {
  CHECK(output != nullptr) << "output";
  // Rows without a source token cannot name a replacement.
  const size_t rows = std::min(source_tokens.size(), alignment_probs.size());
  output->assign(target_tokens.begin(), target_tokens.end());
  bool replaced = false;
  for (size_t i = 0; i < target_tokens.size(); ++i) {
    if (!absl::StrContains(target_tokens[i], kUnkToken)) continue;
    float best = 0.0f;
    const std::string* best_source = nullptr;
    for (size_t j = 0; j < rows; ++j) {
      const std::vector<float>& row = alignment_probs[j];
      if (i < row.size() && row[i] > best) {
        best = row[i];
        best_source = &source_tokens[j];
      }
    }
    (*output)[i] = best_source != nullptr ? *best_source : std::string();
    replaced = true;
  }
  return replaced;
}

}  // namespace translator
}  // namespace offline
}  // namespace translating
