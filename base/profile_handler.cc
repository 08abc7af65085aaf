/*
 * A process-wide singleton owns the profiling signal and its interval timer, and fans each timer
 * signal out to a linked list of callbacks. Registering and removing take control_lock_, set the
 * signal to ignored, relink the list under signal_lock_, then reinstall the handler. The handler
 * only try-locks signal_lock_, so it never waits on a thread that is editing the list; it counts
 * that tick as skipped instead. The sharing_ state machine, driven by RegisterThread, decides
 * whether the timer is shared by the process or armed in each thread. When installing is not
 * allowed, the signal and the timer are left alone and only the bookkeeping runs.
 */
#include "base/profile_handler.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <atomic>

#include "absl/base/call_once.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "base/failure_handling.h"

// One registered callback. Tokens form a singly linked list headed by callbacks_, newest first,
// and the token pointer itself is the handle that unregistering searches for.
struct ProfileHandlerToken {
  ProfileHandlerCallback callback;
  void* arg;
  ProfileHandlerToken* next;
};

namespace {

using absl::base_internal::SpinLock;
using absl::base_internal::SpinLockHolder;

constexpr int kDefaultFrequency = 100;
constexpr int kMaxFrequency = 4000;

// What thread registration has learned about the timer: not started yet, started by one thread,
// shared by the process, or needing a start in each thread.
enum TimerSharing { kUntouched = 0, kOneThread = 1, kShared = 2, kPerThread = 3 };

class ProfileHandler {
 public:
  static ProfileHandler* Instance();

  void RegisterThread();
  ProfileHandlerToken* RegisterCallback(ProfileHandlerCallback callback, void* arg);
  void UnregisterCallback(ProfileHandlerToken* token);
  void Reset();
  void GetState(ProfileHandlerState* state);

  static void SignalHandler(int signal, siginfo_t* info, void* ucontext);

 private:
  ProfileHandler();

  void SetTimer(bool running);  // holds control_lock_
  bool TimerRunning();
  void IgnoreSignal();
  void InstallHandler();

  static ProfileHandler* instance_;
  static absl::once_flag once_;

  itimerval period_{};
  int frequency_ = kDefaultFrequency;
  int timer_type_ = ITIMER_PROF;
  int signal_number_ = SIGPROF;
  int callback_count_ = 0;
  bool allowed_ = false;
  // The signal handler writes these counters, so they are atomics updated with relaxed order.
  std::atomic<int64_t> handled_{0};
  std::atomic<int64_t> skipped_{0};
  int sharing_ = kUntouched;
  SpinLock control_lock_{absl::kConstInit, absl::base_internal::SCHEDULE_KERNEL_ONLY};
  SpinLock signal_lock_{absl::kConstInit, absl::base_internal::SCHEDULE_KERNEL_ONLY};
  ProfileHandlerToken* callbacks_ = nullptr;  // newest first
};

ProfileHandler* ProfileHandler::instance_ = nullptr;
absl::once_flag ProfileHandler::once_;

// Makes RegisterThread do nothing on a thread after that thread's first call.
thread_local bool thread_registered = false;

ProfileHandler* ProfileHandler::Instance() {
  absl::call_once(once_, [] { instance_ = new ProfileHandler; });
  return instance_;
}

ProfileHandler::ProfileHandler() {
  if (getenv("CPUPROFILE_REALTIME") != nullptr) {
    timer_type_ = ITIMER_REAL;
    signal_number_ = SIGALRM;
  }
  allowed_ = ShouldInstallDefaultSignalHandler("profiling", signal_number_);
  frequency_ = base::profile_handler_internal::ParseFrequency(getenv("CPUPROFILE_FREQUENCY"),
                                                              getenv("FREQUENCY"));
  // The period in microseconds, split into seconds and a remainder. At 100 per second it is 10000
  // us, so tv_sec is 0 and tv_usec is 10000. At 1 per second, tv_sec is 1 and tv_usec is 0.
  const long period_us = 1000000 / frequency_;
  period_.it_interval.tv_sec = period_us / 1000000;
  period_.it_interval.tv_usec = period_us % 1000000;
  period_.it_value = period_.it_interval;
  // Until a callback exists, a timer signal is discarded instead of triggering the default action.
  if (allowed_) IgnoreSignal();
}

void ProfileHandler::IgnoreSignal() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = SIG_IGN;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ABSL_RAW_CHECK(sigaction(signal_number_, &sa, nullptr) == 0, strerror(errno));
}

