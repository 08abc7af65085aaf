// `Fence`: completion of one submission, and the resources it keeps alive until then.
//
// A command buffer attaches the resource sets of an evaluation to a fence, a queue notifies it
// when the work is done (`Notify`, or `Fail` with an error) and the caller waits through
// `OnNotify()`. The wait that resolves the fence releases its resource sets (unbinding deferred
// buffers) and runs its post-notify callbacks once, each with the fence's status.
//
//   Fence fence("submit");
//   fence.AttachResourceSet(std::move(resources));
//   RETURN_IF_ERROR(queue->NotifyFence(&fence));
//   WaitHandle done = fence.OnNotify();
//   RETURN_IF_ERROR(WaitHandle::WaitAll({&done}, absl::InfiniteFuture()));
//
// Pre-wait callbacks run at the start of every wait until the fence resolves, with the status of
// that moment; they run with the fence's mutex released, so a callback may notify the fence
// itself (a deferred flush does). Each wait runs a copy of them, so they must copy cleanly (no
// `move_on_copy` captures). A failing pre-wait callback ends that wait with its status.
// Post-notify callbacks run under the mutex and must not call back into the fence; the first
// failure ends the wait with its status and the remaining ones are dropped.
//
// A resolved fence keeps its status: every later wait on it returns that status again (a failure
// never turns into success). A fence that was bound must be waited on before it is destroyed
// (fatal otherwise); an unbound fence may be destroyed freely.
//
// Thread-safe: the fence's mutex guards all its state.
#ifndef QUILLMERE_DEVICE_INFERENCE_FENCE_H_
#define QUILLMERE_DEVICE_INFERENCE_FENCE_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/container/inlined_vector.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "quillmere/device/base/intrusive_list.h"
#include "quillmere/device/base/wait_handle.h"
#include "quillmere/device/inference/resource_set.h"

namespace quillmere {
namespace device {
namespace inference {

class Fence : public WaitableObject {
 public:
  // Nothing bound yet.
  static constexpr int kUnboundFd = -3;

  // Called with the fence's status; a failure ends the wait it runs in.
  using Callback = std::function<absl::Status(absl::Status)>;

  explicit Fence(std::string debug_name);
  // Fatal for a fence that was bound but never waited on.
  ~Fence() override;

  // Takes ownership of `resource_set` until the fence resolves.
  absl::Status AttachResourceSet(std::unique_ptr<ResourceSet> resource_set);
  // Appended to the pre-wait callbacks; dropped when the fence has already notified.
  absl::Status AddPreWaitCallback(Callback callback);
  // Appended to the post-notify callbacks; once the fence has notified, called at once (on this
  // thread, outside the mutex) with its status, and its result returned.
  absl::Status AddPostNotifyCallback(Callback callback);

  // A handle on this fence.
  WaitHandle OnNotify();

  bool is_bound() const;
  absl::Status status() const;

  // Binds the fence to `fd`, to be resolved with `status`. FailedPrecondition "Fence already bound
  // to fd or already notified" when it is bound or notified already.
  absl::Status BindNotifyFd(FdType fd_type, int fd, absl::Status status);
  // Binds as signaled with OK / with `status`.
  absl::Status Notify();
  absl::Status Fail(absl::Status status);

  // The debug name.
  std::string DebugString() const override;
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time deadline) override;
  absl::StatusOr<bool> TryResolveWakeOnFd(int fd) override;

 private:
  using Callbacks = absl::InlinedVector<Callback, 2>;

  bool IsBound() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return fd_ != kUnboundFd; }
  // Releases the resource sets, drops the pre-wait callbacks and runs the post-notify callbacks.
  absl::Status PostNotify() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::string debug_name_;
  mutable absl::Mutex mutex_;
  FdType fd_type_ ABSL_GUARDED_BY(mutex_) = FdType::kPermanent;
  int fd_ ABSL_GUARDED_BY(mutex_) = kUnboundFd;
  bool has_notified_ ABSL_GUARDED_BY(mutex_) = false;
  absl::Status status_ ABSL_GUARDED_BY(mutex_) = absl::UnavailableError("");
  IntrusiveList<std::unique_ptr<ResourceSet>> resource_sets_ ABSL_GUARDED_BY(mutex_);
  Callbacks pre_wait_callbacks_ ABSL_GUARDED_BY(mutex_);
  Callbacks post_notify_callbacks_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_FENCE_H_
