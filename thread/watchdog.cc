/*
 * Registers every WatchDog in one process-wide vector under a mutex, while watched threads stamp
 * their progress with atomics read from a cached clock. CheckAlive, installed as the thread
 * layer's liveness check, scans the list under the lock: a stale dog without a callback ends the
 * process on the spot, others are marked as having a callback in flight and collected. The
 * callbacks then run with the lock released; RunCallbacks finds each dog again by index or by
 * scan, checks its generation, restarts its timeout and clears the in-flight mark that destructors
 * wait on. PauseChecks and ResumeChecks count nested pauses.
 */
#include "thread/watchdog.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "base/debug_writers.h"
#include "base/raw_printer.h"
#include "base/stack_trace.h"
#include "thread/live_thread.h"
#include "thread/thread.h"
#include "thread/thread_stacks.h"

namespace {

// Slack beyond each timeout, covering the cached clock's lag.
constexpr absl::Duration kGrace = absl::Seconds(4);
constexpr int kReportSize = 456;
constexpr int kMaxReportedFrames = 32;
// Passed as the stack walk's timeout_ms.
constexpr int kStackTimeoutMs = 10000;

int32_t CurrentTid() { return static_cast<int32_t>(syscall(SYS_gettid)); }

// The registered dogs and what checks share; never destroyed.
struct DogList {
  absl::Mutex lock;
  // Null until the first registration; CheckAlive and ResumeChecks return early while it is.
  std::vector<WatchDog*>* dogs = nullptr;
  // Grows by one per registration, so a new dog at a freed dog's address gets a different
  // generation.
  int32_t generation_count = 0;
  int32_t active_pauses = 0;
  bool check_in_progress = false;
};

DogList& Dogs() {
  static DogList* const list = new DogList;
  return *list;
}

std::atomic<util::Clock*> test_clock{nullptr};
// The approximate clock: nanoseconds since the epoch; 0 until first set.
std::atomic<int64_t> cached_unix_nanos{0};

absl::Time Now() {
  util::Clock* clock = test_clock.load(std::memory_order_acquire);
  return clock == nullptr ? absl::Now() : clock->TimeNow();
}

void UpdateApproximateClock() {
  cached_unix_nanos.store(absl::ToUnixNanos(Now()), std::memory_order_release);
}

// 0 means no one has set the cache yet; fill it and answer with the time just read.
absl::Time ReadApproximateClock() {
  const int64_t cached = cached_unix_nanos.load(std::memory_order_acquire);
  if (cached != 0) return absl::FromUnixNanos(cached);
  UpdateApproximateClock();
  return Now();
}

// The liveness watcher of the thread layer runs the checks.
const bool liveness_check_installed = [] {
  // Runs during static initialization of this file.
  thread::internal::SetLivenessCheck(&WatchDog::CheckAlive);
  return true;
}();

}  // namespace

WatchDog::WatchDog() : WatchDog(std::string("?"), absl::Seconds(300)) {}
WatchDog::WatchDog(const char* name, absl::Duration timeout)
    : WatchDog(std::string(name), timeout) {}
WatchDog::WatchDog(absl::string_view name, absl::Duration timeout)
    : WatchDog(std::string(name), timeout) {}
WatchDog::WatchDog(std::string name, int timeout_seconds)
    : WatchDog(std::move(name), absl::Seconds(timeout_seconds)) {}

WatchDog::WatchDog(std::string name, absl::Duration timeout)
    : tid_(CurrentTid()), thread_(pthread_self()), name_(std::move(name)) {
  // Uses the flag so that building a dog refers to this file's initializer.
  static_cast<void>(liveness_check_installed);
  CHECK(timeout >= absl::Seconds(1));
  Register(timeout);
}

