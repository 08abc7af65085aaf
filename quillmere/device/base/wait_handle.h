// Waiting on completion: `WaitableObject`, `WaitHandle` and `ManualResetEvent`.
//
// Everything one can wait on (queue events, fences, pipe-backed manual-reset events) ends in a
// file descriptor that a wait can poll, or in the sentinel `kSignaledFd` meaning "already
// signaled", so one wait routine serves all of them. A `WaitHandle` holds one reference to such
// an object; the static `WaitAll` and `WaitAny` block on any mix of handles until a deadline:
//
//   WaitHandle done = fence->OnNotify();
//   RETURN_IF_ERROR(WaitHandle::WaitAll({&done}, absl::InfiniteFuture()));
//
// Deadlines are Abseil times: `absl::InfinitePast()` never blocks, `absl::InfiniteFuture()` never
// times out. Waits on objects already signaled without a descriptor never enter the kernel.
//
// Thread-safety: any thread may wait on any object; each object guards itself. A `WaitHandle`
// itself is used by one thread at a time.
#ifndef QUILLMERE_DEVICE_BASE_WAIT_HANDLE_H_
#define QUILLMERE_DEVICE_BASE_WAIT_HANDLE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "quillmere/device/base/ref_ptr.h"

namespace quillmere {
namespace device {

// Something a `WaitHandle` can wait on.
class WaitableObject : public RefObject<WaitableObject> {
 public:
  // Travels with a descriptor: 0 for the sentinels and for events and fences, 1 for the read end
  // of a pipe. Waits do not look at it.
  enum class FdType : uint16_t {
    kPermanent = 0,
    kReadPipe = 1,
  };

  // No descriptor: nothing to wait for.
  static constexpr int kInvalidFd = -1;
  // Signaled, without a descriptor to poll.
  static constexpr int kSignaledFd = -2;

  WaitableObject() = default;
  virtual ~WaitableObject() = default;

  virtual std::string DebugString() const = 0;

  // The descriptor to poll, blocking until there is one or `deadline` passes
  // (DeadlineExceeded).
  virtual absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time deadline) = 0;

  // Called when `fd` is readable (or is `kSignaledFd`): true when the object is signaled and the
  // wait on it is over, false to keep waiting, or the failure the object completed with.
  virtual absl::StatusOr<bool> TryResolveWakeOnFd(int fd) = 0;
};

class WaitHandle {
 public:
  // An empty handle; it counts as signaled in every wait.
  WaitHandle() : WaitHandle(nullptr) {}
  // A handle with a fresh id on `object` (which may be null).
  explicit WaitHandle(ref_ptr<WaitableObject> object);
  // Takes the id and the object; `other` is left with id 0 and no object.
  WaitHandle(WaitHandle&& other) noexcept;
  // Drops this handle's object, takes `other`'s and keeps this id; `other` gets a fresh id.
  WaitHandle& operator=(WaitHandle&& other) noexcept;
  WaitHandle(const WaitHandle&) = delete;
  WaitHandle& operator=(const WaitHandle&) = delete;
  ~WaitHandle() { Dispose(); }

  // A handle on a process-wide object that is always signaled (debug name "signal").
  static WaitHandle AlwaysSignaling();
  // A handle on a process-wide object whose waits fail with Internal "AlwaysFailingObject"
  // (debug name "fail").
  static WaitHandle AlwaysFailing();

  // OK once every handle is signaled (null pointers and empty handles count as signaled);
  // DeadlineExceeded when the deadline passes first; an object's own failure otherwise.
  static absl::Status WaitAll(absl::Span<WaitHandle* const> handles, absl::Time deadline);
  // `WaitAll` without blocking: true when all are signaled, false when not yet.
  static absl::StatusOr<bool> TryWaitAll(absl::Span<WaitHandle* const> handles);
  // The index of a signaled handle. Waits first until every event or fence in the list has been
  // bound. InvalidArgument for no handles; DeadlineExceeded when the deadline passes.
  static absl::StatusOr<int> WaitAny(absl::Span<WaitHandle* const> handles, absl::Time deadline);
  // `WaitAny` without blocking; -1 when nothing is signaled yet.
  static absl::StatusOr<int> TryWaitAny(absl::Span<WaitHandle* const> handles);

  // Whether this handle is signaled, without blocking.
  absl::StatusOr<bool> TryWait();

  // Releases the object; the handle becomes empty.
  void Dispose() { object_.reset(); }

  uint64_t unique_id() const { return unique_id_; }
  const ref_ptr<WaitableObject>& object() const { return object_; }
  // The object's debug text, or "wh_<id>" for an empty handle.
  std::string DebugString() const;

 private:
  static uint64_t NextUniqueId() { return next_unique_id_.fetch_add(1) + 1; }

  // Process-wide; starts at 1, so the first handle's id is 2.
  static std::atomic<uint64_t> next_unique_id_;

  uint64_t unique_id_;
  ref_ptr<WaitableObject> object_;
};

// An event that stays set from `Set()` until `Reset()`, over a pipe: set while a byte is in it.
// Waits on it poll the read end, so they sleep in the kernel until another thread sets it.
// Any thread may set, reset and wait; it is disposed (waking every waiter) when destroyed.
class ManualResetEvent : public WaitableObject {
 public:
  // `debug_name` is borrowed and must outlive the event; null names the event by its pipe.
  // Failing to create the pipe is fatal.
  explicit ManualResetEvent(const char* debug_name = nullptr);
  // Takes the descriptors; `other` is left closed.
  ManualResetEvent(ManualResetEvent&& other) noexcept;
  // Disposes this event, takes `other`'s pipe and gives `other` a fresh one.
  ManualResetEvent& operator=(ManualResetEvent&& other);
  ~ManualResetEvent() override;

  // Sets the event (writes one byte); a write failure is returned as its errno status.
  absl::Status Set();
  // Clears the event (drains the pipe); OK when it was not set.
  absl::Status Reset();
  // A handle on this event.
  WaitHandle OnSet();
  // Sets the event so every waiter wakes, then closes the pipe. Idempotent.
  void Dispose();

  std::string DebugString() const override;
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time deadline) override;
  absl::StatusOr<bool> TryResolveWakeOnFd(int fd) override;

 private:
  void Initialize();

  FdType fd_type_ = FdType::kPermanent;
  int read_fd_ = kInvalidFd;
  int write_fd_ = kInvalidFd;
  const char* debug_name_ = nullptr;
};

}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_BASE_WAIT_HANDLE_H_
