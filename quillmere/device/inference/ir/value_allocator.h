// `ValueAllocator`: makes and numbers the values of one command encoder and shares constants.
//
// Values come from the encoder's arena, numbered 0, 1, 2 ... in allocation order. Constants are
// kept in two caches, one for scalars and one for arrays, so that asking twice for the same
// constant (same attribute, same bytes) gives the same value instead of a duplicate. Constants the
// allocator makes carry no defining command: the caller appends the constant command, reusing the
// cached value's command when it already has one.
//
//   ValueAllocator values(&arena);
//   ASSIGN_OR_RETURN(Value* x, values.Allocate(TensorAttr(DataType::kFloat32, {2, 3})));
//   ASSIGN_OR_RETURN(Value* one, values.AllocateConstant(scalar_attr, one_scalar));
//
// The allocator must be destroyed after the block whose commands use its values (so that no
// value is still defined or used) and before the arena; it then destroys every value once.
// Not thread-safe: one encoder, one thread at a time.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_VALUE_ALLOCATOR_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_VALUE_ALLOCATOR_H_

#include <cstdint>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "base/arena.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/value.h"
#include "quillmere/device/inference/scalar_value.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

class ValueAllocator {
 public:
  // `arena` is borrowed and must outlive the allocator.
  explicit ValueAllocator(UnsafeArena* arena);
  ValueAllocator(const ValueAllocator&) = delete;
  ValueAllocator& operator=(const ValueAllocator&) = delete;
  // `Reclaim()`, then drops both caches.
  ~ValueAllocator();

  // A new value without a definition, uses or buffer. InvalidArgument "Value is unshaped: " +
  // attribute text when the shape has a -1 dimension.
  absl::StatusOr<Value*> Allocate(TensorAttr attr);
  // The cached constant with an equal attribute holding `scalar`, or a new one. Allocation and
  // buffer errors are passed on.
  absl::StatusOr<Value*> AllocateConstant(TensorAttr attr, const ScalarValue& scalar);
  // The cached constant with an equal attribute and the same bytes as `array`, or a new one. An
  // error mapping a cached buffer ends the call.
  absl::StatusOr<Value*> AllocateConstant(TensorAttr attr, const ArrayValue& array);

  // Cache keys: the scalar's 32-bit pattern (or the low 32 bits of a hash of the array) in bits
  // 32 to 63, the data type code in bits 24 to 31, and in bit 0 whether the attribute is
  // quantized. In-process only: the array hash is not stable across builds.
  static uint64_t MakeScalarValueKey(const TensorAttr& attr, const ScalarValue& scalar);
  static uint64_t MakeArrayValueKey(const TensorAttr& attr, const ArrayValue& array);

  // Destroys every value that has neither a definition nor a use, then clears both caches.
  void Reclaim();

  // The number of values made so far.
  int32_t next_ordinal() const { return next_ordinal_; }

 private:
  using ConstantCache = absl::flat_hash_map<uint64_t, std::vector<Value*>>;

  UnsafeArena* arena_;
  int32_t next_ordinal_ = 0;
  // Every value made and not yet reclaimed, newest first, chained through `Value::next_`.
  Value* values_ = nullptr;
  ConstantCache scalar_constants_;
  ConstantCache array_constants_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_VALUE_ALLOCATOR_H_
