// Constant propagation, identity simplification and command fusion on small recorded blocks.
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/ir/concat_command.h"
#include "quillmere/device/inference/ir/identity_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/split_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "quillmere/device/inference/optimizer/command_fusion_pass.h"
#include "quillmere/device/inference/optimizer/constant_propagation_pass.h"
#include "quillmere/device/inference/optimizer/identity_simplification_pass.h"
#include "quillmere/device/inference/optimizer/pass_test_util.h"
#include "testing/quillmere/test_device_driver.h"
#include "testing/quillmere/test_executables.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr Command::Type kLoad = Command::kLoad;
constexpr Command::Type kStore = Command::kStore;

// Row r holds 10r, 10r + 1 and 10r + 2, so each row's values show which row a load read; the
// static vector keeps the span handed to Constant valid.
const std::vector<float>& Rows4x3() {
  static const std::vector<float> values = {0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32};
  return values;
}

// The byte offset of a load's range within the allocation its source came from.
uint64_t LoadOffset(Command* command, const Buffer& source) {
  // Both buffers are ranges of one allocation, so the difference is the load's offset into it; for
  // example row 2 of a float32 [4, 3] tensor starts at 2 * 3 * 4 = 24 bytes.
  return static_cast<LoadCommand*>(command)->buffer()->byte_offset() - source.byte_offset();
}

// Gathering rows {2, 0} of a constant is expected to become one row load per index, joined by a
// concat on axis 0 that the store then reads.
TEST(ConstantPropagationPassTest, ConstantGatherBecomesRowLoadsAndAConcat) {
  CommandEncoder encoder;
  auto params = encoder.Constant(TensorAttr(DataType::kFloat32, {4, 3}),
                                 ArrayValue(absl::Span<const float>(Rows4x3())));
  ASSERT_TRUE(params.ok());
  auto gathered = encoder.Gather(*params, {2, 0}, 0);
  ASSERT_TRUE(gathered.ok());
  auto target = HostTensor(TensorAttr(DataType::kFloat32, {2, 3}));
  ASSERT_TRUE(encoder.Store(*gathered, *target).ok());
  // Collects what the pass logs so the last check can look for its message.
  PassLog log;
  ASSERT_TRUE(BlockPass::Apply<ConstantPropagationPass>(encoder.block()).ok());

  Block* block = encoder.block();
  EXPECT_THAT(CommandTypes(*block), ElementsAre(Command::kConstant, Command::kConstant, kLoad,
                                                kLoad, Command::kConcat, kStore));
  // Copied into a vector so commands can be picked by position.
  std::vector<Command*> commands(block->commands().begin(), block->commands().end());
  const Buffer& source = *params->value->buffer();
  // Row 2 begins 2 * 3 * 4 = 24 bytes in, and row 0 at 0.
  EXPECT_EQ(LoadOffset(commands[2], source), 24u);
  EXPECT_EQ(LoadOffset(commands[3], source), 0u);
  EXPECT_EQ(commands[2]->output(0)->shape(), Shape({1, 3}));
  Command* concat = commands[4];
  EXPECT_EQ(concat->output(0)->shape(), Shape({2, 3}));
  EXPECT_EQ(static_cast<ConcatCommand*>(concat)->axis(), 0);
  EXPECT_EQ(commands[5]->input(0), concat->output(0)) << "the store reads the concat";
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Resolved constant gather ")));
}

