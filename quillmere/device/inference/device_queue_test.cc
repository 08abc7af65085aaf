/*
 * Exercises the argument checks and basic behaviour of device queues through the `TestDeviceQueue`
 * of a `TestDeviceDriver`. Each test covers one area: caps text; range, memory type, access and
 * usage checks on reads, writes, fills, copies and discards; then fences, events and dispatch
 * validation. The fixture hands out device-visible buffers from the driver's allocator, plain heap
 * buffers that fail the device-visibility check, and a loaded one-variant executable. Most
 * expectations compare the exact status code and message, so changing an error's wording breaks
 * them.
 */
#include "quillmere/device/inference/device_queue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/host_local_device_queue.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/quillmere/test_device_driver.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::TestDeviceDriver;
using ::quillmere_testing::TestDeviceQueue;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Heap buffers get transfer and mapping usage; the copy test fills one with `WriteData` before
// copying from it.
constexpr BufferUsage kTransferMapping = BufferUsage::kTransfer | BufferUsage::kMapping;

// Owns one test driver: `queue_` is that driver's queue 0, and `bytes_` holds the serialized
// pipeline built by `LoadExecutable`.
class DeviceQueueTest : public ::testing::Test {
 protected:
  // Device-visible, host-visible memory of the driver's allocator.
  std::shared_ptr<Buffer> DeviceBuffer(uint64_t size, BufferUsage usage = BufferUsage::kAll) {
    // An allocation failure aborts the test through `CHECK_OK`, so callers get the buffer itself
    // rather than a status.
    absl::StatusOr<std::shared_ptr<Buffer>> buffer =
        driver_.allocator()->Allocate(MemoryType::kDeviceVisible, usage, size);
    CHECK_OK(buffer.status());
    return *std::move(buffer);
  }
  // Plain heap memory: not device-visible.
  std::shared_ptr<Buffer> HeapBuffer(uint64_t size) {
    return Buffer::Allocate(MemoryType::kHostLocal, kTransferMapping, size);
  }
  // Builds a pipeline with one executable, "copy", for the tflite cpu target, with one variant of
  // one input "in" and one output "out", both of shape {4}. It serializes the pipeline into
  // `bytes_`, wraps its first executable and loads it on `driver_`. The bytes live in the fixture
  // so the view taken over them stays valid after this method returns.
  std::unique_ptr<DeviceExecutable> LoadExecutable() {
    quillmere_testing::PipelineSpec spec;
    quillmere_testing::ExecutableSpec& executable = spec.executables.emplace_back();
    executable.name = "copy";
    executable.target = quillmere_testing::TargetSpec{"tflite", "cpu", 0};
    quillmere_testing::VariantSpec& variant = executable.variants.emplace_back();
    variant.inputs.push_back({"in", 3, {4}});
    variant.outputs.push_back({"out", 3, {4}});
    bytes_ = quillmere_testing::WritePipeline(spec);
    auto pipeline = FlatBufferFile<PipelineDef>::WrapBuffer(
        std::string("QIPE"), absl::Span<const uint8_t>(
                                 reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()));
    CHECK_OK(pipeline.status());
    // Wraps the pipeline's first and only executable as a file of its own, which is the form
    // `LoadExecutable` takes.
    auto file = FlatBufferFile<ExecutableDef>::Wrap((*pipeline)->root()->executables()->Get(0));
    CHECK_OK(file.status());
    auto loaded = driver_.LoadExecutable(*std::move(file), {});
    CHECK_OK(loaded.status());
    return *std::move(loaded);
  }

  // `driver_` is declared before `queue_`, so it is constructed first and `queue(0)` can be called
  // when `queue_` is initialized; reordering these members would read an unconstructed driver.
  TestDeviceDriver driver_{"tflite"};
  TestDeviceQueue* queue_ = driver_.queue(0);
  std::string bytes_;
};

TEST_F(DeviceQueueTest, CapsTexts) {
  EXPECT_EQ(DeviceQueueCapsString(DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch),
            "kTransfer|kDispatch");
  // Value 6 is the kDispatch bit plus a bit with no name; the unnamed remainder is printed in hex
  // with an `h` suffix, as "4h".
  EXPECT_EQ(DeviceQueueCapsString(static_cast<DeviceQueueCaps>(6)), "kDispatch|4h");
}

