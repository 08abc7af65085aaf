// `util::SimulatedClock`: a clock whose time moves only when a test says so. Threads that sleep
// or wait with a deadline on it are woken when SetTime or AdvanceTime passes their deadline.
//
//   util::SimulatedClock clock(absl::UnixEpoch());
//   std::thread waiter([&] { clock.Sleep(absl::Seconds(5)); });
//   clock.WaitUntilThreadsAsleep(1);       // the waiter has entered its timed wait
//   clock.AdvanceTime(absl::Seconds(5));   // returns 1: one waiter woken
//
// Every timed wait counts as one await call, also one that returns at once because its
// condition holds or its deadline has passed. A waiter whose condition became true before its
// deadline stays registered, and is counted, until time passes that deadline.
//
// Thread-safe. Lock order: a waiter's mutex before the clock's; wake-ups take waiters' mutexes
// only after the clock's is released.
#ifndef UTIL_TIME_SIMULATED_CLOCK_H_
#define UTIL_TIME_SIMULATED_CLOCK_H_

#include <cstdint>
#include <map>
#include <memory>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "absl/types/optional.h"
#include "util/time/clock.h"

namespace util {

class SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(absl::Time start = absl::UnixEpoch());
  // Wakes every waiter still registered.
  ~SimulatedClock() override;

  absl::Time TimeNow() override;
  void Sleep(absl::Duration duration) override;
  void SleepUntil(absl::Time wakeup_time) override;
  bool AwaitWithDeadline(absl::Mutex* mu, const absl::Condition& cond,
                         absl::Time deadline) override;

  // Set or move the time; return how many registered waiters had their deadline passed.
  int SetTime(absl::Time time);
  int AdvanceTime(absl::Duration duration);

  // Waits until `n` more await calls were made since the last call of either function. When
  // more were made than that, the wait can never end exactly: logs an ERROR and returns.
  void WaitUntilThreadsAsleep(int n);
  // Counts every await call so far as acknowledged, without waiting.
  void CatchUpThreadsAsleep();

  // The earliest registered deadline, if any.
  absl::optional<absl::Time> GetEarliestWakeupTime() const;

  class WakeUpInfo;

 private:
  // Moves the time with `update` and wakes the waiters whose deadline it passed.
  template <typename Update>
  int UpdateTime(Update update);

  mutable absl::Mutex lock_;
  absl::Time now_ ABSL_GUARDED_BY(lock_);
  std::multimap<absl::Time, std::shared_ptr<WakeUpInfo>> wakeup_calls_ ABSL_GUARDED_BY(lock_);
  int64_t num_await_calls_ ABSL_GUARDED_BY(lock_) = 0;
  int64_t acknowledged_await_calls_ ABSL_GUARDED_BY(lock_) = 0;
};

}  // namespace util

#endif  // UTIL_TIME_SIMULATED_CLOCK_H_