void ProfileHandler::InstallHandler() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = &SignalHandler;
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  if (UseAlternateStackForSignal(signal_number_)) sa.sa_flags |= SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  ABSL_RAW_CHECK(sigaction(signal_number_, &sa, nullptr) == 0, strerror(errno));
}

void ProfileHandler::SetTimer(bool running) {
  itimerval value{};
  if (running) value = period_;
  if (setitimer(timer_type_, &value, nullptr) != 0) {
    ABSL_RAW_LOG(FATAL, "Unable to update timer, with errno: %d", errno);
  }
}

bool ProfileHandler::TimerRunning() {
  itimerval current_timer;
  ABSL_RAW_CHECK(0 == getitimer(timer_type_, &current_timer),
                 "0 == getitimer(timer_type_, &current_timer)");
  return current_timer.it_value.tv_sec != 0 || current_timer.it_value.tv_usec != 0;
}

void ProfileHandler::RegisterThread() {
  if (!allowed_ || thread_registered) return;
  thread_registered = true;
  SpinLockHolder hold(&control_lock_);
  switch (sharing_) {
    case kUntouched:
      SetTimer(true);
      sharing_ = kOneThread;
      break;
    case kOneThread:
      // For a later thread: if the timer the first thread armed still reads as running here, the
      // timer is shared, and it is stopped again while no callback needs it. If it reads as
      // stopped, each thread has its own timer, and this thread's timer is started too.
      if (TimerRunning()) {
        sharing_ = kShared;
        if (callback_count_ == 0) SetTimer(false);
      } else {
        sharing_ = kPerThread;
        SetTimer(true);
      }
      break;
    case kShared:
      break;
    case kPerThread:
      SetTimer(true);
      break;
  }
}

ProfileHandlerToken* ProfileHandler::RegisterCallback(ProfileHandlerCallback callback,
                                                      void* arg) {
  auto* token = new ProfileHandlerToken{callback, arg, nullptr};
  SpinLockHolder hold(&control_lock_);
  // Ignoring the signal while the list changes keeps the handler off a half-linked list.
  // InstallHandler restores the handler afterwards.
  if (allowed_) IgnoreSignal();
  {
    SpinLockHolder signal_hold(&signal_lock_);
    token->next = callbacks_;
    callbacks_ = token;
  }
  // In shared mode the timer runs only while at least one callback exists, so the first callback
  // starts it again.
  if (callback_count_ == 0 && sharing_ == kShared && allowed_) SetTimer(true);
  ++callback_count_;
  if (allowed_) InstallHandler();
  return token;
}

void ProfileHandler::UnregisterCallback(ProfileHandlerToken* token) {
  SpinLockHolder hold(&control_lock_);
  ProfileHandlerToken** link = &callbacks_;
  while (*link != nullptr && *link != token) link = &(*link)->next;
  if (*link == nullptr) ABSL_RAW_LOG(FATAL, "Invalid token");
  if (callback_count_ <= 0) ABSL_RAW_LOG(FATAL, "Check callback_count_ > 0 failed: Invalid callback count");
  if (allowed_) IgnoreSignal();
  {
    SpinLockHolder signal_hold(&signal_lock_);
    *link = token->next;
  }
  delete token;
  --callback_count_;
  // With callbacks left, the handler is reinstalled. With none, the signal stays ignored and a
  // shared timer is stopped.
  if (callback_count_ > 0) {
    if (allowed_) InstallHandler();
  } else if (sharing_ == kShared && allowed_) {
    SetTimer(false);
  }
}

