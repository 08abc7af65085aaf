/*
 * Implements fiber thread pools: stack-size classes, the per-class active and idle thread lists,
 * the idle-thread reaper and the noncooperative worker thread. Each pool enters a process-wide
 * list on construction so that GetStats can find it. A thread enters through AddNewActiveThread,
 * becomes idle through TryAddIdleThread (which sets an idle deadline and may start the reaper),
 * becomes active again through TryGetIdleThread, and leaves through RemoveActiveThread. All list
 * and counter changes run inside Locked. The reaper repeats PeriodicReleaseIdleThreads, ending the
 * oldest idle threads past their deadline, and stops the second time a pass finds no surplus or
 * when the destructor asks.
 */
#include "thread/fiber/internal/fiber_thread_pool.h"

#include <algorithm>
#include <utility>

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "thread/fiber/select.h"

DEFINE_LEGACY_FLAG(int32_t, switchto_domain_min_idle_threads, 5,
                   "Idle threads a fiber thread pool keeps per stack class and in total.");
DEFINE_LEGACY_FLAG(int64_t, switchto_domain_idle_thread_timeout_ms, 60000,
                   "How long a fiber pool thread must be idle before the reaper may end it.");
DEFINE_LEGACY_FLAG(int64_t, switchto_domain_idle_thread_death_interval_ms, 5000,
                   "Pause after a reaper pass that ended a fiber pool thread.");
DEFINE_LEGACY_FLAG(int64_t, fiber_thread_reaper_cooldown_ms, 30000,
                   "Pause after a reaper pass that found no surplus fiber pool threads.");
ABSL_FLAG(int, fibers_default_thread_stack_size, 65536,
          "Stack bytes of fibers and domain threads that ask for the default.");

