/*
 * Keeps every armed call in one process-wide heap ordered by deadline, guarded by one mutex, and
 * runs due calls on a single timer thread that the first Set starts. Set and the destructor disarm
 * through Remove, which, off the timer thread, waits until a run of the same call has finished.
 * The loop takes the top call when due, marks it Running, runs its function with the mutex
 * released, then marks it Expired unless the function re-armed it. deadline_ptr is the handshake
 * that lets a call destroyed by its own function tell the loop not to touch it again.
 */
#include "thread/timedcall.h"

#include <pthread.h>

#include <utility>

#include "absl/log/check.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/sysinfo.h"
#include "thread/closure_thread.h"
#include "thread/thread_options.h"
#include "util/vtl/intrusive_heap.h"

struct TimedCallCompare {
  bool operator()(const TimedCall* a, const TimedCall* b) const {
    return a->deadline_ < b->deadline_;
  }
};

struct TimedCallLinkAccess {
  // The heap records each call's position here; -1 from the constructor means not queued, and Set
  // reads 0 as "now at the top".
  void Set(TimedCall* call, int64_t index) const { call->heap_index_ = index; }
  int64_t Get(const TimedCall* call) const { return call->heap_index_; }
};

namespace {

constexpr int64_t kTimerThreadStackSize = 65536;
// Caps one wait, so the loop rereads the clock at least this often even when nothing is queued.
constexpr absl::Duration kIdleWakeUp = absl::Seconds(10);

// The state every timed call shares; created once and never destroyed, so that calls armed or
// destroyed during process exit still find it.
struct SharedState {
  absl::Mutex mu;
  absl::CondVar inserted;  // The earliest deadline changed.
  absl::CondVar client;    // A run finished, or the timer thread started.
  vtl::IntrusiveHeap<TimedCall, TimedCallCompare, TimedCallLinkAccess> q;
  ClosureThread* timer_thread = nullptr;
  pthread_t timer_thread_id{};
  bool got_thread_id = false;
  // The call whose function runs now; null when none does or when the call was destroyed.
  TimedCall* deadline_ptr = nullptr;
};

SharedState& Shared() {
  // Allocated once and never freed, so no static destructor runs while calls may still use it.
  static SharedState* const state = new SharedState;
  return *state;
}

bool OnTimerThread(const SharedState& state) {
  // got_thread_id is tested first because timer_thread_id holds nothing meaningful until the
  // thread has written it.
  return state.got_thread_id && pthread_equal(pthread_self(), state.timer_thread_id);
}

}  // namespace

// Stop (below 0) makes Remove return at once, and scheduled_ false lets the destructor skip the
// mutex.
TimedCall::TimedCall() : deadline_(Stop), heap_index_(-1), scheduled_(false) {}

TimedCall::TimedCall(double deadline, Function f) : TimedCall() { Set(deadline, std::move(f)); }

// scheduled_ stays true while the function runs, so a destructor racing with a run still takes the
// lock and waits in Remove.
TimedCall::~TimedCall() {
  if (scheduled_.load(std::memory_order_acquire)) {
    SharedState& state = Shared();
    absl::MutexLock lock(&state.mu);
    Remove(0);
    // A function that destroys its own call: the timer loop must not touch the object again.
    if (state.deadline_ptr == this) state.deadline_ptr = nullptr;
  }
}

void TimedCall::Set(double deadline, Function f, int dont_wait) {
  SharedState& state = Shared();
  Function previous;
  {
    absl::MutexLock lock(&state.mu);
    InitTimedCall();
    Remove(dont_wait);
    // A deadline of 0 or less keeps what Remove left: Stop for a call that was armed, Expired for
    // one that had just run.
    if (deadline > 0) deadline_ = deadline;
    previous = std::exchange(function_, std::move(f));
    // Inside its own function the call is Running (0) and not queued; arming here sets a positive
    // deadline, which the loop later sees and leaves armed.
    if (deadline_ > 0) {
      scheduled_.store(true, std::memory_order_release);
      state.q.Push(this);
      // Only a call that became the new top changes how long the loop should sleep.
      if (heap_index_ == 0) state.inserted.Signal();
    }
  }
  // The old function is destroyed without the lock, so its destructor may arm calls itself.
}

