/*
 * Implements a one-shot waitable signal whose state sits under one mutex. A bind call records an
 * fd, its type and the status to report. A waiter then blocks in AcquireFdForWait until something
 * is bound, and TryResolveWakeOnFd marks the event resolved and hands back the kept status.
 * Binding is refused once anything is bound or resolved, so the first Signal, Fail or BindSignalFd
 * wins and later calls only get FailedPrecondition.
 */
#include "quillmere/device/inference/event.h"

#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {

// Shared by every Event, so each construction takes the next value, starting at 0, and no two
// events made in one process share an id.
std::atomic<uint32_t> Event::next_id_{0};

Event::Event(std::string debug_name)
    : id_(next_id_.fetch_add(1)), debug_name_(std::move(debug_name)) {}

WaitHandle Event::OnSignal() { return WaitHandle(add_ref<WaitableObject>(this)); }

bool Event::is_live() const {
  absl::MutexLock lock(&mutex_);
  return live_;
}

void Event::set_live() {
  absl::MutexLock lock(&mutex_);
  live_ = true;
}

absl::Status Event::status() const {
  absl::MutexLock lock(&mutex_);
  return status_;
}

absl::Status Event::BindSignalFd(FdType fd_type, int fd, absl::Status status) {
  absl::MutexLock lock(&mutex_);
  // Checking resolved_ as well keeps binding refused after a wait has resolved the event, whatever
  // fd resolution left behind.
  if (resolved_ || fd_ != kUnboundFd) {
    return util::FailedPreconditionErrorBuilder()
           << "Event already bound to fd or already signaled";
  }
  live_ = true;
  fd_type_ = fd_type;
  fd_ = fd;
  status_ = std::move(status);
  return absl::OkStatus();
}

absl::Status Event::Signal() { return BindSignalFd(FdType::kPermanent, kSignaledFd, {}); }

absl::Status Event::Fail(absl::Status status) {
  return BindSignalFd(FdType::kPermanent, kSignaledFd, std::move(status));
}

std::string Event::DebugString() const { return debug_name_; }

void Event::SerializeDebugJson(std::ostream* stream) const {
  *stream << "{\"id\": \"" << id_ << "\", \"debugName\": \"" << debug_name_ << "\" }";
}

absl::StatusOr<std::pair<WaitableObject::FdType, int>> Event::AcquireFdForWait(
    absl::Time deadline) {
  absl::MutexLock lock(&mutex_);
  if (!mutex_.AwaitWithDeadline(absl::Condition(this, &Event::IsBound), deadline)) {
    return util::DeadlineExceededErrorBuilder() << "Timeout expired waiting for sync handle";
  }
  // A resolved event is signaled for good; resolving it again reports the status it kept.
  if (resolved_) return std::make_pair(FdType::kPermanent, kSignaledFd);
  return std::make_pair(fd_type_, fd_);
}

absl::StatusOr<bool> Event::TryResolveWakeOnFd(int /*fd*/) {
  absl::MutexLock lock(&mutex_);
  fd_type_ = FdType::kPermanent;
  fd_ = kInvalidFd;
  resolved_ = true;
  if (!status_.ok()) return util::StatusBuilder(status_);
  return true;
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
