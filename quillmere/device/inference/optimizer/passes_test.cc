/*
 * Tests for several optimiser passes: dead command elimination, constant allocation, device
 * placement and cross-queue transfer insertion. Each test builds a block, either through a
 * `CommandEncoder` over host tensors or through `IrTestBlock` test commands. It places commands on
 * queues of a `TestDeviceDriver` where a pass needs that, applies one pass, then checks the
 * surviving command types, their queues or the events inserted between them. The
 * `DevicePlacementPassTest` fixture shares one driver, with two queues and a separate transfer
 * queue, registered with a resolver, plus one loaded executable set.
 */
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/device_placement_resolver.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/signal_events_command.h"
#include "quillmere/device/inference/optimizer/buffer_copy_elision_pass.h"
#include "quillmere/device/inference/optimizer/constant_allocation_pass.h"
#include "quillmere/device/inference/optimizer/cross_queue_transfer_insertion_pass.h"
#include "quillmere/device/inference/optimizer/dead_command_elimination_pass.h"
#include "quillmere/device/inference/optimizer/device_placement_pass.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/ir_test_block.h"
#include "testing/quillmere/test_device_driver.h"
#include "testing/quillmere/test_executables.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::IrTestBlock;
using ::quillmere_testing::TestCommand;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Lists command types in block order, so `ElementsAre` checks both which commands survived a pass
// and their order.
std::vector<Command::Type> Types(const Block& block) {
  std::vector<Command::Type> types;
  for (Command* command : block.commands()) types.push_back(command->type());
  return types;
}

// Allocates with every usage flag; a failed allocation aborts through `CHECK_OK` instead of
// returning a status, so callers can use the result directly inside expressions.
std::shared_ptr<Buffer> AllocateOn(Allocator* allocator, MemoryType type, uint64_t size) {
  auto buffer = allocator->Allocate(type, BufferUsage::kAll, size);
  CHECK_OK(buffer.status());
  return *std::move(buffer);
}

// Allocates a host tensor without writing any contents; these tests only need its buffer as a load
// source or store target.
std::unique_ptr<Tensor> HostTensor(TensorAttr attr) {
  auto tensor = Tensor::Allocate(std::move(attr));
  CHECK_OK(tensor.status());
  return *std::move(tensor);
}

// Records a load feeding both a store and a dead print-then-reshape chain, then a discard of the
// stored tensor and a signal/wait pair that define no values used elsewhere.
TEST(DeadCommandEliminationPassTest, RemovesUnusedWorkButKeepsStoresAndEvents) {
  quillmere_testing::TestDeviceDriver driver("test");
  CommandEncoder encoder;
  auto source = HostTensor(TensorAttr(DataType::kFloat32, {4}));
  auto target = HostTensor(TensorAttr(DataType::kFloat32, {4}));
  auto x = encoder.Load(*source);
  ASSERT_TRUE(x.ok());
  auto printed = encoder.Print(kPrintValues, "unused", *x);
  ASSERT_TRUE(printed.ok());
  auto reshaped = encoder.Reshape(*printed, Shape({2, 2}));  // a dead chain: print, reshape
  ASSERT_TRUE(reshaped.ok());
  // This store consumes `x`, so the load must survive even though the print of `x` is dead.
  ASSERT_TRUE(encoder.Store(*x, *target).ok());
  ASSERT_TRUE(encoder.Discard(*target).ok());
  // The signal and the wait use two separate `Event` objects that share the name "e".
  ASSERT_TRUE(encoder.SignalEvents({make_ref<Event>("e")}, driver.queue(0)).ok());
  ASSERT_TRUE(encoder.WaitEvents({make_ref<Event>("e")}, absl::Seconds(1), driver.queue(0)).ok());
  ASSERT_TRUE(BlockPass::Apply<DeadCommandEliminationPass>(encoder.block()).ok());
  // The print, the reshape and the discard are gone; the load, the store and both event commands
  // remain in their recorded order.
  EXPECT_THAT(Types(*encoder.block()), ElementsAre(Command::kLoad, Command::kStore,
                                                   Command::kSignalEvents, Command::kWaitEvents));
  // Copy elision then has nothing to remove from this block, so it still holds four commands.
  EXPECT_TRUE(BlockPass::Apply<BufferCopyElisionPass>(encoder.block()).ok());
  EXPECT_EQ(encoder.block()->commands().size(), 4u);
}

