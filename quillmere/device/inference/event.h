// `Event`: a one-shot signal by which device queues order work among themselves.
//
// A queue marks an event live when it queues the signal (`set_live`), binds it when the signal
// happens (`Signal`, or `Fail` with an error), and anyone waits through `OnSignal()`:
//
//   WaitHandle signaled = event->OnSignal();
//   RETURN_IF_ERROR(WaitHandle::WaitAll({&signaled}, deadline));
//
// An event binds once; the wait that resolves it returns the status it was bound with, and so
// does every later wait. Waiting on an unbound event blocks until another thread binds it or the
// deadline passes (DeadlineExceeded "Timeout expired waiting for sync handle"; the event stays
// unbound and can be waited on again).
//
// Thread-safe: the event's mutex guards all its state. Events are reference counted (`ref_ptr`).
#ifndef QUILLMERE_DEVICE_INFERENCE_EVENT_H_
#define QUILLMERE_DEVICE_INFERENCE_EVENT_H_

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "quillmere/device/base/wait_handle.h"

namespace quillmere {
namespace device {
namespace inference {

class Event : public WaitableObject {
 public:
  // Nothing bound yet.
  static constexpr int kUnboundFd = -3;

  explicit Event(std::string debug_name);

  // A handle on this event.
  WaitHandle OnSignal();

  // Whether the event has been queued for signaling.
  bool is_live() const;
  void set_live();

  // The status the event was bound with (Unavailable with an empty message before).
  absl::Status status() const;

  // Binds the event to `fd`, to be resolved with `status`; marks it live. FailedPrecondition
  // "Event already bound to fd or already signaled" when it is bound or resolved already.
  absl::Status BindSignalFd(FdType fd_type, int fd, absl::Status status);
  // Binds as signaled with OK / with `status`.
  absl::Status Signal();
  absl::Status Fail(absl::Status status);

  uint32_t id() const { return id_; }
  // The debug name.
  std::string DebugString() const override;
  // {"id": "<id>", "debugName": "<name>" }
  void SerializeDebugJson(std::ostream* stream) const;

  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time deadline) override;
  absl::StatusOr<bool> TryResolveWakeOnFd(int fd) override;

 private:
  bool IsBound() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return fd_ != kUnboundFd; }

  static std::atomic<uint32_t> next_id_;

  const uint32_t id_;
  const std::string debug_name_;
  mutable absl::Mutex mutex_;
  bool live_ ABSL_GUARDED_BY(mutex_) = false;
  FdType fd_type_ ABSL_GUARDED_BY(mutex_) = FdType::kPermanent;
  int fd_ ABSL_GUARDED_BY(mutex_) = kUnboundFd;
  bool resolved_ ABSL_GUARDED_BY(mutex_) = false;
  absl::Status status_ ABSL_GUARDED_BY(mutex_) = absl::UnavailableError("");
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_EVENT_H_
