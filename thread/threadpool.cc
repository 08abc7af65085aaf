/*
 * Implements `ThreadPool`. Each constructor ends in `SharedConstructorCode`, which builds the
 * closure queue, a delayed-work helper that feeds the queue through `ForcePut`, and one unstarted
 * `ThreadPoolWorker` per thread. Setters change `options_` and the built workers until
 * `StartWorkers` hands each worker the current queue and starts it. Workers then take closures
 * until they take a null, the stop signal. Destroying a started pool flushes delayed work into the
 * queue, queues one null per worker and joins them; anything still queued is deleted unrun.
 */
#include "thread/threadpool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/synchronization/blocking_counter.h"
#include "absl/strings/str_cat.h"
#include "thread/python_stack_size.h"
#include "util/functional/to_callback.h"

namespace {

constexpr int64_t kPoolStackSize = 1998848;
constexpr char kMissing[] = "this implementation of AbstractThreadPool does not ";

::thread::Options PoolOptions() {
  ::thread::Options options;
  options.set_stack_size(kPoolStackSize);
  return options;
}

// Callers treat a null result as nothing to schedule. This matters because a null in the queue is
// the workers' stop signal.
Closure* ToClosure(::thread::Executor::Function f) { return ToCallback(std::move(f)); }

}  // namespace

// A pool thread: runs closures from the queue until it takes the stop signal (null).
class ThreadPoolWorker : public Thread {
 public:
  // Only pointers to the pool's watchdog timeout and callback are kept, and they are read when
  // `Run` starts. Values set on the pool after construction and before `StartWorkers` therefore
  // take effect.
  ThreadPoolWorker(const ::thread::Options& options, absl::string_view name_prefix,
                   AbstractThreadPool* pool, const int64_t* watchdog_timeout,
                   const std::shared_ptr<Callback1<WatchDog*>>* watchdog_callback)
      : Thread(options, name_prefix),
        pool_(pool),
        watchdog_timeout_(watchdog_timeout),
        watchdog_callback_(watchdog_callback) {}

  // Set by `StartWorkers` rather than the constructor, because `SetQueueCapacity` may replace the
  // queue until then.
  void set_queue(ThreadWorkerQueue<Closure*>* queue) { queue_ = queue; }
  // Counted down once the worker's watchdog is registered, given its callback and marked idle.
  void set_ready(absl::BlockingCounter* ready) { ready_ = ready; }

 protected:
  // Makes the pool the current executor for the closures run here. The dog is marked idle before
  // the ready count-down. `ready_` is cleared afterwards because the counter lives on
  // `StartWorkers`' stack and is gone once its `Wait` returns. Marking the dog alive before each
  // closure and idle after it means only time inside a closure counts against the timeout.
  void Run() override {
    *::thread::Executor::CurrentExecutorPointerInternal() = pool_;
    std::unique_ptr<WatchDog> dog = MakeWatchDog();
    if (dog != nullptr) dog->MarkIdle();
    if (ready_ != nullptr) {
      ready_->DecrementCount();
      ready_ = nullptr;
    }
    for (;;) {
      Closure* closure = queue_->Get();
      // Only the destructor queues null, once per worker, so each worker takes exactly one and
      // exits.
      if (closure == nullptr) break;
      if (dog != nullptr) dog->Alive();
      closure->Run();
      if (dog != nullptr) dog->MarkIdle();
    }
  }

