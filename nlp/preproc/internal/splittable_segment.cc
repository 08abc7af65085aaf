/*
 * Implements the parts list of SplittableSegment. Split checks every offset before touching the
 * list and then swaps one part for its pieces. Join swaps a run of parts for a single view rebuilt
 * from byte offsets into the owned text.
 */
#include "nlp/preproc/internal/splittable_segment.h"

#include <iterator>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"

namespace nlp {

SplittableSegment::SplittableSegment(absl::string_view text)
    : text_(std::make_unique<const std::string>(text)) {
  // The part points into the heap copy, never into the caller's `text`.
  parts_.push_back(absl::string_view(*text_));
}

std::string SplittableSegment::GetText(ConstIterator part) const {
  if (part == parts_.end()) return std::string();
  return std::string(*part);
}

absl::StatusOr<SplittableSegment::Iterator> SplittableSegment::Split(
    Iterator part, const std::list<int>& offsets) {
  if (offsets.empty()) return part;
  const absl::string_view whole = *part;
  const int length = static_cast<int>(whole.size());
  // Pieces are gathered first, so any bad offset returns before a part is erased.
  std::vector<absl::string_view> pieces;
  int previous = 0;
  for (const int offset : offsets) {
    if (offset <= 0) return absl::InvalidArgumentError(absl::StrCat("Invalid offset: ", offset));
    if (offset > length) {
      return absl::InvalidArgumentError(
          absl::StrCat("Offset ", offset, " is larger than segment length ", length));
    }
    if (offset < previous) {
      return absl::InvalidArgumentError(
          absl::StrCat("Offset ", offset, " is smaller than preceding offset ", previous));
    }
    if (offset == previous) continue;
    pieces.push_back(whole.substr(previous, offset - previous));
    previous = offset;
  }
  // For "0123456789" with {3, 10}, previous reaches 10 == length and no empty tail piece is added.
  if (previous < length) pieces.push_back(whole.substr(previous));
  // erase yields the part after `part`; inserting before it puts the pieces in its place and
  // leaves `next` just past them.
  const Iterator next = parts_.erase(part);
  parts_.insert(next, pieces.begin(), pieces.end());
  return next;
}

absl::Status SplittableSegment::Join(Iterator i, Iterator j) {
  if (parts_.empty() || i == parts_.end()) return absl::OkStatus();
  const size_t start = OffsetOf(*i);
  // The parts are consecutive views into one text, so the range runs from i's start to j's end, or
  // to the text's end when j is end().
  const size_t end = j == parts_.end() ? text_->size() : OffsetOf(*j) + j->size();
  if (start >= end) {
    return absl::InvalidArgumentError("Iterator j points to before iterator i");
  }
  const absl::string_view joined = absl::string_view(*text_).substr(start, end - start);
  VLOG(5) << "Start: " << start;
  VLOG(5) << "End: " << end;
  VLOG(5) << "Joined text: '" << joined << "'";
  // The range must be one past j because erase takes a half-open range.
  const Iterator last = j == parts_.end() ? parts_.end() : std::next(j);
  const Iterator next = parts_.erase(i, last);
  parts_.insert(next, joined);
  return absl::OkStatus();
}

}  // namespace nlp
