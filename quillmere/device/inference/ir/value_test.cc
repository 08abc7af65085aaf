/*
 * Tests how values are allocated and how a `Value` reports itself. Every test builds an
 * `IrTestBlock`, which owns the block's values and hands out its allocator through `values()`.
 * Plain values come from `NewValue` and constants from `AllocateConstant`, and constants are
 * shared through a 64-bit key made from the attribute and the element bits. The remaining tests
 * check scalar reads, the short and long debug text, JSON output, use order, buffer identity, and
 * that every buffer is released when the block goes away.
 */
#include "quillmere/device/inference/ir/value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/types/span.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "strings/ostringstream.h"
#include "testing/quillmere/ir_test_block.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::quillmere_testing::IrTestBlock;
using ::testing::StartsWith;

// One-element `[1]` attributes serve as the attribute of scalar constants, and the key-layout
// expectations below are written against them.
const TensorAttr kFloatScalar(DataType::kFloat32, {1});
const TensorAttr kIntScalar(DataType::kInt32, {1});

// Builds a float32 scalar with an empty shape; `AllocateConstant` supplies the shape through the
// attribute it is paired with.
ScalarValue Float(float value) { return ScalarValue(DataType::kFloat32, {}, value); }

// Ordinals count up from 0 in allocation order, and a fresh value has no defining command, no uses
// and no buffer.
TEST(ValueAllocatorTest, AllocateNumbersValuesAndRefusesUnshapedOnes) {
  IrTestBlock ir;
  Value* first = ir.NewValue();
  Value* second = ir.NewValue(TensorAttr(DataType::kUint8, {2, 3}));
  EXPECT_EQ(first->ordinal(), 0);
  EXPECT_EQ(second->ordinal(), 1);
  EXPECT_EQ(second->definition(), nullptr);
  EXPECT_FALSE(second->has_uses());
  EXPECT_EQ(second->buffer(), nullptr);

  // A dimension of -1 is refused as InvalidArgument, and the message carries the attribute's text.
  absl::StatusOr<Value*> unshaped = ir.values()->Allocate(TensorAttr(DataType::kInt32, {-1}));
  EXPECT_EQ(unshaped.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(unshaped.status().message(), "Value is unshaped: int32 [-1]");
  // `next_ordinal` is still 2, which shows the refused allocation consumed no ordinal.
  EXPECT_EQ(ir.values()->next_ordinal(), 2) << "a refused value takes no ordinal";
}

// Constants are shared only when both the attribute and the element bits match.
TEST(ValueAllocatorTest, ScalarConstantsAreSharedByAttributeAndBits) {
  IrTestBlock ir;
  ValueAllocator* values = ir.values();
  Value* one = *values->AllocateConstant(kFloatScalar, Float(1));
  // The same attribute and value return the very same pointer, not just an equal value.
  EXPECT_EQ(*values->AllocateConstant(kFloatScalar, Float(1)), one);
  EXPECT_TRUE(one->is_constant());
  // Constants made by the allocator have no defining command.
  EXPECT_EQ(one->definition(), nullptr);

  // `[1, 1]` holds the same single element as `[1]` but is a different shape, so the key differs.
  EXPECT_NE(*values->AllocateConstant(TensorAttr(DataType::kFloat32, {1, 1}), Float(1)), one)
      << "another shape";
  const TensorAttr quantized(DataType::kFloat32, {1}, QuantizationParams(0, 0.5));
  EXPECT_NE(*values->AllocateConstant(quantized, Float(1)), one) << "another quantization";

  // 0.0f and -0.0f compare equal as floats but differ in the sign bit, so a key built from bits
  // gives two values.
  Value* zero = *values->AllocateConstant(kFloatScalar, Float(0.0f));
  Value* negative_zero = *values->AllocateConstant(kFloatScalar, Float(-0.0f));
  EXPECT_NE(zero, negative_zero);
}

// Pins the exact bits of the key. For 0x1234 under `kIntScalar` the expected key is
// 0x0000123406000000: the element fills the upper 32 bits and 6 sits at bit 24.
TEST(ValueAllocatorTest, KeyLayout) {
  const ScalarValue int_value(DataType::kInt32, {}, 0x1234);
  EXPECT_EQ(ValueAllocator::MakeScalarValueKey(kIntScalar, int_value),
            (uint64_t{0x1234} << 32) | (uint64_t{6} << 24));
  const TensorAttr quantized(DataType::kUint8, {1}, QuantizationParams(3, 0.25));
  const ScalarValue byte(DataType::kUint8, {}, 7);
  // With the quantized uint8 attribute and element 7, the key is 0x0000000703000001, which differs
  // from the unquantized layout in the byte at bit 24 and in bit 0.
  EXPECT_EQ(ValueAllocator::MakeScalarValueKey(quantized, byte),
            (uint64_t{7} << 32) | (uint64_t{3} << 24) | 1);

  const std::vector<int32_t> elements = {1, 2, 3};
  // For an array key, the mask keeps the low 32 bits, which must equal exactly 6 << 24, so bits 0
  // to 23 are all zero.
  const uint64_t array_key =
      ValueAllocator::MakeArrayValueKey(kIntScalar, absl::MakeConstSpan(elements));
  EXPECT_EQ(array_key & 0xffffffff, uint64_t{6} << 24) << "bits 1 to 23 are zero";
}

// Array constants are compared by content, not by the storage the elements came from.
TEST(ValueAllocatorTest, ArrayConstantsAreSharedOnlyForEqualBytes) {
  IrTestBlock ir;
  ValueAllocator* values = ir.values();
  const TensorAttr attr(DataType::kInt32, {3});
  const std::vector<int32_t> elements = {1, 2, 3};
  const std::vector<int32_t> same = {1, 2, 3};
  const std::vector<int32_t> one_byte_off = {1, 2, 4};

  Value* first = *values->AllocateConstant(attr, ArrayValue(absl::MakeConstSpan(elements)));
  // `same` is a separate vector with equal elements, and it still yields `first`.
  EXPECT_EQ(*values->AllocateConstant(attr, ArrayValue(absl::MakeConstSpan(same))), first);
  // Changing only the last element gives a new value.
  EXPECT_NE(*values->AllocateConstant(attr, ArrayValue(absl::MakeConstSpan(one_byte_off))), first);
  // Equal bytes under the shape `[1, 3]` instead of `[3]` are not shared.
  EXPECT_NE(*values->AllocateConstant(TensorAttr(DataType::kInt32, {1, 3}),
                                      ArrayValue(absl::MakeConstSpan(elements))),
            first);
  // Three int32 elements at 4 bytes each come to 12 bytes.
  EXPECT_EQ(first->buffer()->byte_length(), 12u);
  // The test requires at least these four usage bits; `AllBitsSet` passes even if more bits are
  // set.
  EXPECT_TRUE(AllBitsSet(first->buffer()->usage(),
                         BufferUsage::kConstant | BufferUsage::kTransfer | BufferUsage::kMapping |
                             BufferUsage::kDispatch));
}

TEST(ValueTest, ReadScalarErrors) {
  IrTestBlock ir;
  Value* int_constant =
      *ir.values()->AllocateConstant(kIntScalar, ScalarValue(DataType::kInt32, {}, 5));
  float as_float = 0;
  // An int32 constant read as float32 is refused as Unimplemented rather than converted.
  absl::Status status = int_constant->ReadScalar(DataType::kFloat32, &as_float);
  EXPECT_EQ(status.code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(status.message(), "Implicit conversion from int32 to float32 not yet implemented");
  int32_t as_int = 0;
  ASSERT_TRUE(int_constant->ReadScalar(DataType::kInt32, &as_int).ok());
  EXPECT_EQ(as_int, 5);

  Value* plain = ir.NewValue();
  // A value with neither a constant nor a buffer fails as FailedPrecondition. It prints as `%v1`
  // because the int constant took ordinal 0, and the default attribute is float32 `[1]`.
  status = plain->ReadScalar(DataType::kFloat32, &as_float);
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(status.message(),
            "Value is not constant or does not yet have a buffer assigned: %v1.f32 {float32 [1]}");
  // `AsScalarValue` enforces the same precondition.
  EXPECT_EQ(plain->AsScalarValue().status().code(), absl::StatusCode::kFailedPrecondition);

  const std::vector<float> pair = {1, 2};
  Value* vector = *ir.values()->AllocateConstant(TensorAttr(DataType::kFloat32, {2}),
                                                 ArrayValue(absl::MakeConstSpan(pair)));
  // A two-element constant is refused as non-scalar. Constants print with `%c`, here with ordinal
  // 2.
  status = vector->ReadScalar(DataType::kFloat32, &as_float);
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(status.message(), "Value is non-scalar: %c2.f32");
  EXPECT_EQ(vector->AsScalarValue().status().message(), "Value is non-scalar: %c2.f32");
}

TEST(ValueTest, AsScalarValueKeepsTheStoredElement) {
  IrTestBlock ir;
  // 16777217 is 2^24 + 1, the smallest positive integer that float32 cannot hold exactly. A pass
  // through float would print 16777216, so the expected text proves the int32 bits are kept.
  const int32_t big = 16777217;
  const std::vector<int32_t> element = {big};
  // A one-element `ArrayValue` under a scalar attribute can be read back as a scalar.
  Value* value =
      *ir.values()->AllocateConstant(kIntScalar, ArrayValue(absl::MakeConstSpan(element)));
  absl::StatusOr<ScalarValue> scalar = value->AsScalarValue();
  ASSERT_TRUE(scalar.ok()) << scalar.status();
  EXPECT_EQ(scalar->DebugString(), "i32_16777217");

  const TensorAttr bool_attr(DataType::kBool, {1});
  Value* yes = *ir.values()->AllocateConstant(bool_attr, ScalarValue(DataType::kBool, {}, 1));
  Value* no = *ir.values()->AllocateConstant(bool_attr, ScalarValue(DataType::kBool, {}, 0));
  // Only a bool constant whose value is 1 counts as constant true.
  EXPECT_TRUE(yes->is_constant_true());
  EXPECT_FALSE(no->is_constant_true());
  // A nonzero int32 constant is still not constant true, because the type must be bool.
  EXPECT_FALSE(value->is_constant_true()) << "an int32 is not a bool";
  EXPECT_EQ(*yes->AsScalar<bool>(), true);
}

TEST(ValueTest, ShortTextShowsConstness) {
  IrTestBlock ir;
  // Three throwaway values make the value under test ordinal 3.
  ir.NewValue();
  ir.NewValue();
  ir.NewValue();
  Value* value = ir.NewValue(TensorAttr(DataType::kUint8, {1}));
  // The short text is `%v`, then the ordinal, then a type suffix; uint8 prints as `q8`.
  EXPECT_EQ(value->DebugStringShort(), "%v3.q8");
  // `MakeConstant` keeps the ordinal, switches the prefix to `%c` and gives the value a buffer,
  // which the next check reads.
  ASSERT_TRUE(value->MakeConstant(ScalarValue(DataType::kUint8, {}, 9)).ok());
  EXPECT_EQ(value->DebugStringShort(), "%c3.q8");
  // The long form is the short text, then the attribute in braces, then the buffer's own text,
  // then ` = ` and the contents.
  EXPECT_THAT(value->DebugString(),
              StartsWith("%c3.q8 {uint8 [1]} " + value->buffer()->DebugString() + " = "));

  // Expected suffixes for ordinals 5 to 9. A raw `DataType` of 2 prints as `?` in the expected
  // text.
  const std::vector<std::pair<DataType, std::string>> types = {
      {DataType::kBool, "%v5.b"},  {DataType::kInt16, "%v6.q16"}, {DataType::kInt32, "%v7.i32"},
      {DataType::kFloat32, "%v8.f32"}, {static_cast<DataType>(2), "%v9.?"}};
  // Takes ordinal 4 so that the table starts at 5.
  ir.NewValue();  // ordinal 4
  for (const auto& type : types) {
    EXPECT_EQ(ir.NewValue(TensorAttr(type.first, {1}))->DebugStringShort(), type.second);
  }
}

TEST(ValueTest, Json) {
  IrTestBlock ir;
  Value* plain = ir.NewValue();
  std::string json;
  // The stream writes into `json`, so the string is cleared before the second value is serialized.
  NUVIOx_strings::OStringStream stream(&json);
  plain->SerializeDebugJson(&stream);
  // A value without a buffer serializes only its ordinal and attribute, with no `buffer` key.
  EXPECT_EQ(json, "{\"ordinal\": 0, \"attr\": {\"dataType\": \"float32\", \"shape\": [1]}}");

  Value* constant = *ir.values()->AllocateConstant(kFloatScalar, Float(2));
  json.clear();
  constant->SerializeDebugJson(&stream);
  // A constant adds a `buffer` object; only the text before that object is checked.
  EXPECT_THAT(json, StartsWith("{\"ordinal\": 1, \"attr\": {\"dataType\": \"float32\", "
                               "\"shape\": [1]}, \"buffer\": {"));
}

TEST(ValueTest, IsLastUseAndBufferUsage) {
  IrTestBlock ir;
  Value* value = ir.Add({}, 1)->output(0);
  // With no users, the defining command counts as the last use, and the usage mask is empty.
  EXPECT_TRUE(value->IsLastUse(value->definition())) << "no uses";
  EXPECT_EQ(value->ComputeBufferUsage(), static_cast<BufferUsage>(0));
  Command* first = ir.Add({value}, 0);
  Command* second = ir.Add({value}, 0);
  // With two users, only the later one in block order is the last use.
  EXPECT_FALSE(value->IsLastUse(first));
  EXPECT_TRUE(value->IsLastUse(second));
  // The usage mask after these uses is exactly `kTransfer`.
  EXPECT_EQ(value->ComputeBufferUsage(), BufferUsage::kTransfer);
}

TEST(ValueTest, AreBuffersIdentical) {
  std::shared_ptr<Buffer> whole =
      Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kTransfer, 16);
  std::shared_ptr<Buffer> half = *Buffer::Subspan(whole, 0, 8);
  // A subspan from 0 to `kWholeBuffer` covers all 16 bytes, so it counts as identical to `whole`
  // even though it is a different object; the 8-byte subspan does not.
  std::shared_ptr<Buffer> same = *Buffer::Subspan(whole, 0, kWholeBuffer);
  EXPECT_TRUE(Value::AreBuffersIdentical(whole.get(), same.get()));
  EXPECT_FALSE(Value::AreBuffersIdentical(whole.get(), half.get()));
  // A null buffer never matches.
  EXPECT_FALSE(Value::AreBuffersIdentical(whole.get(), nullptr));

  IrTestBlock ir;
  Value* a = ir.NewValue();
  Value* b = ir.NewValue();
  // Two values without buffers are not identical, so two null buffers do not match each other.
  EXPECT_FALSE(Value::AreBuffersIdentical(a, b)) << "no buffers";
  ASSERT_TRUE(a->MakeBuffer(whole).ok());
  ASSERT_TRUE(b->MakeBuffer(whole).ok());
  // Both values take the same buffer, so they compare identical.
  EXPECT_TRUE(Value::AreBuffersIdentical(a, b));
}

TEST(ValueAllocatorTest, DestroyingTheEncoderReleasesEveryValueOnce) {
  // Weak pointers observe the buffers without keeping them alive.
  std::vector<std::weak_ptr<Buffer>> buffers;
  {
    IrTestBlock ir;
    Value* constant = *ir.values()->AllocateConstant(kFloatScalar, Float(3));
    // This constant is never used, so its release cannot depend on any use.
    Value* unused_constant = *ir.values()->AllocateConstant(kFloatScalar, Float(4));
    // The same command uses the constant twice; its buffer must still be released exactly once.
    Command* user = ir.Add({constant, constant}, 1);
    ASSERT_TRUE(user->output(0)->MakeBuffer(
                    Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kTransfer, 4))
                    .ok());
    ir.Add({user->output(0)}, 0);
    for (Value* value : {constant, unused_constant, user->output(0)}) {
      buffers.push_back(value->buffer());
    }
  }
  // Every buffer has expired once the block leaves scope, so the block and its values held the
  // last owners.
  for (const std::weak_ptr<Buffer>& buffer : buffers) EXPECT_TRUE(buffer.expired());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
