// Fiber thread pools: the threads that fibers run on when they are not cooperatively scheduled.
//
// A `CommonFiberThreadPool` keeps its threads in five lists by stack-size class (4, 8, 16, 32 and
// 64 KiB). A thread is active while it runs a work item and idle, at the front of its class's idle
// list, while it waits for the next; a new work item takes the most recently idled thread of its
// class, or a new thread when there is none. Idle threads beyond
// `switchto_domain_min_idle_threads` per class are ended slowly by a reaper thread once they have
// been idle for `switchto_domain_idle_thread_timeout_ms`.
//
//   CommonFiberThreadPool* pool = thread::GetPreemptiveThreadPool();
//   CommonFiberThread* idle = pool->TryGetIdleThread(stack_class);
//   if (idle != nullptr) static_cast<CommonFiberNoncooperativeThread*>(idle)->PostWork(work);
//
// The process's pool for fibers is "default-preemptive-thread-pool", whose threads are
// `CommonFiberNoncooperativeThread`s named "noncooperative-fiber" (thread/fiber/fiber.cc starts
// them). Every pool appears in `CommonFiberThreadPool::GetStats()` while it exists.
//
// Errors (the process stops): corrupt thread counts, a reaper flag out of step, a failed read of
// a thread's work channel.
//
// Thread-safety: every pool operation may be called from any thread; the lists and counters are
// touched only under the pool's combining lock, which runs no blocking work. Destroying a pool
// ends its idle threads, waits for its active ones to finish their work and stops its reaper.
//
// Flags: switchto_domain_min_idle_threads (5), switchto_domain_idle_thread_timeout_ms (60000),
// switchto_domain_idle_thread_death_interval_ms (5000), fiber_thread_reaper_cooldown_ms (30000),
// fibers_default_thread_stack_size (65536, the stack a fiber asking for 0 bytes gets).
#ifndef THREAD_FIBER_INTERNAL_FIBER_THREAD_POOL_H_
#define THREAD_FIBER_INTERNAL_FIBER_THREAD_POOL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/commandlineflags.h"
#include "thread/fiber/channel.h"
#include "thread/fiber/scheduler_types.h"
#include "thread/thread.h"
#include "thread/thread_options.h"
#include "util/time/clock.h"

DECLARE_LEGACY_FLAG(int32_t, switchto_domain_min_idle_threads);
DECLARE_LEGACY_FLAG(int64_t, switchto_domain_idle_thread_timeout_ms);
DECLARE_LEGACY_FLAG(int64_t, switchto_domain_idle_thread_death_interval_ms);
DECLARE_LEGACY_FLAG(int64_t, fiber_thread_reaper_cooldown_ms);
ABSL_DECLARE_FLAG(int, fibers_default_thread_stack_size);

namespace thread {
namespace internal {

// The stack a thread gets when neither the fiber nor the flag asks for a size.
constexpr size_t kDefaultRequiredStackSize = 1998848;
constexpr int kNumStackSizeClasses = 5;

// The class (0..4) of a requested fiber stack: 0 means `default_size`, or
// kDefaultRequiredStackSize when that is 0; sizes are clamped to [4096, 65536] and rounded up to
// a power of two.
int InternalRequestedStackSizeToStackSizeClass(size_t requested, int default_size);
// ceil(log2(size)) - 12, without clamping.
int StackSizeToStackSizeClass(size_t size);
// 2^(stack_class + 12).
size_t StackSizeClassToStackSize(int stack_class);

// A link of a pool's circular thread lists; a lone link points at itself.
struct FiberThreadLink {
  FiberThreadLink() : prev(this), next(this) {}
  FiberThreadLink(const FiberThreadLink&) = delete;
  FiberThreadLink& operator=(const FiberThreadLink&) = delete;

  FiberThreadLink* prev;
  FiberThreadLink* next;
};

}  // namespace internal

class CommonFiberThreadPool;

// A pool thread: a `Thread` that a pool lists by the class of its stack size.
class CommonFiberThread : public Thread, private internal::FiberThreadLink {
 public:
  CommonFiberThread(const Options& options, absl::string_view name_prefix);

  // The class of the thread's stack size.
  int stack_class() const { return stack_class_; }

  // The thread's loop.
  void Run() override = 0;
  // Ends the thread; called on a thread the caller has just made active.
  virtual void Exit() = 0;

 private:
  friend class CommonFiberThreadPool;
  friend class CommonFiberThreadPoolTestPeer;

  // When the reaper may end the thread; set each time it becomes idle.
  absl::Time idle_deadline_ = absl::UnixEpoch();
  const int stack_class_;
};

class CommonFiberThreadPool {
 public:
  // The counts of one pool. The type shares its name with the member function that makes it:
  // outside the class, name it `struct CommonFiberThreadPool::Stats`.
  struct Stats {
    const CommonFiberThreadPool* pool;
    absl::string_view name;
    int active_threads;
    int idle_threads;
    int64_t release_passes;
  };

