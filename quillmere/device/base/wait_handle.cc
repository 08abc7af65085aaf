/*
 * Implements waiting over file descriptors. Each handle's object is asked for a descriptor
 * (`AcquireFds`), then passes of `poll` (`MultiPoll`) ask each object whose descriptor is
 * readable, or which reports `kSignaledFd`, whether its wait is over. Resolved entries are set to
 * `kInvalidFd`, which poll skips, so later passes of `WaitAll` only watch what is still pending.
 * `WaitAny` runs a single pass and reports the last entry resolved. `ManualResetEvent` supplies a
 * pipe whose read end stays readable while a byte sits in it.
 */
#include "quillmere/device/base/wait_handle.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>

#include "absl/container/inlined_vector.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "util/task/status.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace {

// Readable, priority, error, hang-up and invalid descriptor.
constexpr short kPollEvents = POLLIN | POLLPRI | POLLERR | POLLHUP | POLLNVAL;

// Poll entries for up to this many handles live on the stack.
using PollEntries = absl::InlinedVector<pollfd, 32>;

// Reports `kSignaledFd`, so `MultiPoll` resolves it on every pass without entering poll for it.
class AlwaysSignalingObject : public WaitableObject {
 public:
  std::string DebugString() const override { return "signal"; }
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time) override {
    return std::make_pair(FdType::kPermanent, kSignaledFd);
  }
  absl::StatusOr<bool> TryResolveWakeOnFd(int) override { return true; }
};

// Both calls fail with Internal, so any wait that includes this object fails inside `AcquireFds`,
// before any poll.
class AlwaysFailingObject : public WaitableObject {
 public:
  std::string DebugString() const override { return "fail"; }
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time) override {
    return util::InternalErrorBuilder() << "AlwaysFailingObject";
  }
  absl::StatusOr<bool> TryResolveWakeOnFd(int) override {
    return util::InternalErrorBuilder() << "AlwaysFailingObject";
  }
};

// Strictly later than `deadline`: true at once for `absl::InfinitePast()` and never for
// `absl::InfiniteFuture()`.
bool DeadlinePassed(absl::Time deadline) { return absl::Now() > deadline; }

// Fills one poll entry per handle; blocks until every event or fence among them is bound.
absl::Status AcquireFds(absl::Span<WaitHandle* const> handles, absl::Time deadline,
                        PollEntries* entries) {
  // Every entry starts as `kInvalidFd`, so null or empty handles take no part in the poll and
  // never count as pending.
  entries->resize(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    pollfd& entry = (*entries)[i];
    entry.fd = WaitableObject::kInvalidFd;
    entry.events = kPollEvents;
    entry.revents = 0;
    if (handles[i] == nullptr || !handles[i]->object()) continue;
    // May block inside the object until it has a descriptor; the object's failure ends the whole
    // wait here.
    ASSIGN_OR_RETURN(auto fd, handles[i]->object()->AcquireFdForWait(deadline));
    entry.fd = fd.second;
    // Checked after each acquisition, so a slow object fails the wait instead of leaving a poll
    // with no time left; a non-blocking wait skips the check.
    if (deadline != absl::InfinitePast() && DeadlinePassed(deadline)) {
      return util::DeadlineExceededErrorBuilder() << "Deadline exceeded acquiring for fds";
    }
  }
  return absl::OkStatus();
}

// The poll timeout for `deadline` in milliseconds (-1: none), or DeadlineExceeded.
absl::StatusOr<int> PollTimeout(absl::Time deadline) {
  // A non-blocking wait polls once with a zero timeout.
  if (deadline == absl::InfinitePast()) return 0;
  if (deadline == absl::InfiniteFuture()) return -1;
  const absl::Duration left = deadline - absl::Now();
  // A deadline already reached gives DeadlineExceeded before any poll.
  if (left <= absl::ZeroDuration()) return util::DeadlineExceededErrorBuilder();
  // Rounded up, so that a wait never ends before its deadline.
  const int64_t milliseconds = absl::ToInt64Milliseconds(absl::Ceil(left, absl::Milliseconds(1)));
  // For 2.3 ms left the ceiling gives 3; waits longer than INT_MAX milliseconds (about 24.8 days)
  // are capped there.
  return static_cast<int>(std::min<int64_t>(milliseconds, INT_MAX));
}

