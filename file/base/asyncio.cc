#include "file/base/asyncio.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "absl/base/internal/cycleclock.h"
#include "base/timer.h"

AsyncIOWatcher::~AsyncIOWatcher() {
  std::unique_lock<std::mutex> lock(mu_);
  delete abandon_callback_;
  abandon_callback_ = nullptr;
}

void AsyncIOWatcher::Finish(int error, int64_t bytes) {
  bool abandoned;
  Callback1<bool>* unused_callback;
  {
    std::unique_lock<std::mutex> lock(mu_);
    error_ = error;
    bytes_ = bytes;
    finished_ = true;
    abandoned = abandoned_;
    unused_callback = abandon_callback_;
    abandon_callback_ = nullptr;
    cv_.notify_all();
  }
  // Deleted outside the mutex: its destructor is foreign code.
  delete unused_callback;

  if (!abandoned) HandleFinish();

  bool detached;
  {
    std::unique_lock<std::mutex> lock(mu_);
    handled_ = true;
    detached = detached_;
    cv_.notify_all();
  }
  // Once handled_ is published the owner may delete an undetached watcher, so only the detached
  // case may touch it here.
  if (detached) delete this;
}

void AsyncIOWatcher::SetAbandonCallback(Callback1<bool>* callback) {
  Callback1<bool>* previous;
  {
    std::unique_lock<std::mutex> lock(mu_);
    previous = abandon_callback_;
    abandon_callback_ = callback;
  }
  delete previous;
}

void AsyncIOWatcher::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return finished_; });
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
  std::unique_lock<std::mutex> lock(mu_);
  while (!finished_) {
    const int64_t now = absl::base_internal::CycleClock::Now();
    if (now >= deadline) break;
    const int64_t usec_left =
        std::llround(static_cast<double>(deadline - now) * CycleTimerRoot::usec_per_cycle_);
    // The condition variable waits in whole milliseconds; less than one is not worth a wait.
    if (usec_left < 1000) break;
    cv_.wait_for(lock, std::chrono::milliseconds(usec_left / 1000));
  }
  return finished_;
}

bool AsyncIOWatcher::IsFinished() {
  std::unique_lock<std::mutex> lock(mu_);
  return finished_;
}

void AsyncIOWatcher::Abandon() {
  bool finished;
  Callback1<bool>* callback;
  {
    std::unique_lock<std::mutex> lock(mu_);
    // A HandleFinish running on the finishing thread must end before the watcher can go.
    cv_.wait(lock, [this] { return !finished_ || handled_; });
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
    std::unique_lock<std::mutex> lock(mu_);
    detached_ = true;
    handled = handled_;
  }
  if (handled) delete this;
}