void ProfileHandler::Reset() {
  SpinLockHolder hold(&control_lock_);
  if (allowed_) IgnoreSignal();
  {
    SpinLockHolder signal_hold(&signal_lock_);
    while (callbacks_ != nullptr) {
      ProfileHandlerToken* next = callbacks_->next;
      delete callbacks_;
      callbacks_ = next;
    }
  }
  callback_count_ = 0;
  if (sharing_ == kShared && allowed_) SetTimer(false);
  sharing_ = kUntouched;
}

void ProfileHandler::GetState(ProfileHandlerState* state) {
  SpinLockHolder hold(&control_lock_);
  state->frequency = frequency_;
  state->callback_count = callback_count_;
  state->skipped = skipped_.load(std::memory_order_relaxed);
  // Every signal that reached the handler counts as an interrupt, whether its callbacks ran or it
  // was skipped.
  state->interrupts = handled_.load(std::memory_order_relaxed) + state->skipped;
  state->stuck_pc_resets = 0;
  state->allowed = allowed_;
  state->per_thread_timers = false;
}

void ProfileHandler::SignalHandler(int signal, siginfo_t* info, void* ucontext) {
  // Callbacks and lock calls may change errno, and the interrupted code must find it unchanged, so
  // errno is restored on both exits.
  const int saved_errno = errno;
  ProfileHandler* handler = instance_;
  ABSL_RAW_CHECK(handler != nullptr, "ProfileHandler is not initialized");
  // If the handler spun here, a thread interrupted while holding signal_lock_ would wait forever.
  // So a busy lock drops the tick and counts it in skipped_.
  if (!handler->signal_lock_.TryLock()) {
    handler->skipped_.fetch_add(1, std::memory_order_relaxed);
    errno = saved_errno;
    return;
  }
  handler->handled_.fetch_add(1, std::memory_order_relaxed);
  for (ProfileHandlerToken* t = handler->callbacks_; t != nullptr; t = t->next) {
    t->callback(signal, info, ucontext, t->arg);
  }
  handler->signal_lock_.Unlock();
  errno = saved_errno;
}

}  // namespace

void ProfileHandlerRegisterThread() { ProfileHandler::Instance()->RegisterThread(); }

ProfileHandlerToken* ProfileHandlerRegisterCallback(ProfileHandlerCallback callback, void* arg) {
  return ProfileHandler::Instance()->RegisterCallback(callback, arg);
}

void ProfileHandlerUnregisterCallback(ProfileHandlerToken* token) {
  ProfileHandler::Instance()->UnregisterCallback(token);
}

void ProfileHandlerReset() { ProfileHandler::Instance()->Reset(); }

void ProfileHandlerGetState(ProfileHandlerState* state) {
  ProfileHandler::Instance()->GetState(state);
}

int ProfileHandlerEnableStuckPcDetection() {
  ProfileHandler::Instance();
  return 0;
}

namespace base {
namespace profile_handler_internal {

int ParseFrequency(const char* cpuprofile_frequency, const char* frequency) {
  // CPUPROFILE_FREQUENCY wins whenever it is set, even when it is invalid: "x" with FREQUENCY
  // "300" gives 100, not 300.
  const char* text = cpuprofile_frequency != nullptr ? cpuprofile_frequency : frequency;
  // The first character must be a digit. This rejects "", "-5" and leading spaces before sscanf
  // reads anything.
  if (text == nullptr || *text < '0' || *text > '9') return kDefaultFrequency;
  unsigned value = 0;
  char trailing;
  // Exactly one number and nothing after it.
  if (sscanf(text, "%u%c", &value, &trailing) != 1 || value < 1) return kDefaultFrequency;
  // Values above 4000 are clamped, so "100000" gives 4000.
  return value > static_cast<unsigned>(kMaxFrequency) ? kMaxFrequency : static_cast<int>(value);
}

bool IsThisThreadPerThreadTimerValid() { return false; }

bool GetThisThreadPerThreadTimer(posix_timer_internal::PosixTimer* /*out*/) {
  ABSL_RAW_CHECK(ProfileHandler::Instance() != nullptr, "ProfileHandler is not initialized");
  return false;
}

}  // namespace profile_handler_internal
}  // namespace base
