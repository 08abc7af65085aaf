// What a failing process uses on its way down: two ordered lists of failure callbacks (ordinary
// and signal-safe), a crash-data callback, the "process is dying" mark and the record of the
// thread that runs the failure signal handler, plus the signal-handler policy questions.
//
//   int ticket = RunOnFailure(&DumpMyState, &state);
//   ...
//   CancelRunOnFailure(ticket);
//
// A failure handler calls base::internal::ExecuteFailureCallbacks once per list and
// base::internal::ExecuteCrashDataCallback; each runs what was registered at most once. This
// library installs no signal handler of its own: the policy functions say so.
//
// Thread-safety: registration and cancellation may run on any thread. Execution takes no lock
// and allocates nothing, so it may run in a signal handler concurrently with them: the lists are
// swapped atomically and a running handler sees a whole list or none.
//
// Flags (Abseil flags; settings of a failure signal handler): infinite_loop_on_signal (false),
// suppress_failure_output (false), stacktrace_timeout (300), test_indicate_sighandler_done
// (false), install_signal_handlers (false), install_named_signal_handlers
// ("failure,profiling,stackdump"), use_alternate_stack_for_signal_handlers (true),
// alarm_on_failure (true). debugger_command is in debugger.h.
#ifndef BASE_FAILURE_HANDLING_H_
#define BASE_FAILURE_HANDLING_H_

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

ABSL_DECLARE_FLAG(bool, infinite_loop_on_signal);
ABSL_DECLARE_FLAG(bool, suppress_failure_output);
ABSL_DECLARE_FLAG(int, stacktrace_timeout);
ABSL_DECLARE_FLAG(bool, test_indicate_sighandler_done);
ABSL_DECLARE_FLAG(bool, install_signal_handlers);
ABSL_DECLARE_FLAG(std::string, install_named_signal_handlers);
ABSL_DECLARE_FLAG(bool, use_alternate_stack_for_signal_handlers);
ABSL_DECLARE_FLAG(bool, alarm_on_failure);

// What a failure callback is told: the signal, its information, the interrupted context and the
// argument given at registration.
struct FailureContext {
  int signo;
  siginfo_t* siginfo;
  void* ucontext;
  void* arg;
};

// Append `fn` (called with `arg`) to the ordinary or the signal-safe list. Returns its ticket;
// tickets count 1, 2, 3, ... across both lists.
int RunOnFailure(void (*fn)(FailureContext), void* arg);
int RunSignalSafeOnFailure(void (*fn)(FailureContext), void* arg);

// Remove the entries of `ticket` from that list. False when it holds none (a ticket of the other
// list, one never handed out, or one whose list already ran).
bool CancelRunOnFailure(int ticket);
bool CancelRunSignalSafeOnFailure(int ticket);

// Whether the calling thread runs the failure signal handler, and whether any thread does.
bool InFailureSignalHandler();
bool IsFailureSignalHandlerRunning();

// The alternate signal stack size: 128 KiB rounded up to whole pages, times the allocator's
// "dynamic_tool.stack_size_multiplier" (1 without one). Asked only when the next call says yes.
int GetRequiredAlternateSignalStackSize();
// No alternate stack and no default handler are used: all false.
bool UseAlternateSignalHandlerStack();
bool UseAlternateStackForSignal(int signo);
bool ShouldInstallDefaultSignalHandler(absl::string_view name, int signo);

pid_t GetMainThreadPid();
// Do nothing.
void SetStackContentsNumWordsInFailureHandlerForTesting(int words);
void DefaultStackDumper(void* arg);
// The all-threads stack dumper a crash report calls with the crashing context (or null);
// `DefaultStackDumper` until the thread layer installs its own.
extern void (*thread_stack_dumper)(void* context);

namespace base {

// The data the crash-data callback receives. `value` is passed through unchanged.
struct CrashData {
  siginfo_t* siginfo;
  void* ucontext;
  int signo;
  int value;

  // Sets the one crash-data callback, replacing any earlier one.
  static void SetCallback(void (*callback)(const CrashData*));
};

// Marks the process as dying (never cleared); whether it is.
void SignalThatProcessIsDying();
bool ProcessIsDying();

namespace internal {

enum IsSafeType : int { kUnsafe = 0, kSafe = 1 };

// The thread id of the thread running the failure signal handler, -1 while none does.
extern std::atomic<int> failed_tid;

// Writes a raw INFO line, then takes the list of `kind` (so it runs once) and calls every entry
// in registration order. Takes no lock and allocates nothing.
void ExecuteFailureCallbacks(int signo, siginfo_t* siginfo, void* ucontext, IsSafeType kind);
// Takes the crash-data callback (so it runs once) and calls it.
void ExecuteCrashDataCallback(int signo, siginfo_t* siginfo, void* ucontext, int value);

}  // namespace internal
}  // namespace base

#endif  // BASE_FAILURE_HANDLING_H_
