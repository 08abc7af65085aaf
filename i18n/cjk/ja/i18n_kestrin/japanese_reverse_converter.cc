/*
 * Turns Japanese text into kana readings by running the tokenizer, built over the reverse
 * dictionary codec, and joining the node readings along each path. Each call first builds
 * no-boundary constraints for digit and Latin runs. It then either parses the single best path or
 * walks the n-best iterator through ForEachPath, which feeds each path's nodes and cost to a
 * callback that shapes the result. Results are only appended, and each call keeps its constraints
 * and nodes local.
 */
#include "i18n/cjk/ja/i18n_kestrin/japanese_reverse_converter.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/cjk/ja/i18n_kestrin/base/util.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reverse_dictionary_codec.h"

namespace i18n_kestrin {
namespace {

using tokenizer::JapaneseTokenizer;
using tokenizer::SegmentationConstraint;

// Concatenates in path order; an empty path gives an empty reading.
std::string JoinReadings(const std::vector<tokenizer::Node>& nodes) {
  std::string reading;
  for (const tokenizer::Node& node : nodes) reading += node.reading;
  return reading;
}

// Runs the n-best loop over `text`, handing each path's nodes and cost to `add`.
bool ForEachPath(const JapaneseTokenizer& tokenizer, absl::string_view text, int max_results,
                 const std::function<void(const std::vector<tokenizer::Node>&, int)>& add) {
  // A negative count acts as 0.
  const int limit = std::max(0, max_results);
  std::vector<SegmentationConstraint> constraints;
  CreateConstraintForConsecutiveAlphanumeric(text, &constraints);
  std::unique_ptr<JapaneseTokenizer::BestPathIterator> it = tokenizer.ParseNBest(text, constraints);
  if (it == nullptr) return false;
  std::vector<tokenizer::Node> nodes;
  for (int count = 0;; ++count) {
    // Checked before the limit so that a limit of 0 still reports whether any path exists: with
    // limit 0 and at least one path, the first pass returns true with nothing added.
    if (it->Done()) return count > 0;
    if (count == limit) return true;
    it->Get(&nodes);
    add(nodes, it->cost());
    it->Next();
  }
}

}  // namespace

bool CreateConstraintForConsecutiveAlphanumeric(
    absl::string_view text, std::vector<SegmentationConstraint>* constraints) {
  // Starts at a value that is neither digit nor Latin, so the first character never gets a
  // constraint.
  int previous_type = Util::kScriptTypeCount;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 0;
    const char32_t c = Util::UTF8ToUCS4(text.data() + pos, text.data() + text.size(), &length);
    // A zero length means the bytes at pos are not valid UTF-8.
    if (length == 0) return false;
    const int type = Util::GetScriptType(c);
    // Example: "ab12" gets constraints at byte 1 ('b') and byte 3 ('2'); '1' starts a digit run
    // after a Latin letter, so it gets none.
    if ((previous_type == Util::kScriptDigit || previous_type == Util::kScriptLatin) &&
        previous_type == type) {
      SegmentationConstraint constraint;
      constraint.type = SegmentationConstraint::kNoBoundary;
      // A byte offset into text, not a character count.
      constraint.begin = pos;
      constraints->push_back(std::move(constraint));
    }
    previous_type = type;
    pos += length;
  }
  return true;
}

JapaneseReverseConverterImpl::JapaneseReverseConverterImpl(
    const tokenizer::EmbeddedDataSet& dataset)
    : tokenizer_(std::make_unique<JapaneseTokenizer>(
          dataset, std::make_unique<tokenizer::ReverseDictionaryCodec>())) {}

JapaneseReverseConverterImpl::JapaneseReverseConverterImpl(absl::string_view dataset_filename)
    : tokenizer_(std::make_unique<JapaneseTokenizer>(
          dataset_filename, std::make_unique<tokenizer::ReverseDictionaryCodec>())) {}

JapaneseReverseConverterImpl::JapaneseReverseConverterImpl(
    const char* serialized_dataset_4byte_aligned, size_t size)
    : tokenizer_(std::make_unique<JapaneseTokenizer>(
          serialized_dataset_4byte_aligned, size,
          std::make_unique<tokenizer::ReverseDictionaryCodec>())) {}

JapaneseReverseConverterImpl::~JapaneseReverseConverterImpl() = default;

bool JapaneseReverseConverterImpl::ReverseConvert(absl::string_view text,
                                                  std::vector<std::string>* results) const {
  std::vector<SegmentationConstraint> constraints;
  // The result is not checked: for invalid UTF-8, Parse gets the constraints found before the bad
  // byte.
  CreateConstraintForConsecutiveAlphanumeric(text, &constraints);
  std::vector<tokenizer::Node> nodes;
  // On failure nothing is appended.
  if (!tokenizer_->Parse(text, constraints, &nodes)) return false;
  results->push_back(JoinReadings(nodes));
  return true;
}

bool JapaneseReverseConverterImpl::ReverseConvert(absl::string_view text, int max_results,
                                                  std::vector<std::string>* results) const {
  return ForEachPath(*tokenizer_, text, max_results,
                     [results](const std::vector<tokenizer::Node>& nodes, int) {
                       results->push_back(JoinReadings(nodes));
                     });
}

bool JapaneseReverseConverterImpl::ReverseConvert(
    absl::string_view text, int max_results,
    std::vector<std::pair<std::string, int>>* results) const {
  return ForEachPath(*tokenizer_, text, max_results,
                     [results](const std::vector<tokenizer::Node>& nodes, int cost) {
                       results->emplace_back(JoinReadings(nodes), cost);
                     });
}

bool JapaneseReverseConverterImpl::ReverseConvertToSegments(
    absl::string_view text, int max_results,
    std::vector<std::vector<ResultSegment>>* results) const {
  // Run only for its UTF-8 check, so invalid text fails before any parse; ForEachPath builds the
  // constraints again.
  std::vector<SegmentationConstraint> unused;
  if (!CreateConstraintForConsecutiveAlphanumeric(text, &unused)) return false;
  return ForEachPath(*tokenizer_, text, max_results,
                     [results](const std::vector<tokenizer::Node>& nodes, int) {
                       std::vector<ResultSegment> segments;
                       for (const tokenizer::Node& node : nodes) {
                         segments.push_back({node.reading, node.surface, node.left_pos,
                                             node.right_pos, node.lid, node.rid});
                       }
                       results->push_back(std::move(segments));
                     });
}

bool JapaneseReverseConverterImpl::ReverseConvertToSegments(
    absl::string_view text, std::vector<std::vector<ResultSegment>>* results) const {
  // A limit of 1 gives the best path only.
  return ReverseConvertToSegments(text, 1, results);
}

}  // namespace i18n_kestrin
