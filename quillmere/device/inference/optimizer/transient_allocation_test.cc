/*
 * Tests the arena's page bookkeeping directly, then runs the placement and transient allocation
 * passes over small encoded blocks and checks which values end up sharing a buffer. The fixture
 * registers one test driver with a placement resolver and loads one executable set. Each pass test
 * encodes commands, runs `PlaceAndAllocate`, and compares buffers with
 * `Value::AreBuffersIdentical`.
 */
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/globals.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/device_placement_resolver.h"
#include "quillmere/device/inference/optimizer/device_placement_pass.h"
#include "quillmere/device/inference/optimizer/transient_allocation_pass.h"
#include "quillmere/device/inference/optimizer/transient_buffer_allocator.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/test_device_driver.h"
#include "testing/quillmere/test_executables.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::HasSubstr;

// Both mode bits, so values share buffers and reservations come from arenas; mode 0 gives neither.
constexpr uint32_t kLevel3 =
    TransientAllocationPass::kTransientAliasing | TransientAllocationPass::kTransientArena;
constexpr MemoryType kTransientDevice = MemoryType::kDeviceLocal | MemoryType::kTransient;

// Pages are 256 bytes, rounded up: a zero-length reservation takes page 0 (offset 0), and 300
// bytes need (300 + 255) / 256 = 2 pages, found first fit at page 1, so offset 256. Three pages
// are set, and the high-water mark is (1 + 2) * 256 = 768.
TEST(ArenaBufferAllocatorTest, ReservationsTakeWholePages) {
  quillmere_testing::TestDeviceDriver driver("test");
  auto arena = ArenaBufferAllocator::Allocation::Create(driver.allocator(), kTransientDevice);
  EXPECT_EQ(arena->TryReserveRange(0), 0u);
  EXPECT_EQ(arena->TryReserveRange(300), 256u);
  EXPECT_EQ(arena->page_map().GetOnesCount(), 3u);
  EXPECT_EQ(arena->high_water_mark(), 768u);

  ArenaBufferAllocator allocator;
  auto buffer = allocator.Reserve(driver.allocator(), kTransientDevice, BufferUsage::kTransfer,
                                  MemoryAccess::kAll, 300);
  ASSERT_TRUE(buffer.ok());
  // The reservation reports the requested 300 bytes even though it occupies two whole pages of its
  // arena.
  EXPECT_EQ((*buffer)->byte_length(), 300u);
  EXPECT_EQ(allocator.allocations()[0]->page_map().GetOnesCount(), 2u);
}

// 102400 bytes are 400 pages. The first run fits in the initial 512 pages at page 0. The second
// would end at page 800, so the map grows to max(512 * 2, 512 + 2 * 400) = 1312 pages, and the run
// starts at page 400 (byte 102400), raising the high-water mark to 800 * 256 = 204800.
TEST(ArenaBufferAllocatorTest, PageMapGrowsForLargeReservations) {
  quillmere_testing::TestDeviceDriver driver("test");
  auto arena = ArenaBufferAllocator::Allocation::Create(driver.allocator(), kTransientDevice);
  EXPECT_EQ(arena->page_map().size(), 512u);
  EXPECT_EQ(arena->TryReserveRange(102400), 0u);
  EXPECT_EQ(arena->TryReserveRange(102400), 102400u);
  EXPECT_EQ(arena->page_map().size(), 1312u);
  EXPECT_EQ(arena->high_water_mark(), 204800u);
}

// 1024 bytes are four pages: a takes pages 0 to 3 and b takes 4 to 7. Discarding a clears its
// pages, so the two-page c lands first fit at offset 0. The arena's peak stays at eight pages,
// 2048 bytes, which is the length Finalize gives its single deferred buffer.
TEST(ArenaBufferAllocatorTest, DiscardedPagesAreReusedFirstFit) {
  quillmere_testing::TestDeviceDriver driver("test");
  ArenaBufferAllocator allocator;
  auto reserve = [&](uint64_t length) {
    auto buffer = allocator.Reserve(driver.allocator(), kTransientDevice, BufferUsage::kTransfer,
                                    MemoryAccess::kAll, length);
    CHECK_OK(buffer.status());
    return *std::move(buffer);
  };
  std::shared_ptr<Buffer> a = reserve(1024);
  std::shared_ptr<Buffer> b = reserve(1024);
  allocator.Discard(a.get());
  std::shared_ptr<Buffer> c = reserve(512);
  EXPECT_EQ(b->byte_offset(), 1024u);
  EXPECT_EQ(c->byte_offset(), 0u);
  ASSERT_EQ(allocator.allocations().size(), 1u);
  EXPECT_EQ(allocator.allocations()[0]->high_water_mark(), 2048u);
  auto deferred = allocator.Finalize();
  ASSERT_TRUE(deferred.ok());
  ASSERT_EQ(deferred->size(), 1u);
  EXPECT_EQ((*deferred)[0]->byte_length(), 2048u);
}

