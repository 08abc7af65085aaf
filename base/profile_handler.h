// The profile handler owns the profiling signal (SIGPROF, or SIGALRM with $CPUPROFILE_REALTIME)
// and its interval timer for the whole process, and fans each timer signal out to registered
// callbacks.
//
//   ProfileHandlerToken* token = ProfileHandlerRegisterCallback(&OnTick, &state);
//   ...
//   ProfileHandlerUnregisterCallback(token);
//
// Whether a signal handler may be installed at all is asked of the failure-handling layer
// (ShouldInstallDefaultSignalHandler), which in this library says no: registration then changes
// no signal disposition and starts no timer, and only the bookkeeping runs.
//
// Environment: CPUPROFILE_REALTIME (set: real-time timer), CPUPROFILE_FREQUENCY, else FREQUENCY
// (samples per second: a positive whole number, at most 4,000; anything else means 100).
//
// Thread-safe. Unregistering a token that is not registered stops the process ("Invalid token").
#ifndef BASE_PROFILE_HANDLER_H_
#define BASE_PROFILE_HANDLER_H_

#include <signal.h>

#include <cstdint>

#include "base/internal/posix_timer.h"

struct ProfileHandlerToken;

using ProfileHandlerCallback = void (*)(int signal, siginfo_t* info, void* ucontext, void* arg);

struct ProfileHandlerState {
  int frequency;
  int callback_count;
  int64_t interrupts;  // handled + skipped
  int64_t skipped;
  int64_t stuck_pc_resets;
  bool allowed;  // whether a signal handler may be installed
  bool per_thread_timers;
};

// Registers the calling thread with the timer (start-up does it for the main thread).
void ProfileHandlerRegisterThread();
ProfileHandlerToken* ProfileHandlerRegisterCallback(ProfileHandlerCallback callback, void* arg);
void ProfileHandlerUnregisterCallback(ProfileHandlerToken* token);
// Drops every callback and returns the timer to its untouched state.
void ProfileHandlerReset();
void ProfileHandlerGetState(ProfileHandlerState* state);
// Creates the handler if needed; returns 0.
int ProfileHandlerEnableStuckPcDetection();

namespace base {
namespace profile_handler_internal {

// The frequency the environment values ask for (null: unset).
int ParseFrequency(const char* cpuprofile_frequency, const char* frequency);

// The calling thread's per-thread timer (never valid here: per-thread timers are unsupported).
bool IsThisThreadPerThreadTimerValid();
// Copies the calling thread's per-thread timer when it has one.
bool GetThisThreadPerThreadTimer(posix_timer_internal::PosixTimer* out);

}  // namespace profile_handler_internal
}  // namespace base

#endif  // BASE_PROFILE_HANDLER_H_