namespace thread {
namespace internal {
namespace {

// Requested sizes are clamped to 4 KiB to 64 KiB, which gives classes 0 to 4.
constexpr size_t kMinStackSize = size_t{1} << 12;
constexpr size_t kMaxStackSize = size_t{1} << 16;

// Returns the smallest `log` with 2^log >= value. For example, 0 and 1 give 0, 4096 gives 12, and
// 5000 gives 13.
int CeilLog2(size_t value) {
  int log = 0;
  while ((size_t{1} << log) < value) ++log;
  return log;
}

}  // namespace

// Without clamping, only sizes in (2048, 65536] land in classes 0 to 4; for example, 4096 gives 0
// and 65536 gives 4.
int StackSizeToStackSizeClass(size_t size) { return CeilLog2(size) - 12; }

size_t StackSizeClassToStackSize(int stack_class) { return size_t{1} << (stack_class + 12); }

// For example, a request of 0 with a default of 65536 gives class 4. A request of 0 with a default
// of 0 takes kDefaultRequiredStackSize, which is clamped to 65536 and also gives class 4. A
// request of 100 is clamped to 4096 and gives class 0.
int InternalRequestedStackSizeToStackSizeClass(size_t requested, int default_size) {
  if (requested == 0) {
    requested = default_size != 0 ? static_cast<size_t>(default_size) : kDefaultRequiredStackSize;
  }
  return StackSizeToStackSizeClass(std::clamp(requested, kMinStackSize, kMaxStackSize));
}

}  // namespace internal

namespace {

// The thread is inserted just after the sentinel. Idle threads go in here, so head->next is the
// most recently idled thread and head->prev is the oldest.
void LinkAtFront(internal::FiberThreadLink* head, internal::FiberThreadLink* link) {
  link->prev = head;
  link->next = head->next;
  head->next->prev = link;
  head->next = link;
}

void LinkAtBack(internal::FiberThreadLink* head, internal::FiberThreadLink* link) {
  link->next = head;
  link->prev = head->prev;
  head->prev->next = link;
  head->prev = link;
}

void Unlink(internal::FiberThreadLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  // Pointing the link at itself leaves it in the lone state of a new link.
  link->prev = link->next = link;
}

absl::Mutex* PoolListMutex() {
  // The mutex and list are allocated once and never destroyed, so a pool destroyed at any time,
  // even during exit, can still use them.
  static absl::Mutex* const thread_pool_list_mu_ = new absl::Mutex;
  return thread_pool_list_mu_;
}

std::vector<CommonFiberThreadPool*>* PoolList() {
  static std::vector<CommonFiberThreadPool*>* const pools =
      new std::vector<CommonFiberThreadPool*>;
  return pools;
}

}  // namespace

// Threads.

CommonFiberThread::CommonFiberThread(const Options& options, absl::string_view name_prefix)
    : Thread(options, name_prefix),
      stack_class_(internal::StackSizeToStackSizeClass(static_cast<size_t>(options.stack_size()))) {}

CommonFiberNoncooperativeThread::CommonFiberNoncooperativeThread(const Options& options,
                                                                 absl::string_view name_prefix,
                                                                 CommonFiberThreadPool* pool)
    : CommonFiberThread(options, name_prefix), pool_(pool) {}

CommonFiberNoncooperativeThread::~CommonFiberNoncooperativeThread() {
  exit_.Close();
  work_.Close();
  pool_->RemoveActiveThread(this);
}

void CommonFiberNoncooperativeThread::PostWork(std::function<void()> work) {
  // The channel is unbuffered, so this blocks until Run reads the work.
  work_.writer()->Write(std::move(work));
}

void CommonFiberNoncooperativeThread::Exit() { exit_.writer()->Write(true); }

void CommonFiberNoncooperativeThread::Run() {
  while (true) {
    std::function<void()> work;
    bool exit = false;
    bool ok = false;
    // Select returns the index of the case it read: 0 for work, 1 for an exit request.
    const int picked =
        Select({work_.reader()->ReadCase(&work, &ok), exit_.reader()->ReadCase(&exit, &ok)});
    // `ok` is false when the read fails, for example on a closed channel.
    CHECK(ok) << "thread::Select() failed to read message.";
    if (picked == 1) break;
    work();
    // Dropping the function before going idle frees whatever it captured instead of holding it for
    // the whole idle time.
    work = nullptr;
    // False means the pool is shutting down, so the thread ends rather than wait for work that no
    // one will hand it.
    if (!pool_->TryAddIdleThread(this)) break;
  }
  delete this;
}

// The pool.

CommonFiberThreadPool::CommonFiberThreadPool(absl::string_view name)
    : name_(name), clock_(util::Clock::RealClock()) {
  absl::MutexLock hold(PoolListMutex());
  // Registering here makes the pool visible to GetStats until the destructor removes it.
  PoolList()->push_back(this);
}

CommonFiberThreadPool::~CommonFiberThreadPool() {
  {
    absl::MutexLock hold(PoolListMutex());
    std::vector<CommonFiberThreadPool*>* pools = PoolList();
    // The pool leaves the list first, so GetStats never reads a pool that is being torn down.
    pools->erase(std::remove(pools->begin(), pools->end(), this), pools->end());
  }
  WaitForThreads();
  // Threads that were active end after their work item; each still touches the lists (and a
  // thread that went idle meanwhile may start the reaper) until it has unlisted itself.
  while (listed_threads_.load(std::memory_order_acquire) != 0) {
    absl::SleepFor(absl::Milliseconds(1));
  }
  // A thread that went idle may have started the reaper. The destructor sets the stop request
  // under reaper_mu_, wakes the reaper, and waits until ReaperLoop clears its running flag and
  // signals back.
  absl::MutexLock hold(&reaper_mu_);
  if (periodic_release_thread_running_.load(std::memory_order_acquire)) {
    reaper_stop_requested_.store(true, std::memory_order_release);
    reaper_cv_.SignalAll();
    while (periodic_release_thread_running_.load(std::memory_order_acquire)) {
      reaper_cv_.Wait(&reaper_mu_);
    }
  }
}

void CommonFiberThreadPool::UpdateThreadActiveLocked(CommonFiberThread* thread, bool active) {
  ThreadList& list = ListOf(thread);
  if (active) {
    --list.num_idle;
    --total_idle_;
    // Moving to active must find the thread counted as idle, so a negative count ends the process.
    if (list.num_idle < 0) {
      ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "thread_list->num_idle >= 0",
                   "corrupt thread_list");
    }
    Unlink(thread);
    // Active threads go to the back of the active list; becoming idle puts a thread at the front
    // of the idle list.
    LinkAtBack(&list.active, thread);
    ++list.num_active;
    ++total_active_;
  } else {
    --list.num_active;
    --total_active_;
    if (list.num_active < 0) {
      ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "thread_list->num_active >= 0",
                   "corrupt thread_list");
    }
    Unlink(thread);
    LinkAtFront(&list.idle, thread);
    ++list.num_idle;
    ++total_idle_;
  }
}