// The fallback type has no kDeviceLocal bit while the first request does, so IsCompatible refuses
// the existing arena and the second reservation opens a new one.
TEST(ArenaBufferAllocatorTest, HostFallbackMemoryGetsItsOwnArena) {
  quillmere_testing::TestDeviceDriver driver("test");
  ArenaBufferAllocator allocator;
  const MemoryType fallback =
      MemoryType::kHostLocal | MemoryType::kDeviceVisible | MemoryType::kTransient;
  ASSERT_TRUE(allocator.Reserve(driver.allocator(), kTransientDevice, BufferUsage::kTransfer,
                                MemoryAccess::kAll, 16).ok());
  ASSERT_TRUE(allocator.Reserve(driver.allocator(), fallback, BufferUsage::kTransfer,
                                MemoryAccess::kAll, 16).ok());
  EXPECT_EQ(allocator.allocations().size(), 2u);
}

// Counts log lines containing a text.
class LineCounter : public absl::LogSink {
 public:
  // Receives every log entry from construction until destruction, when it removes itself from the
  // registry.
  explicit LineCounter(std::string text) : text_(std::move(text)) { absl::AddLogSink(this); }
  ~LineCounter() override { absl::RemoveLogSink(this); }
  void Send(const absl::LogEntry& entry) override {
    if (absl::StrContains(entry.text_message(), text_)) ++count_;
  }
  int count() const { return count_; }

 private:
  std::string text_;
  int count_ = 0;
};

class TransientAllocationPassTest : public ::testing::Test {
 protected:
  // The set has two inputs and one output, all of shape {2, 2}; `Dispatch` below feeds both inputs
  // the same value.
  TransientAllocationPassTest() {
    resolver_.Register(&driver_);
    auto set = quillmere_testing::LoadTestExecutableSet(
        &driver_, {quillmere_testing::TestExecutableSpec({{"x", 8, {2, 2}}, {"z", 8, {2, 2}}},
                                                         {{"y", 8, {2, 2}}})});
    CHECK_OK(set.status());
    set_ = *set;
  }

  std::unique_ptr<Tensor> DeviceTensor(TensorAttr attr) {
    // Byte size is element size times element count, so a float32 {2, 2} tensor gets 16 bytes of
    // device-visible memory usable for any purpose.
    const uint64_t size = DataTypeSize(attr.type) * attr.shape.element_count();
    auto buffer =
        driver_.allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, size);
    CHECK_OK(buffer.status());
    return std::make_unique<Tensor>("t", std::move(attr), *std::move(buffer));
  }

  // Placement runs first because the allocation pass fails with FailedPrecondition on any unplaced
  // command.
  absl::Status PlaceAndAllocate(uint32_t mode) {
    RETURN_IF_ERROR(DevicePlacementPass(&resolver_).Run(encoder_.block()));
    return TransientAllocationPass(mode).Run(encoder_.block());
  }

  // A dispatch of `x` twice; its output.
  TensorRef Dispatch(TensorRef x) {
    auto outputs = encoder_.Dispatch(set_, std::vector<TensorRef>{x, x}, DevicePlacement("test", 0));
    CHECK_OK(outputs.status());
    return (*outputs)[0];
  }

  quillmere_testing::TestDeviceDriver driver_{"test"};
  DevicePlacementResolver resolver_;
  std::shared_ptr<DeviceExecutableSet> set_;
  CommandEncoder encoder_;
};

// No placement pass runs here, so the load has no placement and the pass refuses the block.
TEST_F(TransientAllocationPassTest, UnplacedCommandsAreRefused) {
  auto tensor = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  ASSERT_TRUE(encoder_.Load(*tensor).ok());
  EXPECT_THAT(TransientAllocationPass(kLevel3).Run(encoder_.block()),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       HasSubstr("TransientAllocationPass requires that all commands have been "
                                 "placed prior to running; command is missing placement: ")));
}

