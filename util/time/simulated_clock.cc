/*
 * A clock whose time moves only through SetTime and AdvanceTime. Each timed wait that must block
 * registers a shared WakeUpInfo in a multimap keyed by deadline and then waits on its own mutex.
 * An update moves every due entry out of the map under the clock's lock and wakes those entries
 * after releasing it. Each wait call bumps a counter, so a test can block until a given number of
 * further waits have begun.
 */
#include "util/time/simulated_clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "absl/types/optional.h"

namespace util {

// One timed wait, shared by the waiter and the clock's map. The waiter cancels it when it stops
// waiting; a wake-up that has started before that is let finish, so that the clock never touches
// the waiter's mutex after the waiter has returned.
class SimulatedClock::WakeUpInfo {
 public:
  WakeUpInfo(absl::Mutex* mu, const absl::Condition& cond) : mu_(mu), cond_(cond) {}

  // Evaluated under the waiter's mutex.
  bool Ready() const { return woken_ || cond_.Eval(); }

  // Called by the clock without its own mutex held.
  void WakeUp() {
    {
      absl::MutexLock lock(&wakeup_lock_);
      if (cancelled_) return;
      wakeup_started_ = true;
    }
    // The waiter's Await releases `mu_` while it is blocked, so this lock can be taken; setting
    // `woken_` under it makes Ready true at the waiter's next check.
    absl::MutexLock lock(mu_);
    woken_ = true;
  }

  // Called by the waiter with its mutex held.
  void CancelOrAwaitWakeUp() {
    bool started;
    {
      absl::MutexLock lock(&wakeup_lock_);
      cancelled_ = true;
      started = wakeup_started_;
    }
    if (started) mu_->Await(absl::Condition(&woken_));
  }

 private:
  absl::Mutex* const mu_;
  const absl::Condition cond_;
  bool woken_ = false;  // guarded by *mu_
  absl::Mutex wakeup_lock_;
  bool cancelled_ ABSL_GUARDED_BY(wakeup_lock_) = false;
  bool wakeup_started_ ABSL_GUARDED_BY(wakeup_lock_) = false;
};

namespace {

struct AwaitCount {
  const int64_t* count;
  int64_t expected;
};

bool ReachedExpectedCount(AwaitCount* state) { return *state->count >= state->expected; }

}  // namespace

SimulatedClock::SimulatedClock(absl::Time start) : now_(start) {}

SimulatedClock::~SimulatedClock() {
  std::multimap<absl::Time, std::shared_ptr<WakeUpInfo>> waiters;
  {
    absl::MutexLock lock(&lock_);
    waiters.swap(wakeup_calls_);
  }
  for (auto& entry : waiters) entry.second->WakeUp();
}

absl::Time SimulatedClock::TimeNow() {
  absl::ReaderMutexLock lock(&lock_);
  return now_;
}

void SimulatedClock::Sleep(absl::Duration duration) { SleepUntil(TimeNow() + duration); }

void SimulatedClock::SleepUntil(absl::Time wakeup_time) {
  // Static so that the condition's pointer stays valid; the wait can then end only at the deadline
  // or when the clock is destroyed.
  static const bool kNever = false;
  absl::Mutex mu;
  absl::MutexLock lock(&mu);
  AwaitWithDeadline(&mu, absl::Condition(&kNever), wakeup_time);
}

bool SimulatedClock::AwaitWithDeadline(absl::Mutex* mu, const absl::Condition& cond,
                                       absl::Time deadline) {
  mu->AssertHeld();
  const bool ready = cond.Eval();
  std::shared_ptr<WakeUpInfo> info;
  {
    absl::MutexLock lock(&lock_);
    // Counted even for calls that return at once, so WaitUntilThreadsAsleep counts calls rather
    // than blocked threads.
    ++num_await_calls_;
    if (ready || deadline <= now_) return ready;
    info = std::make_shared<WakeUpInfo>(mu, cond);
    wakeup_calls_.emplace(deadline, info);
  }
  mu->Await(absl::Condition(info.get(), &WakeUpInfo::Ready));
  // Cancelling covers a wait that ended because `cond` became true while its entry was still in
  // the map.
  info->CancelOrAwaitWakeUp();
  return cond.Eval();
}

template <typename Update>
int SimulatedClock::UpdateTime(Update update) {
  std::vector<std::shared_ptr<WakeUpInfo>> due;
  {
    absl::MutexLock lock(&lock_);
    update(&now_);
    // `upper_bound` includes waits whose deadline equals the new time.
    auto end = wakeup_calls_.upper_bound(now_);
    for (auto it = wakeup_calls_.begin(); it != end; ++it) due.push_back(std::move(it->second));
    wakeup_calls_.erase(wakeup_calls_.begin(), end);
  }
  // Waking outside `lock_` keeps the lock order one-way: a waiter holds its mutex while it takes
  // `lock_`, so taking a waiter's mutex under `lock_` could deadlock.
  for (const std::shared_ptr<WakeUpInfo>& info : due) info->WakeUp();
  // The count includes entries whose waiter had already cancelled.
  return static_cast<int>(due.size());
}

int SimulatedClock::SetTime(absl::Time time) {
  return UpdateTime([time](absl::Time* now) { *now = time; });
}

int SimulatedClock::AdvanceTime(absl::Duration duration) {
  return UpdateTime([duration](absl::Time* now) { *now += duration; });
}

void SimulatedClock::WaitUntilThreadsAsleep(int n) {
  absl::MutexLock lock(&lock_);
  AwaitCount state{&num_await_calls_, acknowledged_await_calls_ + n};
  // With 3 calls acknowledged and `n` of 2, this waits for 5 calls; if 6 have started, the error
  // is logged and all 6 are acknowledged.
  lock_.Await(absl::Condition(&ReachedExpectedCount, &state));
  if (num_await_calls_ != state.expected) {
    LOG(ERROR) << "Equality condition can never be satisfied:"
               << " exp_await_calls=" << state.expected
               << " num_await_calls_=" << num_await_calls_;
  }
  acknowledged_await_calls_ = num_await_calls_;
}

void SimulatedClock::CatchUpThreadsAsleep() {
  absl::MutexLock lock(&lock_);
  acknowledged_await_calls_ = num_await_calls_;
}

absl::optional<absl::Time> SimulatedClock::GetEarliestWakeupTime() const {
  absl::ReaderMutexLock lock(&lock_);
  if (wakeup_calls_.empty()) return absl::nullopt;
  // Entries cancelled by a waiter whose condition came true stay in the map until time passes
  // them, so they can still be reported here.
  return wakeup_calls_.begin()->first;
}

}  // namespace util
