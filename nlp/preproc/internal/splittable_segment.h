// The view of the split stage: a text cut into consecutive parts. A split component takes one
// part and cuts it at byte offsets; the parts always cover the whole text in order without
// overlapping, and they are views into the segment's own copy of the text, so cutting never
// copies text.
//
//   SplittableSegment segment("First. Second.");
//   ASSIGN_OR_RETURN(auto next, segment.Split(segment.begin(), {7}));  // "First. ", "Second."
//
// Errors: Split and Join return INVALID_ARGUMENT for offsets or iterators that do not fit, and
// then leave the parts unchanged.
//
// Move-only (moving keeps the parts valid); thread-compatible.
#ifndef NLP_PREPROC_INTERNAL_SPLITTABLE_SEGMENT_H_
#define NLP_PREPROC_INTERNAL_SPLITTABLE_SEGMENT_H_

#include <list>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace nlp {

class SplittableSegment {
 public:
  using Parts = std::list<absl::string_view>;
  using Iterator = Parts::iterator;
  using ConstIterator = Parts::const_iterator;

  // Copies `text`; the segment starts with one part, the whole text.
  explicit SplittableSegment(absl::string_view text);

  SplittableSegment(SplittableSegment&&) = default;
  SplittableSegment& operator=(SplittableSegment&&) = default;

  // The whole text.
  std::string GetText() const { return *text_; }
  // The text of one part; empty for end().
  std::string GetText(Iterator part) const { return GetText(ConstIterator(part)); }
  std::string GetText(ConstIterator part) const;

  // The number of parts.
  int NumSegments() const { return static_cast<int>(parts_.size()); }

  Iterator begin() { return parts_.begin(); }
  Iterator end() { return parts_.end(); }
  ConstIterator begin() const { return parts_.begin(); }
  ConstIterator end() const { return parts_.end(); }

  // Cuts `part` at `offsets`, byte positions within the part walked in list order: each must be
  // above 0, at most the part's length and not below the one before (an equal one is skipped).
  // Returns the position after the new pieces; an empty list returns `part` unchanged.
  // INVALID_ARGUMENT "Invalid offset: <h>", "Offset <h> is larger than segment length <L>" or
  // "Offset <h> is smaller than preceding offset <p>".
  absl::StatusOr<Iterator> Split(Iterator part, const std::list<int>& offsets);

  // Replaces the parts from `i` through `j` (through the last part when `j` is end()) by one.
  // Nothing happens when `i` is end(). INVALID_ARGUMENT "Iterator j points to before iterator i".
  absl::Status Join(Iterator i, Iterator j);

 private:
  // Byte offset of a part within the text.
  size_t OffsetOf(absl::string_view part) const {
    return static_cast<size_t>(part.data() - text_->data());
  }

  // Heap-held so that the parts stay valid when the segment moves.
  std::unique_ptr<const std::string> text_;
  Parts parts_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_SPLITTABLE_SEGMENT_H_