 private:
  std::unique_ptr<WatchDog> MakeWatchDog() {
    const int64_t timeout = *watchdog_timeout_;
    // A timeout below 1 second means no dog.
    if (timeout < 1) return nullptr;
    const LiveThread* self = Thread_GetMyLiveThread();
    auto dog = std::make_unique<WatchDog>(
        absl::StrCat("ThreadPool worker ", self == nullptr ? "" : LiveThread_Name(self)),
        absl::Seconds(timeout));
    // The pool's callback is copied into the permanent wrapper, so shared ownership keeps it alive
    // while any dog holds the wrapper. The dog is named after its thread, e.g. "ThreadPool worker
    // pool/1234".
    std::shared_ptr<Callback1<WatchDog*>> callback = *watchdog_callback_;
    if (callback != nullptr) {
      Callback1<WatchDog*>* run_pool_callback =
          ToPermanentCallback([callback](WatchDog* expired) { callback->Run(expired); });
      dog->SetCallback(run_pool_callback);
    }
    return dog;
  }

  ThreadWorkerQueue<Closure*>* queue_ = nullptr;
  absl::BlockingCounter* ready_ = nullptr;
  AbstractThreadPool* pool_;
  const int64_t* watchdog_timeout_;
  const std::shared_ptr<Callback1<WatchDog*>>* watchdog_callback_;
};

void AbstractThreadPool::SetWatchdogTimeout(long /*seconds*/) {
  LOG(ERROR) << kMissing << "implement SetWatchdogTimeout.";
}
// The callback-taking defaults take ownership, so they delete the callback before logging.
void AbstractThreadPool::SetWatchdogCallback(Callback1<WatchDog*>* callback) {
  delete callback;
  LOG(ERROR) << kMissing << "implement SetWatchdogCallback.";
}
void AbstractThreadPool::SetWatchdogCallback(Closure* callback) {
  delete callback;
  LOG(ERROR) << kMissing << "implement SetWatchdogCallback.";
}
int64_t AbstractThreadPool::watchdog_timeout() const {
  LOG(ERROR) << kMissing << "implement the watchdog_timeout method.";
  // 0 reports that there is no watchdog.
  return 0;
}
const ::thread::Options& AbstractThreadPool::thread_options() const {
  // Unlike the other defaults, this one stops the process instead of only logging.
  LOG(FATAL) << kMissing << "implement the thread_options method.";
}
void AbstractThreadPool::SetStackSize(unsigned long /*bytes*/) {
  LOG(ERROR) << kMissing << "implement SetStackSize.";
}
void AbstractThreadPool::SetFIFOScheduling() {
  LOG(ERROR) << kMissing << "implement SetFIFOScheduling.";
}
void AbstractThreadPool::SetNiceLevel(int /*level*/) {
  LOG(ERROR) << kMissing << "implement SetNiceLevel.";
}
void AbstractThreadPool::SetThreadNamePrefix(absl::string_view /*prefix*/) {
  LOG(ERROR) << kMissing << "implement SetThreadNamePrefix.";
}

// Keeps the caller's options. The name-only and count-only constructors below use `PoolOptions()`
// instead. All three use an unbounded queue.
ThreadPool::ThreadPool(const ::thread::Options& options, absl::string_view name, int num_threads)
    : options_(options), name_prefix_(name) {
  SharedConstructorCode(num_threads, ::thread::ProducerConsumerQueue<Closure*>::kUnbounded);
}

ThreadPool::ThreadPool(int num_threads) : options_(PoolOptions()) {
  SharedConstructorCode(num_threads, ::thread::ProducerConsumerQueue<Closure*>::kUnbounded);
}

ThreadPool::ThreadPool(absl::string_view name, int num_threads)
    : options_(PoolOptions()), name_prefix_(name) {
  SharedConstructorCode(num_threads, ::thread::ProducerConsumerQueue<Closure*>::kUnbounded);
}

ThreadPool::ThreadPool(int queue_capacity, int num_threads, int normal_threads,
                       int normal_delay_msec) {
  // Only `queue_capacity` and `num_threads` take effect; the options are default and the name
  // prefix is empty. For example, (4, 2, 3, 5) logs both warnings and builds 2 workers over a
  // queue of capacity 4.
  if (normal_threads != 0 && normal_threads != num_threads) {
    LOG(WARNING) << "Obsolete ThreadPool constructor usage: num_threads=" << num_threads
                 << " and normal_threads=" << normal_threads << " do not match";
  }
  if (normal_delay_msec != 0) {
    LOG(WARNING) << "Obsolete ThreadPool constructor usage: normal_delay_msec="
                 << normal_delay_msec << " must be zero";
  }
  SharedConstructorCode(num_threads, queue_capacity);
}

