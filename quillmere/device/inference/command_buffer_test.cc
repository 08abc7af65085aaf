/*
 * Tests CommandBuffer against a test driver and a TensorFlow Lite driver. They check which passes
 * run at each --command_buffer_opt level, using the verbose lines OptimizeBlock logs, and that
 * empty or emptied blocks still notify the fence. They also check that merged encoders keep their
 * order, that failures leave encoders pending, and that a real dispatch gives the same output at
 * levels 0 to 3. Each fixture holds a FlagSaver, so a test's flag changes are undone when it ends.
 */
#include "quillmere/device/inference/command_buffer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/check.h"
#include "absl/log/globals.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/strings/match.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/base/wait_handle.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "tensorflow/lite/kernels/register.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/test_device_driver.h"
#include "testing/quillmere/test_executables.h"
#include "testing/quillmere/tflite_test_pipelines.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns WaitAll's status with a ten-second deadline, so a fence that is never notified fails the
// test instead of hanging it.
absl::Status WaitFor(Fence* fence) {
  WaitHandle done = fence->OnNotify();
  return WaitHandle::WaitAll({&done}, absl::Now() + absl::Seconds(10));
}

// Collects the verbose command buffer log lines that start with `prefix`.
class PassLog : public absl::LogSink {
 public:
  // Raises the command_buffer module to verbosity 2, enough for the Applying and Skipping lines,
  // and remembers the old level. Two PassLogs are destroyed in reverse order, so the later one
  // restores 2 and the earlier one restores the original.
  explicit PassLog(std::string prefix) : prefix_(std::move(prefix)) {
    old_level_ = absl::SetVLogLevel("command_buffer", 2);
    absl::AddLogSink(this);
  }
  ~PassLog() override {
    absl::RemoveLogSink(this);
    absl::SetVLogLevel("command_buffer", old_level_);
  }
  void Send(const absl::LogEntry& entry) override {
    // Only messages starting with the prefix are kept, and the pass dumps written straight to
    // stderr never reach a sink.
    if (absl::StartsWith(entry.text_message(), prefix_)) lines_.emplace_back(entry.text_message());
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string prefix_;
  int old_level_ = 0;
  std::vector<std::string> lines_;
};

class CommandBufferTest : public ::testing::Test {
 protected:
  // Registering the driver lets placement give commands this driver's queue. resolver_ is declared
  // after driver_ and before buffer_, so buffer_ borrows a resolver that is already built.
  CommandBufferTest() { resolver_.Register(&driver_); }

  std::unique_ptr<Tensor> DeviceTensor(TensorAttr attr) {
    // Sized exactly for attr, for example float32 {4} needs 4 * 4 = 16 bytes.
    const uint64_t size = DataTypeSize(attr.type) * attr.shape.element_count();
    auto buffer = driver_.allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, size);
    CHECK_OK(buffer.status());
    return std::make_unique<Tensor>("t", std::move(attr), *std::move(buffer));
  }

  // An encoder that copies `from` into `to`.
  std::unique_ptr<CommandEncoder> CopyEncoder(const Tensor& from, const Tensor& to) {
    // Each encoder records exactly two commands, a load and a store, which EncodersMergeInOrder
    // counts on.
    auto encoder = std::make_unique<CommandEncoder>();
    auto x = encoder->Load(from);
    CHECK_OK(x.status());
    CHECK_OK(encoder->Store(*x, to));
    return encoder;
  }

  absl::FlagSaver flags_;
  quillmere_testing::TestDeviceDriver driver_{"test"};
  DevicePlacementResolver resolver_;
  CommandBuffer buffer_{&resolver_};
  Fence fence_{"fence"};
};

TEST_F(CommandBufferTest, NothingPendingLeavesTheFenceAlone) {
  // With nothing merged, Evaluate returns before touching the fence, so the fence stays unbound.
  EXPECT_TRUE(buffer_.Evaluate(&fence_).ok());
  EXPECT_FALSE(fence_.is_bound());
}

TEST_F(CommandBufferTest, EmptyBlockNotifiesTheFenceOnTheDefaultQueue) {
  // An encoder with no commands gives an empty block, so OptimizeBlock runs no pass and the fence
  // is notified on the default queue.
  ASSERT_TRUE(buffer_.Merge(std::make_unique<CommandEncoder>()).ok());
  ASSERT_TRUE(buffer_.Evaluate(&fence_).ok());
  EXPECT_TRUE(buffer_.empty());
  EXPECT_TRUE(WaitFor(&fence_).ok());
}

