// `WatchDog`: watches one thread that promises to call `Alive()` at least once per timeout, and
// reports it when it stops doing so.
//
//   WatchDog dog("decoder", absl::Seconds(30));
//   while (Step()) dog.Alive();
//
// Every dog is registered in one process-wide list from construction to destruction.
// `WatchDog::CheckAlive()` (run every third second by the thread-liveness watcher of
// thread/thread.h, which only runs with --watch_thread_liveness) finds the dogs that are not idle
// and whose last `Alive()` lies more than timeout + 4 seconds in the past. A dog with a callback
// has it run (on the checking thread, with no lock held; it may destroy its own dog), once per
// expiry, after which the dog counts as alive again. A dog without a callback writes
// "Watchdog: <name> (pthread id: ..., tid: ...) expired; ..." and the stalled thread's stack to
// standard error and ends the process with a fatal log.
//
// To keep `Alive()` to a few atomic operations the dogs compare against an approximate clock, a
// cached time that every check refreshes; it lags by at most one check period, which the grace
// of 4 seconds covers. Tests replace its time source with `SetClockForTesting`.
//
// Thread-safety: `Alive`, `RefreshAliveTimestamp` and `MarkIdle` take no lock and belong to the
// watched thread; everything else is safe from any thread. A dog must not be destroyed by one
// thread while another uses it, except that destruction waits for a callback in flight.
//
// Errors: a timeout below one second at construction, a timeout that is not positive in
// `SetTimeoutDuration` and a callback that is not repeatable stop the process.
#ifndef THREAD_WATCHDOG_H_
#define THREAD_WATCHDOG_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "util/functional/callback.h"
#include "util/time/clock.h"

class WatchDog {
 public:
  // A snapshot of when the dog last heard from its thread and how long it may wait.
  struct WatchDogState {
    absl::Time last_alive;
    absl::Duration timeout;
  };

  // Name "?", timeout 300 seconds.
  WatchDog();
  WatchDog(const char* name, absl::Duration timeout);
  WatchDog(std::string name, absl::Duration timeout);
  WatchDog(absl::string_view name, absl::Duration timeout);
  WatchDog(std::string name, int timeout_seconds);
  WatchDog(const WatchDog&) = delete;
  WatchDog& operator=(const WatchDog&) = delete;
  // Unregisters; waits while another thread runs this dog's callback.
  ~WatchDog();

  // The watched thread reports progress; the first call records it as the watched thread.
  void Alive();
  // Restarts the timeout without recording the thread or clearing the idle mark.
  void RefreshAliveTimestamp();
  // Marks the watched thread as waiting for work: checks skip the dog until the next `Alive()`.
  void MarkIdle() { idle_.store(true, std::memory_order_release); }

  // Replaces the timeout, restarts it and returns the previous one.
  absl::Duration SetTimeoutDuration(absl::Duration timeout);
  absl::Duration timeout_duration() const { return absl::Nanoseconds(timeout_nanos_.load()); }

  // Takes ownership of a repeatable `callback` run on expiry; null removes the callback.
  void SetCallback(Callback1<WatchDog*>* callback);

  const std::string& name() const { return name_; }
  // The last report written for this dog.
  const std::string& expiration_message() const { return expiration_message_; }

  WatchDogState ReadCurrentState() const;
  // "Thread id <tid> last called Alive() <n>s ago (hh:mm:ss); timeout is <n>s;
  // cached_time_diff=<n>ms\n", cut to `size` bytes.
  void PrintStatus(char* buffer, int size) const;
  // Writes the watched thread's stack through `writer` (see thread/thread_stacks.h).
  void PrintStackTraceTo(void (*writer)(const char*, void*), void* arg);
  // Reports the dog as expired now and ends the process.
  void TimedOut();
  // No kernel stacks here: false.
  bool GetKernelStack(int tid, std::string* out);
  // Does nothing.
  void SetCrashReasonFromStuckThread() {}

  // Checks every registered dog once (see the file comment).
  static void CheckAlive();
  // Suspend and resume checks; pauses nest. After the last resume every dog counts as alive.
  static void PauseChecks();
  static void ResumeChecks();

  // Makes the approximate clock (and the dogs' idea of now) read `clock`; null restores the real
  // clock. For tests; the clock must outlive its use.
  static void SetClockForTesting(util::Clock* clock);

 private:
  struct DogCall {
    WatchDog* dog;
    int32_t index;
    int32_t generation;
    std::shared_ptr<Callback1<WatchDog*>> callback;
  };

  void Register(absl::Duration timeout);
  void StoreAliveTime(int64_t nanos);
  void PrintStatusInternal(char* buffer, int size, const WatchDogState& state) const;
  [[noreturn]] void TimedOutInternal(const WatchDogState& state);
  static void CheckTimeout(std::vector<DogCall>* calls);
  static void RunCallbacks(std::vector<DogCall>* calls);

  std::atomic<int64_t> last_alive_nanos_{0};
  bool thread_recorded_ = false;
  std::atomic<bool> idle_{false};
  int32_t tid_;
  pthread_t thread_;
  std::shared_ptr<Callback1<WatchDog*>> callback_;
  int32_t callback_tid_ = 0;
  int32_t generation_ = 0;
  int32_t dogs_index_ = -1;
  std::string name_;
  std::atomic<int64_t> timeout_nanos_{0};
  std::string expiration_message_;
};

#endif  // THREAD_WATCHDOG_H_
