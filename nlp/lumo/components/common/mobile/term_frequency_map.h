// Readers of the term-frequency map text of the text-analysis models:
//
//   3            <- the number of terms N
//   the 120      <- N lines "<term> <count>", counts positive and not increasing;
//   of cake 80      the count follows the line's last blank, the term (which may hold blanks
//   a 80            or be empty) precedes it
//
// Lines end at "\n". Lines after the N terms are not read. Every problem is logged at ERROR and
// gives false; nothing ends the process. The functions keep no state and are thread-safe.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_TERM_FREQUENCY_MAP_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_TERM_FREQUENCY_MAP_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/numbers.h"
#include "absl/strings/string_view.h"

namespace nlp_lumo {
namespace mobile {

// The lines of a text, one at a time. The text must outlive the buffer.
class StringInputBuffer {
 public:
  explicit StringInputBuffer(absl::string_view text) : rest_(text) {}

  // The next line without its "\n"; false when no text remains.
  bool ReadLine(absl::string_view* line);
  bool ReadLine(std::string* line);

 private:
  absl::string_view rest_;
};

// Appends the (term, count) pairs of `text` to `terms`, each as soon as its line is read: after a
// failure the pairs before the bad line stay appended.
bool ReadTermFrequencyMap(absl::string_view text,
                          std::vector<std::pair<std::string, int64_t>>* terms);

// Appends the terms of `text`, in order, only when the whole text reads; nothing on failure.
bool ReadTermsFromTermFrequencyMap(absl::string_view text, std::vector<std::string>* terms);

}  // namespace mobile

// The general reader: `LineSource` has bool ReadLine(String*). Terms with a count below
// `min_frequency` are read but not appended; a positive `max_num_terms` stops after that many.
template <typename String, typename LineSource>
bool ReadTermFrequencyMap(LineSource* source, int64_t min_frequency, int max_num_terms,
                          std::vector<std::pair<String, int64_t>>* terms) {
  String line;
  if (!source->ReadLine(&line)) {
    LOG(ERROR) << "Unable to read line with num terms";
    return false;
  }
  int32_t num_terms = 0;
  if (!absl::SimpleAtoi(line, &num_terms)) {
    LOG(ERROR) << "Problem parsing num terms from line \"" << line << "\"";
    return false;
  }
  if (num_terms < 0) {
    LOG(ERROR) << "Number of terms should be >= 0, not " << num_terms;
    return false;
  }
  int64_t previous_count = 0;
  for (int32_t i = 0; i < num_terms; ++i) {
    if (max_num_terms > 0 && i >= max_num_terms) break;
    if (!source->ReadLine(&line)) {
      LOG(ERROR) << "Unable to read line for term #" << i;
      return false;
    }
    const absl::string_view text(line);
    const size_t blank = text.rfind(' ');
    int64_t count = 0;
    if (blank == absl::string_view::npos || !absl::SimpleAtoi(text.substr(blank + 1), &count) ||
        count <= 0) {
      LOG(ERROR) << "Line #" << i << " does not have the form "
                 << "<something> <positive_integer>: \"" << line << "\"";
      return false;
    }
    if (i > 0 && count > previous_count) {
      LOG(ERROR) << "Terms not listed in decreasing order of frequency: " << previous_count
                 << " < " << count;
      return false;
    }
    previous_count = count;
    if (count >= min_frequency) terms->emplace_back(String(text.substr(0, blank)), count);
  }
  return true;
}

}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_TERM_FREQUENCY_MAP_H_