// The row load must be placed right after the original load, ahead of the store of zero, so it
// reads the values the load saw rather than the zeros.
TEST(ConstantPropagationPassTest, GatherOfALoadReadsTheBufferWhereTheLoadDid) {
  CommandEncoder encoder;
  auto weights = HostTensor(TensorAttr(DataType::kFloat32, {4, 3}), Rows4x3());
  auto params = encoder.Load(*weights);
  ASSERT_TRUE(params.ok());
  // A later store to the same buffer must not be seen by the folded rows.
  auto zero = encoder.Constant(TensorAttr(DataType::kFloat32, {}),
                               ScalarValue(DataType::kFloat32, {}, 0.0f));
  ASSERT_TRUE(zero.ok());
  ASSERT_TRUE(encoder.Store(*zero, *weights).ok());
  // Recorded after the store, yet the folded row must not read what the store wrote.
  auto gathered = encoder.Gather(*params, {3}, 0);
  ASSERT_TRUE(gathered.ok());
  ASSERT_TRUE(BlockPass::Apply<ConstantPropagationPass>(encoder.block()).ok());
  EXPECT_THAT(CommandTypes(*encoder.block()),
              ElementsAre(kLoad, kLoad, Command::kConstant, kStore, Command::kConstant,
                          Command::kConcat));
  // The second command is the inserted row load, before the constant and the store.
  Command* row = *std::next(encoder.block()->commands().begin());
  // Row 3 begins 3 * 3 * 4 = 36 bytes into the weights buffer.
  EXPECT_EQ(LoadOffset(row, *weights->buffer()), 36u);
}

// Each case leaves the command list unchanged and logs why: params computed by a dispatch, a
// gather on axis 1, or an index outside the four rows, including a negative one.
TEST(ConstantPropagationPassTest, GathersThatCannotBeFoldedStay) {
  quillmere_testing::TestDeviceDriver driver("test");
  auto set = quillmere_testing::LoadTestExecutableSet(
      &driver, {quillmere_testing::TestExecutableSpec({{"x", 8, {4, 3}}}, {{"y", 8, {4, 3}}})});
  ASSERT_TRUE(set.ok());
  struct Case {
    const char* name;
    std::vector<int> indices;
    int axis;
    bool computed_params;
    const char* log;
  };
  for (const Case& c : std::vector<Case>{
           {"computed params", {2, 0}, 0, true, "Unable to resolve constant gather "},
           {"other axis", {1}, 1, false, "Leaving constant gather "},
           {"index outside", {4}, 0, false, "is outside the params"},
           {"negative index", {-1}, 0, false, "is outside the params"},
       }) {
    CommandEncoder encoder;
    auto weights = HostTensor(TensorAttr(DataType::kFloat32, {4, 3}), Rows4x3());
    auto params = encoder.Load(*weights);
    ASSERT_TRUE(params.ok());
    if (c.computed_params) {
      auto outputs =
          encoder.Dispatch(*set, std::vector<TensorRef>{*params}, DevicePlacement("test", 0));
      ASSERT_TRUE(outputs.ok());
      // From here on the gather reads the dispatch output, which the pass cannot treat as known
      // data.
      params = (*outputs)[0];
    }
    auto gathered = encoder.Gather(*params, c.indices, c.axis);
    ASSERT_TRUE(gathered.ok()) << c.name;
    // Snapshot of the command types, compared after the pass to show nothing changed.
    const std::vector<Command::Type> before = CommandTypes(*encoder.block());
    PassLog log;
    ASSERT_TRUE(BlockPass::Apply<ConstantPropagationPass>(encoder.block()).ok()) << c.name;
    EXPECT_EQ(CommandTypes(*encoder.block()), before) << c.name;
    EXPECT_THAT(log.lines(), Contains(HasSubstr(c.log))) << c.name;
  }
}

