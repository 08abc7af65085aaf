/*
 * Defaults of the word-reordering base class. Initialize accepts any options, Reorder stops the
 * process so each concrete model must override it, and ReorderTokens wraps plain tokens in a
 * throwaway segment to ask Reorder for a single ordering.
 */
#include "nlp/preproc/word_reordering/word_reordering.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/internal/tokenizable_segment.h"

absl::Status WordReordering::Initialize(const std::string& /*options*/) {
  return absl::OkStatus();
}

std::string WordReordering::Reorder(int /*nbest*/, nlp::AnnotatableSegment* /*segment*/,
                                    std::vector<std::vector<int>>* /*orders*/,
                                    std::vector<double>* /*scores*/) const {
  LOG(FATAL) << "Reorder must be implemented";
  return "";
}

std::string WordReordering::ReorderTokens(absl::Span<const std::string> tokens,
                                          std::vector<int>* order) const {
  // The segment lives only for this call; the texts are views into the caller's tokens.
  nlp::Segment segment;
  std::vector<absl::string_view> texts(tokens.begin(), tokens.end());
  nlp::TokenizableSegment(&segment).SetText(texts, "");
  nlp::AnnotatableSegment annotatable(&segment);
  std::vector<std::vector<int>> orders;
  std::vector<double> scores;
  std::string text = Reorder(1, &annotatable, &orders, &scores);
  // A model that returns no ordering or several for nbest 1 stops the process here.
  CHECK(1 == orders.size());
  if (order != nullptr) *order = orders[0];
  return text;
}
