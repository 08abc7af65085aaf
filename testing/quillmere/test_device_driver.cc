/*
 * Implements the test driver. TestDeviceDriver owns a host-local allocator, its dispatch queues
 * and an optional transfer-only queue; all of them are created in its constructor and live as long
 * as the driver. TestDeviceQueue::Dispatch validates the request and honours predication, then
 * copies buffers pairwise instead of running anything. LoadExecutable validates the executable
 * definition and wraps the file in a TestDeviceExecutable, ignoring the placements.
 */
#include "testing/quillmere/test_device_driver.h"

#include <algorithm>
#include <utility>

#include "absl/strings/str_cat.h"
#include "util/task/status_macros.h"

namespace quillmere_testing {

using ::quillmere::device::FlatBufferFile;
using ::quillmere::device::inference::Allocator;
using ::quillmere::device::inference::BufferBinding;
using ::quillmere::device::inference::DeviceDriver;
using ::quillmere::device::inference::DeviceDriverRegistry;
using ::quillmere::device::inference::DeviceExecutable;
using ::quillmere::device::inference::DevicePlacement;
using ::quillmere::device::inference::DeviceQueue;
using ::quillmere::device::inference::DeviceQueueCaps;
using ::quillmere::device::inference::ExecutableDef;
using ::quillmere::device::inference::HostLocalAllocator;
using ::quillmere::device::inference::ValidateExecutableDef;

TestDeviceQueue::TestDeviceQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps)
    : HostLocalDeviceQueue(driver, std::move(name), caps) {}

absl::Status TestDeviceQueue::Dispatch(const DispatchRequest& request) {
  // Validation comes before the predication check, so a malformed request fails even when it would
  // have been predicated off.
  RETURN_IF_ERROR(ValidateDispatch(request));
  ASSIGN_OR_RETURN(bool run, CheckPredicationResult(request.predication));
  // A predicated-off dispatch returns OK without being counted, so dispatch_count counts only the
  // dispatches that copied.
  if (!run) return absl::OkStatus();
  ++dispatch_count_;
  // Unpaired buffers are ignored: with three inputs and two outputs, input 2 is never read.
  const size_t pairs = std::min(request.input_buffers.size(), request.output_buffers.size());
  for (size_t i = 0; i < pairs; ++i) {
    const BufferBinding& input = request.input_buffers[i];
    const BufferBinding& output = request.output_buffers[i];
    // Copies the shorter of the two lengths from offset 0, so a 16-byte input into an 8-byte
    // output copies 8 bytes.
    const uint64_t length = std::min(input.buffer->byte_length(), output.buffer->byte_length());
    RETURN_IF_ERROR(output.buffer->CopyData(0, input.buffer, 0, length));
  }
  return absl::OkStatus();
}

TestDeviceExecutable::TestDeviceExecutable(DeviceDriver* driver, std::unique_ptr<File> file)
    : DeviceExecutable(driver, std::move(file)) {}

TestDeviceDriver::TestDeviceDriver(std::string device_type, int dispatch_queue_count,
                                   bool separate_transfer_queue)
    : DeviceDriver(device_type), allocator_(std::make_unique<HostLocalAllocator>()) {
  for (int i = 0; i < dispatch_queue_count; ++i) {
    // Each queue is named by appending its index to the device type: "tflite0", "tflite1" and so
    // on.
    dispatch_queues_.push_back(std::make_unique<TestDeviceQueue>(
        this, absl::StrCat(device_type, i), DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch));
  }
  if (separate_transfer_queue) {
    transfer_queue_ = std::make_unique<TestDeviceQueue>(this, absl::StrCat(device_type, "t"),
                                                        DeviceQueueCaps::kTransfer);
  }
}

DeviceDriverRegistry::Factory TestDeviceDriver::Factory(std::string device_type,
                                                        int dispatch_queue_count) {
  // Captures the arguments by value so the factory does not depend on them after this call
  // returns. It makes a new driver each time it is called, and never with a separate transfer
  // queue.
  return [device_type, dispatch_queue_count]()
             -> absl::StatusOr<std::unique_ptr<DeviceDriver>> {
    return std::make_unique<TestDeviceDriver>(device_type, dispatch_queue_count);
  };
}

Allocator* TestDeviceDriver::allocator() const { return allocator_.get(); }

std::vector<DeviceQueue*> TestDeviceDriver::dispatch_queues() const {
  std::vector<DeviceQueue*> queues;
  for (const auto& queue : dispatch_queues_) queues.push_back(queue.get());
  return queues;
}

// Null unless the driver was built with separate_transfer_queue.
DeviceQueue* TestDeviceDriver::transfer_queue() const { return transfer_queue_.get(); }

absl::StatusOr<std::unique_ptr<DeviceExecutable>> TestDeviceDriver::LoadExecutable(
    std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
    absl::Span<const DevicePlacement> /*placements*/) {
  // A definition that fails validation is refused before the file is handed to an executable, so
  // the file is destroyed when the call returns.
  RETURN_IF_ERROR(ValidateExecutableDef(*file->root()));
  return std::make_unique<TestDeviceExecutable>(this, std::move(file));
}

}  // namespace quillmere_testing