TEST_F(DeviceQueueTest, TransferOnlyQueueRefusesDispatch) {
  // The separate transfer queue has only kTransfer caps, so even an empty request fails on caps.
  TestDeviceDriver driver("tflite", 1, /*separate_transfer_queue=*/true);
  DeviceQueue::DispatchRequest request;
  EXPECT_THAT(driver.transfer_queue()->Dispatch(request),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Operation requires caps kDispatch but queue only supports kTransfer"));
}

TEST_F(DeviceQueueTest, ReadWriteAndRanges) {
  std::shared_ptr<Buffer> buffer = DeviceBuffer(64);
  const uint8_t data[] = {0, 0, 1, 2, 3, 4};
  // Writes bytes 2..5 of `data` (1, 2, 3, 4) to the last four bytes of the 64-byte buffer,
  // starting at offset 60; the read puts them back at `out[2..5]`, and `out[0..1]` stay zero.
  ASSERT_TRUE(queue_->WriteBuffer(data, 2, buffer.get(), 60, 4).ok());
  uint8_t out[6] = {};
  ASSERT_TRUE(queue_->ReadBuffer(buffer.get(), 60, out, 2, 4).ok());
  EXPECT_THAT(out, ElementsAre(0, 0, 1, 2, 3, 4));
  // Offset 61 with length 4 covers bytes 61..64, and byte 64 is one past the last valid byte, 63.
  EXPECT_THAT(queue_->ReadBuffer(buffer.get(), 61, out, 0, 4),
              StatusIs(absl::StatusCode::kOutOfRange,
                       "Attempted to access an address outside of the valid buffer range "
                       "(offset=61, length=4, end(inc)=64, buffer byte_length=64)"));
  // An offset past the end fails even with length 0.
  EXPECT_THAT(queue_->ReadBuffer(buffer.get(), 65, out, 0, 0),
              StatusIs(absl::StatusCode::kOutOfRange,
                       HasSubstr("off the end of the valid buffer range (offset=65")));
  // Offset 64 with length 0 sits exactly at the end and is accepted. In the next check, 8 + (2^64
  // − 5) wraps to 3, which a plain `offset + length <= size` test would accept.
  EXPECT_TRUE(queue_->ReadBuffer(buffer.get(), 64, out, 0, 0).ok());
  // A length that would wrap around is out of range too.
  EXPECT_THAT(queue_->WriteBuffer(data, 0, buffer.get(), 8, ~uint64_t{0} - 4),
              StatusIs(absl::StatusCode::kOutOfRange, HasSubstr("outside of the valid")));
  // Heap memory is not device-visible.
  std::shared_ptr<Buffer> heap = HeapBuffer(8);
  // The read fails on memory type first: the heap buffer is only kHostLocal.
  EXPECT_THAT(queue_->ReadBuffer(heap.get(), 0, out, 0, 4),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       "Buffer memory type is not compatible with the requested operation; "
                       "buffer has kHostLocal, operation requires kDeviceVisible"));
  // A read-only buffer refuses writes.
  buffer->set_allowed_access(MemoryAccess::kRead);
  // The range is valid, but access was narrowed to kRead above, so the write is refused.
  EXPECT_THAT(queue_->WriteBuffer(data, 0, buffer.get(), 0, 4),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       "The buffer does not support the requested access type; buffer allows "
                       "kRead, operation requires kWrite"));
}

TEST_F(DeviceQueueTest, UsageChecks) {
  // Allocated for dispatch (the allocator adds transfer and mapping); a queue that refuses the
  // usage names the buffer.
  std::shared_ptr<Buffer> buffer = DeviceBuffer(8, BufferUsage::kDispatch);
  EXPECT_TRUE(queue_->FillBuffer(buffer.get(), 0, 8, ScalarValue(DataType::kUint8, {}, 1)).ok());
  // The constant buffer, bound as the input, lacks kDispatch usage. Only a substring is matched
  // because the message also names the binding.
  std::shared_ptr<Buffer> constant = DeviceBuffer(8, BufferUsage::kConstant);
  BufferBinding in{constant.get(), TensorAttr(DataType::kUint8, {8})};
  BufferBinding out{buffer.get(), TensorAttr(DataType::kUint8, {8})};
  std::unique_ptr<DeviceExecutable> executable = LoadExecutable();
  DeviceQueue::DispatchRequest request;
  request.executable = executable.get();
  request.input_buffers = absl::MakeConstSpan(&in, 1);
  request.output_buffers = absl::MakeConstSpan(&out, 1);
  EXPECT_THAT(queue_->Dispatch(request),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       HasSubstr("Requested usage was not specified when the buffer was "
                                 "allocated; buffer allows kConstant|kTransfer|kMapping, "
                                 "operation requires kDispatch")));
}