void TimedCall::Remove(int dont_wait) {
  SharedState& state = Shared();
  // Stop and Expired are neither queued nor running; Running (0) goes on so a caller can wait for
  // the run.
  if (deadline_ < 0) return;
  while (!state.got_thread_id) state.client.Wait(&state.mu);
  // On the timer thread the wait would never end, since the loop clears deadline_ptr only after
  // the function returns.
  if (!OnTimerThread(state) && dont_wait == 0) {
    while (state.deadline_ptr == this) state.client.Wait(&state.mu);
  }
  // A Running call was already taken out of the heap by the loop.
  if (deadline_ > 0) {
    state.q.Remove(this);
    deadline_ = Stop;
    scheduled_.store(false, std::memory_order_release);
  }
}

double TimedCall::deadline() const {
  SharedState& state = Shared();
  absl::MutexLock lock(&state.mu);
  return deadline_;
}

TimedCall::Function TimedCall::f() {
  SharedState& state = Shared();
  absl::MutexLock lock(&state.mu);
  return std::move(function_);
}

void TimedCall::Initialize() {
  deadline_ = Stop;
  function_ = nullptr;
  heap_index_ = -1;
  scheduled_.store(false, std::memory_order_relaxed);
}

void TimedCall::RunAt(double deadline, Function f) { DoRunAt(deadline, std::move(f)); }

void TimedCall::DoRunAt(double deadline, Function f) {
  // Without a positive deadline Set would not arm the call and the OneShot would never be deleted.
  CHECK(deadline > 0);
  struct OneShot {
    TimedCall call;
    Function f;
  };
  // The function lives outside the call, so deleting one_shot inside it only frees the copy the
  // loop has already moved out; the destructor then runs on the timer thread and clears
  // deadline_ptr.
  auto* one_shot = new OneShot{TimedCall(), std::move(f)};
  one_shot->call.Set(deadline, [one_shot]() mutable {
    std::move(one_shot->f)();
    one_shot->f = nullptr;
    delete one_shot;
  });
}

void TimedCall::InitTimedCall() {
  SharedState& state = Shared();
  // Only Set calls this, with the mutex held, so at most one thread is created.
  if (state.timer_thread != nullptr) return;
  thread::Options options;
  options.set_stack_size(kTimerThreadStackSize);
  state.timer_thread = new ClosureThread(options, "timedcall", &TimedCall::Thread);
  state.timer_thread->Start();
}

void TimedCall::Thread() {
  SharedState& state = Shared();
  absl::MutexLock lock(&state.mu);
  state.timer_thread_id = pthread_self();
  state.got_thread_id = true;
  // Wakes clients that Remove holds until the thread id is known.
  state.client.SignalAll();
  for (;;) {
    absl::Time now = absl::Now();
    absl::Time wake_up = now + kIdleWakeUp;
    while (!state.q.empty()) {
      TimedCall* call = state.q.top();
      const absl::Time due = base::FromWallTime(call->deadline_);
      // The top is not due yet: sleep until its deadline.
      if (now < due) {
        wake_up = due;
        break;
      }
      // Both are set before unlocking so that Remove on other threads waits for this run and Set
      // from inside sees Running.
      state.deadline_ptr = call;
      call->deadline_ = Running;
      // Moving the function out lets it re-arm its call with a new function while running.
      Function function = std::move(call->function_);
      call->function_ = nullptr;
      state.q.Remove(call);
      state.mu.Unlock();
      if (function) {
        std::move(function)();
        function = nullptr;
      }
      state.mu.Lock();
      // Reread after relocking: a destructor during the run may have cleared it.
      TimedCall* ran = state.deadline_ptr;
      // Any other value means the function re-armed or disarmed the call, so its state is kept.
      if (ran != nullptr && ran->deadline_ == Running) {
        ran->deadline_ = Expired;
        ran->scheduled_.store(false, std::memory_order_release);
      }
      state.deadline_ptr = nullptr;
      state.client.SignalAll();
      // The function may have taken a while, so due checks use a fresh time.
      now = absl::Now();
      wake_up = now + kIdleWakeUp;
    }
    // Releases the mutex while sleeping; any wake-up, early or not, just rescans the heap.
    state.inserted.WaitWithDeadline(&state.mu, wake_up);
  }
}

namespace timed_call_internal {

void TimedCallRunAt(double deadline, TimedCall::Function f) {
  TimedCall::RunAt(deadline, std::move(f));
}

}  // namespace timed_call_internal
