// A small device driver for tests: host-local queues whose `Dispatch` copies each input buffer
// into the output buffer of the same index, a host-local allocator, and executables that hold
// only what the base class builds.
//
//   quillmere_testing::TestDeviceDriver driver("tflite", /*dispatch_queue_count=*/1);
//   ASSIGN_OR_RETURN(DeviceQueue* queue, driver.ResolvePlacement(placement));
//
// `TestDeviceDriver::Factory` makes drivers for a test's own `DeviceDriverRegistry`.
#ifndef TESTING_QUILLMERE_TEST_DEVICE_DRIVER_H_
#define TESTING_QUILLMERE_TEST_DEVICE_DRIVER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "quillmere/device/inference/host_local_allocator.h"
#include "quillmere/device/inference/host_local_device_queue.h"

namespace quillmere_testing {

// Copies input i to output i (the shorter length) unless predicated off; counts its runs.
class TestDeviceQueue : public quillmere::device::inference::HostLocalDeviceQueue {
 public:
  TestDeviceQueue(quillmere::device::inference::DeviceDriver* driver, std::string name,
                  quillmere::device::inference::DeviceQueueCaps caps);

  absl::Status Dispatch(const DispatchRequest& request) override;

  int dispatch_count() const { return dispatch_count_; }

  using HostLocalDeviceQueue::CheckPredicationResult;

 private:
  int dispatch_count_ = 0;
};

class TestDeviceExecutable : public quillmere::device::inference::DeviceExecutable {
 public:
  TestDeviceExecutable(quillmere::device::inference::DeviceDriver* driver,
                       std::unique_ptr<File> file);
};

class TestDeviceDriver : public quillmere::device::inference::DeviceDriver {
 public:
  // `dispatch_queue_count` queues "<type>0", "<type>1", ... with both capabilities; with
  // `separate_transfer_queue` also a transfer-only queue "<type>t".
  explicit TestDeviceDriver(std::string device_type, int dispatch_queue_count = 1,
                            bool separate_transfer_queue = false);

  // A registry factory of such drivers.
  static quillmere::device::inference::DeviceDriverRegistry::Factory Factory(
      std::string device_type, int dispatch_queue_count = 1);

  quillmere::device::inference::Allocator* allocator() const override;
  std::vector<quillmere::device::inference::DeviceQueue*> dispatch_queues() const override;
  quillmere::device::inference::DeviceQueue* transfer_queue() const override;
  absl::StatusOr<std::unique_ptr<quillmere::device::inference::DeviceExecutable>> LoadExecutable(
      std::unique_ptr<quillmere::device::FlatBufferFile<quillmere::device::inference::ExecutableDef>>
          file,
      absl::Span<const quillmere::device::inference::DevicePlacement> placements) override;

  TestDeviceQueue* queue(int index) const { return dispatch_queues_[index].get(); }

 private:
  std::unique_ptr<quillmere::device::inference::HostLocalAllocator> allocator_;
  std::vector<std::unique_ptr<TestDeviceQueue>> dispatch_queues_;
  std::unique_ptr<TestDeviceQueue> transfer_queue_;
};

}  // namespace quillmere_testing

#endif  // TESTING_QUILLMERE_TEST_DEVICE_DRIVER_H_
