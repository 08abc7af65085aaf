#include "quillmere/device/inference/scheduler.h"

#include <algorithm>
#include <utility>

#include "absl/log/check.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

Scheduler::Scheduler() : Scheduler(std::make_shared<DeviceManager>()) {}

Scheduler::Scheduler(std::shared_ptr<DeviceManager> device_manager)
    : device_manager_(std::move(device_manager)) {}

Scheduler::~Scheduler() {
  std::unique_ptr<CommandBuffer> dropped_buffer;
  ref_ptr<Fence> cancelled_fence;
  {
    absl::MutexLock lock(&mutex_);
    dropped_buffer = std::move(pending_command_buffer_);
    cancelled_fence = std::move(pending_fence_);
    // Counted in flight like a flushed fence, so that resolving it below counts it out again.
    if (cancelled_fence) {
      ++in_flight_count_;
      in_flight_fences_.push_back(cancelled_fence);
    }
  }
  // Encoders merged but never flushed are dropped unexecuted.
  dropped_buffer.reset();
  // Their fence fails and is resolved now: its handles end with Cancelled, and no callback of it
  // can reach this scheduler once it is gone.
  if (cancelled_fence) {
    CHECK(cancelled_fence->Fail(util::CancelledErrorBuilder()
                                << "Scheduler destroyed before the submission was flushed")
              .ok())
        << "pending_fence->Fail(status) is OK";
    WaitHandle handle = cancelled_fence->OnNotify();
    handle.TryWait().IgnoreError();
  }
  // Flushed fences nobody has waited on yet are resolved here, which counts them out of flight;
  // their statuses belong to their own waiters.
  std::vector<ref_ptr<Fence>> in_flight;
  {
    absl::MutexLock lock(&mutex_);
    in_flight = in_flight_fences_;
  }
  for (const ref_ptr<Fence>& fence : in_flight) {
    WaitHandle handle = fence->OnNotify();
    WaitHandle::WaitAll({&handle}, absl::InfiniteFuture()).IgnoreError();
  }
  CHECK(WaitIdle(absl::InfiniteFuture()).ok())
      << "Scheduler failed to shut down with in-flight submissions";
}

absl::StatusOr<std::shared_ptr<Scheduler>> Scheduler::CreateForDeviceTypes(
    absl::Span<const std::string> device_types) {
  auto scheduler = std::make_shared<Scheduler>();
  for (const std::string& device_type : device_types) {
    ASSIGN_OR_RETURN(std::unique_ptr<DeviceDriver> driver,
                     DeviceDriverRegistry::Get()->Create(device_type));
    RETURN_IF_ERROR(scheduler->device_manager()->RegisterDevice(std::move(driver)));
  }
  return scheduler;
}

absl::StatusOr<std::shared_ptr<Scheduler>> Scheduler::CreateForTargets(
    absl::Span<const Target> targets) {
  std::vector<std::string> device_types;
  device_types.reserve(targets.size());
  for (const Target& target : targets) device_types.push_back(target.device_type());
  return CreateForDeviceTypes(device_types);
}

absl::Status Scheduler::Execute(std::unique_ptr<CommandEncoder> encoder) {
  ASSIGN_OR_RETURN(WaitHandle handle, Submit(kImmediate, std::move(encoder)));
  RETURN_IF_ERROR(WaitHandle::WaitAll({&handle}, absl::InfiniteFuture()));
  return absl::OkStatus();
}

absl::StatusOr<WaitHandle> Scheduler::Submit(ScheduleMode mode,
                                             std::unique_ptr<CommandEncoder> encoder) {
  if (encoder == nullptr || encoder->block() == nullptr ||
      encoder->block()->commands().empty()) {
    return WaitHandle::AlwaysSignaling();
  }
  ref_ptr<Fence> fence;
  {
    absl::MutexLock lock(&mutex_);
    if (pending_command_buffer_ == nullptr) {
      pending_command_buffer_ =
          std::make_unique<CommandBuffer>(device_manager_->placement_resolver());
    }
    RETURN_IF_ERROR(pending_command_buffer_->Merge(std::move(encoder)));
    RETURN_IF_ERROR(EnsureFenceReady());
    fence = pending_fence_;
  }
  WaitHandle handle = fence->OnNotify();
  if (mode == kImmediate) {
    RETURN_IF_ERROR(Flush());
  }
  return handle;
}

absl::Status Scheduler::EnsureFenceReady() {
  if (pending_fence_) return absl::OkStatus();
  ref_ptr<Fence> fence = make_ref<Fence>("");
  // Waiting on a deferred submission flushes it first. The fence runs this without its own lock,
  // so the flush may notify this very fence.
  RETURN_IF_ERROR(fence->AddPreWaitCallback([this](absl::Status /*status*/) {
    // The callback may run while other locks are held; the order learned so far does not apply.
    mutex_.ForgetDeadlockInfo();
    return Flush();
  }));
  const Fence* counted = fence.get();
  RETURN_IF_ERROR(fence->AddPostNotifyCallback([this, counted](absl::Status status) {
    OnFenceResolved(counted);
    return status;
  }));
  pending_fence_ = std::move(fence);
  return absl::OkStatus();
}

void Scheduler::OnFenceResolved(const Fence* fence) {
  mutex_.ForgetDeadlockInfo();
  // Released after the lock; the resolving wait holds a reference of its own, so this is never
  // the fence's last one while the fence runs this callback.
  ref_ptr<Fence> released;
  absl::MutexLock lock(&mutex_);
  --in_flight_count_;
  auto it = std::find_if(in_flight_fences_.begin(), in_flight_fences_.end(),
                         [fence](const ref_ptr<Fence>& f) { return f.get() == fence; });
  if (it != in_flight_fences_.end()) {
    released = std::move(*it);
    in_flight_fences_.erase(it);
  }
}

absl::Status Scheduler::Flush() {
  std::unique_ptr<CommandBuffer> buffer;
  ref_ptr<Fence> fence;
  {
    absl::MutexLock lock(&mutex_);
    if (pending_command_buffer_ == nullptr) return absl::OkStatus();
    // A buffer always travels with a fence, even when adding one failed at submission.
    RETURN_IF_ERROR(EnsureFenceReady());
    buffer = std::move(pending_command_buffer_);
    fence = std::move(pending_fence_);
    ++in_flight_count_;
    in_flight_fences_.push_back(fence);
  }
  absl::Status status = buffer->Evaluate(fence.get());
  if (!status.ok()) {
    // Every waiter of the fence receives the failure; resolving it counts it out of flight.
    CHECK(fence->Fail(status).ok()) << "pending_fence->Fail(status) is OK";
    WaitHandle handle = fence->OnNotify();
    handle.TryWait().IgnoreError();
    return status;
  }
  return absl::OkStatus();
}

absl::Status Scheduler::WaitIdle(absl::Time deadline) {
  absl::MutexLock lock(&mutex_);
  if (!mutex_.AwaitWithDeadline(absl::Condition(this, &Scheduler::IsIdle), deadline)) {
    return util::DeadlineExceededErrorBuilder() << "Deadline expired waiting for idle";
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