// Runs the same block with both mode bits and then with none, each on a fresh encoder so the two
// runs share no commands.
TEST_F(TransientAllocationPassTest, ReshapeAtLastUseSharesItsInputOnlyWithAliasing) {
  for (uint32_t mode : {kLevel3, 0u}) {
    CommandEncoder encoder;
    auto tensor = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
    auto x = encoder.Load(*tensor);
    ASSERT_TRUE(x.ok());
    auto y = encoder.Dispatch(set_, std::vector<TensorRef>{*x, *x}, DevicePlacement("test", 0));
    ASSERT_TRUE(y.ok());
    // The reshape reads `y` for the last time, so with sharing its output takes y's buffer;
    // without sharing it gets its own.
    auto reshaped = encoder.Reshape((*y)[0], Shape({4}));
    ASSERT_TRUE(reshaped.ok());
    auto z = encoder.Dispatch(set_, std::vector<TensorRef>{*x, *x}, DevicePlacement("test", 0));  // keeps x live
    ASSERT_TRUE(z.ok());
    ASSERT_TRUE(encoder.Print(kPrintMessage, "", *reshaped).ok());
    ASSERT_TRUE(DevicePlacementPass(&resolver_).Run(encoder.block()).ok());
    ASSERT_TRUE(TransientAllocationPass(mode).Run(encoder.block()).ok());
    const bool shared = Value::AreBuffersIdentical((*y)[0].value, reshaped->value);
    EXPECT_EQ(shared, mode == kLevel3) << "mode " << mode;
    EXPECT_EQ(Value::AreBuffersIdentical(x->value->buffer().get(), tensor->buffer().get()),
              mode == kLevel3)
        << "a load aliases its source only with aliasing";
    if (mode == 0) {
      // With neither bit set, every reservation becomes its own deferred buffer and none is
      // reused, so the count follows the reservations made.
      EXPECT_EQ(encoder.block()->deferred_buffers().size(), 5u) << "one per output";
    }
  }
}

// With sharing, the dispatch output is placed in the store's destination, so the store has nothing
// left to copy and the block's last command loses its side effects.
TEST_F(TransientAllocationPassTest, DispatchWritesStraightIntoTheStoredTensor) {
  auto input = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto output = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto x = encoder_.Load(*input);
  ASSERT_TRUE(x.ok());
  TensorRef y = Dispatch(*x);
  ASSERT_TRUE(encoder_.Store(y, *output).ok());
  ASSERT_TRUE(PlaceAndAllocate(kLevel3).ok());
  EXPECT_TRUE(Value::AreBuffersIdentical(y.value->buffer().get(), output->buffer().get()));
  EXPECT_FALSE(encoder_.block()->commands().back()->HasSideEffects()) << "the store is a no-op";
}

// `old` shares the output tensor's memory and is read by the last store, after `y` would be
// written there, so `y` must get its own buffer.
TEST_F(TransientAllocationPassTest, InterveningLoadOfTheTargetPreventsStoreAliasing) {
  auto input = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto output = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto x = encoder_.Load(*input);
  ASSERT_TRUE(x.ok());
  TensorRef y = Dispatch(*x);
  auto old = encoder_.Load(*output);  // reads the target before the store overwrites it
  ASSERT_TRUE(old.ok());
  ASSERT_TRUE(encoder_.Store(y, *output).ok());
  ASSERT_TRUE(encoder_.Store(*old, *input).ok());
  ASSERT_TRUE(PlaceAndAllocate(kLevel3).ok());
  EXPECT_FALSE(Value::AreBuffersIdentical(y.value->buffer().get(), output->buffer().get()));
}

TEST_F(TransientAllocationPassTest, LoadOfARangeStoredToBeforeItsLastReadKeepsItsOwnBuffer) {
  // Swapping two tensors: the first load is still to be read when its source is overwritten.
  auto left = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto right = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  // The order is: load left, load right, store r into left, store l into right. `l` is still read
  // by the last store after left is overwritten, so it keeps its own buffer. `r` is last read by
  // the first store, before right is written, so it may share right's memory.
  auto l = encoder_.Load(*left);
  auto r = encoder_.Load(*right);
  ASSERT_TRUE(l.ok() && r.ok());
  ASSERT_TRUE(encoder_.Store(*r, *left).ok());
  ASSERT_TRUE(encoder_.Store(*l, *right).ok());
  ASSERT_TRUE(PlaceAndAllocate(kLevel3).ok());
  EXPECT_FALSE(Value::AreBuffersIdentical(l->value->buffer().get(), left->buffer().get()));
  EXPECT_TRUE(Value::AreBuffersIdentical(r->value->buffer().get(), right->buffer().get()))
      << "right is overwritten only after its last read";
}