// One poll over the entries, then resolution of every entry that is signaled. Resolved entries
// get descriptor -1 and drop out of later passes. `*signaled_index` is the last entry resolved
// in this pass (-1 for none), `*pending` the number still waiting.
absl::Status MultiPoll(absl::Span<WaitHandle* const> handles, PollEntries* entries,
                       absl::Time deadline, int* signaled_index, int* pending) {
  *signaled_index = -1;
  *pending = 0;
  // poll ignores negative descriptors, so when every entry is a sentinel or already resolved the
  // kernel is not entered and the pass cannot time out.
  bool any_descriptor = false;
  for (pollfd& entry : *entries) {
    entry.revents = 0;
    any_descriptor |= entry.fd >= 0;
  }
  bool timed_out = false;
  if (any_descriptor) {
    ASSIGN_OR_RETURN(const int timeout, PollTimeout(deadline));
    int result;
    do {
      result = poll(entries->data(), entries->size(), timeout);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return util::ErrnoToCanonicalStatusBuilder(errno, "");
    // A return of 0 means no descriptor became ready before the timeout.
    timed_out = result == 0;
  }
  for (size_t i = 0; i < entries->size(); ++i) {
    pollfd& entry = (*entries)[i];
    // Readable descriptors and sentinels go to their object, which decides whether the wake ends
    // its wait; a false answer leaves the entry in the next pass.
    if (entry.fd == WaitableObject::kSignaledFd || (entry.fd >= 0 && (entry.revents & POLLIN))) {
      ASSIGN_OR_RETURN(const bool resolved, handles[i]->object()->TryResolveWakeOnFd(entry.fd));
      if (resolved) {
        // Taken out of later polls. With several entries resolved in one pass, the highest index
        // is the one reported.
        entry.fd = WaitableObject::kInvalidFd;
        *signaled_index = static_cast<int>(i);
      } else {
        ++*pending;
      }
    } else if (entry.revents & POLLERR) {
      // Error, hang-up and invalid-descriptor events are only looked at when POLLIN is not set,
      // and each ends the whole wait with its own status code.
      return util::InternalErrorBuilder();
    } else if (entry.revents & POLLHUP) {
      return util::CancelledErrorBuilder();
    } else if (entry.revents & POLLNVAL) {
      return util::InvalidArgumentErrorBuilder();
    } else if (entry.revents != 0) {
      return util::UnknownErrorBuilder();
    } else if (entry.fd != WaitableObject::kInvalidFd) {
      // A descriptor with no events yet is still pending.
      ++*pending;
    }
  }
  // A timed-out poll still lets handles signaled without a descriptor resolve, so that
  // `WaitAny` reports them instead of a timeout.
  if (timed_out && *signaled_index < 0) return util::DeadlineExceededErrorBuilder();
  return absl::OkStatus();
}

}  // namespace

// Shared by every handle and advanced atomically, so ids stay distinct across threads.
std::atomic<uint64_t> WaitHandle::next_unique_id_{1};

WaitHandle::WaitHandle(ref_ptr<WaitableObject> object)
    : unique_id_(NextUniqueId()), object_(std::move(object)) {}

WaitHandle::WaitHandle(WaitHandle&& other) noexcept
    : unique_id_(std::exchange(other.unique_id_, 0)), object_(std::move(other.object_)) {}

WaitHandle& WaitHandle::operator=(WaitHandle&& other) noexcept {
  if (this != &other) {
    object_ = std::move(other.object_);
    other.object_.reset();
    // The source takes a fresh id rather than this one's, so the two handles never share an id.
    other.unique_id_ = NextUniqueId();
  }
  return *this;
}