void ThreadPool::SharedConstructorCode(int num_threads, int queue_capacity) {
  // Zero becomes one with a warning, but a negative count still fails the check below.
  if (num_threads == 0) {
    LOG(WARNING) << "Attempted to create ThreadPool (name: " << name_prefix_
                 << ") with num_threads=0, " << "falling back to num_threads=1.";
    num_threads = 1;
  }
  CHECK(num_threads > 0);
  CHECK(queue_capacity > 0);
  num_threads_ = num_threads;
  queue_ = std::make_unique<::thread::ProducerConsumerQueue<Closure*>>(queue_capacity);
  cpu_subcontainer_.reset(::thread::CpuSubContainer::Create(options_, name_prefix_));
  // Delayed closures enter through `ForcePut`, so a full bounded queue never refuses them.
  add_after_helper_ = std::make_unique<::thread::AddAfterHelper>(
      nullptr, [this](Function f) { ForcePut(std::move(f)); });
  // The options are final before the workers are built, since each worker is constructed from
  // `options_`. The workers must be joinable for the destructor's `Join`.
  options_.set_joinable(true);
  options_.set_stack_size(static_cast<int64_t>(
      ::thread::python::MaybeAdjustStackSize(static_cast<size_t>(options_.stack_size()), "ThreadPool")));
  workers_.reserve(num_threads);
  for (int i = 0; i < num_threads; ++i) {
    auto worker = std::make_unique<ThreadPoolWorker>(options_, name_prefix_, this,
                                                     &watchdog_timeout_, &watchdog_callback_);
    worker->SetInitialCpuSubContainer(cpu_subcontainer_.get());
    workers_.push_back(std::move(worker));
  }
}

// Order matters. Pending delayed closures go into the queue first, ahead of the stop signals, so
// they run. One null per worker is then force-put, so the signals enter even a full queue, and
// workers stop only after the work ahead is done. Whatever remains (everything, for an unstarted
// pool) is deleted unrun.
ThreadPool::~ThreadPool() {
  if (started_) {
    add_after_helper_->ShutdownAndRunPendingImmediately();
    for (int i = 0; i < num_threads_; ++i) queue_->ForcePut(nullptr);
    for (auto& worker : workers_) worker->Join();
  }
  workers_.clear();
  add_after_helper_.reset();
  DropQueuedClosures();
}

void ThreadPool::DropQueuedClosures() {
  while (queue_->count() > 0) delete queue_->Get();
}

void ThreadPool::StartWorkers() {
  CHECK(!started_);
  started_ = true;
  // With watchdogs on, return only once every worker's dog is complete: a check that saw a dog
  // between its registration and its callback would end the process instead of reporting.
  const bool watched = watchdog_timeout_ >= 1;
  // A count of 0 makes `Wait` return at once. With 4 watched workers it waits for four
  // count-downs.
  absl::BlockingCounter ready(watched ? num_threads_ : 0);
  for (auto& worker : workers_) {
    worker->set_queue(queue_.get());
    if (watched) worker->set_ready(&ready);
    worker->Start();
  }
  ready.Wait();
}

void ThreadPool::Schedule(Function f) {
  Closure* closure = ToClosure(std::move(f));
  // `Put` may wait while a bounded queue is full.
  if (closure != nullptr) queue_->Put(closure);
}

bool ThreadPool::TrySchedule(Function f) {
  Closure* closure = ToClosure(std::move(f));
  if (closure == nullptr) return false;
  if (queue_->TryPut(closure)) return true;
  // The queue did not take a refused closure, so it is deleted here.
  delete closure;
  return false;
}