// Each case records a command whose output equals its input; the pass must remove it and let the
// store read the loaded value directly.
TEST(IdentitySimplificationPassTest, PassThroughsAreRemovedAndUsersReadTheSource) {
  struct Case {
    const char* name;
    std::function<absl::StatusOr<TensorRef>(CommandEncoder*, TensorRef)> record;
  };
  for (const Case& c : std::vector<Case>{
           {"identity", [](CommandEncoder* e, TensorRef x) { return e->Identity(x); }},
           {"one-input concat", [](CommandEncoder* e, TensorRef x) { return e->Concat({x}, 0); }},
           {"reshape to the same shape",
            [](CommandEncoder* e, TensorRef x) { return e->Reshape(x, Shape({2, 2})); }},
           {"cast to the same attributes",
            [](CommandEncoder* e, TensorRef x) { return e->Cast(x, DataType::kFloat32); }},
       }) {
    CommandEncoder encoder;
    auto source = HostTensor(TensorAttr(DataType::kFloat32, {2, 2}));
    auto target = HostTensor(TensorAttr(DataType::kFloat32, {2, 2}));
    auto x = encoder.Load(*source);
    ASSERT_TRUE(x.ok());
    auto through = c.record(&encoder, *x);
    ASSERT_TRUE(through.ok()) << c.name;
    ASSERT_TRUE(encoder.Store(*through, *target).ok());
    ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(encoder.block()).ok()) << c.name;
    EXPECT_THAT(CommandTypes(*encoder.block()), ElementsAre(kLoad, kStore)) << c.name;
    // The store now reads the load's output rather than the removed command's.
    EXPECT_EQ(encoder.block()->commands().back()->input(0), x->value) << c.name;
  }
}

// Reshape from [4] to [2, 2], cast from uint8 to float32 and a bitcast that changes the
// quantization scale each change the data or how it is read, so all of them must stay, even the
// reshape and cast that nothing reads.
TEST(IdentitySimplificationPassTest, ChangingCommandsStay) {
  CommandEncoder encoder;
  auto source = HostTensor(TensorAttr(DataType::kUint8, {4}, QuantizationParams(0, 0.5)));
  auto x = encoder.Load(*source);
  ASSERT_TRUE(x.ok());
  auto reshaped = encoder.Reshape(*x, Shape({2, 2}));
  auto cast = encoder.Cast(*x, DataType::kFloat32);
  // Same data type, other quantisation: a cast reading it would scale the bytes otherwise.
  auto relabelled = encoder.Bitcast(*x, DataType::kUint8, QuantizationParams(0, 0.25));
  ASSERT_TRUE(reshaped.ok() && cast.ok() && relabelled.ok());
  auto rescaled = encoder.Cast(*relabelled, DataType::kFloat32);
  ASSERT_TRUE(rescaled.ok());
  const std::vector<Command::Type> before = CommandTypes(*encoder.block());
  ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(encoder.block()).ok());
  EXPECT_EQ(CommandTypes(*encoder.block()), before);
  // The rescaling cast still reads the bitcast, so it keeps applying the 0.25 scale.
  EXPECT_EQ(rescaled->value->definition()->input(0), relabelled->value);
}

// Splitting into two pieces on axis 0 and joining them in order on that axis gives back the
// split's input. The store is redirected to that input, while the split and concat stay in the
// block.
TEST(IdentitySimplificationPassTest, SplitThenConcatOfThePiecesRedirectsToTheSplitInput) {
  CommandEncoder encoder;
  auto source = HostTensor(TensorAttr(DataType::kFloat32, {4, 2}));
  auto target = HostTensor(TensorAttr(DataType::kFloat32, {4, 2}));
  auto x = encoder.Load(*source);
  ASSERT_TRUE(x.ok());
  auto pieces = encoder.Split(*x, 2, 0);
  ASSERT_TRUE(pieces.ok());
  auto joined = encoder.Concat(*pieces, 0);
  ASSERT_TRUE(joined.ok());
  ASSERT_TRUE(encoder.Store(*joined, *target).ok());
  PassLog log;
  ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(encoder.block()).ok());
  EXPECT_THAT(CommandTypes(*encoder.block()),
              ElementsAre(kLoad, Command::kSplit, Command::kConcat, kStore));
  EXPECT_EQ(encoder.block()->commands().back()->input(0), x->value);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Simplifying split->concat pass-through of ")));

  // Pieces joined out of order are a permutation, not a pass-through.
  CommandEncoder swapped;
  auto y = swapped.Load(*source);
  ASSERT_TRUE(y.ok());
  auto halves = swapped.Split(*y, 2, 0);
  ASSERT_TRUE(halves.ok());
  // Joined as piece 1 then piece 0, so the rows come out in a different order.
  auto permuted = swapped.Concat({(*halves)[1], (*halves)[0]}, 0);
  ASSERT_TRUE(permuted.ok());
  ASSERT_TRUE(swapped.Store(*permuted, *target).ok());
  ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(swapped.block()).ok());
  // The store still reads the permuted concat.
  EXPECT_EQ(swapped.block()->commands().back()->input(0), permuted->value);
}