// A single constant with no device queue: the first run must fail with the placement precondition.
TEST(ConstantAllocationPassTest, NeedsPlacementAndGivesDeviceUsableBuffers) {
  quillmere_testing::TestDeviceDriver driver("test");
  CommandEncoder encoder;
  auto one = encoder.Constant(TensorAttr(DataType::kFloat32, {}),
                              ScalarValue(DataType::kFloat32, {}, 1.0f));
  ASSERT_TRUE(one.ok());
  EXPECT_THAT(BlockPass::Apply<ConstantAllocationPass>(encoder.block()),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       HasSubstr("ConstantAllocationPass requires that all commands have been "
                                 "placed prior to running; command is missing placement: ")));
  // Placing the block's only command satisfies the precondition for the second run.
  encoder.block()->commands().front()->set_device_queue(driver.queue(0));
  ASSERT_TRUE(BlockPass::Apply<ConstantAllocationPass>(encoder.block()).ok());
  EXPECT_TRUE(one->value->is_constant());
  // The constant's buffer must be usable for transfers by the allocator of the driver that owns
  // the queue.
  EXPECT_TRUE(driver.allocator()->CanUseBuffer(one->value->buffer().get(), BufferUsage::kTransfer));
}

// The executable set holds one test executable with input "x" and output "y", both of shape {2,
// 2}. The resolver knows only `driver_`.
class DevicePlacementPassTest : public ::testing::Test {
 protected:
  DevicePlacementPassTest() {
    resolver_.Register(&driver_);
    auto set = quillmere_testing::LoadTestExecutableSet(
        &driver_, {quillmere_testing::TestExecutableSpec({{"x", 8, {2, 2}}}, {{"y", 8, {2, 2}}})});
    CHECK_OK(set.status());
    set_ = *set;
  }

  // Declared first, so it is destroyed last, after the resolver that holds its address and the set
  // loaded through it.
  quillmere_testing::TestDeviceDriver driver_{"test", 2, /*separate_transfer_queue=*/true};
  DevicePlacementResolver resolver_;
  std::shared_ptr<DeviceExecutableSet> set_;
  CommandEncoder encoder_;
};

// Load, then reshape, then a dispatch pinned to queue 1. After the pass every command, the
// unplaced producers included, must sit on queue 1, so placement propagates backward from the
// dispatch.
TEST_F(DevicePlacementPassTest, PlacementFlowsBackFromAPlacedDispatch) {
  auto source = HostTensor(TensorAttr(DataType::kFloat32, {4}));
  auto x = encoder_.Load(*source);
  ASSERT_TRUE(x.ok());
  auto reshaped = encoder_.Reshape(*x, Shape({2, 2}));
  ASSERT_TRUE(reshaped.ok());
  ASSERT_TRUE(encoder_.Dispatch(set_, std::vector<TensorRef>{*reshaped}, DevicePlacement("test", 1)).ok());
  ASSERT_TRUE(DevicePlacementPass(&resolver_).Run(encoder_.block()).ok());
  for (Command* command : encoder_.block()->commands()) {
    EXPECT_EQ(command->device_queue(), driver_.queue(1)) << command->DebugStringShort();
  }
}

// A constant with no placed consumer gets queue 0 and a default-constructed `DevicePlacement`.
TEST_F(DevicePlacementPassTest, LoneCommandsGetTheDefaultPlacement) {
  ASSERT_TRUE(encoder_.Constant(TensorAttr(DataType::kFloat32, {}),
                                ScalarValue(DataType::kFloat32, {}, 2.0f))
                  .ok());
  ASSERT_TRUE(DevicePlacementPass(&resolver_).Run(encoder_.block()).ok());
  Command* constant = encoder_.block()->commands().front();
  EXPECT_EQ(constant->device_queue(), driver_.queue(0));
  EXPECT_EQ(constant->device_placement(), DevicePlacement());
}

// The load reads a device-local buffer, so it goes to the driver's transfer queue even though its
// consumer dispatches on queue 1.
TEST_F(DevicePlacementPassTest, DeviceLocalLoadsGoToTheOwningDriversTransferQueue) {
  std::shared_ptr<Buffer> device_local =
      AllocateOn(driver_.allocator(), MemoryType::kDeviceLocal, 16);
  Tensor tensor("t", TensorAttr(DataType::kFloat32, {2, 2}), device_local);
  auto x = encoder_.Load(tensor);
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(encoder_.Dispatch(set_, std::vector<TensorRef>{*x}, DevicePlacement("test", 1)).ok());
  ASSERT_TRUE(DevicePlacementPass(&resolver_).Run(encoder_.block()).ok());
  EXPECT_EQ(encoder_.block()->commands().front()->device_queue(), driver_.transfer_queue());

  // This driver is never registered with `resolver_`, so a buffer from its allocator cannot be
  // mapped to any driver and the pass fails with `kNotFound`.
  quillmere_testing::TestDeviceDriver stranger("other");
  CommandEncoder other;
  Tensor foreign("f", TensorAttr(DataType::kFloat32, {2, 2}),
                 AllocateOn(stranger.allocator(), MemoryType::kDeviceLocal, 16));
  ASSERT_TRUE(other.Load(foreign).ok());
  EXPECT_THAT(DevicePlacementPass(&resolver_).Run(other.block()),
              StatusIs(absl::StatusCode::kNotFound,
                       "Unable to find a device driver that provides the specified allocator"));
}

