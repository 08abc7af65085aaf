// `ThreadPool`: a named, fixed set of worker threads that run closures from one shared queue in
// arrival order. It is a `::thread::Executor` (thread/executor.h).
//
//   ThreadPool pool("translate", 4);
//   pool.StartWorkers();
//   pool.Schedule([&] { Decode(batch); });
//   ...
//   // The destructor runs everything queued (and every delayed closure, at once), then joins.
//
// Settings (`Set...`) are made after construction and before `StartWorkers`; closures scheduled
// before the start wait in the queue and run after it in order. Delayed and timed work
// (`ScheduleAt`, `ScheduleAfterForMigration`) waits on the timer thread (thread/timedcall.h) and
// then enters the queue regardless of its capacity. With a watchdog timeout (seconds, 1 or more)
// each worker carries a `WatchDog` (thread/watchdog.h) that is idle while the worker waits for
// work and reports a closure that runs longer than the timeout.
//
// An empty callable is dropped: `Schedule` ignores it and `TrySchedule` and
// `ScheduleIfReadyToRun` return false.
//
// Thread-safety: scheduling and the queries may be called from any thread. Setters,
// `StartWorkers` and destruction belong to the owner. Errors: a negative thread count, a
// capacity below 1, a setter or a second `StartWorkers` after the start and a watchdog callback
// that is not repeatable stop the process.
#ifndef THREAD_THREADPOOL_H_
#define THREAD_THREADPOOL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "thread/add_after_helper.h"
#include "thread/executor.h"
#include "thread/producer_consumer_queue.h"
#include "thread/thread.h"
#include "thread/thread_options.h"
#include "thread/watchdog.h"
#include "util/functional/callback.h"

// The pool operations beyond `::thread::Executor`. The defaults of the optional ones log that the
// implementation lacks them.
class AbstractThreadPool : public ::thread::Executor {
 public:
  int num_pending_closures() const override { return queue_count(); }

  virtual void StartWorkers() = 0;
  virtual void SetWatchdogTimeout(long seconds);
  virtual void SetWatchdogCallback(Callback1<WatchDog*>* callback);
  virtual int64_t watchdog_timeout() const;
  virtual const ::thread::Options& thread_options() const;
  virtual int queue_count() const = 0;
  virtual int queue_capacity() const = 0;
  virtual std::string thread_name_prefix() const = 0;
  virtual void SetStackSize(unsigned long bytes);
  virtual void SetFIFOScheduling();
  virtual void SetNiceLevel(int level);
  virtual void SetThreadNamePrefix(absl::string_view prefix);
  virtual void SetWatchdogCallback(Closure* callback);
};

class ThreadPoolWorker;

class ThreadPool : public AbstractThreadPool {
 public:
  ThreadPool(const ::thread::Options& options, absl::string_view name, int num_threads);
  explicit ThreadPool(int num_threads);
  ThreadPool(absl::string_view name, int num_threads);
  // Obsolete: `normal_threads` and `normal_delay_msec` are only checked and logged.
  ThreadPool(int queue_capacity, int num_threads, int normal_threads, int normal_delay_msec);
  ~ThreadPool() override;

  // Starts every worker. Once only.
  void StartWorkers() override;

  // Puts `f` into the queue, waiting while a bounded queue is full.
  void Schedule(Function f) override;
  bool TrySchedule(Function f) override;
  // Succeeds only when an idle worker will take `f` at once.
  bool ScheduleIfReadyToRun(Function f) override;
  void ScheduleAfterForMigration(absl::Duration delay, Function f) override;
  void ScheduleAt(absl::Time t, Function f) override;

  int num_threads() const { return num_threads_; }
  // The i-th worker, 0 <= i < num_threads().
  Thread* thread(int i) const;
  int queue_count() const override { return queue_->count(); }
  int queue_capacity() const override { return queue_->capacity(); }
  std::string thread_name_prefix() const override { return name_prefix_; }
  int64_t watchdog_timeout() const override { return watchdog_timeout_; }
  const ::thread::Options& thread_options() const override { return options_; }

  // Settings, before StartWorkers. A new capacity drops the closures queued so far (they are
  // deleted unrun).
  void SetQueueCapacity(int capacity);
  void SetStackSize(unsigned long bytes) override;
  void SetFIFOScheduling() override;
  void SetNiceLevel(int level) override;
  void SetThreadNamePrefix(absl::string_view prefix) override;
  void SetWatchdogTimeout(long seconds) override;
  // Takes ownership of a repeatable callback (or null) run by a worker's dog on expiry.
  void SetWatchdogCallback(Callback1<WatchDog*>* callback) override;
  void SetWatchdogCallback(Closure* callback) override;

 private:
  void SharedConstructorCode(int num_threads, int queue_capacity);
  // The add-function of the delayed scheduler: enters the queue regardless of capacity.
  void ForcePut(Function f);
  // Deletes every closure still queued, unrun.
  void DropQueuedClosures();

  std::unique_ptr<::thread::ProducerConsumerQueue<Closure*>> queue_;
  std::vector<std::unique_ptr<ThreadPoolWorker>> workers_;
  int32_t num_threads_;
  bool started_ = false;
  ::thread::Options options_;
  int64_t watchdog_timeout_ = 0;
  std::shared_ptr<Callback1<WatchDog*>> watchdog_callback_;
  std::string name_prefix_;
  std::unique_ptr<::thread::CpuSubContainer> cpu_subcontainer_;
  std::unique_ptr<::thread::AddAfterHelper> add_after_helper_;
};

#endif  // THREAD_THREADPOOL_H_