TEST(IdentitySimplificationPassTest, CrossAllocatorPassThroughStays) {
  // The source lives in plain heap memory, which the driver's allocator cannot hand to its
  // queues: the identity is the copy into driver memory.
  quillmere_testing::TestDeviceDriver driver("test");
  CommandEncoder encoder;
  auto source = HostTensor(TensorAttr(DataType::kFloat32, {4}));
  auto target = HostTensor(TensorAttr(DataType::kFloat32, {4}));
  auto x = encoder.Load(*source);
  ASSERT_TRUE(x.ok());
  auto copy = encoder.Identity(*x);
  ASSERT_TRUE(copy.ok());
  ASSERT_TRUE(encoder.Store(*copy, *target).ok());
  // 16 bytes holds the four float32 values of the [4] tensors.
  auto heap = Allocator::host_local()->Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
  auto device = driver.allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, 16);
  ASSERT_TRUE(heap.ok() && device.ok());
  // Checks the fixture's precondition rather than the pass.
  ASSERT_FALSE(driver.allocator()->CanUseBuffer(heap->get(), copy->value->ComputeBufferUsage()))
      << "the fixture needs an allocator that refuses the source";
  // Binding the load's output to heap memory and the identity's output to driver memory makes the
  // identity a copy between allocators.
  ASSERT_TRUE(x->value->MakeBuffer(*heap).ok());
  ASSERT_TRUE(copy->value->MakeBuffer(*device).ok());
  PassLog log;
  ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(encoder.block()).ok());
  EXPECT_THAT(CommandTypes(*encoder.block()), ElementsAre(kLoad, Command::kIdentity, kStore));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("as the identity introduces a cross-queue copy")));

  // The same pair within one allocator is simplified.
  ASSERT_TRUE(copy->value->MakeBuffer(*heap).ok());
  ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(encoder.block()).ok());
  EXPECT_THAT(CommandTypes(*encoder.block()), ElementsAre(kLoad, kStore));
}

// Fusion keeps the first of two equal casts and turns the second into an identity of it; identity
// simplification then removes that identity, so both stores read the first cast.
TEST(CommandFusionPassTest, EqualCastsLeaveOneCast) {
  CommandEncoder encoder;
  auto source = HostTensor(TensorAttr(DataType::kFloat32, {4}));
  auto a = HostTensor(TensorAttr(DataType::kInt32, {4}));
  auto b = HostTensor(TensorAttr(DataType::kInt32, {4}));
  auto x = encoder.Load(*source);
  ASSERT_TRUE(x.ok());
  auto first = encoder.Cast(*x, DataType::kInt32);
  auto second = encoder.Cast(*x, DataType::kInt32);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(encoder.Store(*first, *a).ok());
  ASSERT_TRUE(encoder.Store(*second, *b).ok());
  ASSERT_TRUE(BlockPass::Apply<CommandFusionPass>(encoder.block()).ok());
  EXPECT_THAT(CommandTypes(*encoder.block()),
              ElementsAre(kLoad, Command::kCast, Command::kIdentity, kStore, kStore));
  ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(encoder.block()).ok());
  EXPECT_THAT(CommandTypes(*encoder.block()), ElementsAre(kLoad, Command::kCast, kStore, kStore));
  for (Command* command : encoder.block()->commands()) {
    if (command->type() == kStore) {
      EXPECT_EQ(command->input(0), first->value);
    }
  }
}