// Refreshes the cache so the dog's first Alive() does not stamp an old time.
void WatchDog::Register(absl::Duration timeout) {
  timeout_nanos_.store(absl::ToInt64Nanoseconds(timeout));
  UpdateApproximateClock();
  last_alive_nanos_.store(absl::ToUnixNanos(Now()), std::memory_order_release);
  DogList& list = Dogs();
  absl::MutexLock lock(&list.lock);
  if (list.dogs == nullptr) list.dogs = new std::vector<WatchDog*>;
  // The dog's slot, kept so removal needs no search.
  dogs_index_ = static_cast<int32_t>(list.dogs->size());
  list.dogs->push_back(this);
  generation_ = list.generation_count++;
}

WatchDog::~WatchDog() {
  DogList& list = Dogs();
  absl::MutexLock lock(&list.lock);
  // Waits while another thread runs this dog's callback; a callback destroying its own dog runs on
  // the checking thread and skips the wait, which could never end there.
  if (callback_tid_ != 0 && callback_tid_ != CurrentTid()) {
    list.lock.Await(absl::Condition(
        +[](int32_t* callback_tid) { return *callback_tid == 0; }, &callback_tid_));
  }
  CHECK(dogs_index_ >= 0 && static_cast<size_t>(dogs_index_) < list.dogs->size() &&
        (*list.dogs)[dogs_index_] == this)
      << "Watchdog " << static_cast<const void*>(this) << " not found";
  // Swap with the last dog and pop: with [A, B, C], removing A gives [C, B] and C's index becomes
  // 0. Dogs move this way, so RunCallbacks may have to search.
  WatchDog* last = list.dogs->back();
  (*list.dogs)[dogs_index_] = last;
  last->dogs_index_ = dogs_index_;
  list.dogs->pop_back();
}

void WatchDog::StoreAliveTime(int64_t nanos) {
  int64_t seen = last_alive_nanos_.load(std::memory_order_relaxed);
  // One attempt: a concurrent writer's value is as good as ours.
  last_alive_nanos_.compare_exchange_strong(seen, nanos, std::memory_order_release,
                                            std::memory_order_relaxed);
}

void WatchDog::Alive() {
  // Uses the cached clock so a report costs a few atomic operations.
  StoreAliveTime(absl::ToUnixNanos(ReadApproximateClock()));
  // The constructor recorded the constructing thread; the first Alive() replaces it with the
  // watched thread.
  if (!thread_recorded_) {
    tid_ = CurrentTid();
    thread_ = pthread_self();
    thread_recorded_ = true;
  }
  idle_.store(false, std::memory_order_release);
}

void WatchDog::RefreshAliveTimestamp() {
  StoreAliveTime(absl::ToUnixNanos(ReadApproximateClock()));
}

absl::Duration WatchDog::SetTimeoutDuration(absl::Duration timeout) {
  CHECK(timeout > absl::ZeroDuration());
  const absl::Duration previous = absl::Nanoseconds(
      timeout_nanos_.exchange(absl::ToInt64Nanoseconds(timeout)));
  UpdateApproximateClock();
  // Restarts the timeout so a shorter one does not expire at once against the old alive time.
  StoreAliveTime(absl::ToUnixNanos(ReadApproximateClock()));
  return previous;
}

void WatchDog::SetCallback(Callback1<WatchDog*>* callback) {
  // Repeatable because the callback may run at each expiry.
  CHECK(callback == nullptr || callback->IsRepeatable()) << "callback should be NULL or repeatable";
  // Shared so a run in flight keeps its copy; the old callback is released only after the lock,
  // which is declared later, has been dropped.
  std::shared_ptr<Callback1<WatchDog*>> replacement(callback);
  DogList& list = Dogs();
  absl::MutexLock lock(&list.lock);
  callback_.swap(replacement);
}

WatchDog::WatchDogState WatchDog::ReadCurrentState() const {
  return {absl::FromUnixNanos(last_alive_nanos_.load(std::memory_order_acquire)),
          timeout_duration()};
}

void WatchDog::PrintStatus(char* buffer, int size) const {
  PrintStatusInternal(buffer, size, ReadCurrentState());
}

