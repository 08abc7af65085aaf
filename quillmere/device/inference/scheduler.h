// `Scheduler`: turns recorded command encoders into executed work.
//
// A scheduler owns a device manager (the drivers, queues and allocators that sessions use), one
// pending command buffer into which submitted encoders are merged, and one pending fence that
// every submission merged into that buffer signals. Submitting either flushes at once
// (`kImmediate`) or leaves the work pending (`kDeferred`) until a flush, which also happens when
// somebody waits on a pending submission's handle:
//
//   auto scheduler = std::make_shared<Scheduler>();
//   ASSIGN_OR_RETURN(auto session, InferenceSessionEncoder::CreateDefaultSession(
//                                      scheduler->device_manager(), std::move(file)));
//   auto encoder = std::make_unique<CommandEncoder>();
//   RETURN_IF_ERROR(session->EncodeRun(encoder.get()));
//   RETURN_IF_ERROR(scheduler->Execute(std::move(encoder)));   // evaluated and waited for
//
// All submissions made between two flushes share one fence, so their handles signal together. A
// flushed buffer stays in flight until its fence has been waited on. After a failed evaluation
// the failure reaches every waiter of the fence, the buffer's commands are dropped, and the
// scheduler accepts new work.
//
// Destruction waits for every flushed buffer to finish and resolves its fence. Work still pending
// is dropped unexecuted: its fence fails with Cancelled, so waiting on its handles later returns
// Cancelled and never reaches the destroyed scheduler.
//
// Thread-safety: `Submit`, `Flush` and `WaitIdle` may be called from different threads. The
// scheduler's mutex is never held while a buffer is evaluated or a handle is waited on.
#ifndef QUILLMERE_DEVICE_INFERENCE_SCHEDULER_H_
#define QUILLMERE_DEVICE_INFERENCE_SCHEDULER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "quillmere/device/base/ref_ptr.h"
#include "quillmere/device/base/wait_handle.h"
#include "quillmere/device/inference/command_buffer.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/device_manager.h"
#include "quillmere/device/inference/fence.h"
#include "quillmere/device/inference/target.h"

namespace quillmere {
namespace device {
namespace inference {

class Scheduler {
 public:
  enum ScheduleMode : int32_t {
    // Submits and flushes at once.
    kImmediate = 0,
    // Leaves the submission pending until a flush.
    kDeferred = 1,
  };

  // A scheduler with a new, empty device manager of its own.
  Scheduler();
  explicit Scheduler(std::shared_ptr<DeviceManager> device_manager);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  // Waits for every flushed buffer, fails and resolves the pending fence (Cancelled), then
  // releases everything.
  ~Scheduler();

  // A scheduler whose device manager gets one driver per name, made by the process-wide driver
  // registry. The first failure is returned.
  static absl::StatusOr<std::shared_ptr<Scheduler>> CreateForDeviceTypes(
      absl::Span<const std::string> device_types);
  // `CreateForDeviceTypes` with the targets' device types in order (repeats kept).
  static absl::StatusOr<std::shared_ptr<Scheduler>> CreateForTargets(
      absl::Span<const Target> targets);

  const std::shared_ptr<DeviceManager>& device_manager() const { return device_manager_; }

  // Submits in `kImmediate` mode and waits for the handle without deadline: the evaluation's
  // failure or the wait's status.
  absl::Status Execute(std::unique_ptr<CommandEncoder> encoder);
  // Merges `encoder` into the pending command buffer and returns a handle that signals when the
  // work has completed. An encoder that recorded nothing is dropped and an always-signaled handle
  // returned. In `kImmediate` mode the buffer is flushed first and its failure returned.
  absl::StatusOr<WaitHandle> Submit(ScheduleMode mode, std::unique_ptr<CommandEncoder> encoder);
  // Evaluates the pending buffer, if any, and returns its failure.
  absl::Status Flush();
  // OK once no flushed buffer is in flight; DeadlineExceeded "Deadline expired waiting for idle"
  // when `deadline` passes first.
  absl::Status WaitIdle(absl::Time deadline);

 private:
  // Makes sure a pending fence exists, with the callbacks that flush before a wait and count the
  // buffer out of flight once the fence is resolved.
  absl::Status EnsureFenceReady() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The post-notify callback of `fence`: counts its buffer out of flight.
  void OnFenceResolved(const Fence* fence);
  bool IsIdle() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return in_flight_count_ == 0; }

  std::shared_ptr<DeviceManager> device_manager_;
  absl::Mutex mutex_;
  std::unique_ptr<CommandBuffer> pending_command_buffer_ ABSL_GUARDED_BY(mutex_);
  ref_ptr<Fence> pending_fence_ ABSL_GUARDED_BY(mutex_);
  int32_t in_flight_count_ ABSL_GUARDED_BY(mutex_) = 0;
  // The fences of flushed buffers not yet resolved, so that destruction can wait on them.
  std::vector<ref_ptr<Fence>> in_flight_fences_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_SCHEDULER_H_