bool ThreadPool::ScheduleIfReadyToRun(Function f) {
  Closure* closure = ToClosure(std::move(f));
  if (closure == nullptr) return false;
  // Refused, for example, on an unstarted pool, where no worker waits for work.
  if (queue_->PutIfReadyToRun(closure)) return true;
  delete closure;
  return false;
}

void ThreadPool::ScheduleAfterForMigration(absl::Duration delay, Function f) {
  Closure* closure = ToClosure(std::move(f));
  if (closure != nullptr) add_after_helper_->ScheduleAddAfter(delay, closure);
}

void ThreadPool::ScheduleAt(absl::Time t, Function f) {
  // The callable is checked directly because the helper takes a `Function`. The time is clamped to
  // a positive wall time, so a time before the epoch, or `InfinitePast()`, is due at once.
  if (!f) return;
  add_after_helper_->ScheduleAddAfterAt(::thread::internal::ClampToPositiveWallTime(t),
                                        std::move(f));
}

void ThreadPool::ForcePut(Function f) {
  Closure* closure = ToClosure(std::move(f));
  if (closure != nullptr) queue_->ForcePut(closure);
}

Thread* ThreadPool::thread(int i) const {
  CHECK(i >= 0 && i < num_threads_);
  return workers_[i].get();
}

void ThreadPool::SetQueueCapacity(int capacity) {
  CHECK(!started_);
  CHECK(capacity > 0) << "queue_capacity > 0";
  // Queued closures are deleted unrun before the queue is replaced. This is allowed only before
  // the start, because workers hold the queue pointer afterwards.
  DropQueuedClosures();
  queue_ = std::make_unique<::thread::ProducerConsumerQueue<Closure*>>(capacity);
}

void ThreadPool::SetStackSize(unsigned long bytes) {
  CHECK(!started_);
  options_.set_stack_size(static_cast<int64_t>(bytes));
  // The workers were built from the old options, so each one is updated as well as `options_`.
  for (auto& worker : workers_) worker->SetStackSize(bytes);
}

void ThreadPool::SetFIFOScheduling() {
  CHECK(!started_);
  options_.set_scheduling_policy(::thread::Options::kFifo);
  for (auto& worker : workers_) worker->SetFIFOScheduling();
}

void ThreadPool::SetNiceLevel(int level) {
  CHECK(!started_);
  options_.set_nice_priority_level(level);
  for (auto& worker : workers_) worker->set_nice_priority_level(level);
}

void ThreadPool::SetThreadNamePrefix(absl::string_view prefix) {
  CHECK(!started_);
  name_prefix_ = std::string(prefix);
  for (auto& worker : workers_) worker->SetNamePrefix(prefix);
}

void ThreadPool::SetWatchdogTimeout(long seconds) {
  CHECK(!started_);
  // Each worker reads this when it starts.
  watchdog_timeout_ = seconds;
}

void ThreadPool::SetWatchdogCallback(Callback1<WatchDog*>* callback) {
  CHECK(!started_);
  // Each dog runs the same shared callback, possibly several times, so it must be repeatable.
  // `reset` releases any previous callback.
  CHECK(callback == nullptr || callback->IsRepeatable());
  watchdog_callback_.reset(callback);
}

void ThreadPool::SetWatchdogCallback(Closure* callback) {
  CHECK(!started_);
  CHECK(callback == nullptr || callback->IsRepeatable());
  if (callback == nullptr) {
    SetWatchdogCallback(static_cast<Callback1<WatchDog*>*>(nullptr));
    return;
  }
  // Shared ownership lets every copy of the adapter run the same closure, which is deleted with
  // the last copy.
  std::shared_ptr<Closure> owned(callback);
  Callback1<WatchDog*>* adapter = ToPermanentCallback([owned](WatchDog*) { owned->Run(); });
  SetWatchdogCallback(adapter);
}
