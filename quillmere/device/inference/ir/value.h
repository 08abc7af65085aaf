// `Value`: one tensor-valued datum of a command block.
//
// A value is defined by at most one command (one of its outputs) and read by any number of
// command inputs; it carries the tensor's attributes and, once its storage is known, a buffer.
// Values are made and numbered by a `ValueAllocator` (value_allocator.h) in the arena of the
// command encoder they belong to, and live until that allocator goes.
//
//   ASSIGN_OR_RETURN(Value* v, allocator->Allocate(TensorAttr(DataType::kFloat32, {1, 16})));
//   command->set_output(0, v);        // v->definition() is now `command`
//   next->set_input(0, v);            // v->uses() now holds next's input 0
//   v->DebugStringShort();            // "%v0.f32"
//
// Each command input is a `Value::Use` record inside the command; the record is linked into its
// value's use list exactly while it refers to that value, so attaching, moving and dropping uses
// never allocates. Definitions and uses change only through `Command::set_output` and
// `Command::set_input`.
//
// A value is constant when its buffer's usage includes kConstant. Not thread-safe: a value belongs
// to one encoder, used by one thread at a time.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_VALUE_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_VALUE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/base/intrusive_list.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/scalar_value.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "strings/ostringstream.h"

namespace quillmere {
namespace device {
namespace inference {

class Command;
class ValueAllocator;

class Value {
 public:
  // One command input: the value it reads (null while unset) and the command it belongs to. The
  // link comes first so that a value's use list finds the record at offset 0.
  struct Use : public IntrusiveListLink {
    Value* value = nullptr;
    Command* user = nullptr;
  };
  using UseList = IntrusiveList<Use>;

  // No definition, no uses, no buffer.
  Value(int32_t ordinal, TensorAttr attr);
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  // Releases the buffer and empties the use list.
  ~Value();

  int32_t ordinal() const { return ordinal_; }
  const TensorAttr& attr() const { return attr_; }
  DataType data_type() const { return attr_.type; }
  const Shape& shape() const { return attr_.shape; }

  // The defining command, or null. Kept by `Command::set_output`.
  Command* definition() const { return definition_; }
  void set_definition(Command* command) { definition_ = command; }

  // The uses in the order they were attached.
  const UseList& uses() const { return uses_; }
  bool has_uses() const { return !uses_.empty(); }
  uint64_t use_count() const { return uses_.size(); }

  // Whether no command using this value comes after `command` in block order (true with no
  // uses). Renumbers the block when its ordinals are dirty.
  bool IsLastUse(Command* command) const;

  // The OR of `buffer_usage()` of every using command; 0 with no uses.
  BufferUsage ComputeBufferUsage() const;

  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
  // Sets the buffer. Always OK.
  absl::Status MakeBuffer(std::shared_ptr<Buffer> buffer);

  // Has a buffer whose usage includes kConstant.
  bool is_constant() const;
  // `AsScalar<bool>()` succeeds and gives true.
  bool is_constant_true() const;

  // Reads the single element of a constant value as `type` into `out` (`DataTypeSize(type)`
  // bytes). FailedPrecondition when the value is not constant or has more than one element;
  // Unimplemented when `type` is not the value's type; a read error is passed on.
  absl::Status ReadScalar(DataType type, void* out) const;
  // `ReadScalar` of a bool value.
  absl::StatusOr<bool> AsScalarBool() const;
  // The single element of a constant value as a `ScalarValue`. FailedPrecondition as for
  // `ReadScalar`; InvalidArgument "Invalid data type" for a type outside the five.
  absl::StatusOr<ScalarValue> AsScalarValue() const;

  template <typename T>
  absl::StatusOr<T> AsScalar() const;

  // Gives the value a new host-local constant buffer holding the scalar's or the array's bytes
  // (replacing any previous buffer). An allocation error is returned and the old buffer kept.
  absl::Status MakeConstant(const ScalarValue& scalar);
  absl::Status MakeConstant(const ArrayValue& array);

  // Both buffers present and covering exactly the same bytes of the same allocation.
  static bool AreBuffersIdentical(const Value* a, const Value* b);
  static bool AreBuffersIdentical(Buffer* a, Buffer* b);

  // "%v12.f32"; "%c12.f32" for a constant. The type texts are "b", "q8", "q16", "i32", "f32"
  // and "?".
  std::string DebugStringShort() const;
  // The short text, " {" + attribute text + "}", then the buffer's text, then for a constant
  // " = " and at most 32 of its elements.
  std::string DebugString() const;
  // {"ordinal": n, "attr": {...}} with a third member "buffer" when there is a buffer.
  void SerializeDebugJson(NUVIOx_strings::OStringStream* stream) const;

 private:
  friend class Command;
  friend class ValueAllocator;

  int32_t ordinal_;
  TensorAttr attr_;
  Command* definition_ = nullptr;
  UseList uses_;
  std::shared_ptr<Buffer> buffer_;
  // The allocator's chain of every value it made, newest first.
  Value* next_ = nullptr;
};

template <>
inline absl::StatusOr<bool> Value::AsScalar<bool>() const {
  return AsScalarBool();
}

// Reads the first element of `buffer` as a `T` (bool, uint8_t, int16_t, int32_t or float) and
// returns it as a scalar of the matching type. A read error is passed on.
template <typename T>
absl::StatusOr<ScalarValue> ReadToScalarValue(Buffer* buffer);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_VALUE_H_
