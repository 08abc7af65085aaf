/*
 * Splits a text into lines with StringInputBuffer and feeds them to the general template reader,
 * with no minimum count and no term limit.
 */
#include "nlp/lumo/components/common/mobile/term_frequency_map.h"

namespace nlp_lumo {
namespace mobile {

bool StringInputBuffer::ReadLine(absl::string_view* line) {
  if (rest_.empty()) return false;
  const size_t newline = rest_.find('\n');
  if (newline == absl::string_view::npos) {
    *line = rest_;
    rest_ = absl::string_view();
  } else {
    *line = rest_.substr(0, newline);
    // Skipping past the "\n" means "a\n" gives one line and then false, while "a\n\nb" gives "a",
    // "" and "b".
    rest_.remove_prefix(newline + 1);
  }
  return true;
}

bool StringInputBuffer::ReadLine(std::string* line) {
  absl::string_view view;
  if (!ReadLine(&view)) return false;
  line->assign(view.data(), view.size());
  return true;
}

bool ReadTermFrequencyMap(absl::string_view text,
                          std::vector<std::pair<std::string, int64_t>>* terms) {
  StringInputBuffer buffer(text);
  // min_frequency 0 keeps every term, since counts must be positive. max_num_terms 0 sets no cap.
  return ::nlp_lumo::ReadTermFrequencyMap<std::string>(&buffer, 0, 0, terms);
}

bool ReadTermsFromTermFrequencyMap(absl::string_view text, std::vector<std::string>* terms) {
  // Reading into a local vector first keeps `terms` unchanged when parsing fails part way.
  std::vector<std::pair<std::string, int64_t>> pairs;
  if (!ReadTermFrequencyMap(text, &pairs)) return false;
  for (auto& pair : pairs) terms->push_back(std::move(pair.first));
  return true;
}

}  // namespace mobile
}  // namespace nlp_lumo
