/*
 * Tests for the data-movement commands of the IR. Each test builds a fresh `IrTestBlock`, records
 * commands through their static `Append` factories, and checks two things: what a refused append
 * reports, and that a refused append leaves the block's command list unchanged. Commands that run
 * are given output storage with `GiveBuffer`. They are then run one at a time through `Evaluate`,
 * which binds the block's queue and waits for it. Results are checked by reading the bytes back
 * from host-visible buffers, all taken from one process-wide test driver.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/types/span.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/bitcast_command.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/cast_command.h"
#include "quillmere/device/inference/ir/constant_command.h"
#include "quillmere/device/inference/ir/discard_command.h"
#include "quillmere/device/inference/ir/identity_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/reshape_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "quillmere/device/inference/resource_set.h"
#include "quillmere/device/inference/tensor.h"
#include "strings/ostringstream.h"
#include "testing/quillmere/ir_test_block.h"
#include "testing/quillmere/test_device_driver.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::quillmere_testing::IrTestBlock;
using ::testing::HasSubstr;

// A float32 scalar with an empty shape, the form the constant and store tests use for broadcast
// values.
ScalarValue Float(float value) { return ScalarValue(DataType::kFloat32, {}, value); }

quillmere_testing::TestDeviceDriver* Driver() {
  // Created once and never freed, so every test allocates from the same driver and allocator, and
  // the pointer stays valid until the process exits.
  static auto* driver = new quillmere_testing::TestDeviceDriver("test");
  return driver;
}

std::shared_ptr<Buffer> NewBuffer(uint64_t size) {
  // Device-visible and host-visible: queues copy and fill it, tests read it.
  absl::StatusOr<std::shared_ptr<Buffer>> buffer =
      Driver()->allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, size);
  // Aborts the whole binary on allocation failure instead of handing a test a null buffer that
  // would crash later with a less useful message.
  CHECK_OK(buffer.status());
  return *std::move(buffer);
}

// A buffer whose byte i holds i.
std::shared_ptr<Buffer> CountingBuffer(uint64_t size) {
  std::shared_ptr<Buffer> buffer = NewBuffer(size);
  std::vector<uint8_t> bytes(size);
  // The cast wraps past 255, so byte 256 of a larger buffer would hold 0 again; every size used
  // here is at most 40.
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  // EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
  // returning void.
  EXPECT_TRUE(buffer->WriteData(0, bytes.data(), size).ok());
  return buffer;
}

std::vector<uint8_t> Bytes(Buffer* buffer) {
  // Reads the whole buffer, whatever its use, so a comparison also covers bytes a command should
  // have left alone.
  std::vector<uint8_t> bytes(buffer->byte_length());
  EXPECT_TRUE(buffer->ReadData(0, bytes.data(), bytes.size()).ok());
  return bytes;
}

// Gives `value` a fresh zeroed buffer of its byte size.
void GiveBuffer(Value* value) {
  // Same arithmetic as `AttrByteSize`: int32 [2,3] gives 4 * 6 = 24 bytes.
  uint64_t size = DataTypeSize(value->data_type()) * value->shape().element_count();
  // A fatal failure here returns only from `GiveBuffer`, not from the calling test, which then
  // carries on with an unallocated value.
  ASSERT_TRUE(value->MakeBuffer(NewBuffer(size)).ok());
}

absl::Status Evaluate(IrTestBlock* ir, Command* command) {
  // The command runs on whatever queue it holds, so the queue is bound first.
  command->set_device_queue(ir->queue());
  ResourceSet resources;
  EvaluationContext context;
  context.resource_set = &resources;
  // The public overload taking a context; a resource set is supplied because evaluation may record
  // the resources it uses.
  absl::Status status = command->Evaluate(&context);
  // Waits for queued copies and fills so the caller's reads see their results; skipped on failure
  // so the evaluation error is the one returned.
  if (status.ok()) status = ir->queue()->Synchronize("test");
  return status;
}

std::string Json(const Command& command) {
  std::string text;
  NUVIOx_strings::OStringStream stream(&text);
  // Only what `SerializeDebugJson` writes ends up in `text`.
  command.SerializeDebugJson(&stream);
  return text;
}

// 2 x 3 int32 elements, 24 bytes, the attribute most tests use.
const TensorAttr kInt23(DataType::kInt32, {2, 3});

TEST(LoadCommandTest, RangeMustLieInsideTheBufferAndOnlyItIsCopied) {
  IrTestBlock ir;
  // 24 bytes at offset 12 run past a 32-byte buffer; at offset 8 they end exactly at its end.
  EXPECT_EQ(LoadCommand::Append(ir.block(), kInt23, NewBuffer(32), 12).status().code(),
            absl::StatusCode::kOutOfRange);
  // 28 bytes leave only 20 past offset 8, four short of the 24 needed.
  EXPECT_EQ(LoadCommand::Append(ir.block(), kInt23, NewBuffer(28), 8).status().code(),
            absl::StatusCode::kOutOfRange);
  // Both refusals came before anything was recorded.
  EXPECT_TRUE(ir.block()->commands().empty()) << "a failed append leaves the block unchanged";

  std::shared_ptr<Buffer> source = CountingBuffer(40);
  absl::StatusOr<LoadCommand*> load = LoadCommand::Append(ir.block(), kInt23, source, 8);
  // 8 + 24 = 32, so a range ending exactly at the buffer's end is accepted.
  ASSERT_TRUE(LoadCommand::Append(ir.block(), kInt23, NewBuffer(32), 8).ok());
  ASSERT_TRUE(load.ok()) << load.status();
  // The command's buffer covers only the 24-byte range, not the 40-byte source.
  EXPECT_EQ((*load)->buffer()->byte_length(), 24u);
  EXPECT_EQ((*load)->type(), Command::kLoad);
  Value* out = (*load)->output(0);
  EXPECT_EQ(out->definition(), *load);
  GiveBuffer(out);
  EXPECT_TRUE((*load)->HasSideEffects());
  ASSERT_EQ(Evaluate(&ir, *load), absl::OkStatus());
  std::vector<uint8_t> expected;
  // Because byte i of the source holds i, the output must hold exactly the source's bytes 8
  // through 31.
  for (int i = 8; i < 32; ++i) expected.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(Bytes(out->buffer().get()), expected);
  EXPECT_THAT(Json(**load), HasSubstr("\"buffer\": "));
  EXPECT_THAT((*load)->DebugString(), HasSubstr("  source: "));
}

TEST(LoadCommandTest, UnshapedAttributeIsRefusedByTheAllocator) {
  IrTestBlock ir;
  absl::Status status =
      LoadCommand::Append(ir.block(), TensorAttr(DataType::kInt32, {-1}), NewBuffer(64), 0)
          .status();
  // A dimension of -1 leaves the attribute unshaped; the append fails with the allocator's message
  // rather than one from the load command.
  EXPECT_THAT(status.message(), HasSubstr("Value is unshaped: "));
}

TEST(StoreCommandTest, ConstantScalarFillsTheWholeTarget) {
  IrTestBlock ir;
  // A constant scalar value, so the store can fill the target instead of copying from storage.
  Value* scalar = *ir.values()->AllocateConstant(TensorAttr(DataType::kFloat32, Shape()), Float(2.5f));
  Tensor target("t", TensorAttr(DataType::kFloat32, {16}), NewBuffer(64));
  absl::StatusOr<StoreCommand*> store = StoreCommand::Append(ir.block(), scalar, target);
  ASSERT_TRUE(store.ok()) << store.status();
  EXPECT_THAT((*store)->DebugStringShort(), HasSubstr("store_broadcast("));
  ASSERT_EQ(Evaluate(&ir, *store), absl::OkStatus());
  float values[16];
  ASSERT_TRUE(target.buffer()->ReadData(0, values, 64).ok());
  // All 16 floats (64 bytes) hold the scalar, not just the first element.
  for (float v : values) EXPECT_EQ(v, 2.5f);
}

TEST(StoreCommandTest, NonConstantScalarIsCopiedOnlyWhenItFillsTheTarget) {
  IrTestBlock ir;
  Value* scalar = ir.NewValue(TensorAttr(DataType::kFloat32, Shape()));
  // The scalar gets real storage, so the store has no constant to broadcast.
  ASSERT_TRUE(scalar->MakeBuffer(CountingBuffer(4)).ok());

  Tensor big("big", TensorAttr(DataType::kFloat32, {16}), NewBuffer(64));
  absl::StatusOr<StoreCommand*> broadcast = StoreCommand::Append(ir.block(), scalar, big);
  ASSERT_TRUE(broadcast.ok()) << broadcast.status();
  // The append succeeded; the refusal only surfaces when the command is evaluated.
  absl::Status status = Evaluate(&ir, *broadcast);
  EXPECT_EQ(status.code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(status.message(),
            "StoreCommand does not yet support broadcasting non-constant scalars");

  Tensor small("small", TensorAttr(DataType::kFloat32, Shape()), NewBuffer(4));
  // Same shape as the source, so this store is a plain whole-buffer copy.
  absl::StatusOr<StoreCommand*> copy = StoreCommand::Append(ir.block(), scalar, small);
  ASSERT_TRUE(copy.ok());
  EXPECT_THAT((*copy)->DebugStringShort(), ::testing::Not(HasSubstr("_broadcast")));
  ASSERT_EQ(Evaluate(&ir, *copy), absl::OkStatus());
  // The scalar's buffer held bytes 0 to 3, which arrive unchanged.
  EXPECT_EQ(Bytes(small.buffer().get()), (std::vector<uint8_t>{0, 1, 2, 3}));
}

TEST(StoreCommandTest, ShapesAndTypesMustAgree) {
  IrTestBlock ir;
  Value* source = ir.NewValue(kInt23);
  Tensor transposed("t", TensorAttr(DataType::kInt32, {3, 2}), NewBuffer(24));
  // [2,3] and [3,2] both have six elements, yet the store refuses them: shapes are compared
  // exactly, not by element count.
  absl::Status status = StoreCommand::Append(ir.block(), source, transposed).status();
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Source tensor [2,3] does not match store target [3,2]");

  Tensor floats("f", TensorAttr(DataType::kFloat32, {2, 3}), NewBuffer(24));
  // Same shape and byte size, but the data type differs, which is also refused.
  EXPECT_FALSE(StoreCommand::Append(ir.block(), source, floats).ok());
  EXPECT_TRUE(ir.block()->commands().empty());
}

TEST(StoreCommandTest, BufferFormCopiesIntoTheRange) {
  IrTestBlock ir;
  Value* source = ir.NewValue(TensorAttr(DataType::kUint8, {4}));
  ASSERT_TRUE(source->MakeBuffer(CountingBuffer(4)).ok());
  std::shared_ptr<Buffer> target = NewBuffer(8);
  // Offset 6 plus 4 bytes ends at 10, past the 8-byte target.
  EXPECT_EQ(StoreCommand::Append(ir.block(), source, target, 6, 4).status().code(),
            absl::StatusCode::kOutOfRange);
  absl::StatusOr<StoreCommand*> store = StoreCommand::Append(ir.block(), source, target, 2, 4);
  ASSERT_TRUE(store.ok());
  ASSERT_EQ(Evaluate(&ir, *store), absl::OkStatus());
  // Only bytes 2 to 5 change, receiving source bytes 0 to 3; the rest keep the buffer's zeros.
  EXPECT_EQ(Bytes(target.get()), (std::vector<uint8_t>{0, 0, 0, 1, 2, 3, 0, 0}));
  EXPECT_THAT((*store)->DebugString(), HasSubstr("  target: "));
}

TEST(DiscardCommandTest, HasNoSideEffectsAndIsSkipped) {
  IrTestBlock ir;
  absl::StatusOr<DiscardCommand*> discard = DiscardCommand::Append(ir.block(), NewBuffer(16));
  ASSERT_TRUE(discard.ok());
  EXPECT_FALSE((*discard)->HasSideEffects());
  // The short debug form marks the command as doing nothing, matching its lack of side effects.
  EXPECT_THAT((*discard)->DebugStringShort(), HasSubstr("//NO-OP//"));
  EXPECT_THAT((*discard)->DebugString(), HasSubstr("  buffer: "));
}

TEST(ConstantCommandTest, EqualConstantsShareOneCommand) {
  IrTestBlock ir;
  const TensorAttr attr(DataType::kFloat32, {1});
  ConstantCommand* one = *ConstantCommand::Append(ir.block(), attr, Float(1));
  // The same attribute and value give back the existing command instead of a second one.
  EXPECT_EQ(*ConstantCommand::Append(ir.block(), attr, Float(1)), one);
  // [1] and [1,1] have the same single element but count as different attributes, so a new command
  // is made.
  EXPECT_NE(*ConstantCommand::Append(ir.block(), TensorAttr(DataType::kFloat32, {1, 1}), Float(1)),
            one);
  EXPECT_NE(*ConstantCommand::Append(ir.block(), attr, Float(2)), one);
  EXPECT_FALSE(one->HasSideEffects());
  EXPECT_THAT(one->DebugStringShort(), HasSubstr("1"));

  const int32_t data[] = {4, 5, 6};
  // Array constants are deduplicated the same way as scalars, as the next checks show.
  ArrayValue array = absl::Span<const int32_t>(data);
  const TensorAttr array_attr(DataType::kInt32, {3});
  ConstantCommand* a = *ConstantCommand::Append(ir.block(), array_attr, array);
  EXPECT_EQ(*ConstantCommand::Append(ir.block(), array_attr, array), a);
  EXPECT_TRUE(a->output(0)->is_constant());
  EXPECT_THAT(a->DebugStringShort(), HasSubstr("4"));
}

TEST(IdentityCommandTest, RefusesSameValueAndOtherAttributes) {
  IrTestBlock ir;
  Value* v = ir.NewValue(kInt23);
  // The same value as input and output is refused before attributes are compared.
  absl::Status same = IdentityCommand::Append(ir.block(), v, v).status();
  EXPECT_EQ(same.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(same.message(), "Cannot have a command with the same input and output");

  Value* other = ir.NewValue(TensorAttr(DataType::kInt32, {6}));
  // [2,3] and [6] hold the same 24 bytes, yet identity requires exactly equal attributes.
  EXPECT_THAT(IdentityCommand::Append(ir.block(), v, other).status().message(),
              HasSubstr("Input and output values for identity must match attributes exactly: "));
  EXPECT_TRUE(ir.block()->commands().empty());

  ASSERT_TRUE(v->MakeBuffer(CountingBuffer(24)).ok());
  // The one-argument form makes a fresh output with the input's attribute.
  absl::StatusOr<IdentityCommand*> copy = IdentityCommand::Append(ir.block(), v);
  ASSERT_TRUE(copy.ok());
  Value* out = (*copy)->output(0);
  EXPECT_TRUE(TensorAttr::Equal(out->attr(), v->attr()));
  GiveBuffer(out);
  ASSERT_EQ(Evaluate(&ir, *copy), absl::OkStatus());
  // The copy reproduces the counting bytes 0 to 23 in the output's own buffer.
  EXPECT_EQ(Bytes(out->buffer().get()), Bytes(v->buffer().get()));
}

TEST(IdentityCommandTest, SharedBufferMeansNoSideEffects) {
  IrTestBlock ir;
  Value* v = ir.NewValue(kInt23);
  Value* w = ir.NewValue(kInt23);
  std::shared_ptr<Buffer> shared = NewBuffer(24);
  ASSERT_TRUE(v->MakeBuffer(shared).ok());
  ASSERT_TRUE(w->MakeBuffer(shared).ok());
  IdentityCommand* copy = *IdentityCommand::Append(ir.block(), v, w);
  // Both values share one buffer, so the copy would write the buffer onto itself and has no effect
  // to keep.
  EXPECT_FALSE(copy->HasSideEffects());
}

TEST(IdentityCommandTest, UnallocatedValueFailsInsteadOfCrashing) {
  IrTestBlock ir;
  Value* v = ir.NewValue(kInt23);
  IdentityCommand* copy = *IdentityCommand::Append(ir.block(), v);
  // No buffer was ever made for `v`, so evaluation must report FailedPrecondition instead of
  // reading through null.
  EXPECT_EQ(Evaluate(&ir, copy).code(), absl::StatusCode::kFailedPrecondition);
}

TEST(BitcastCommandTest, SameByteSizeOtherAttributes) {
  IrTestBlock ir;
  Value* ints = ir.NewValue(TensorAttr(DataType::kInt32, {4}));
  struct Case {
    TensorAttr attr;
    std::string error;  // empty: succeeds
  } cases[] = {
      {TensorAttr(DataType::kFloat32, {4}), ""},
      {TensorAttr(DataType::kInt32, {4}),
       "BitcastCommand cannot be used as an identity; use IdentityCommand instead: int32 [4]"},
      {TensorAttr(DataType::kUint8, {4}),
       "BitcastCommand sizes don't match: input=int32 [4], output=uint8 [4]"},
      {TensorAttr(DataType::kUint8, {16}), ""},
  };
  for (const Case& c : cases) {
    absl::StatusOr<BitcastCommand*> cast = BitcastCommand::Append(ir.block(), ints, c.attr);
    if (c.error.empty()) {
      ASSERT_TRUE(cast.ok()) << c.attr.DebugStringShort() << ": " << cast.status();
      EXPECT_TRUE(TensorAttr::Equal((*cast)->output(0)->attr(), c.attr));
    } else {
      EXPECT_EQ(cast.status().code(), absl::StatusCode::kInvalidArgument);
      EXPECT_EQ(cast.status().message(), c.error);
    }
  }
  // Only the two accepted cases recorded commands.
  EXPECT_EQ(ir.block()->commands().size(), 2u);
}

TEST(BitcastCommandTest, CopiesBytesUnconverted) {
  IrTestBlock ir;
  Value* ints = ir.NewValue(TensorAttr(DataType::kInt32, {1}));
  const int32_t one = 1;
  std::shared_ptr<Buffer> source = NewBuffer(4);
  ASSERT_TRUE(source->WriteData(0, &one, 4).ok());
  ASSERT_TRUE(ints->MakeBuffer(source).ok());
  BitcastCommand* cast =
      *BitcastCommand::Append(ir.block(), ints, TensorAttr(DataType::kFloat32, {1}));
  GiveBuffer(cast->output(0));
  ASSERT_EQ(Evaluate(&ir, cast), absl::OkStatus());
  int32_t bits = 0;
  ASSERT_TRUE(cast->output(0)->buffer()->ReadData(0, &bits, 4).ok());
  // The int 1 arrives with its bit pattern unchanged, not converted to the float 1.0.
  EXPECT_EQ(bits, 1);
}

TEST(CastCommandTest, ConvertsAndReportsSideEffects) {
  IrTestBlock ir;
  Value* ints = ir.NewValue(TensorAttr(DataType::kInt32, {2}));
  const int32_t data[] = {3, -7};
  std::shared_ptr<Buffer> source = NewBuffer(8);
  ASSERT_TRUE(source->WriteData(0, data, 8).ok());
  ASSERT_TRUE(ints->MakeBuffer(source).ok());
  CastCommand* cast = *CastCommand::Append(ir.block(), ints, DataType::kFloat32, {});
  EXPECT_TRUE(cast->HasSideEffects());
  // Casting reads and writes through mapped memory as well as transfers, unlike a plain copy.
  EXPECT_EQ(cast->buffer_usage(), BufferUsage::kTransfer | BufferUsage::kMapping);
  EXPECT_EQ(cast->output(0)->shape(), Shape({2}));
  GiveBuffer(cast->output(0));
  ASSERT_EQ(Evaluate(&ir, cast), absl::OkStatus());
  float out[2];
  ASSERT_TRUE(cast->output(0)->buffer()->ReadData(0, out, 8).ok());
  EXPECT_EQ(out[0], 3.0f);
  // Unlike a bitcast, values are converted numerically, including the negative one.
  EXPECT_EQ(out[1], -7.0f);

  CastCommand* same = *CastCommand::Append(ir.block(), ints, DataType::kInt32, {});
  // Giving the output the source's own buffer makes the same-type cast a no-op.
  ASSERT_TRUE(same->output(0)->MakeBuffer(source).ok());
  EXPECT_FALSE(same->HasSideEffects()) << "same type sharing the buffer";
}

TEST(ReshapeCommandTest, ElementCountsMustAgree) {
  IrTestBlock ir;
  Value* v = ir.NewValue(kInt23);
  EXPECT_TRUE(ReshapeCommand::Append(ir.block(), v, Shape({6})).ok());
  EXPECT_TRUE(ReshapeCommand::Append(ir.block(), v, Shape({3, 2})).ok());
  // Six elements cannot become four; reshape checks only element counts.
  absl::Status status = ReshapeCommand::Append(ir.block(), v, Shape({4})).status();
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(status.message(), HasSubstr("Reshaping from "));

  Value* wrong = ir.NewValue(TensorAttr(DataType::kInt32, {5}));
  // A supplied output of five elements is refused for the same reason.
  EXPECT_FALSE(ReshapeCommand::AppendWithOutput(ir.block(), v, wrong).ok());
  Value* right = ir.NewValue(TensorAttr(DataType::kInt32, {6}));
  absl::StatusOr<ReshapeCommand*> with = ReshapeCommand::AppendWithOutput(ir.block(), v, right);
  ASSERT_TRUE(with.ok());
  EXPECT_EQ(right->definition(), *with);
  // The two reshapes by shape plus the one with a supplied output; the refused appends added
  // nothing.
  EXPECT_EQ(ir.block()->commands().size(), 3u);
}

TEST(DataMovementTest, SideEffectFreeCommandsAreSkippedInABlock) {
  IrTestBlock ir;
  ASSERT_TRUE(DiscardCommand::Append(ir.block(), NewBuffer(8)).ok());
  ASSERT_TRUE(ConstantCommand::Append(ir.block(), TensorAttr(DataType::kFloat32, {1}), Float(3))
                  .ok());
  // Each command still gets a queue, even though neither is expected to run.
  for (Command* command : ir.block()->commands()) command->set_device_queue(ir.queue());
  ResourceSet resources;
  EvaluationContext context;
  context.resource_set = &resources;
  // The block succeeds because both commands report no side effects and are skipped.
  EXPECT_TRUE(ir.block()->Evaluate(&context).ok());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