// Inner [2, 2] concat of a and b, then an outer concat with c on the same axis, gives [3, 2].
// Fusion should make that one three-input concat. b and c are identities of a so that all three
// inputs are distinct values.
TEST(CommandFusionPassTest, NestedConcatsOnOneAxisBecomeOne) {
  CommandEncoder encoder;
  auto source = HostTensor(TensorAttr(DataType::kFloat32, {1, 2}));
  auto target = HostTensor(TensorAttr(DataType::kFloat32, {3, 2}));
  auto a = encoder.Load(*source);
  auto b = encoder.Identity(*a);
  auto c = encoder.Identity(*a);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  auto inner = encoder.Concat({*a, *b}, 0);
  ASSERT_TRUE(inner.ok());
  auto outer = encoder.Concat({*inner, *c}, 0);
  ASSERT_TRUE(outer.ok());
  // A concat of the inner result on axis 1 must keep reading it unchanged.
  auto other_axis = encoder.Concat({*inner, *inner}, 1);
  ASSERT_TRUE(other_axis.ok());
  ASSERT_TRUE(encoder.Store(*outer, *target).ok());
  ASSERT_TRUE(BlockPass::Apply<CommandFusionPass>(encoder.block()).ok());
  Command* store = encoder.block()->commands().back();
  Command* fused = store->input(0)->definition();
  ASSERT_EQ(fused->type(), Command::kConcat);
  ASSERT_EQ(fused->input_count(), 3);
  EXPECT_EQ(fused->input(0), a->value);
  EXPECT_EQ(fused->input(1), b->value);
  EXPECT_EQ(fused->input(2), c->value);
  EXPECT_EQ(fused->output(0)->shape(), Shape({3, 2}));
  // The inner concat survives because this axis-1 concat still uses it.
  EXPECT_EQ(other_axis->value->definition()->input(0), inner->value) << "axis 1 is not fused";
}

// A [6, 2] tensor is split into rows {1, 4, 1}, and its four-row middle piece is split again into
// {2, 2}. Fusion should splice these into one split of sizes {1, 2, 2, 1} taken straight from x.
TEST(CommandFusionPassTest, ASplitPieceSplitAgainSplicesTheSizes) {
  CommandEncoder encoder;
  auto source = HostTensor(TensorAttr(DataType::kFloat32, {6, 2}));
  auto x = encoder.Load(*source);
  ASSERT_TRUE(x.ok());
  auto outer = encoder.Split(*x, {1, 4, 1}, 0);
  ASSERT_TRUE(outer.ok());
  auto inner = encoder.Split((*outer)[1], {2, 2}, 0);
  ASSERT_TRUE(inner.ok());
  // Keeps each target alive until the end of the test.
  std::vector<std::unique_ptr<Tensor>> targets;
  // Stores are recorded in row order, so the n-th store should read the fused split's n-th output.
  for (const TensorRef& piece : {(*outer)[0], (*inner)[0], (*inner)[1], (*outer)[2]}) {
    targets.push_back(HostTensor(piece.value->attr()));
    ASSERT_TRUE(encoder.Store(piece, *targets.back()).ok());
  }
  ASSERT_TRUE(BlockPass::Apply<CommandFusionPass>(encoder.block()).ok());
  std::vector<Command*> commands(encoder.block()->commands().begin(),
                                 encoder.block()->commands().end());
  // Commands 0 and 1 are the load and the outer split.
  ASSERT_EQ(commands[2]->type(), Command::kSplit) << "the fused split sits right after the first";
  auto* fused = static_cast<SplitCommand*>(commands[2]);
  EXPECT_THAT(fused->split_size(), ElementsAre(1, 2, 2, 1));
  EXPECT_EQ(fused->input(0), x->value);
  int piece = 0;
  for (Command* command : commands) {
    if (command->type() == kStore) {
      EXPECT_EQ(command->input(0), fused->output(piece++));
    }
  }
  // All four stores were seen and matched in order.
  EXPECT_EQ(piece, 4);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