TEST_F(CommandBufferTest, BlockEmptiedByDeadCommandEliminationNotifiesTheFence) {
  auto encoder = std::make_unique<CommandEncoder>();
  auto tensor = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  // A lone discard goes through the first seven passes at level 3, and DeadCommandEliminationPass
  // leaves the block empty. The loop then stops before DevicePlacementPass, giving exactly seven
  // Applying lines.
  ASSERT_TRUE(encoder->Discard(*tensor).ok());
  ASSERT_TRUE(buffer_.Merge(std::move(encoder)).ok());
  PassLog applied("Applying pass ");
  ASSERT_TRUE(buffer_.Evaluate(&fence_).ok());
  EXPECT_THAT(applied.lines(), ElementsAre("Applying pass ConstantPropagationPass to commands...",
                                           "Applying pass RedundantAccessEliminationPass to commands...",
                                           "Applying pass IdentitySimplificationPass to commands...",
                                           "Applying pass DispatchCoalescingPass to commands...",
                                           "Applying pass CommandFusionPass to commands...",
                                           "Applying pass IdentitySimplificationPass to commands...",
                                           "Applying pass DeadCommandEliminationPass to commands..."));
  EXPECT_TRUE(WaitFor(&fence_).ok());
}

TEST_F(CommandBufferTest, LevelZeroRunsOnlyThePassesThatMakeABlockExecutable) {
  absl::SetFlag(&FLAGS_command_buffer_opt, 0);
  auto from = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  auto to = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  ASSERT_TRUE(from->WriteQuantized({1, 2, 3, 4}).ok());
  ASSERT_TRUE(buffer_.Merge(CopyEncoder(*from, *to)).ok());
  PassLog skipped("Skipping pass ");
  PassLog applied("Applying pass ");
  ASSERT_TRUE(buffer_.Evaluate(&fence_).ok());
  ASSERT_TRUE(WaitFor(&fence_).ok());
  // Fourteen passes minus the four with min_level 0 leaves ten skipped at level 0.
  ASSERT_EQ(skipped.lines().size(), 10u);
  EXPECT_EQ(skipped.lines()[0],
            "Skipping pass ConstantPropagationPass as it requires at least --command_buffer_opt=1");
  EXPECT_EQ(skipped.lines()[1],
            "Skipping pass RedundantAccessEliminationPass as it requires at least "
            "--command_buffer_opt=2");
  EXPECT_THAT(applied.lines(),
              ElementsAre("Applying pass DevicePlacementPass to commands...",
                          "Applying pass ConstantAllocationPass to commands...",
                          "Applying pass TransientAllocationPass to commands...",
                          "Applying pass CrossQueueTransferInsertionPass to commands..."));
  std::vector<float> copied;
  // The copy still lands, showing that the four level-0 passes alone give a block that evaluates.
  ASSERT_TRUE(to->ReadDequantized(&copied, 0).ok());
  EXPECT_THAT(copied, ElementsAre(1, 2, 3, 4));
}

TEST_F(CommandBufferTest, LevelOneAddsPropagationAndDeadCommandElimination) {
  absl::SetFlag(&FLAGS_command_buffer_opt, 1);
  auto from = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  auto to = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  ASSERT_TRUE(buffer_.Merge(CopyEncoder(*from, *to)).ok());
  PassLog applied("Applying pass ");
  ASSERT_TRUE(buffer_.Evaluate(&fence_).ok());
  ASSERT_TRUE(WaitFor(&fence_).ok());
  // Level 1 adds the two level-1 passes at their table positions: propagation first and
  // dead-command elimination just before placement. The level-2 elimination at the end stays
  // skipped.
  EXPECT_THAT(applied.lines(),
              ElementsAre("Applying pass ConstantPropagationPass to commands...",
                          "Applying pass DeadCommandEliminationPass to commands...",
                          "Applying pass DevicePlacementPass to commands...",
                          "Applying pass ConstantAllocationPass to commands...",
                          "Applying pass TransientAllocationPass to commands...",
                          "Applying pass CrossQueueTransferInsertionPass to commands..."));
}

TEST_F(CommandBufferTest, EncodersMergeInOrder) {
  std::vector<std::unique_ptr<Tensor>> tensors;
  std::vector<Buffer*> sources;
  // Three encoders are merged, each loading tensors[2*i] and storing into tensors[2*i+1].
  for (int i = 0; i < 3; ++i) {
    tensors.push_back(DeviceTensor(TensorAttr(DataType::kFloat32, {4})));
    tensors.push_back(DeviceTensor(TensorAttr(DataType::kFloat32, {4})));
    sources.push_back(tensors[2 * i]->buffer().get());
    ASSERT_TRUE(buffer_.Merge(CopyEncoder(*tensors[2 * i], *tensors[2 * i + 1])).ok());
  }
  absl::StatusOr<Block*> block = buffer_.CombinePendingBlocks();
  ASSERT_TRUE(block.ok());
  std::vector<Buffer*> loaded;
  // The combined block is the first encoder's block. Collecting its loads in order checks that
  // encoder i's commands follow encoder i-1's.
  for (Command* command : (*block)->commands()) {
    if (command->type() == Command::kLoad) {
      loaded.push_back(static_cast<LoadCommand*>(command)->buffer().get());
    }
  }
  EXPECT_EQ(loaded, sources);
  // Three encoders with one load and one store each give six commands.
  EXPECT_EQ((*block)->commands().size(), 6u);
  ASSERT_TRUE(buffer_.Evaluate(&fence_).ok());
  EXPECT_TRUE(buffer_.empty());
  ASSERT_TRUE(WaitFor(&fence_).ok());
}