TEST_F(DeviceQueueTest, Fill) {
  std::shared_ptr<Buffer> buffer = DeviceBuffer(8);
  // An int16 value is 2 bytes long, and offset 3 is not a multiple of 2, so the fill is refused
  // even though length 2 fits.
  EXPECT_THAT(queue_->FillBuffer(buffer.get(), 3, 2, ScalarValue(DataType::kInt16, {}, 1)),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Fill offset and/or length do not match the natural alignment of the "
                       "fill value (target_offset=3, length=2, value_length=2)"));
  // As the message shows, the cast type gives a value length of 0, which is not a supported fill
  // size.
  EXPECT_THAT(queue_->FillBuffer(buffer.get(), 0, 8, ScalarValue(static_cast<DataType>(5), {}, 1)),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Fill value length is not one of the supported values (value_length=0)"));
  // A bool value is one byte long, so any offset aligns: bytes 3, 4 and 5 become 1. The expected
  // read shows the rest of the fresh buffer as zero.
  ASSERT_TRUE(queue_->FillBuffer(buffer.get(), 3, 3, ScalarValue(DataType::kBool, {}, 1)).ok());
  uint8_t out[8];
  ASSERT_TRUE(queue_->ReadBuffer(buffer.get(), 0, out, 0, 8).ok());
  EXPECT_THAT(out, ElementsAre(0, 0, 0, 1, 1, 1, 0, 0));
}

TEST_F(DeviceQueueTest, Copy) {
  std::shared_ptr<Buffer> a = HeapBuffer(8);
  std::shared_ptr<Buffer> b = HeapBuffer(8);
  // Neither heap buffer is device-visible, so the copy is refused before any range check.
  EXPECT_THAT(queue_->CopyBuffer(a.get(), 0, b.get(), 0, 4),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       "At least one buffer must be device-visible for a copy; "
                       "source_buffer=kHostLocal, target_buffer=kHostLocal"));
  // Heap to device is allowed: one side is device-visible.
  const uint8_t data[] = {1, 2, 3, 4};
  ASSERT_TRUE(a->WriteData(0, data, 4).ok());
  std::shared_ptr<Buffer> device = DeviceBuffer(16);
  // Copies heap bytes 0..3 into device bytes 4..7.
  ASSERT_TRUE(queue_->CopyBuffer(a.get(), 0, device.get(), 4, 4).ok());
  uint8_t out[4];
  ASSERT_TRUE(queue_->ReadBuffer(device.get(), 4, out, 0, 4).ok());
  EXPECT_THAT(out, ElementsAre(1, 2, 3, 4));

  // Two views of one allocation: `left` covers device bytes 0..7 and `right` covers bytes 7..14.
  absl::StatusOr<std::shared_ptr<Buffer>> left = Buffer::Subspan(device, 0, 8);
  absl::StatusOr<std::shared_ptr<Buffer>> right = Buffer::Subspan(device, 7, 8);
  ASSERT_TRUE(left.ok() && right.ok());
  // Copying 8 bytes from `left` 0 to `right` 0 touches device bytes 0..7 and 7..14, which share
  // byte 7.
  EXPECT_THAT(queue_->CopyBuffer(left->get(), 0, right->get(), 0, 8),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Source and target ranges overlap within the same buffer"));
  // A zero-length copy touches no bytes, so it cannot overlap.
  EXPECT_TRUE(queue_->CopyBuffer(left->get(), 0, right->get(), 0, 0).ok());
  // The target, `right` offset 1 for 7 bytes, is device bytes 8..14, disjoint from source bytes
  // 0..6.
  EXPECT_TRUE(queue_->CopyBuffer(left->get(), 0, right->get(), 1, 7).ok());
}

TEST_F(DeviceQueueTest, DiscardNeedsDeviceMemory) {
  std::shared_ptr<Buffer> device = DeviceBuffer(8);
  EXPECT_TRUE(queue_->DiscardBuffer(device.get()).ok());
  std::shared_ptr<Buffer> heap = HeapBuffer(8);
  // Discard applies the same device-visible memory check as reads.
  EXPECT_THAT(queue_->DiscardBuffer(heap.get()),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       HasSubstr("Buffer memory type is not compatible")));
}

