/*
 * Implements a one-shot completion signal that also holds resources and callbacks until it
 * resolves. A bind (Notify, Fail or BindNotifyFd) records the fd and status. Each wait first runs
 * a copy of the pre-wait callbacks unlocked, then blocks until the fence is bound. The first
 * TryResolveWakeOnFd marks the fence notified and calls PostNotify, which releases the resource
 * sets and runs the post-notify callbacks once. Later waits skip that step and only report the
 * kept status.
 */
#include "quillmere/device/inference/fence.h"

#include "absl/log/check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

Fence::Fence(std::string debug_name) : debug_name_(std::move(debug_name)) {}

Fence::~Fence() {
  absl::MutexLock lock(&mutex_);
  // Only a fence that was bound but never resolved fails here; a fence never bound passes, as does
  // one resolved by a wait.
  CHECK(fd_ == kUnboundFd || has_notified_)
      << "Fence freed without waiting; all fences must be waited upon after notification";
}

absl::Status Fence::AttachResourceSet(std::unique_ptr<ResourceSet> resource_set) {
  absl::MutexLock lock(&mutex_);
  resource_sets_.push_back(std::move(resource_set));
  return absl::OkStatus();
}

absl::Status Fence::AddPreWaitCallback(Callback callback) {
  absl::MutexLock lock(&mutex_);
  // PostNotify has already cleared this list and no wait runs it again, so a late callback is
  // discarded while OK is still returned.
  if (!has_notified_) pre_wait_callbacks_.push_back(std::move(callback));
  return absl::OkStatus();
}

absl::Status Fence::AddPostNotifyCallback(Callback callback) {
  absl::Status status;
  {
    absl::MutexLock lock(&mutex_);
    if (!has_notified_) {
      post_notify_callbacks_.push_back(std::move(callback));
      return absl::OkStatus();
    }
    // Copied under the lock because status_ may be read only while the mutex is held; the callback
    // below then runs unlocked.
    status = status_;
  }
  return callback(std::move(status));
}

WaitHandle Fence::OnNotify() { return WaitHandle(add_ref<WaitableObject>(this)); }

bool Fence::is_bound() const {
  absl::MutexLock lock(&mutex_);
  return fd_ != kUnboundFd;
}

absl::Status Fence::status() const {
  absl::MutexLock lock(&mutex_);
  return status_;
}

absl::Status Fence::BindNotifyFd(FdType fd_type, int fd, absl::Status status) {
  absl::MutexLock lock(&mutex_);
  if (has_notified_ || fd_ != kUnboundFd) {
    return util::FailedPreconditionErrorBuilder()
           << "Fence already bound to fd or already notified";
  }
  fd_type_ = fd_type;
  fd_ = fd;
  status_ = std::move(status);
  return absl::OkStatus();
}

absl::Status Fence::Notify() { return BindNotifyFd(FdType::kPermanent, kSignaledFd, {}); }

absl::Status Fence::Fail(absl::Status status) {
  return BindNotifyFd(FdType::kPermanent, kSignaledFd, std::move(status));
}

std::string Fence::DebugString() const { return debug_name_; }

absl::StatusOr<std::pair<WaitableObject::FdType, int>> Fence::AcquireFdForWait(
    absl::Time deadline) {
  // The callbacks are copied out and called with the mutex released: a pre-wait callback may
  // flush pending work, which notifies this very fence.
  Callbacks callbacks;
  absl::Status current_status;
  {
    absl::MutexLock lock(&mutex_);
    callbacks = pre_wait_callbacks_;
    current_status = status_;
  }
  for (const Callback& callback : callbacks) {
    // A failing callback returns before the bind check, so the fence's state is left untouched by
    // that wait.
    RETURN_IF_ERROR(callback(current_status));
  }
  absl::MutexLock lock(&mutex_);
  // Blocks with the mutex released until a bind moves fd_ off kUnboundFd; a timeout leaves the
  // fence unbound and waitable again.
  if (!mutex_.AwaitWithDeadline(absl::Condition(this, &Fence::IsBound), deadline)) {
    return util::DeadlineExceededErrorBuilder() << "Timeout expired waiting for sync handle";
  }
  // A resolved fence is signaled for good; resolving it again reports the status it kept.
  if (has_notified_) return std::make_pair(FdType::kPermanent, kSignaledFd);
  return std::make_pair(fd_type_, fd_);
}

absl::StatusOr<bool> Fence::TryResolveWakeOnFd(int /*fd*/) {
  absl::MutexLock lock(&mutex_);
  // Only the first resolution runs PostNotify. has_notified_ is set before it, so if a post-notify
  // callback fails and its error is returned, the next wait skips straight to the stored status
  // instead of rerunning the callbacks.
  if (!has_notified_) {
    fd_type_ = FdType::kPermanent;
    fd_ = kInvalidFd;
    has_notified_ = true;
    RETURN_IF_ERROR(PostNotify());
  }
  if (!status_.ok()) return util::StatusBuilder(status_);
  return true;
}

absl::Status Fence::PostNotify() {
  resource_sets_.clear();
  pre_wait_callbacks_.clear();
  Callbacks callbacks = std::move(post_notify_callbacks_);
  // Clearing after the move makes the member empty whatever state the move left it in.
  post_notify_callbacks_.clear();
  for (const Callback& callback : callbacks) {
    // The first failure returns at once; the callbacks not yet run are destroyed with the local
    // copy and never called.
    RETURN_IF_ERROR(callback(status_));
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
