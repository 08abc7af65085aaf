// `thread::Executor`: the interface through which code hands work (a one-shot callable) to
// something that runs it: now, when an idle worker is ready, after a delay or at a time.
//
//   thread::Executor* executor = thread::Executor::DefaultExecutor();
//   executor->Schedule([request] { Handle(request); });
//   thread::Executor::Delay(absl::Seconds(1), [] { Retry(); });   // on the timer thread
//
// Implementations: `ThreadPool` (thread/threadpool.h), the inline executors here (run the work
// on the calling thread) and the process-wide timed-call executor behind delayed scheduling
// (thread/add_after_helper.h). Delayed work of executors without a timer of their own, and
// cancellable scheduling, are in thread/add_after_helper.h and thread/cancellable_scheduling.h.
//
// The default executor is chosen on the first `DefaultExecutor()` from the flag
// --default_executor: "threadpool" (the default) is a started pool "DefaultExecutor" with
// --default_executor_threads workers (min(CPUs, 32) when below 1); "eventmanager2" names an
// executor this library does not link, so it logs a warning and falls back to "threadpool"; any
// other value stops the process. `SetDefaultExecutor` before that first call skips the flags.
//
// Times before the Unix epoch are treated as one second after it (a wall-clock deadline must be
// positive); such work runs as soon as the timer thread gets to it.
//
// Thread-safety: every function may be called from any thread. The current executor is per
// thread.
#ifndef THREAD_EXECUTOR_H_
#define THREAD_EXECUTOR_H_

#include <string>

#include "absl/flags/declare.h"
#include "absl/functional/any_invocable.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "base/commandlineflags.h"
#include "thread/thread_options.h"
#include "util/time/clock.h"

ABSL_DECLARE_FLAG(std::string, default_executor);
DECLARE_LEGACY_FLAG(int32_t, default_executor_threads);

namespace thread {

class Executor {
 public:
  using Function = absl::AnyInvocable<void() &&>;

  Executor() = default;
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  virtual ~Executor() = default;

  // Runs `f` some time.
  virtual void Schedule(Function f) = 0;
  // `Schedule` on each element, in order, moving it out.
  virtual void ScheduleMany(absl::Span<Function> fs);
  // Takes `f` unless the executor is full; false (and `f` destroyed unrun) otherwise.
  virtual bool TrySchedule(Function f) = 0;
  // Takes `f` only when it can start at once; false (and `f` destroyed unrun) otherwise.
  virtual bool ScheduleIfReadyToRun(Function f) = 0;
  // Runs `f` after `delay`; the default is `ScheduleAt(Now() + delay, f)`.
  virtual void ScheduleAfterForMigration(absl::Duration delay, Function f);
  // Runs `f` at `t` (at once when `t` has passed).
  virtual void ScheduleAt(absl::Time t, Function f) = 0;
  // Work taken and not yet started.
  virtual int num_pending_closures() const = 0;
  // The clock that times this executor's delays: the real clock.
  virtual util::Clock* clock();

  // The process-wide default executor (see the file comment).
  static Executor* DefaultExecutor();
  // Makes `executor` (not owned; must live until the process ends) the default.
  static void SetDefaultExecutor(Executor* executor);
  // The executor the calling thread runs work for, or null.
  static Executor* CurrentExecutor();
  // The calling thread's current-executor slot, for executors that set it.
  static Executor** CurrentExecutorPointerInternal();

  // Run `f` on the timer thread after `delay` (0 when not positive) or at `t`, under the
  // caller's execution context, captured now.
  static void Delay(absl::Duration delay, Function f);
  static void DelayUntil(absl::Time t, Function f);
};

// Runs work on the calling thread, inside `Schedule`, as the thread's current executor. The
// synchronized form runs one callable at a time, holding its mutex while it runs.
class InlineExecutor : public Executor {
 public:
  explicit InlineExecutor(bool synchronized) : synchronized_(synchronized) {}

  void Schedule(Function f) override;
  bool TrySchedule(Function f) override;
  bool ScheduleIfReadyToRun(Function f) override;
  // Run inline on the timer thread when due.
  void ScheduleAfterForMigration(absl::Duration delay, Function f) override;
  void ScheduleAt(absl::Time t, Function f) override;
  int num_pending_closures() const override { return 0; }

 private:
  absl::Mutex mu_;
  const bool synchronized_;
};

// New caller-owned inline executors.
InlineExecutor* NewInlineExecutor();
InlineExecutor* NewSynchronizedInlineExecutor();
// One process-wide unsynchronized inline executor.
Executor* SingletonInlineExecutor();

struct InlineExecutorInternal {
  // Whether `executor` is an InlineExecutor (false for null).
  static bool IsInlineExecutor(const Executor* executor);
};

// The executor that runs work on the timer thread (thread/timedcall.h); work must be short.
Executor* SingletonTimedCallExecutor();

// A CPU share of a container that pool threads may start in. Not supported here: `Create`
// always returns null.
class CpuSubContainer {
 public:
  explicit CpuSubContainer(const std::string& name) : name_(name) {}
  static CpuSubContainer* Create(const Options& options, const std::string& name);
  bool RegisterThread() { return true; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

namespace internal {

// The latest of `t` and one second after the Unix epoch: the earliest time a wall-clock deadline
// may name.
absl::Time ClampToPositiveWallTime(absl::Time t);

}  // namespace internal
}  // namespace thread

namespace thread_internal {

// The pool "DefaultExecutor", made and started on first use.
thread::Executor* DefaultThreadPoolExecutor();
// Null: no event-manager executor is linked.
thread::Executor* DefaultEventManager2Executor();
// False.
bool DefaultExecutorEm2ExperimentEnabled();

}  // namespace thread_internal

#endif  // THREAD_EXECUTOR_H_
