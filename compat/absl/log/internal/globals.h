// Process-wide state of the log library that its own code and the process's logging set-up
// share: whether start-up has initialised logging, the time zone of line prefixes, the stack
// traces printed with FATAL messages, and the plain write to standard error. All functions are
// thread-safe; none allocates or locks, so they may be called from a signal handler.
#ifndef ABSL_LOG_INTERNAL_GLOBALS_H_
#define ABSL_LOG_INTERNAL_GLOBALS_H_

#include "absl/base/config.h"
#include "absl/base/log_severity.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

// True once absl::InitializeLog() has run. Until then every line goes to standard error whatever
// the stderr threshold says.
bool IsInitialized();
void SetInitialized();

// Writes `message` to standard error as it stands, in as few write calls as the system allows
// (so concurrent lines do not interleave). `severity` is the line's severity.
void WriteToStderr(absl::string_view message, absl::LogSeverity severity);

// The zone in which line prefixes show time. Null until SetTimeZone(), meaning UTC.
void SetTimeZone(absl::TimeZone tz);
const absl::TimeZone* TimeZone();
// The zone prefixes use: *TimeZone(), or UTC when none is set.
const absl::TimeZone& LogTimeZone();

// Whether the stack traces printed with FATAL messages are symbolised (default true), and how
// many frames they show at most (default 64).
bool ShouldSymbolizeLogStackTrace();
void EnableSymbolizeLogStackTrace(bool on_off);
int MaxFramesInLogStackTrace();
void SetMaxFramesInLogStackTrace(int max_num_frames);

// Whether a failure signal handler should skip its own stack trace on SIGABRT because the trace
// has already been printed. Set returns the previous value.
bool SuppressSigabortTrace();
bool SetSuppressSigabortTrace(bool on_off);

// The log-to-files switch (default true). No log file is written either way; the switch records
// what the logtostderr flag asks for (flags.h) for callers that ask.
bool LogToFiles();
void EnableLogToFiles(bool on_off);

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_GLOBALS_H_
