/*
 * Implements the inline, fixed-capacity dimension list declared alongside. The constructors copy
 * up to kMaxRank dimensions from raw arrays, spans, initializer lists or flatbuffer vectors, and
 * the edit methods shift slots in place while holding the rank within [0, kMaxRank]. element_count
 * saturates instead of overflowing because dimensions may come from files, and ResolveAxis turns
 * negative axes into indices. Equality and printing read only the first rank_ slots.
 */
#include "quillmere/device/inference/shape.h"

#include <algorithm>
#include <limits>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/str_join.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {

Shape::Shape(const int* dims, int size) {
  // The CHECK is fatal only for sizes above six; a negative size passes it and becomes rank 0 on
  // the next line, so nothing is copied.
  CHECK(size <= kMaxRank) << "Max rank of " << kMaxRank << ", shape has " << size;
  rank_ = std::max(size, 0);
  std::copy(dims, dims + rank_, dims_);
}

Shape::Shape(std::initializer_list<int> dims)
    : Shape(dims.begin(), static_cast<int>(dims.size())) {}

Shape::Shape(absl::Span<const int> dims) : Shape(dims.data(), static_cast<int>(dims.size())) {}

Shape::Shape(const flatbuffers::Vector<int32_t>* dims) {
  if (dims == nullptr) return;
  // The min is at most six, so the cast always fits; a vector of eight entries gives rank 6
  // holding its first six values.
  rank_ = static_cast<int32_t>(std::min<flatbuffers::uoffset_t>(dims->size(), kMaxRank));
  for (int i = 0; i < rank_; ++i) dims_[i] = dims->Get(i);
}

int32_t Shape::element_count() const {
  // Rank 0 passes both searches and skips the loop, returning 1 as the empty product; any -1 or 0
  // gives 0 before any multiplication.
  if (std::find(begin(), end(), -1) != end()) return 0;
  if (std::find(begin(), end(), 0) != end()) return 0;
  // Dimensions come from files: the product is held to the int32 limits, never overflowed.
  const bool negative = std::count_if(begin(), end(), [](int d) { return d < 0; }) % 2 == 1;
  const int32_t limit =
      negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  int32_t count = 1;
  for (int i = 0; i < rank_; ++i) {
    // On overflow the builtin returns true and the wrapped value in count is discarded; for
    // [65536,65536] the product 2^32 exceeds the int32 maximum, so the maximum is returned.
    if (__builtin_mul_overflow(count, dims_[i], &count)) return limit;
  }
  return count;
}

absl::StatusOr<int> Shape::ResolveAxis(int axis) const {
  // Without this case rank 0 would reject every axis, since a resolved axis must be below the
  // rank.
  if (rank_ == 0 && (axis == 0 || axis == -1)) return 0;
  // For rank 3, axis -1 resolves to 2 while -4 resolves to -1, which the next check rejects,
  // reporting -1 along with the original -4.
  const int resolved = axis < 0 ? axis + rank_ : axis;
  if (resolved < 0 || resolved >= rank_) {
    return util::InvalidArgumentErrorBuilder() << "Axis " << resolved << " (orig " << axis
                                               << ") out of bounds of rank " << rank_;
  }
  return resolved;
}

absl::Span<const int> Shape::subspan(int start, int length) const {
  // For [7,3,5,9], subspan(1) covers three dimensions and subspan(1, 2) covers 3 and 5.
  return absl::Span<const int>(dims_ + start, length == -1 ? rank_ - start : length);
}

void Shape::push_back(int dim) {
  CHECK_LT(rank_, kMaxRank);
  dims_[rank_++] = dim;
}

void Shape::insert(int position, int dim) {
  CHECK_LT(rank_, kMaxRank);
  CHECK(position >= 0 && position <= rank_);
  // copy_backward writes from the last slot down, so the overlapping source slots are read before
  // they are overwritten; position equal to rank moves nothing and appends.
  std::copy_backward(dims_ + position, dims_ + rank_, dims_ + rank_ + 1);
  dims_[position] = dim;
  ++rank_;
}

void Shape::erase(int position) {
  CHECK(position >= 0 && position < rank_);
  std::copy(dims_ + position + 1, dims_ + rank_, dims_ + position);
  // Zeroing the vacated slot keeps the rule that slots beyond the rank hold zero.
  dims_[--rank_] = 0;
}

std::string Shape::DebugString() const {
  return "[" + absl::StrJoin(begin(), end(), ",") + "]";
}

bool operator==(const Shape& a, const Shape& b) {
  // Only the first rank slots are compared, and only after the ranks match.
  return a.rank_ == b.rank_ && std::equal(a.begin(), a.end(), b.begin());
}

std::ostream& operator<<(std::ostream& os, const Shape& shape) {
  return os << shape.DebugString();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