TEST_F(TransientAllocationPassTest, OutputIsNotWrittenIntoATargetAnEarlierValueStillReads) {
  auto input = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto target = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto other = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  // `old` aliases the target and is read by the store into `other` after the dispatch. Writing `y`
  // into the target would overwrite it, so `y` stays separate while `old` keeps the target's
  // memory.
  auto old = encoder_.Load(*target);  // shares the target's memory
  auto x = encoder_.Load(*input);
  ASSERT_TRUE(old.ok() && x.ok());
  TensorRef y = Dispatch(*x);
  ASSERT_TRUE(encoder_.Store(*old, *other).ok());  // read after the dispatch
  ASSERT_TRUE(encoder_.Store(y, *target).ok());
  ASSERT_TRUE(PlaceAndAllocate(kLevel3).ok());
  ASSERT_TRUE(Value::AreBuffersIdentical(old->value->buffer().get(), target->buffer().get()));
  EXPECT_FALSE(Value::AreBuffersIdentical(y.value->buffer().get(), target->buffer().get()));
}

TEST_F(TransientAllocationPassTest, BroadcastStoreTargetIsNotAliased) {
  auto input = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto output = DeviceTensor(TensorAttr(DataType::kFloat32, {4}));
  auto x = encoder_.Load(*input);
  ASSERT_TRUE(x.ok());
  TensorRef y = Dispatch(*x);
  // Narrows `y` to one element: gather row 0, reshape to two elements, gather element 0, then
  // reshape to a scalar.
  auto scalar = encoder_.Gather(y, std::vector<int>{0}, 0);  // [1,2] ...
  ASSERT_TRUE(scalar.ok());
  auto element = encoder_.Reshape(*scalar, Shape({2}));
  ASSERT_TRUE(element.ok());
  auto first = encoder_.Gather(*element, std::vector<int>{0}, 0);
  ASSERT_TRUE(first.ok());
  auto value = encoder_.Reshape(*first, Shape());
  ASSERT_TRUE(value.ok());
  // A scalar stored over a 16-byte target is a broadcast: the 4-byte value cannot live there.
  ASSERT_TRUE(encoder_.Store(*value, output->buffer(), 0).ok());
  ASSERT_TRUE(PlaceAndAllocate(kLevel3).ok());
  // Neither the one-element value nor the scalar reshaped from it may live in the wider target.
  EXPECT_FALSE(Value::AreBuffersIdentical(first->value->buffer().get(), output->buffer().get()));
  EXPECT_FALSE(Value::AreBuffersIdentical(value->value->buffer().get(), output->buffer().get()));
}

TEST_F(TransientAllocationPassTest, ScatterUpdatesInPlaceOnlyInTransientMemory) {
  auto state = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto row = DeviceTensor(TensorAttr(DataType::kFloat32, {1, 2}));
  auto loaded = encoder_.Load(*state);
  auto update = encoder_.Load(*row);
  ASSERT_TRUE(loaded.ok() && update.ok());
  // The loaded value shares the state tensor's buffer: updating it in place would change the
  // tensor behind everyone's back.
  auto scattered = encoder_.ScatterUpdate(*loaded, std::vector<int>{1}, *update);
  ASSERT_TRUE(scattered.ok());
  TensorRef computed = Dispatch(*scattered);
  auto again = encoder_.ScatterUpdate(computed, std::vector<int>{0}, *update);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(encoder_.Print(kPrintMessage, "", *again).ok());
  ASSERT_TRUE(encoder_.Print(kPrintMessage, "", *scattered).ok());
  ASSERT_TRUE(PlaceAndAllocate(kLevel3).ok());
  EXPECT_TRUE(Value::AreBuffersIdentical(loaded->value->buffer().get(), state->buffer().get()));
  EXPECT_FALSE(
      Value::AreBuffersIdentical(scattered->value->buffer().get(), state->buffer().get()));
  EXPECT_TRUE(Value::AreBuffersIdentical(again->value, computed.value))
      << "a transient reservation at its last use is updated in place";
}

TEST_F(TransientAllocationPassTest, ValuePassedTwiceIsDiscardedOnce) {
  auto input = DeviceTensor(TensorAttr(DataType::kFloat32, {2, 2}));
  auto x = encoder_.Load(*input);
  ASSERT_TRUE(x.ok());
  TensorRef y = Dispatch(*x);
  // `y` fills both input slots of this dispatch, which is its last use. The discard must be logged
  // once for the value, not once per slot.
  TensorRef z = Dispatch(y);  // y's last use, in both input slots
  ASSERT_TRUE(encoder_.Print(kPrintMessage, "", z).ok());
  // The discard message is logged at verbosity 2 for this module, so the level is raised around
  // the run and restored afterwards.
  const int old_level = absl::SetVLogLevel("transient_allocation_pass", 2);
  LineCounter discards("Discarded transient buffer after last use " + y.value->DebugStringShort());
  ASSERT_TRUE(PlaceAndAllocate(kLevel3).ok());
  absl::SetVLogLevel("transient_allocation_pass", old_level);
  EXPECT_EQ(discards.count(), 1);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