void CommonFiberThreadPool::AddNewActiveThread(CommonFiberThread* thread) {
  // The count rises before the lock is taken, and RemoveActiveThread lowers it only after its
  // locked step. The destructor's wait therefore covers every use of the lock by listed threads.
  listed_threads_.fetch_add(1, std::memory_order_acq_rel);
  Locked([&] {
    ThreadList& list = ListOf(thread);
    ++list.num_active;
    ++total_active_;
    LinkAtBack(&list.active, thread);
  });
}

void CommonFiberThreadPool::RemoveActiveThread(CommonFiberThread* thread) {
  Locked([&] {
    ThreadList& list = ListOf(thread);
    --list.num_active;
    --total_active_;
    if (list.num_active < 0) {
      ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "thread_list_->num_active >= 0",
                   "corrupt thread_list_");
    }
    Unlink(thread);
  });
  listed_threads_.fetch_sub(1, std::memory_order_acq_rel);
}

CommonFiberThread* CommonFiberThreadPool::TryGetIdleThread(int stack_class) {
  CommonFiberThread* found = nullptr;
  Locked([&] {
    ThreadList& list = lists_[stack_class];
    // A sentinel that points at itself means the list is empty.
    if (list.idle.next == &list.idle) return;
    // The front is the most recently idled thread.
    found = static_cast<CommonFiberThread*>(list.idle.next);
    UpdateThreadActiveLocked(found, /*active=*/true);
  });
  return found;
}

bool CommonFiberThreadPool::TryAddIdleThread(CommonFiberThread* thread) {
  // The deadline is computed before taking the lock, so the combining lock never reads the clock.
  const absl::Time idle_deadline =
      Now() + absl::Milliseconds(FLAGS_switchto_domain_idle_thread_timeout_ms);
  bool added = false;
  Locked([&] {
    if (shutting_down_) return;
    UpdateThreadActiveLocked(thread, /*active=*/false);
    thread->idle_deadline_ = idle_deadline;
    added = true;
  });
  // Only a thread that went idle can start the reaper: once the pool shuts down nothing may.
  if (added) MaybeSpawnPeriodicReleaseThread();
  return added;
}

void CommonFiberThreadPool::MaybeSpawnPeriodicReleaseThread() {
  int total_idle = 0;
  Locked([&] { total_idle = total_idle_; });
  // The total across all classes must reach the flag before a reaper is worth starting.
  if (total_idle < FLAGS_switchto_domain_min_idle_threads) return;
  // exchange sets the flag and returns the old value, so only one caller starts the reaper while
  // it runs.
  if (periodic_release_thread_running_.exchange(true, std::memory_order_acq_rel)) return;
  StartDetachedThread(name_ + "-fiber_thread_reaper", [this] { ReaperLoop(); });
}

absl::Duration CommonFiberThreadPool::PeriodicReleaseIdleThreads() {
  release_passes_.fetch_add(1, std::memory_order_relaxed);
  const absl::Time now = Now();
  const int min_idle = FLAGS_switchto_domain_min_idle_threads;
  const absl::Duration death_interval =
      absl::Milliseconds(FLAGS_switchto_domain_idle_thread_death_interval_ms);
  bool surplus = false;
  bool ended = false;
  std::vector<CommonFiberThread*> to_end;
  Locked([&] {
    for (ThreadList& list : lists_) {
      // The floor keeps at least min_idle threads and about 999 in 1000 of the class. For example,
      // with 10 idle threads and a minimum of 5, 10 times 0.999 is 9.99, so the floor is 9 and at
      // most one thread ends per pass.
      const int floor = std::max(min_idle, static_cast<int>(static_cast<float>(list.num_idle) *
                                                            0.999f));
      while (list.num_idle > floor) {
        surplus = true;
        auto* oldest = static_cast<CommonFiberThread*>(list.idle.prev);
        // Threads nearer the front went idle later, so once the oldest is not yet due, none of the
        // others in the class are.
        if (now < oldest->idle_deadline_) break;
        // The thread is made active first, because Exit expects a thread the caller has just made
        // active.
        UpdateThreadActiveLocked(oldest, /*active=*/true);
        to_end.push_back(oldest);
        ended = true;
      }
    }
  });
  // Exit blocks until the thread takes the request: never under the lock.
  for (CommonFiberThread* thread : to_end) thread->Exit();
  if (!surplus) return absl::InfiniteDuration();
  // Surplus that is not yet due is checked again in 1 second.
  return ended ? death_interval : absl::Seconds(1);
}

