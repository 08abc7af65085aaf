/*
 * Tests the encoder by recording into a fresh encoder in each test and then checking the block:
 * the last command added, its buffer's byte range, the returned value's attributes, or the error
 * status. Device tensors get new test buffers sized from their attributes. Tests that need results
 * or queues build a test device driver and use its queue 0, and only the zero-fill test evaluates
 * the block. No state is shared between tests.
 */
#include "quillmere/device/inference/command_encoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/ir/command_test_util.h"
#include "quillmere/device/inference/ir/gather_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "quillmere/device/inference/resource_set.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/test_device_driver.h"
#include "testing/quillmere/test_executables.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Key;
using ::testing::UnorderedElementsAre;
using command_testing::NewBuffer;

// The buffer holds exactly the attributes' elements. For example, float32 [4,3] gives 4 * 12 = 48
// bytes, so the sub-block offsets used below stay inside it.
std::unique_ptr<Tensor> DeviceTensor(TensorAttr attr) {
  const uint64_t size = DataTypeSize(attr.type) * attr.shape.element_count();
  return std::make_unique<Tensor>("t", std::move(attr), NewBuffer(size));
}

// Tests read the newest command from the back of the block. This relies on each recording adding
// its main command last; index constants recorded for it come before it.
Command* LastCommand(const CommandEncoder& encoder) { return encoder.block()->commands().back(); }

// Places every command on `queue` and evaluates the block.
absl::Status EvaluateOn(CommandEncoder* encoder, DeviceQueue* queue) {
  // Every command gets the queue, not just the last one, before the block is evaluated. The
  // resource set and the context exist only for this call.
  for (Command* command : encoder->block()->commands()) command->set_device_queue(queue);
  ResourceSet resources;
  EvaluationContext context;
  context.resource_set = &resources;
  return encoder->block()->Evaluate(&context);
}

TEST(CommandEncoderTest, LoadsSubBlocksAtLeadingIndices) {
  CommandEncoder encoder;
  auto tensor = DeviceTensor(TensorAttr(DataType::kInt32, {4, 3}));
  // Index 2 on int32 [4,3] selects row 2. A row is 3 * 4 = 12 bytes, so the load covers bytes 24
  // to 36 and keeps rank 2 as [1,3].
  absl::StatusOr<TensorRef> row = encoder.Load(*tensor, {2});
  ASSERT_TRUE(row.ok()) << row.status();
  EXPECT_EQ(row->attr().DebugStringShort(), "int32 [1,3]");
  auto* load = static_cast<LoadCommand*>(LastCommand(encoder));
  EXPECT_EQ(load->buffer()->byte_offset(), 24u);
  EXPECT_EQ(load->buffer()->byte_length(), 12u);
  // Index 4 is past the leading dimension of 4, so it is rejected. An empty index list loads the
  // whole tensor.
  EXPECT_EQ(encoder.Load(*tensor, {4}).status().code(), absl::StatusCode::kInvalidArgument);
  absl::StatusOr<TensorRef> all = encoder.Load(*tensor, {});
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->attr().DebugStringShort(), "int32 [4,3]");
}

TEST(CommandEncoderTest, StoresAtLeadingIndicesWithoutComparingShapes) {
  CommandEncoder encoder;
  auto source = DeviceTensor(TensorAttr(DataType::kFloat32, {1, 3}));
  auto target = DeviceTensor(TensorAttr(DataType::kFloat32, {4, 3}));
  absl::StatusOr<TensorRef> row = encoder.Load(*source);
  ASSERT_TRUE(row.ok());
  // The [1,3] value goes into row 1 of float32 [4,3], at offset 1 * 12 = 12 bytes with length 12.
  ASSERT_TRUE(encoder.Store(*row, *target, {1}).ok());
  auto* store = static_cast<StoreCommand*>(LastCommand(encoder));
  EXPECT_EQ(store->buffer()->byte_offset(), 12u);
  EXPECT_EQ(store->buffer()->byte_length(), 12u);
}

TEST(CommandEncoderTest, StoreZerosFillsWithTheZeroPoint) {
  quillmere_testing::TestDeviceDriver driver("test");
  CommandEncoder encoder;
  // With zero point 5 and scale 0.5, the real value zero is stored as 5, so each of the 8 bytes
  // must read 5, not 0.
  auto target = DeviceTensor(TensorAttr(DataType::kUint8, {8}, QuantizationParams(5, 0.5)));
  ASSERT_TRUE(encoder.StoreZeros(*target).ok());
  ASSERT_TRUE(EvaluateOn(&encoder, driver.queue(0)).ok());
  std::vector<uint8_t> bytes(8);
  ASSERT_TRUE(target->buffer()->ReadData(0, bytes.data(), 8).ok());
  EXPECT_THAT(bytes, Each(5));
}

