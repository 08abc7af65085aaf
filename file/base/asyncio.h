// Completion of asynchronous file operations.
//
// An asynchronous read or write started through `File` (PReadAsync, PWriteAsync) reports its end
// by calling `Finish(error, bytes)` on the `AsyncIO` its caller handed in, possibly on another
// thread and possibly before the starting call returns.
//
// `AsyncIOWatcher` is the ready-made completion: it records the result, lets threads wait for it
// (with or without a time limit) and lets a subclass react in `HandleFinish`. An owner that no
// longer cares hands the watcher's deletion to whoever comes last:
//
//   - `Abandon()`: the result is no longer wanted; `HandleFinish` will not run if it has not
//     started, and the watcher is deleted by `Abandon` (operation already over) or by `Finish`.
//   - `Detach()`: the owner lets go but `HandleFinish` still runs; the watcher is deleted by
//     `Detach` (already handled) or by `Finish` after its handling step.
//
// Either way the watcher is deleted exactly once, and the owner must not touch it afterwards. A
// watcher neither abandoned nor detached belongs to its owner, who deletes it once it has been
// finished and handled.
#ifndef FILE_BASE_ASYNCIO_H_
#define FILE_BASE_ASYNCIO_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "absl/base/thread_annotations.h"
#include "absl/time/time.h"
#include "util/functional/callback.h"

// The completion interface of one asynchronous file operation.
class AsyncIO {
 public:
  AsyncIO() = default;
  AsyncIO(const AsyncIO&) = delete;
  AsyncIO& operator=(const AsyncIO&) = delete;
  virtual ~AsyncIO() {}

  // Called once when the operation ends: `error` is 0 or an error code, `bytes` the count moved.
  virtual void Finish(int error, int64_t bytes) = 0;

  // Offers a callback to run with `false` should the operation be given up. The base keeps no
  // such callbacks: it deletes `callback` (when not null) without running it.
  virtual void SetAbandonCallback(Callback1<bool>* callback) { delete callback; }
};

// An `AsyncIO` that can be waited on, abandoned or detached. Thread-safe: `Finish` runs on the
// completing thread while the owner waits, polls, abandons or detaches on its own.
class AsyncIOWatcher : public AsyncIO {
 public:
  AsyncIOWatcher() = default;
  ~AsyncIOWatcher() override;

  // Records the result, wakes waiters, runs `HandleFinish` unless abandoned, and deletes the
  // watcher when it was abandoned or detached. Nothing of the watcher may be used after it
  // returns in that case.
  void Finish(int error, int64_t bytes) override;

  // Keeps `callback` (owned) to run with `false` on `Abandon`, deleting unrun the one held so
  // far. A callback still held when the operation finishes is deleted unrun.
  void SetAbandonCallback(Callback1<bool>* callback) override;

  // Blocks until the result is recorded. `HandleFinish` may still be running when it returns.
  void Wait();
  // Waits at most `timeout` (or `milliseconds`); true when the result is recorded. Gives up
  // without waiting once less than a millisecond is left.
  bool WaitWithTimeout(absl::Duration timeout);
  bool WaitWithTimeout(int milliseconds);
  // True once the result is recorded.
  bool IsFinished();

  // The recorded result: 0 and -1 before `Finish`. Read without locking, so meaningful only once
  // `IsFinished()` or `Wait()` has reported the finish.
  int Error() const { return error_; }
  int64_t Bytes() const { return bytes_; }

  // Gives up on the operation: runs a held abandon callback with `false`, waits out a
  // `HandleFinish` running on another thread, and arranges the watcher's deletion (see the file
  // comment). The caller must not touch the watcher afterwards.
  void Abandon();
  // Hands deletion to the finishing thread without cancelling `HandleFinish`. The caller must not
  // touch the watcher afterwards.
  void Detach();

 protected:
  // Runs once on the finishing thread, without the mutex, unless the watcher was abandoned first.
  // May call `Error()` and `Bytes()`.
  virtual void HandleFinish() {}

  // A standard mutex rather than absl::Mutex: the system's Abseil is built without sanitizer
  // annotations, so a thread sanitizer could not see absl::Mutex ordering these fields.
  std::mutex mu_;

 private:
  std::condition_variable cv_;
  Callback1<bool>* abandon_callback_ ABSL_GUARDED_BY(mu_) = nullptr;
  int64_t bytes_ = -1;
  int error_ = 0;
  bool finished_ ABSL_GUARDED_BY(mu_) = false;
  bool handled_ ABSL_GUARDED_BY(mu_) = false;
  bool abandoned_ ABSL_GUARDED_BY(mu_) = false;
  bool detached_ ABSL_GUARDED_BY(mu_) = false;
};

#endif  // FILE_BASE_ASYNCIO_H_
