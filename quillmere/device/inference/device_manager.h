// `DeviceManager`: the device drivers of one scheduler and everything device-specific that
// sessions need from them.
//
// The manager creates drivers by device type from the process-wide driver registry, resolves
// placements to queues through its `DevicePlacementResolver`, finds one allocator that a list of
// placements can share and allocates buffers with it, and loads pipeline files and single
// executables into executable sets, giving every driver that a placement reaches exactly one
// executable:
//
//   auto manager = std::make_shared<DeviceManager>();
//   RETURN_IF_ERROR(manager->RegisterDeviceType("tflite"));
//   ASSIGN_OR_RETURN(std::shared_ptr<DeviceExecutableSet> set,
//                    manager->LoadPipeline(std::move(file), {DevicePlacement()}, rank));
//
// Placement grouping. Each placement is resolved against the targets on offer (a placement
// without a device type goes to the first driver that can load one of them) and copied with its
// driver's device type; the copies are grouped per driver in the order drivers are first reached.
//
// Errors are those documented on each operation; failures of the resolver, the registry, the
// drivers, target conversion and flatbuffer files pass through with this location added. A failed
// load releases what it created and leaves the drivers as they were.
//
// Lifetime: drivers stay until the manager is destroyed. Executable sets and buffers it hands out
// point at its drivers and allocators: they must not outlive it.
//
// Thread-safety: `RegisterDeviceType` and `RegisterDevice` hold the manager's mutex (so two
// sessions registering one device type create one driver; the registry's factory runs under it).
// Everything else runs without it: resolution takes the resolver's own lock per call.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEVICE_MANAGER_H_
#define QUILLMERE_DEVICE_INFERENCE_DEVICE_MANAGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/device_placement_resolver.h"
#include "quillmere/device/inference/device_queue.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/target.h"

namespace quillmere {
namespace device {
namespace inference {

// Appenders for `absl::StrJoin`: a target in its text form, a placement as `ToString()`, an
// executable as its name, a blank and its target's text form.
struct TargetFormatter {
  void operator()(std::string* out, const Target& target) const;
};
struct DevicePlacementFormatter {
  void operator()(std::string* out, const DevicePlacement& placement) const;
};
struct ExecutableDefFormatter {
  void operator()(std::string* out, const ExecutableDef* executable) const;
};

class DeviceManager {
 public:
  // Reorders or removes candidate executables of a pipeline before one is chosen per driver.
  using RankingCallback = std::function<void(std::vector<const ExecutableDef*>*)>;

  DeviceManager() = default;
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;
  ~DeviceManager();

  // Makes sure a driver for `device_type` (a placement text, "tflite" or "tflite:0") is present:
  // OK at once when the resolver already resolves it; otherwise creates a driver from the
  // registry's factory named by the whole text and registers it. The registry's NotFound "Driver
  // factory not registered: <text>" and factory failures are returned.
  absl::Status RegisterDeviceType(absl::string_view device_type);
  // Takes `driver` over and registers it. Always OK.
  absl::Status RegisterDevice(std::unique_ptr<DeviceDriver> driver);

  // The resolver's `Resolve`.
  absl::StatusOr<DeviceQueue*> ResolvePlacement(const DevicePlacement& placement) const;
  // The resolver that knows this manager's drivers (command buffers resolve through it).
  DevicePlacementResolver* placement_resolver() { return &resolver_; }

  // The allocator of the first placement's driver, when every later placement's allocator and it
  // accept each other's buffers of `memory_type` and `buffer_usage`. InvalidArgument "No
  // placements provided"; NotFound "No single allocator found that is compatible with all
  // placements"; resolution failures.
  absl::StatusOr<Allocator*> FindCompatibleAllocator(
      MemoryType memory_type, BufferUsage buffer_usage,
      absl::Span<const DevicePlacement> placements) const;

  // A buffer of `memory_type` plus kDeviceVisible from the placements' shared allocator.
  // InvalidArgument "Host-local buffers require the kHostLocal bit: <type>" when `memory_type` has
  // neither host bit; `FindCompatibleAllocator`'s and the allocator's failures.
  absl::StatusOr<std::shared_ptr<Buffer>> AllocateDeviceVisibleBuffer(
      MemoryType memory_type, BufferUsage buffer_usage, uint64_t allocation_size,
      absl::Span<const DevicePlacement> placements) const;
  // As `AllocateDeviceVisibleBuffer`, but when the placements share no allocator the buffer comes
  // from the process-wide host-local allocator, without kDeviceVisible.
  absl::StatusOr<std::shared_ptr<Buffer>> TryAllocateDeviceVisibleBuffer(
      MemoryType memory_type, BufferUsage buffer_usage, uint64_t allocation_size,
      absl::Span<const DevicePlacement> placements) const;
  // A buffer of exactly `memory_type` from the placements' shared allocator. InvalidArgument
  // "Device-local buffers require the kDeviceLocal bit: <type>" (checked before any placement is
  // resolved); `FindCompatibleAllocator`'s and the allocator's failures.
  absl::StatusOr<std::shared_ptr<Buffer>> AllocateDeviceLocalBuffer(
      MemoryType memory_type, BufferUsage buffer_usage, uint64_t allocation_size,
      absl::Span<const DevicePlacement> placements) const;

  // Loads one executable of the pipeline per driver that the placements reach: the candidates
  // are the executables (in file order) whose device type is that of such a driver, reordered or
  // filtered by `rank` when it is set and there is a candidate; each driver gets the first
  // candidate of its device type. Errors: InvalidArgument "At least one device placement is
  // required to load a pipeline; even if it's {}"; a target conversion failure ("No target
  // specified"); NotFound "Pipeline '<name>' has no matching executable for the requested
  // placements: [<placements>]; available executables: " and "Pipeline <name> has no available
  // executable for driver <type> handling placements <placements>"; driver and set failures.
  absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> LoadPipeline(
      std::unique_ptr<FlatBufferFile<PipelineDef>> file,
      absl::Span<const DevicePlacement> placements, const RankingCallback& rank) const;
  // Loads the executable through every driver that the placements reach. No placements give no
  // executable, and the set creation refuses that ("One or more executables required").
  absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> LoadExecutable(
      std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
      absl::Span<const DevicePlacement> placements) const;

 private:
  // One driver and the placements resolved to it, with the driver's device type.
  struct DriverGroup {
    DeviceDriver* driver;
    std::vector<DevicePlacement> placements;
  };

  absl::StatusOr<std::vector<DriverGroup>> GroupPlacements(
      absl::Span<const DevicePlacement> placements, absl::Span<const Target> targets) const;

  absl::Mutex mutex_;
  std::vector<std::unique_ptr<DeviceDriver>> drivers_ ABSL_GUARDED_BY(mutex_);
  // Declared after the drivers: it points at them and goes first.
  DevicePlacementResolver resolver_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEVICE_MANAGER_H_
