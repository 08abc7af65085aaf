// `Shape`: the dimensions of a tensor, at most `kMaxRank` of them, stored inline.
//
// A dimension of -1 marks an unknown extent; rank 0 is a scalar. Shapes are small copyable
// values (a rank and six slots; slots beyond the rank carry no meaning and are kept zero).
//
//   Shape shape = {1, -1, 512};
//   shape.DebugString();   // "[1,-1,512]"
//   shape.element_count(); // 0: an unknown extent
//
// Shapes read from pipeline files are outside data: the flatbuffer constructor never writes past
// the six slots (a longer vector keeps its first six dimensions), so readers that accept a file's
// edges refuse vectors longer than `kMaxRank` before relying on a shape.
#ifndef QUILLMERE_DEVICE_INFERENCE_SHAPE_H_
#define QUILLMERE_DEVICE_INFERENCE_SHAPE_H_

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "flatbuffers/flatbuffers.h"

namespace quillmere {
namespace device {
namespace inference {

class Shape {
 public:
  static constexpr int kMaxRank = 6;

  // Rank 0.
  Shape() = default;
  // Copies `size` dimensions; a size above `kMaxRank` is a programming error (fatal).
  Shape(const int* dims, int size);
  Shape(std::initializer_list<int> dims);
  explicit Shape(absl::Span<const int> dims);
  // The dimensions of a `TensorAttrDef.shape` vector; null gives rank 0. At most the first
  // `kMaxRank` entries are copied.
  explicit Shape(const flatbuffers::Vector<int32_t>* dims);

  int rank() const { return rank_; }
  int size() const { return rank_; }
  bool empty() const { return rank_ == 0; }
  int operator[](int index) const { return dims_[index]; }
  int& operator[](int index) { return dims_[index]; }
  const int* data() const { return dims_; }
  const int* begin() const { return dims_; }
  const int* end() const { return dims_ + rank_; }

  // 1 for rank 0; 0 when any dimension is -1; otherwise the product of the dimensions, held to
  // the limits of int32 when it does not fit.
  int32_t element_count() const;

  // `axis`, counted from the end when negative, as an index in [0, rank). Rank 0 accepts 0 and
  // -1 (giving 0). INVALID_ARGUMENT "Axis <resolved> (orig <axis>) out of bounds of rank <rank>".
  absl::StatusOr<int> ResolveAxis(int axis) const;

  // A view of `length` dimensions from `start`; -1 for the rest. Bounds are the caller's.
  absl::Span<const int> subspan(int start, int length = -1) const;

  // Each changes the rank by one; the caller keeps it within [0, kMaxRank] (fatal otherwise).
  void push_back(int dim);
  void insert(int position, int dim);
  void erase(int position);

  // "[" + dimensions joined by "," + "]"; "[]" for rank 0.
  std::string DebugString() const;

  friend bool operator==(const Shape& a, const Shape& b);
  friend bool operator!=(const Shape& a, const Shape& b) { return !(a == b); }

 private:
  int32_t rank_ = 0;
  int32_t dims_[kMaxRank] = {0, 0, 0, 0, 0, 0};
};

// Writes `shape.DebugString()`.
std::ostream& operator<<(std::ostream& os, const Shape& shape);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_SHAPE_H_