TEST_F(CommandBufferTest, ValidationFailureIsReported) {
  absl::SetFlag(&FLAGS_command_buffer_validation, true);
  auto encoder = std::make_unique<CommandEncoder>();
  auto tensor = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  auto x = encoder->Load(*tensor);
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(encoder->Reshape(*x, Shape({2, 2})).ok());
  Block* block = encoder->block();
  // After this reorder Validate rejects the input before any pass runs, as the expectation below
  // shows.
  ASSERT_TRUE(block->MoveCommandBefore(block->commands().front(), block->commands().back()).ok());
  ASSERT_TRUE(buffer_.Merge(std::move(encoder)).ok());
  EXPECT_THAT(buffer_.Evaluate(&fence_),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       HasSubstr("; Validation failed on unoptimized input buffer")));
  EXPECT_FALSE(buffer_.empty()) << "a failed evaluation keeps the encoders";
  // Reset is how encoders left by a failed Evaluate are dropped.
  ASSERT_TRUE(buffer_.Reset().ok());
  EXPECT_TRUE(buffer_.empty());
}

TEST_F(CommandBufferTest, NegativeLevelLeavesCommandsUnplaced) {
  // A negative level skips every pass, DevicePlacementPass included, so the last command has no
  // queue and EvaluateBlock fails.
  absl::SetFlag(&FLAGS_command_buffer_opt, -1);
  auto from = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  auto to = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  ASSERT_TRUE(buffer_.Merge(CopyEncoder(*from, *to)).ok());
  EXPECT_THAT(buffer_.Evaluate(&fence_),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       HasSubstr("Command has not yet been placed; no target device queue")));
}

class TfliteCommandBufferTest : public ::testing::TestWithParam<int> {
 protected:
  TfliteCommandBufferTest()
      : driver_(std::make_shared<::tflite::ops::builtin::BuiltinOpResolver>(), 1) {
    resolver_.Register(&driver_);
  }

  // Tensors come from this driver's allocator, the driver the dispatch is placed on.
  std::unique_ptr<Tensor> DriverTensor(TensorAttr attr) {
    const uint64_t size = DataTypeSize(attr.type) * attr.shape.element_count();
    auto buffer = driver_.allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, size);
    CHECK_OK(buffer.status());
    return std::make_unique<Tensor>("t", std::move(attr), *std::move(buffer));
  }

  absl::FlagSaver flags_;
  driver::tflite::TfliteDriver driver_;
  DevicePlacementResolver resolver_;
};

TEST_P(TfliteCommandBufferTest, LoadDispatchStoreGivesTheModelsOutput) {
  // Validation is on at every level, so each pass that runs must keep the block valid as well as
  // give the right output.
  absl::SetFlag(&FLAGS_command_buffer_opt, GetParam());
  absl::SetFlag(&FLAGS_command_buffer_validation, true);
  auto set = quillmere_testing::LoadTestExecutableSet(
      &driver_, {quillmere_testing::FullyConnectedExecutable()});
  ASSERT_TRUE(set.ok()) << set.status();
  auto x = DriverTensor(TensorAttr(DataType::kFloat32, {1, 3}));
  auto y = DriverTensor(TensorAttr(DataType::kFloat32, {1, 2}));
  ASSERT_TRUE(x->WriteQuantized({1, 2, 3}).ok());
  auto encoder = std::make_unique<CommandEncoder>();
  auto loaded = encoder->Load(*x);
  ASSERT_TRUE(loaded.ok());
  auto outputs =
      encoder->Dispatch(*set, std::vector<TensorRef>{*loaded}, DevicePlacement("tflite", 0));
  ASSERT_TRUE(outputs.ok()) << outputs.status();
  ASSERT_TRUE(encoder->Store((*outputs)[0], *y).ok());

  CommandBuffer buffer(&resolver_);
  Fence fence("step");
  ASSERT_TRUE(buffer.Merge(std::move(encoder)).ok());
  ASSERT_TRUE(buffer.Evaluate(&fence).ok());
  EXPECT_TRUE(buffer.empty());
  ASSERT_TRUE(WaitFor(&fence).ok());
  EXPECT_TRUE(fence.status().ok());
  std::vector<float> result;
  ASSERT_TRUE(y->ReadDequantized(&result, 0).ok());
  // The same input must give these values at every level, so the optimisation level must not
  // change results.
  EXPECT_THAT(result, ElementsAre(-2, 12));
}

// Runs the test once per level, from only the four level-0 passes up to all fourteen.
INSTANTIATE_TEST_SUITE_P(Levels, TfliteCommandBufferTest, ::testing::Values(0, 1, 2, 3));

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