void CommonFiberThreadPool::ReaperLoop() {
  // MaybeSpawnPeriodicReleaseThread sets the flag before starting this thread, so it must be true
  // here.
  if (!periodic_release_thread_running_.load(std::memory_order_acquire)) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s",
                 "periodic_release_thread_running_.load(std::memory_order_acquire)",
                 "wrong running_ flag value on start");
  }
  bool found_nothing_before = false;
  while (!reaper_stop_requested_.load(std::memory_order_acquire)) {
    absl::Duration wait = PeriodicReleaseIdleThreads();
    if (wait == absl::InfiniteDuration()) {
      // found_nothing_before is never reset, so the second pass with no surplus, whenever it
      // comes, ends the reaper.
      if (found_nothing_before) break;
      found_nothing_before = true;
      wait = absl::Milliseconds(FLAGS_fiber_thread_reaper_cooldown_ms);
    }
    absl::MutexLock hold(&reaper_mu_);
    // The stop request is checked again under reaper_mu_, where the destructor sets it, so a stop
    // signaled just before the wait is not missed.
    if (reaper_stop_requested_.load(std::memory_order_acquire)) break;
    reaper_cv_.WaitWithTimeout(&reaper_mu_, wait);
  }
  absl::MutexLock hold(&reaper_mu_);
  // The flag is cleared under reaper_mu_, where the destructor waits on it. Afterwards a thread
  // that goes idle may start a new reaper.
  if (!periodic_release_thread_running_.exchange(false, std::memory_order_acq_rel)) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s",
                 "periodic_release_thread_running_.exchange( false, std::memory_order_acq_rel)",
                 "wrong running_ flag value on stop");
  }
  // This wakes the destructor waiting for the reaper to stop.
  if (reaper_stop_requested_.load(std::memory_order_acquire)) reaper_cv_.SignalAll();
}

void CommonFiberThreadPool::WaitForThreads() {
  // shutting_down_ is set first, so a thread that finishes its work now fails TryAddIdleThread
  // instead of going idle after the drain below has passed its class.
  Locked([&] { shutting_down_ = true; });
  for (int stack_class = 0; stack_class < internal::kNumStackSizeClasses; ++stack_class) {
    while (CommonFiberThread* thread = TryGetIdleThread(stack_class)) thread->Exit();
  }
}

struct CommonFiberThreadPool::Stats CommonFiberThreadPool::Stats() const {
  // release_passes_ is atomic and read outside the lock; the thread counts need the lock.
  struct Stats stats = {this, name_, 0, 0, release_passes_.load(std::memory_order_relaxed)};
  Locked([&] {
    stats.active_threads = total_active_;
    stats.idle_threads = total_idle_;
  });
  return stats;
}

std::vector<struct CommonFiberThreadPool::Stats> CommonFiberThreadPool::GetStats() {
  std::vector<struct Stats> all;
  // Holding the list mutex keeps pools from leaving the list during the scan.
  absl::MutexLock hold(PoolListMutex());
  for (const CommonFiberThreadPool* pool : *PoolList()) all.push_back(pool->Stats());
  return all;
}

CommonFiberThreadPool* GetPreemptiveThreadPool() {
  // The pool is made on first use and never destroyed.
  static CommonFiberThreadPool* const pool =
      new CommonFiberThreadPool("default-preemptive-thread-pool");
  return pool;
}

}  // namespace thread