WaitHandle WaitHandle::AlwaysSignaling() {
  // Created once and never deleted, so every handle returned refers to the same object.
  static WaitableObject* const object = new AlwaysSignalingObject();
  return WaitHandle(add_ref(object));
}

WaitHandle WaitHandle::AlwaysFailing() {
  static WaitableObject* const object = new AlwaysFailingObject();
  return WaitHandle(add_ref(object));
}

std::string WaitHandle::DebugString() const {
  return object_ ? object_->DebugString() : absl::StrCat("wh_", unique_id_);
}

absl::Status WaitHandle::WaitAll(absl::Span<WaitHandle* const> handles, absl::Time deadline) {
  if (handles.empty()) return absl::OkStatus();
  PollEntries entries;
  RETURN_IF_ERROR(AcquireFds(handles, deadline, &entries));
  // Each pass drops resolved entries. The loop ends when none is pending, or fails once the
  // deadline is past; for `absl::InfinitePast()` that happens after the first pass.
  while (true) {
    int signaled_index = -1;
    int pending = 0;
    RETURN_IF_ERROR(MultiPoll(handles, &entries, deadline, &signaled_index, &pending));
    if (pending == 0) return absl::OkStatus();
    if (DeadlinePassed(deadline)) return util::DeadlineExceededErrorBuilder();
  }
}

absl::StatusOr<bool> WaitHandle::TryWaitAll(absl::Span<WaitHandle* const> handles) {
  // A zero-timeout wait: a pending handle surfaces as DeadlineExceeded, which becomes false, and
  // other failures pass through.
  absl::Status status = WaitAll(handles, absl::InfinitePast());
  if (status.ok()) return true;
  if (absl::IsDeadlineExceeded(status)) return false;
  return status;
}

absl::StatusOr<int> WaitHandle::WaitAny(absl::Span<WaitHandle* const> handles,
                                        absl::Time deadline) {
  if (handles.empty()) {
    return util::InvalidArgumentErrorBuilder()
           << "At least one wait handle is required for WaitAny";
  }
  PollEntries entries;
  RETURN_IF_ERROR(AcquireFds(handles, deadline, &entries));
  int signaled_index = -1;
  int pending = 0;
  // A single pass. It succeeds once any handle resolves, and gives DeadlineExceeded when the poll
  // times out with nothing resolved.
  RETURN_IF_ERROR(MultiPoll(handles, &entries, deadline, &signaled_index, &pending));
  return signaled_index >= 0 ? signaled_index : 0;
}

absl::StatusOr<int> WaitHandle::TryWaitAny(absl::Span<WaitHandle* const> handles) {
  absl::StatusOr<int> index = WaitAny(handles, absl::InfinitePast());
  // Nothing signaled under a zero timeout becomes -1; indexes and other failures pass through.
  if (absl::IsDeadlineExceeded(index.status())) return -1;
  return index;
}

absl::StatusOr<bool> WaitHandle::TryWait() {
  WaitHandle* self = this;
  // A one-element span over this handle, so it is waited on like any list.
  return TryWaitAll(absl::MakeConstSpan(&self, 1));
}

ManualResetEvent::ManualResetEvent(const char* debug_name) : debug_name_(debug_name) {
  Initialize();
}

ManualResetEvent::ManualResetEvent(ManualResetEvent&& other) noexcept
    : fd_type_(std::exchange(other.fd_type_, FdType::kPermanent)),
      read_fd_(std::exchange(other.read_fd_, kInvalidFd)),
      write_fd_(std::exchange(other.write_fd_, kInvalidFd)),
      debug_name_(std::exchange(other.debug_name_, nullptr)) {}