  explicit CommonFiberThreadPool(absl::string_view name);
  CommonFiberThreadPool(const CommonFiberThreadPool&) = delete;
  CommonFiberThreadPool& operator=(const CommonFiberThreadPool&) = delete;
  // Leaves the pool list, ends the idle threads, waits for the active ones to end and stops the
  // reaper.
  ~CommonFiberThreadPool();

  // The most recently idled thread of `stack_class`, made active; null when there is none.
  CommonFiberThread* TryGetIdleThread(int stack_class);
  // Makes the active `thread` idle; false (and `thread` stays active) once the pool shuts down.
  // May start the reaper.
  bool TryAddIdleThread(CommonFiberThread* thread);
  // Lists a new thread as active. Each thread added must remove itself before it goes away.
  void AddNewActiveThread(CommonFiberThread* thread);
  // Unlists an active thread; afterwards the thread must not touch the pool.
  void RemoveActiveThread(CommonFiberThread* thread);
  // Moves `thread` between the active and idle lists. Requires the pool's lock.
  void UpdateThreadActiveLocked(CommonFiberThread* thread, bool active);
  // Starts the reaper unless it runs or fewer than switchto_domain_min_idle_threads are idle.
  void MaybeSpawnPeriodicReleaseThread();
  // One reaper pass: ends the oldest idle threads that are past their idle deadline, at most
  // about one in a thousand per class and never below switchto_domain_min_idle_threads. Returns
  // how long to wait before the next pass: the infinite duration when no class had surplus
  // threads, switchto_domain_idle_thread_death_interval_ms after ending one, else 1 second.
  absl::Duration PeriodicReleaseIdleThreads();
  // Shuts the pool down: ends every idle thread; active threads end after their work item.
  void WaitForThreads();

  Stats Stats() const;
  // One entry per pool alive, in creation order.
  static std::vector<struct Stats> GetStats();

  const std::string& name() const { return name_; }

 private:
  friend class CommonFiberThreadPoolTestPeer;

  struct ThreadList {
    int num_active = 0;
    int num_idle = 0;
    // Circular lists through the threads' links, entered at their sentinels.
    internal::FiberThreadLink idle;
    internal::FiberThreadLink active;
  };

  // Runs `function` under the combining lock.
  template <typename Function>
  void Locked(Function function) const {
    lock_.Execute(function);
  }
  ThreadList& ListOf(const CommonFiberThread* thread) { return lists_[thread->stack_class()]; }
  // The reaper thread's body.
  void ReaperLoop();
  absl::Time Now() const { return clock_->TimeNow(); }

  std::atomic<bool> periodic_release_thread_running_{false};
  ThreadList lists_[internal::kNumStackSizeClasses];
  mutable internal::CombinerLock lock_;
  int total_active_ = 0;
  int total_idle_ = 0;
  std::atomic<int64_t> release_passes_{0};
  bool shutting_down_ = false;
  const std::string name_;
  absl::Mutex reaper_mu_;
  absl::CondVar reaper_cv_;
  std::atomic<bool> reaper_stop_requested_{false};
  // Threads added and not yet removed, counted outside the lock so that the destructor can wait
  // until the last one has left every pool call.
  std::atomic<int> listed_threads_{0};
  // The clock of idle deadlines; tests substitute a simulated one.
  util::Clock* clock_;
};

// A pool thread that runs one work item at a time, handed over through an unbuffered channel.
class CommonFiberNoncooperativeThread : public CommonFiberThread {
 public:
  CommonFiberNoncooperativeThread(const Options& options, absl::string_view name_prefix,
                                  CommonFiberThreadPool* pool);
  // Closes the channels and unlists the thread from its pool.
  ~CommonFiberNoncooperativeThread() override;

  // Hands `work` to the thread; returns once the thread has taken it.
  void PostWork(std::function<void()> work);
  // Ends the thread; returns once the thread has taken the request.
  void Exit() override;
  // Runs work items, going idle in the pool after each, until told to exit or the pool shuts
  // down; then deletes the thread object.
  void Run() override;

 private:
  CommonFiberThreadPool* const pool_;
  Channel<std::function<void()>> work_{0};
  Channel<bool> exit_{0};
};

// The process-wide pool of fiber threads, "default-preemptive-thread-pool", made on first use
// and never destroyed.
CommonFiberThreadPool* GetPreemptiveThreadPool();

}  // namespace thread

#endif  // THREAD_FIBER_INTERNAL_FIBER_THREAD_POOL_H_