TEST_F(DeviceQueueTest, FencesAndEvents) {
  Fence fence("submit");
  // The first notify issues the fence; notifying the same fence again is refused.
  ASSERT_TRUE(queue_->NotifyFence(&fence).ok());
  EXPECT_THAT(queue_->NotifyFence(&fence),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Attempting to notify a fence already issued for notification"));
  // The test expects the notified fence's handle to complete, so a wait with no deadline returns
  // OK.
  WaitHandle done = fence.OnNotify();
  EXPECT_TRUE(WaitHandle::WaitAll({&done}, absl::InfiniteFuture()).ok());

  Event never("never");
  // An event that was never queued for signaling is refused outright, even with an infinite
  // deadline, instead of blocking.
  EXPECT_THAT(queue_->WaitEvent(&never, absl::InfiniteFuture()),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Attempting to wait on an event that has not been queued for signaling"));
  Event signaled("signaled");
  ASSERT_TRUE(queue_->SignalEvent(&signaled).ok());
  EXPECT_TRUE(queue_->WaitEvent(&signaled, absl::InfiniteFuture()).ok());
  Event live("live");
  live.set_live();
  // A live event that nobody signals, waited on with a deadline already past, times out; the
  // message is not checked.
  EXPECT_THAT(queue_->WaitEvent(&live, absl::InfinitePast()),
              StatusIs(absl::StatusCode::kDeadlineExceeded, testing::_));
  EXPECT_TRUE(queue_->Synchronize("test").ok());
}

TEST_F(DeviceQueueTest, Dispatch) {
  std::unique_ptr<DeviceExecutable> executable = LoadExecutable();
  std::shared_ptr<Buffer> input = DeviceBuffer(4);
  std::shared_ptr<Buffer> output = DeviceBuffer(4);
  const uint8_t data[] = {5, 6, 7, 8};
  ASSERT_TRUE(queue_->WriteBuffer(data, 0, input.get(), 0, 4).ok());
  const TensorAttr attr(DataType::kUint8, {4});
  std::vector<BufferBinding> inputs = {{input.get(), attr}};
  std::vector<BufferBinding> outputs = {{output.get(), attr}};
  DeviceQueue::DispatchRequest request;
  request.executable = executable.get();
  request.input_buffers = inputs;
  request.output_buffers = outputs;
  // The copy executable should leave the input bytes in the output, and the queue counts one
  // dispatch.
  ASSERT_TRUE(queue_->Dispatch(request).ok());
  uint8_t out[4];
  ASSERT_TRUE(queue_->ReadBuffer(output.get(), 0, out, 0, 4).ok());
  EXPECT_THAT(out, ElementsAre(5, 6, 7, 8));
  EXPECT_EQ(queue_->dispatch_count(), 1);

  // Predicated off: skipped, and still OK.
  std::shared_ptr<Buffer> predicate = DeviceBuffer(1);
  // The predicate is a fresh 1-byte buffer that the test expects to read as zero, so the dispatch
  // is skipped, still returns OK, and the count stays at 1.
  request.predication = {predicate.get(), TensorAttr(DataType::kBool, {})};
  ASSERT_TRUE(queue_->Dispatch(request).ok());
  EXPECT_EQ(queue_->dispatch_count(), 1);
  absl::StatusOr<bool> predicated = TestDeviceQueue::CheckPredicationResult(request.predication);
  ASSERT_TRUE(predicated.ok());
  EXPECT_FALSE(*predicated);
  // An empty binding with no buffer means the dispatch runs.
  absl::StatusOr<bool> unpredicated = TestDeviceQueue::CheckPredicationResult(BufferBinding());
  ASSERT_TRUE(unpredicated.ok());
  EXPECT_TRUE(*unpredicated);
  // Cleared so the requests below are unpredicated.
  request.predication = BufferBinding();

  // An output over an input's allocation.
  absl::StatusOr<std::shared_ptr<Buffer>> tail = Buffer::Subspan(input, 2, 2);
  ASSERT_TRUE(tail.ok());
  // `tail` views bytes 2..3 of the input's allocation, so binding it as the output overlaps the
  // input.
  outputs = {{tail->get(), attr}};
  request.output_buffers = outputs;
  EXPECT_THAT(queue_->Dispatch(request),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Input and output buffer ranges overlap; I/O buffers must not overlap"));

  // A heap input names the binding.
  std::shared_ptr<Buffer> heap = HeapBuffer(4);
  inputs = {{heap.get(), attr}};
  outputs = {{output.get(), attr}};
  request.input_buffers = inputs;
  request.output_buffers = outputs;
  // The message adds the failing binding: its type, its shape and the buffer's short debug string.
  EXPECT_THAT(queue_->Dispatch(request),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       "Buffer memory type is not compatible with the requested operation; "
                       "buffer has kHostLocal, operation requires kDeviceVisible; input buffer: "
                       "uint8 [4] " + heap->DebugStringShort()));

  // An executable of another driver.
  TestDeviceDriver other("tflite");
  // The other driver did not load this executable, so its queue rejects the copied request.
  DeviceQueue::DispatchRequest foreign = request;
  inputs = {{input.get(), attr}};
  EXPECT_THAT(other.queue(0)->Dispatch(foreign),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Using a device executable on a driver different than the one it was "
                       "registered on"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
