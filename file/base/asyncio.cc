#include "file/base/asyncio.h"

#include <cmath>
#include <cstdint>

#include "absl/base/internal/cycleclock.h"
#include "base/timer.h"

AsyncIOWatcher::~AsyncIOWatcher() {
  absl::MutexLock lock(&mu_);
  delete abandon_callback_;
  abandon_callback_ = nullptr;
}

void AsyncIOWatcher::Finish(int error, int64_t bytes) {
  bool abandoned;
  Callback1<bool>* unused_callback;
  {
    absl::MutexLock lock(&mu_);
    error_ = error;
    bytes_ = bytes;
    finished_ = true;
    abandoned = abandoned_;
    unused_callback = abandon_callback_;
    abandon_callback_ = nullptr;
    cv_.SignalAll();
  }
  // Deleted outside the mutex: its destructor is foreign code.
  delete unused_callback;

  if (!abandoned) HandleFinish();

  bool detached;
  {
    absl::MutexLock lock(&mu_);
    handled_ = true;
    detached = detached_;
    cv_.SignalAll();
  }
  // Once handled_ is published the owner may delete an undetached watcher, so only the detached
  // case may touch it here.
  if (detached) delete this;
}

void AsyncIOWatcher::SetAbandonCallback(Callback1<bool>* callback) {
  Callback1<bool>* previous;
  {
    absl::MutexLock lock(&mu_);
    previous = abandon_callback_;
    abandon_callback_ = callback;
  }
  delete previous;
}

void AsyncIOWatcher::Wait() {
  absl::MutexLock lock(&mu_);
  while (!finished_) cv_.Wait(&mu_);
}

bool AsyncIOWatcher::WaitWithTimeout(int milliseconds) {
  return WaitWithTimeout(absl::Milliseconds(milliseconds));
}

bool AsyncIOWatcher::WaitWithTimeout(absl::Duration timeout) {
  CycleTimerRoot::Init();
  const double cycles = absl::ToDoubleSeconds(timeout) * CycleTimerRoot::cycles_per_second_;
  // A limit beyond the counter's range (centuries) is no limit.
  if (cycles >= 0x1p62) {
    Wait();
    return true;
  }
  const int64_t deadline = absl::base_internal::CycleClock::Now() + static_cast<int64_t>(cycles);
  absl::MutexLock lock(&mu_);
  while (!finished_) {
    const int64_t now = absl::base_internal::CycleClock::Now();
    if (now >= deadline) break;
    const int64_t usec_left =
        std::llround(static_cast<double>(deadline - now) * CycleTimerRoot::usec_per_cycle_);
    // The condition variable waits in whole milliseconds; less than one is not worth a wait.
    if (usec_left < 1000) break;
    cv_.WaitWithTimeout(&mu_, absl::Milliseconds(usec_left / 1000));
  }
  return finished_;
}

bool AsyncIOWatcher::IsFinished() {
  absl::MutexLock lock(&mu_);
  return finished_;
}

void AsyncIOWatcher::Abandon() {
  bool finished;
  Callback1<bool>* callback;
  {
    absl::MutexLock lock(&mu_);
    // A HandleFinish running on the finishing thread must end before the watcher can go.
    while (finished_ && !handled_) cv_.Wait(&mu_);
    abandoned_ = true;
    detached_ = true;
    finished = finished_;
    callback = abandon_callback_;
    abandon_callback_ = nullptr;
  }
  if (callback != nullptr) callback->Run(false);
  if (finished) delete this;
}

void AsyncIOWatcher::Detach() {
  bool handled;
  {
    absl::MutexLock lock(&mu_);
    detached_ = true;
    handled = handled_;
  }
  if (handled) delete this;
}