TEST(CommandEncoderTest, ConstantFromATensorCopiesOnlyNonConstantBuffers) {
  CommandEncoder encoder;
  const float values[3] = {1, 2, 3};
  // This buffer is made with kConstant usage, so the encoder can load it directly instead of
  // copying it.
  std::shared_ptr<Buffer> constant_buffer = Buffer::AllocateCopy(
      BufferUsage::kConstant | BufferUsage::kTransfer, values, sizeof(values));
  Tensor constant("c", TensorAttr(DataType::kFloat32, {3}), constant_buffer);
  ASSERT_TRUE(encoder.Constant(constant).ok());
  auto* load = static_cast<LoadCommand*>(LastCommand(encoder));
  EXPECT_EQ(load->buffer(), constant_buffer) << "the tensor's own buffer, not a copy";

  // The plain test buffer is not treated as constant, so each Constant call makes its own host
  // copy, and that copy has kConstant usage.
  auto heap = DeviceTensor(TensorAttr(DataType::kFloat32, {3}));
  ASSERT_TRUE(encoder.Constant(*heap).ok());
  auto* first = static_cast<LoadCommand*>(LastCommand(encoder));
  ASSERT_TRUE(encoder.Constant(*heap).ok());
  auto* second = static_cast<LoadCommand*>(LastCommand(encoder));
  EXPECT_NE(first->buffer()->allocated_buffer(), heap->buffer().get());
  EXPECT_NE(first->buffer(), second->buffer()) << "one copy per call";
  EXPECT_TRUE(AnyBitSet(first->buffer()->usage(), BufferUsage::kConstant));
}

TEST(CommandEncoderTest, BitcastToTheSameTypeIsAnIdentity) {
  CommandEncoder encoder;
  auto tensor = DeviceTensor(TensorAttr(DataType::kInt32, {4}));
  absl::StatusOr<TensorRef> ints = encoder.Load(*tensor);
  ASSERT_TRUE(ints.ok());
  // Bitcasting int32 to int32 matches the value's own attributes, so an identity is recorded
  // instead of a bitcast.
  ASSERT_TRUE(encoder.Bitcast(*ints, DataType::kInt32).ok());
  EXPECT_EQ(LastCommand(encoder)->type(), Command::kIdentity);
  ASSERT_TRUE(encoder.Bitcast(*ints, DataType::kFloat32).ok());
  EXPECT_EQ(LastCommand(encoder)->type(), Command::kBitcast);
  // int16 is rejected but float32 above is accepted. float32 has the same 4-byte element size as
  // int32, while int16 has 2.
  EXPECT_EQ(encoder.Bitcast(*ints, DataType::kInt16).status().code(),
            absl::StatusCode::kInvalidArgument);
}

TEST(CommandEncoderTest, ExpandDimsInsertsAOne) {
  CommandEncoder encoder;
  auto tensor = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 3}));
  absl::StatusOr<TensorRef> x = encoder.Load(*tensor);
  ASSERT_TRUE(x.ok());
  // Rank 2 accepts axes -2 to 1. Axis -1 resolves to 1, which puts the new 1 between the two
  // existing dimensions.
  absl::StatusOr<TensorRef> front = encoder.ExpandDims(*x, 0);
  absl::StatusOr<TensorRef> middle = encoder.ExpandDims(*x, -1);
  ASSERT_TRUE(front.ok() && middle.ok());
  EXPECT_EQ(front->attr().shape, Shape({1, 2, 3}));
  EXPECT_EQ(middle->attr().shape, Shape({2, 1, 3}));
  // Axis 2 equals the rank, so it is out of range. The encoder's text follows the resolver's
  // message after "; ".
  EXPECT_THAT(encoder.ExpandDims(*x, 2).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       HasSubstr("; ExpandDims axis=2 is out of bounds")));
}

