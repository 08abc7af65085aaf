// `RunInThread`: runs a function inside another live thread, by sending that thread a signal
// whose handler calls the function there (the stack dumper uses it to read other threads'
// stacks). One run is in flight at a time.
//
// The handler is installed only where the base runtime allows a default handler for the signal
// ("stackdump", signal 29). This library allows none (signal 29 is SIGIO on Linux), so every run
// reports failure at once and nothing is ever sent.
//
// Thread-safe. The handler takes only a spin lock that is never held while waiting.
#ifndef THREAD_RUN_IN_THREAD_H_
#define THREAD_RUN_IN_THREAD_H_

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <mutex>

#include "thread/internal/os_semaphore.h"
#include "thread/live_thread.h"

using ucontext = ucontext_t;

class RunInThread {
 public:
  // What runs inside the target: (argument, the signal's machine context, the target's record).
  using Function = void (*)(void* arg, ucontext* context, const LiveThread* thread);

  // The signal a run sends.
  static constexpr int kSignal = 29;

  // The process-wide instance, made (and its handler installed where allowed) on first use.
  static RunInThread* Instance();

  // Whether the current disposition of kSignal is this service's handler.
  static bool IsRegistered();

  // Runs `function` inside `thread`, waiting at most `timeout_ms` for it; true when it ran.
  bool Run(const LiveThread* thread, Function function, void* arg, int timeout_ms);
  // As Run, but false at once when another run is in flight.
  bool TryRun(const LiveThread* thread, Function function, void* arg, int timeout_ms);

 private:
  RunInThread();

  bool RunLocked(const LiveThread* thread, Function function, void* arg, int timeout_ms);
  void NotifyThread(const LiveThread* thread, int timeout_ms);
  void LockFields();
  void UnlockFields();
  static void SignalHandler(int signo, siginfo_t* info, void* context);

  static RunInThread* instance_;

  thread::internal::OsSemaphore sem_;
  std::mutex run_mutex_;
  Function function_ = nullptr;
  void* arg_ = nullptr;
  const LiveThread* target_ = nullptr;
  std::atomic_flag fields_lock_ = ATOMIC_FLAG_INIT;
  bool done_ = false;
  bool registered_ = false;
};

#endif  // THREAD_RUN_IN_THREAD_H_