void WatchDog::PrintStatusInternal(char* buffer, int size, const WatchDogState& state) const {
  const absl::Time approximate = ReadApproximateClock();
  // The real clock: the report also shows how far the cached clock lags.
  const absl::Time now = Now();
  const time_t last_alive_seconds = absl::ToTimeT(state.last_alive);
  struct tm local;
  localtime_r(&last_alive_seconds, &local);
  base::RawPrinter printer(buffer, size);
  printer.Printf(
      "Thread id %d last called Alive() %ds ago (%02d:%02d:%02d); timeout is %ds; "
      "cached_time_diff=%dms\n",
      tid_, static_cast<int>(absl::ToInt64Seconds(now - state.last_alive)), local.tm_hour,
      local.tm_min, local.tm_sec, static_cast<int>(absl::ToInt64Seconds(state.timeout)),
      static_cast<int>(absl::ToInt64Milliseconds(now - approximate)));
}

void WatchDog::PrintStackTraceTo(void (*writer)(const char*, void*), void* arg) {
  ABSL_RAW_LOG(ERROR, "Stack trace of thread %d:", tid_);
  struct Request {
    int32_t tid;
    bool found;
    void (*writer)(const char*, void*);
    void* arg;
  } request{tid_, false, writer, arg};
  Thread_ProcessStackTracesArg process;
  // Keeps only the thread whose OS thread id is the watched one.
  process.filter = [](void* r, const LiveThread* thread) {
    auto* request = static_cast<Request*>(r);
    if (LiveThread_OS_TID(thread) != request->tid) return false;
    request->found = true;
    return true;
  };
  process.filter_arg = &request;
  process.callback = [](void* r, const LiveThread*, const StackTrace* trace) {
    if (trace == nullptr) return;
    auto* request = static_cast<Request*>(r);
    const void* pcs[kMaxReportedFrames];
    const int depth = StackTrace_GetPCs(trace, kMaxReportedFrames, pcs);
    if (depth <= 0) return;
    // The first frame is passed as the current PC, the remaining depth - 1 as the call chain.
    base::DumpPCAndStackTrace(const_cast<void*>(pcs[0]), const_cast<void* const*>(pcs + 1),
                              depth - 1, request->writer, request->arg);
  };
  process.callback_arg = &request;
  process.timeout_ms = kStackTimeoutMs;
  const int failures = Thread_ProcessStackTraces(process);
  if (request.found) {
    ABSL_RAW_LOG(ERROR, "Stack dump of thread %d done.", tid_);
  } else {
    ABSL_RAW_LOG(ERROR, "Thread %d not found.", tid_);
  }
  // A non-zero count means some stack could not be read.
  if (failures != 0) writer("Unable to extract user stack.\n", arg);
  writer("Kernel stack unavailable.\n", arg);
}

void WatchDog::TimedOut() { TimedOutInternal(ReadCurrentState()); }

void WatchDog::TimedOutInternal(const WatchDogState& state) {
  char report[kReportSize];
  base::RawPrinter printer(report, sizeof(report));
  printer.Printf("Watchdog: %s (pthread id: %lx, tid: %u) expired; ", name_.c_str(),
                 static_cast<unsigned long>(thread_), static_cast<unsigned>(tid_));
  PrintStatusInternal(report + printer.length(), printer.space_left() + 1, state);
  ABSL_RAW_LOG(ERROR, "%s", report);
  PrintStackTraceTo(&base::DebugWriteToStderr, nullptr);
  // Kept on the dog before the fatal log.
  expiration_message_ = report;
  LOG(FATAL) << report;
  abort();  // LOG(FATAL) does not return; this tells the compiler so.
}

bool WatchDog::GetKernelStack(int /*tid*/, std::string* /*out*/) { return false; }

