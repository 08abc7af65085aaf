// Hooks through which the process's logging set-up takes part in the ends of FATAL lines, raw
// FATAL lines and failed checks. In order, a FATAL line:
//
//   1. calls AbslInternalOnFatalLogMessage(entry) (define it to keep a copy of the message or to
//      mark the process as dying; the library's own definition is weak and does nothing);
//   2. is written to standard error and sent to the sinks;
//   3. unless quiet (QFATAL, QCHECK), writes "Stack trace:" and the stack, one frame per line,
//      to standard error through the stack-trace dumper;
//   4. runs the pre-abort hook, flushes the sinks and ends the process: abort(), or _exit(1) when
//      quiet.
// A raw FATAL line (ABSL_RAW_LOG(FATAL, ...)) writes "Stack trace:" and the stack through the
// same dumper and runs the pre-abort hook before it aborts (see raw_log_hooks.h).
#ifndef ABSL_LOG_INTERNAL_FATAL_HOOKS_H_
#define ABSL_LOG_INTERNAL_FATAL_HOOKS_H_

#include "absl/base/config.h"
#include "absl/log/log_entry.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

// Receives text (a whole line or a piece of one) and the caller's argument.
using StackTraceWriter = void (*)(const char* text, void* arg);

// Writes the calling thread's stack, one frame per line, through `writer`, dropping the dumper's
// own frame and `skip_frames` frames above it. Must not allocate or lock: it runs on the way to
// abort, possibly in a signal handler.
using StackTraceDumper = void (*)(int skip_frames, StackTraceWriter writer, void* arg);

// Replaces the dumper; null restores the default. The default captures up to
// MaxFramesInLogStackTrace() frames with glibc's backtrace() (which, unlike a frame-pointer walk,
// gets through Debian's libraries, built without frame pointers) and writes each as
// "    @ 0x00005555deadbeef  Symbol\n" (absl::Symbolize, "(unknown)" when that fails) or,
// when ShouldSymbolizeLogStackTrace() is false, "    @ 0x00005555deadbeef\n".
void SetStackTraceDumper(StackTraceDumper dumper);

// The dumper in use, and the default one.
StackTraceDumper GetStackTraceDumper();
void DefaultStackTraceDumper(int skip_frames, StackTraceWriter writer, void* arg);

// A writer that writes its text to standard error with plain write calls (signal-safe).
void WriteToStderrWriter(const char* text, void* arg);

// Runs right before a FATAL line, a failed check or a raw FATAL line ends the process, after the
// message (and stack) are written; the process ends when it returns. Null (the default) for none.
// Like the dumper, it should not rely on locks other threads may hold.
using PreAbortHook = void (*)();
void SetPreAbortHook(PreAbortHook hook);
void RunPreAbortHook();

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

// Called once for the first FATAL (or QFATAL) line of the process, before it is written anywhere.
// The library defines it weakly as a no-op; the process's logging set-up may define it.
extern "C" void AbslInternalOnFatalLogMessage(const absl::LogEntry& entry);

#endif  // ABSL_LOG_INTERNAL_FATAL_HOOKS_H_