TEST(CommandEncoderTest, SplitsIntoEqualParts) {
  CommandEncoder encoder;
  auto tensor = DeviceTensor(TensorAttr(DataType::kFloat32, {6, 2}));
  absl::StatusOr<TensorRef> x = encoder.Load(*tensor);
  ASSERT_TRUE(x.ok());
  // Splitting 6 rows into 3 parts gives three [2,2] pieces.
  absl::StatusOr<std::vector<TensorRef>> parts = encoder.Split(*x, 3, 0);
  ASSERT_TRUE(parts.ok()) << parts.status();
  ASSERT_EQ(parts->size(), 3u);
  for (const TensorRef& part : *parts) EXPECT_EQ(part.attr().shape, Shape({2, 2}));
  // 4 does not divide 6, so no pieces are made.
  EXPECT_THAT(encoder.Split(*x, 4, 0).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Split num_splits must divide evenly into the split axis; input "
                       "shape=[6,2] axis=0, shape[axis]=6"));
  // Only axis 0 can be split. Axis 1 is unimplemented even though 2 divides its size of 2.
  EXPECT_THAT(encoder.Split(*x, 2, 1).status(),
              StatusIs(absl::StatusCode::kUnimplemented, "Split currently only supports axis 0"));
  // A negative count is invalid, even though -2 divides 6.
  EXPECT_EQ(encoder.Split(*x, -2, 0).status().code(), absl::StatusCode::kInvalidArgument);
}

TEST(CommandEncoderTest, IndexConstantsAreShared) {
  CommandEncoder encoder;
  auto tensor = DeviceTensor(TensorAttr(DataType::kFloat32, {4, 3}));
  absl::StatusOr<TensorRef> data = encoder.Load(*tensor);
  ASSERT_TRUE(data.ok());
  // The integer indices {3, 0} become a constant value, recorded before the gather.
  ASSERT_TRUE(encoder.Gather(*data, {3, 0}, 0).ok());
  Command* first = LastCommand(encoder);
  ASSERT_TRUE(encoder.Gather(*data, {3, 0}, 0).ok());
  Command* second = LastCommand(encoder);
  // Input 1 is the indices. The value allocator returns the same value for an equal constant, so
  // both gathers read one constant and the block holds a single constant command.
  EXPECT_EQ(first->input(1), second->input(1));
  int constants = 0;
  for (Command* command : encoder.block()->commands()) {
    constants += command->type() == Command::kConstant;
  }
  EXPECT_EQ(constants, 1);
}

TEST(CommandEncoderTest, DispatchesByEdgeName) {
  quillmere_testing::TestDeviceDriver driver("test");
  // The executable takes inputs x and z and produces outputs y and w, in that order.
  auto set = quillmere_testing::LoadTestExecutableSet(
      &driver, {quillmere_testing::TestExecutableSpec({{"x", 8, {4}}, {"z", 8, {4}}},
                                                      {{"y", 8, {4}}, {"w", 8, {4}}})});
  ASSERT_TRUE(set.ok()) << set.status();
  CommandEncoder encoder;
  auto tensor = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  absl::StatusOr<TensorRef> x = encoder.Load(*tensor);
  ASSERT_TRUE(x.ok());
  const DevicePlacement placement("test", 0);
  // Only z is given, so the error names the missing x together with the set's name, S.
  EXPECT_THAT(encoder.Dispatch(*set, CommandEncoder::TensorRefMap{{"z", *x}}, placement).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Executable set S required input x not provided"));
  // The extra entry names no edge, so it is ignored. x and z are both given the same value.
  absl::StatusOr<CommandEncoder::TensorRefMap> outputs = encoder.Dispatch(
      *set, CommandEncoder::TensorRefMap{{"x", *x}, {"z", *x}, {"extra", *x}}, placement);
  ASSERT_TRUE(outputs.ok()) << outputs.status();
  EXPECT_THAT(*outputs, UnorderedElementsAre(Key("y"), Key("w")));
  EXPECT_EQ(LastCommand(encoder)->type(), Command::kDispatch);
  // Output 1 of the dispatch command is w, the second output in the spec, and the returned map
  // gives back that same value.
  EXPECT_EQ(LastCommand(encoder)->output(1), outputs->at("w").value);
}

TEST(CommandEncoderTest, EventCommandsArePlacedOnTheGivenQueue) {
  quillmere_testing::TestDeviceDriver driver("test");
  CommandEncoder encoder;
  ASSERT_TRUE(encoder.SignalEvents({make_ref<Event>("e")}, driver.queue(0)).ok());
  EXPECT_EQ(LastCommand(encoder)->device_queue(), driver.queue(0));
  // Waiting is checked the same way, with a one-second timeout. Its command type is also checked,
  // so a leftover signal command cannot pass for it.
  ASSERT_TRUE(encoder.WaitEvents({make_ref<Event>("e")}, absl::Seconds(1), driver.queue(0)).ok());
  EXPECT_EQ(LastCommand(encoder)->type(), Command::kWaitEvents);
  EXPECT_EQ(LastCommand(encoder)->device_queue(), driver.queue(0));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