ManualResetEvent& ManualResetEvent::operator=(ManualResetEvent&& other) {
  if (this != &other) {
    Dispose();
    fd_type_ = other.fd_type_;
    // The source's descriptors are cleared before `Initialize` gives it a new pipe, so no
    // descriptor is closed twice.
    read_fd_ = std::exchange(other.read_fd_, kInvalidFd);
    write_fd_ = std::exchange(other.write_fd_, kInvalidFd);
    debug_name_ = other.debug_name_;
    other.Initialize();
  }
  return *this;
}

ManualResetEvent::~ManualResetEvent() { Dispose(); }

void ManualResetEvent::Initialize() {
  fd_type_ = FdType::kReadPipe;
  int fds[2];
  int result;
  // Close-on-exec, so that the pipe never leaks into a child process.
  do {
    result = pipe2(fds, O_CLOEXEC);
  } while (result < 0 && errno == EINTR);
  // Any failure in this setup is fatal, with errno logged by PCHECK.
  PCHECK(result == 0) << "pipe";
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  int flags;
  do {
    flags = fcntl(read_fd_, F_GETFL);
  } while (flags < 0 && errno == EINTR);
  PCHECK(flags >= 0) << "fcntl(F_GETFL)";
  do {
    // A non-blocking read end lets `Reset` drain the pipe and stop at EAGAIN instead of blocking.
    result = fcntl(read_fd_, F_SETFL, flags | O_NONBLOCK);
  } while (result < 0 && errno == EINTR);
  PCHECK(result == 0) << "fcntl(F_SETFL)";
}

absl::Status ManualResetEvent::Set() {
  const char byte = '\n';
  ssize_t result;
  do {
    // Each call adds one byte; several sets leave several bytes, and `Reset` drains them all.
    result = write(write_fd_, &byte, 1);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return util::ErrnoToCanonicalStatusBuilder(errno, "");
  return absl::OkStatus();
}

absl::Status ManualResetEvent::Reset() {
  while (true) {
    char byte;
    // Reads one byte at a time until the pipe is empty.
    const ssize_t result = read(read_fd_, &byte, 1);
    if (result > 0) continue;
    if (result == 0) return absl::OkStatus();  // the write end is gone: nothing can be pending
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return absl::OkStatus();
    return util::ErrnoToCanonicalStatusBuilder(errno, "ClearFd failed");
  }
}

WaitHandle ManualResetEvent::OnSet() { return WaitHandle(add_ref<WaitableObject>(this)); }

namespace {

// Closes `fd`. Not retried on EINTR: Linux has released the descriptor by then, and a retry could
// close one that another thread has just been given.
void CloseOrDie(int fd) {
  if (close(fd) < 0 && errno != EINTR) PLOG(FATAL) << "close";
}

}  // namespace

void ManualResetEvent::Dispose() {
  if (read_fd_ != kInvalidFd) {
    // Set before closing so that waiters see the read end readable; a failed write is fatal.
    CHECK_OK(Set());  // wakes every waiter
    CloseOrDie(read_fd_);
    read_fd_ = kInvalidFd;
  }
  if (write_fd_ != kInvalidFd) {
    CloseOrDie(write_fd_);
    write_fd_ = kInvalidFd;
  }
}

std::string ManualResetEvent::DebugString() const {
  if (debug_name_ != nullptr) return debug_name_;
  // Unnamed events show both descriptors, such as pipe_5_6.
  return absl::StrCat("pipe_", read_fd_, "_", write_fd_);
}

absl::StatusOr<std::pair<WaitableObject::FdType, int>> ManualResetEvent::AcquireFdForWait(
    absl::Time /*deadline*/) {
  // Returns at once, so `AcquireFds` never blocks on a manual-reset event.
  return std::make_pair(fd_type_, read_fd_);
}

absl::StatusOr<bool> ManualResetEvent::TryResolveWakeOnFd(int /*fd*/) {
  // The byte stays in the pipe: the event stays set until `Reset()`.
  return true;
}

}  // namespace device
}  // namespace quillmere
