/*
 * Implements the reading helpers. `RemoveAccentInfo` rebuilds a reading from its "|"-separated
 * parts, each cut at its last "_". `SplitNodes` expands each multi-part node into one node per
 * part and copies single-part nodes unchanged.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reading_util.h"

#include <utility>

#include "absl/strings/str_split.h"

namespace i18n_kestrin {
namespace tokenizer {

void RemoveAccentInfo(absl::string_view reading, std::string* out) {
  out->clear();
  for (absl::string_view part : absl::StrSplit(reading, '|')) {
    // `rfind` finds the last "_", so "a_b_1" keeps "a_b", and a part starting with "_" contributes
    // nothing.
    const size_t accent = part.rfind('_');
    out->append(part.data(), accent == absl::string_view::npos ? part.size() : accent);
  }
}

void SplitNodes(absl::Span<const Node> nodes, std::vector<Node>* out) {
  // Built aside, so that `nodes` may be the contents of `*out`.
  std::vector<Node> words;
  for (const Node& node : nodes) {
    const std::vector<absl::string_view> parts = absl::StrSplit(node.reading, '|');
    // An empty reading also splits into one (empty) part, so it is copied whole with its `lid` and
    // `rid`.
    if (parts.size() == 1) {
      words.push_back(node);
      continue;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      Node word;
      word.surface = i == 0 ? node.surface : "*";
      word.reading = std::string(parts[i]);
      word.left_pos = last ? node.right_pos : node.left_pos;
      word.right_pos = word.left_pos;
      words.push_back(std::move(word));
    }
  }
  // Swapping in the finished vector only at the end is what allows `nodes` to view `*out` itself.
  out->swap(words);
}

}  // namespace tokenizer
}  // namespace i18n_kestrin
