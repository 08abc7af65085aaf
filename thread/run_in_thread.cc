/*
 * Implements signal-based runs. Instance makes the singleton once and installs the handler only
 * where allowed. Run and TryRun serialise runs with run_mutex_, and RunLocked publishes the
 * function, argument and target under a spin lock before signalling. The handler takes the same
 * spin lock on the target, calls the function only if it is the target, sets done_ and posts the
 * semaphore. NotifyThread waits on that semaphore until done_ is set, the deadline passes or the
 * target is gone.
 */
#include "thread/run_in_thread.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "absl/log/check.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/failure_handling.h"
#include "thread/internal/os_semaphore.h"
#include "thread/live_thread.h"

// Set once inside the pthread_once callback; the handler does nothing while it is null.
RunInThread* RunInThread::instance_ = nullptr;

RunInThread::RunInThread() {
  CHECK(0 == thread::internal::OsSemaphoreInit(&sem_)) << ": " << strerror(errno);
}

RunInThread* RunInThread::Instance() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  // instance_ is assigned before the handler is installed, so a signal that arrives at once still
  // finds it.
  pthread_once(&once, [] {
    instance_ = new RunInThread;
    // When the base runtime allows no default handler, registered_ stays false and every run
    // returns false at once.
    if (!ShouldInstallDefaultSignalHandler("stackdump", kSignal)) return;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = &RunInThread::SignalHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    if (UseAlternateStackForSignal(kSignal)) action.sa_flags |= SA_ONSTACK;
    // Blocks every other signal while the handler runs except the listed ones, so faults,
    // termination and profiling signals still reach the thread during a run.
    sigfillset(&action.sa_mask);
    for (int allowed : {SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGTERM, SIGPROF}) {
      sigdelset(&action.sa_mask, allowed);
    }
    // A signal sent without its handler would end the target, so runs stay off unless the
    // handler is really in place.
    instance_->registered_ = sigaction(kSignal, &action, nullptr) == 0;
  });
  return instance_;
}

bool RunInThread::IsRegistered() {
  struct sigaction current;
  // Reads the current disposition without changing it, so this can differ from registered_ if the
  // handler was replaced later.
  if (sigaction(kSignal, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) != 0 &&
         current.sa_sigaction == &RunInThread::SignalHandler;
}

bool RunInThread::Run(const LiveThread* thread, Function function, void* arg, int timeout_ms) {
  std::lock_guard<std::mutex> lock(run_mutex_);
  return RunLocked(thread, function, arg, timeout_ms);
}

bool RunInThread::TryRun(const LiveThread* thread, Function function, void* arg,
                         int timeout_ms) {
  std::unique_lock<std::mutex> lock(run_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  return RunLocked(thread, function, arg, timeout_ms);
}

bool RunInThread::RunLocked(const LiveThread* thread, Function function, void* arg,
                            int timeout_ms) {
  // No signal is sent unless the handler was installed.
  if (!registered_) return false;
  // The fields are written together under the spin lock so the handler sees a consistent set;
  // done_ is reset so an earlier run's completion does not count.
  LockFields();
  function_ = function;
  arg_ = arg;
  target_ = thread;
  done_ = false;
  UnlockFields();
  NotifyThread(thread, timeout_ms);
  LockFields();
  const bool done = done_;
  // Clearing function_ under the lock means a handler that arrives after a timeout no longer calls
  // the function with this run's argument.
  function_ = nullptr;
  UnlockFields();
  return done;
}

void RunInThread::NotifyThread(const LiveThread* thread, int timeout_ms) {
  const pthread_t target = LiveThread_Pthread_TID(thread);
  // If the signal cannot be sent, nothing is awaited; done_ stays false, so the run reports
  // failure.
  if (pthread_kill(target, kSignal) != 0) return;
  const absl::Time deadline = absl::Now() + absl::Milliseconds(timeout_ms);
  // Signal 0 only checks that the target still exists; a thread that has gone ends the wait.
  while (pthread_kill(target, 0) == 0) {
    LockFields();
    const bool done = done_;
    UnlockFields();
    if (done) return;
    // The handler posts on every thread it runs on, target or not, so done_ is read again after
    // each wake instead of trusting one post.
    if (thread::internal::OsSemaphoreWaitUntil(&sem_, deadline) == ETIMEDOUT) return;
  }
}

void RunInThread::LockFields() {
  // Spins without yielding; the lock is held only for a few field reads and writes by runners and
  // by the handler, where a mutex cannot be used.
  while (fields_lock_.test_and_set(std::memory_order_acquire)) {
  }
}

void RunInThread::UnlockFields() { fields_lock_.clear(std::memory_order_release); }

void RunInThread::SignalHandler(int /*signo*/, siginfo_t* /*info*/, void* context) {
  // errno is saved and restored because the function and the semaphore post may change it in the
  // interrupted thread.
  const int saved_errno = errno;
  const LiveThread* self = Thread_GetMyLiveThread();
  RunInThread* service = instance_;
  if (self != nullptr && service != nullptr) {
    service->LockFields();
    // Signals that reach another thread, or that arrive after function_ was cleared, run nothing.
    if (service->function_ != nullptr && service->target_ == self) {
      service->function_(service->arg_, static_cast<ucontext*>(context), self);
      service->done_ = true;
    }
    service->UnlockFields();
    thread::internal::OsSemaphoreSignal(&service->sem_);
  }
  errno = saved_errno;
}