// `GetCompatibleDeviceQueue` keeps the given queue when that queue supports the command. Otherwise
// it returns a queue of the same driver that does: the transfer queue for a load offered a
// dispatch-only queue, and queue 0 for a dispatch offered the transfer queue.
TEST_F(DevicePlacementPassTest, CompatibleQueuesHaveTheNeededCapability) {
  auto source = HostTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto x = encoder_.Load(*source);
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(encoder_.Dispatch(set_, std::vector<TensorRef>{*x}, DevicePlacement("test", 1)).ok());
  Command* load = encoder_.block()->commands().front();
  Command* dispatch = encoder_.block()->commands().back();
  quillmere_testing::TestDeviceQueue dispatch_only(&driver_, "d", DeviceQueueCaps::kDispatch);
  EXPECT_EQ(GetCompatibleDeviceQueue(*load, &dispatch_only), driver_.transfer_queue());
  EXPECT_EQ(GetCompatibleDeviceQueue(*load, driver_.queue(1)), driver_.queue(1));
  EXPECT_EQ(GetCompatibleDeviceQueue(*dispatch, driver_.transfer_queue()), driver_.queue(0));
}

// Side-effecting commands run on queues a, b, then a, with a side-effect-free command on b between
// the first two. A signal on the old queue and a wait on the new one are inserted only where
// consecutive side-effecting commands change queue. The quiet command gets no sync, so the first
// pair lands after it, just before `second`.
TEST(CrossQueueTransferInsertionPassTest, SignalsAndWaitsWhereSideEffectsChangeQueue) {
  quillmere_testing::TestDeviceDriver driver("test", 2);
  DeviceQueue* a = driver.queue(0);
  DeviceQueue* b = driver.queue(1);
  IrTestBlock ir;
  TestCommand* first = ir.Add({}, 1);
  TestCommand* quiet = ir.Add({}, 1, {Command::kLoad, /*side_effects=*/false});
  TestCommand* second = ir.Add({}, 1);
  TestCommand* third = ir.Add({}, 1);
  first->set_device_queue(a);
  quiet->set_device_queue(b);
  second->set_device_queue(b);
  third->set_device_queue(a);
  ASSERT_TRUE(BlockPass::Apply<CrossQueueTransferInsertionPass>(ir.block()).ok());
  std::vector<std::string> lines;
  for (Command* command : ir.block()->commands()) {
    std::string line = command->device_queue()->name() + " " +
                       Command::TypeToString(command->type());
    if (command->type() == Command::kSignalEvents || command->type() == Command::kWaitEvents) {
      // The cast is valid because only signal and wait commands reach this line; the first event's
      // name is enough to pair each signal with its wait.
      line += " " + static_cast<EventsCommand*>(command)->events()[0]->DebugString();
    }
    lines.push_back(line);
  }
  EXPECT_THAT(lines, ElementsAre("test0 load", "test1 load", "test0 signal_events e0",
                                 "test1 wait_events e0", "test1 load", "test1 signal_events e1",
                                 "test0 wait_events e1", "test0 load"));
}

// Only side-effect-free work leaves queue 0, so no signal or wait is added and the count stays
// four.
TEST(CrossQueueTransferInsertionPassTest, OneQueueNeedsNoSync) {
  quillmere_testing::TestDeviceDriver driver("test", 2);
  IrTestBlock ir;
  for (int i = 0; i < 3; ++i) ir.Add({}, 1)->set_device_queue(driver.queue(0));
  ir.Add({}, 1, {Command::kLoad, /*side_effects=*/false})->set_device_queue(driver.queue(1));
  ASSERT_TRUE(BlockPass::Apply<CrossQueueTransferInsertionPass>(ir.block()).ok());
  EXPECT_EQ(ir.block()->commands().size(), 4u);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
