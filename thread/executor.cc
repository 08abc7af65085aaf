/*
 * Implements the shared `Executor` methods, the choice of the process default executor, the inline
 * executors and the executor that runs work on the timer thread. `DefaultExecutor` runs
 * `InitModule` once through `call_once`; it reads the flags under `SetLock` unless
 * `SetDefaultExecutor` has already set a default, in which case they are ignored. Every timed path
 * ends in `TimedCall::RunAt` with a deadline clamped to at least one second after the Unix epoch.
 * `cur_executor` is per thread; `InlineExecutor::Schedule` sets it around the work and restores
 * the previous value afterwards, so nested inline executors unwind correctly.
 */
#include "thread/executor.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "base/context.h"
#include "base/sysinfo.h"
#include "thread/threadpool.h"
#include "thread/timedcall.h"
#include "util/functional/callback_functors.h"

ABSL_FLAG(std::string, default_executor, "threadpool", "");
DEFINE_LEGACY_FLAG(int32_t, default_executor_threads, 0,
                   "Workers of the default thread pool; below 1 means min(CPUs, 32).");

namespace thread {
namespace {

constexpr int kMaxDefaultThreads = 32;

absl::Mutex& SetLock() {
  // Never deleted, so the lock stays usable during process exit.
  static absl::Mutex* const mu = new absl::Mutex;
  return *mu;
}
Executor* default_executor ABSL_GUARDED_BY(SetLock()) = nullptr;
Executor* original_executor ABSL_GUARDED_BY(SetLock()) = nullptr;
std::once_flag module_init;

thread_local Executor* cur_executor = nullptr;

void InitModule() {
  absl::MutexLock lock(&SetLock());
  // A default set earlier by `SetDefaultExecutor` wins and the flags are not read.
  if (default_executor != nullptr) return;
  if (absl::GetFlag(FLAGS_default_executor) == "eventmanager2") {
    original_executor = thread_internal::DefaultEventManager2Executor();
    if (original_executor == nullptr) {
      // Rewriting the flag makes the name check below pick the pool and lets later readers see
      // what was chosen.
      absl::SetFlag(&FLAGS_default_executor, "threadpool");
      LOG(WARNING) << "default executor of \"eventmanager2\" was requested but was not linked "
                      "into the binary, you likely have a very low dependency binary that "
                      "doesn't use tollan. Falling back to \"threadpool\".";
    }
  }
  const std::string name = absl::GetFlag(FLAGS_default_executor);
  Executor* chosen =
      name == "threadpool" ? thread_internal::DefaultThreadPoolExecutor() : original_executor;
  CHECK(chosen != nullptr) << "\"" << name << "\" is not a valid value for --default_executor";
  default_executor = chosen;
}

double WallDeadline(absl::Time t) {
  // A time before the epoch becomes one second after it, so `RunAt` never gets a deadline at or
  // before zero.
  return base::ToWallTime(internal::ClampToPositiveWallTime(t));
}

// Runs work on the timer thread; holds nothing.
class TimedCallExecutor : public Executor {
 public:
  // A deadline of now: the timer thread runs `f` as soon as it reaches it.
  void Schedule(Function f) override { TimedCall::RunAt(WallDeadline(absl::Now()), std::move(f)); }
  bool TrySchedule(Function f) override {
    Schedule(std::move(f));
    return true;
  }
  // The timer thread never starts work at once, so `f` is destroyed unrun and false is returned.
  bool ScheduleIfReadyToRun(Function /*f*/) override { return false; }
  void ScheduleAfterForMigration(absl::Duration delay, Function f) override {
    TimedCall::RunAt(WallDeadline(absl::Now() + delay), std::move(f));
  }
  void ScheduleAt(absl::Time t, Function f) override {
    TimedCall::RunAt(WallDeadline(t), std::move(f));
  }
  // Work is handed straight to the timer thread, so none is counted as pending here.
  int num_pending_closures() const override { return 0; }
};

}  // namespace

namespace internal {

absl::Time ClampToPositiveWallTime(absl::Time t) {
  // For example, `InfinitePast()` becomes the epoch plus one second, while any later time is
  // returned unchanged.
  return std::max(t, absl::UnixEpoch() + absl::Seconds(1));
}

}  // namespace internal

void Executor::ScheduleMany(absl::Span<Function> fs) {
  for (Function& f : fs) Schedule(std::move(f));
}

void Executor::ScheduleAfterForMigration(absl::Duration delay, Function f) {
  // Uses `clock()`, so a subclass that overrides it moves the deadline with its own clock.
  ScheduleAt(clock()->TimeNow() + delay, std::move(f));
}

util::Clock* Executor::clock() { return util::Clock::RealClock(); }

Executor* Executor::DefaultExecutor() {
  std::call_once(module_init, &InitModule);
  absl::MutexLock lock(&SetLock());
  // Read under the lock because `SetDefaultExecutor` may write at the same time.
  return default_executor;
}

void Executor::SetDefaultExecutor(Executor* executor) {
  absl::MutexLock lock(&SetLock());
  default_executor = executor;
}

Executor* Executor::CurrentExecutor() { return cur_executor; }

Executor** Executor::CurrentExecutorPointerInternal() { return &cur_executor; }

void Executor::Delay(absl::Duration delay, Function f) {
  // A delay of -5 seconds becomes zero, so `f` is due now.
  DelayUntil(absl::Now() + std::max(delay, absl::ZeroDuration()), std::move(f));
}

void Executor::DelayUntil(absl::Time t, Function f) {
  // The execution context is captured here, at the call, and restored around `f` on the timer
  // thread.
  TimedCall::RunAt(WallDeadline(t),
                   util::functional::internal::WithContextFunctorImpl(std::move(f),
                                                                      base::Context::kThread));
}

void InlineExecutor::Schedule(Function f) {
  // Saved so that a nested `Schedule` from inside `f` restores the outer executor once it returns.
  Executor* const saved = cur_executor;
  cur_executor = this;
  if (synchronized_) {
    absl::MutexLock lock(&mu_);
    // The synchronized form holds `mu_` while `f` runs, so `Schedule` calls from two threads run
    // one after the other.
    std::move(f)();
  } else {
    std::move(f)();
  }
  cur_executor = saved;
}

bool InlineExecutor::TrySchedule(Function f) {
  Schedule(std::move(f));
  return true;
}

bool InlineExecutor::ScheduleIfReadyToRun(Function f) {
  Schedule(std::move(f));
  return true;
}

void InlineExecutor::ScheduleAfterForMigration(absl::Duration delay, Function f) {
  // The callable captures `this`, so the executor must outlive the delay.
  Delay(delay, [this, f = std::move(f)]() mutable { Schedule(std::move(f)); });
}

void InlineExecutor::ScheduleAt(absl::Time t, Function f) {
  DelayUntil(t, [this, f = std::move(f)]() mutable { Schedule(std::move(f)); });
}

InlineExecutor* NewInlineExecutor() { return new InlineExecutor(false); }
InlineExecutor* NewSynchronizedInlineExecutor() { return new InlineExecutor(true); }

Executor* SingletonInlineExecutor() {
  static InlineExecutor* const executor = new InlineExecutor(false);
  return executor;
}

bool InlineExecutorInternal::IsInlineExecutor(const Executor* executor) {
  // `dynamic_cast` of null yields null, so null gives false.
  return dynamic_cast<const InlineExecutor*>(executor) != nullptr;
}

Executor* SingletonTimedCallExecutor() {
  static TimedCallExecutor* const executor = new TimedCallExecutor;
  return executor;
}

CpuSubContainer* CpuSubContainer::Create(const Options& /*options*/,
                                         const std::string& /*name*/) {
  return nullptr;
}

}  // namespace thread

namespace thread_internal {

thread::Executor* DefaultThreadPoolExecutor() {
  static thread::Executor* const pool = [] {
    int threads = FLAGS_default_executor_threads;
    // With 64 CPUs and the flag at 0 this gives min(64, 32) = 32 workers.
    if (threads < 1) {
      threads = std::min(static_cast<int>(std::thread::hardware_concurrency()),
                         thread::kMaxDefaultThreads);
    }
    // `hardware_concurrency` may report 0, so at least one worker is always made.
    auto* default_pool = new ThreadPool("DefaultExecutor", std::max(threads, 1));
    default_pool->StartWorkers();
    return default_pool;
  }();
  return pool;
}

thread::Executor* DefaultEventManager2Executor() { return nullptr; }

bool DefaultExecutorEm2ExperimentEnabled() { return false; }

}  // namespace thread_internal