void WatchDog::CheckAlive() {
  std::vector<DogCall> calls;
  DogList& list = Dogs();
  {
    absl::MutexLock lock(&list.lock);
    // Paused or no dogs ever registered: nothing to check.
    if (list.dogs == nullptr || list.active_pauses > 0) return;
    list.check_in_progress = true;
    CheckTimeout(&calls);
    list.check_in_progress = false;
  }
  // Callbacks run after the lock is released, so they may destroy dogs or use the list.
  RunCallbacks(&calls);
}

void WatchDog::CheckTimeout(std::vector<DogCall>* calls) {
  DogList& list = Dogs();
  // Uses the cached clock, as Alive() does, so both sides compare like values.
  const absl::Time now = ReadApproximateClock();
  for (WatchDog* dog : *list.dogs) {
    if (dog->idle_.load(std::memory_order_acquire)) continue;
    const WatchDogState state = dog->ReadCurrentState();
    // Example: timeout 30 s, last Alive() at t=100 s: expired only once now passes 134 s. A dog
    // whose callback is in flight is skipped, so each expiry runs it once.
    if (!(state.last_alive + state.timeout + kGrace < now) || dog->callback_tid_ != 0) continue;
    // Without a callback the process ends here, with the lock held.
    if (dog->callback_ == nullptr) dog->TimedOutInternal(state);
    dog->callback_tid_ = CurrentTid();
    // Index, generation and a callback copy let RunCallbacks identify the dog even if it moves or
    // is destroyed.
    calls->push_back({dog, dog->dogs_index_, dog->generation_, dog->callback_});
  }
  // Each check refreshes the cache, so it lags by at most one check period.
  UpdateApproximateClock();
}

void WatchDog::RunCallbacks(std::vector<DogCall>* calls) {
  if (calls->empty()) return;
  // Taken before the callbacks run; it becomes every called dog's new alive time.
  const int64_t alive_nanos = absl::ToUnixNanos(ReadApproximateClock());
  for (DogCall& call : *calls) call.callback->Run(call.dog);
  DogList& list = Dogs();
  absl::MutexLock lock(&list.lock);
  for (const DogCall& call : *calls) {
    WatchDog* dog = nullptr;
    // The dog may have moved because another dog was removed; otherwise scan the whole list.
    if (call.index >= 0 && static_cast<size_t>(call.index) < list.dogs->size() &&
        (*list.dogs)[call.index] == call.dog) {
      dog = call.dog;
    } else {
      for (WatchDog* candidate : *list.dogs) {
        if (candidate == call.dog) dog = candidate;
      }
    }
    // Not found, or a new dog at the old address: the callback destroyed its dog, so nothing is
    // reset.
    if (dog == nullptr || dog->generation_ != call.generation) continue;
    dog->last_alive_nanos_.store(alive_nanos, std::memory_order_release);
    // Unlocking re-evaluates the destructor's Await condition, releasing any waiting destructor.
    dog->callback_tid_ = 0;
  }
}

void WatchDog::PauseChecks() {
  DogList& list = Dogs();
  // Waits until no check is in progress before counting the pause.
  list.lock.LockWhen(absl::Condition(
      +[](bool* in_progress) { return !*in_progress; }, &list.check_in_progress));
  ++list.active_pauses;
  list.lock.Unlock();
}

void WatchDog::ResumeChecks() {
  DogList& list = Dogs();
  absl::MutexLock lock(&list.lock);
  // Only the last resume resets the dogs.
  if (--list.active_pauses > 0) return;
  UpdateApproximateClock();
  const int64_t now = cached_unix_nanos.load(std::memory_order_acquire);
  if (list.dogs == nullptr) return;
  // Time spent paused does not count: every dog starts a fresh timeout from now.
  for (WatchDog* dog : *list.dogs) dog->last_alive_nanos_.store(now, std::memory_order_release);
}

void WatchDog::SetClockForTesting(util::Clock* clock) {
  test_clock.store(clock, std::memory_order_release);
  UpdateApproximateClock();
}
