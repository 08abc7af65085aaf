// Process-wide settings of the log library:
//
// - the minimum log level: lines below it go nowhere (FATAL still ends the process);
// - the stderr threshold: once start-up has called absl::InitializeLog(), only lines at or above
//   it reach standard error (before that, every line does). Default INFO. Registered sinks
//   receive every line at or above the minimum log level whatever the threshold;
// - whether lines carry the standard prefix;
// - the verbosity of VLOG: a global level and per-module levels.
//
// All functions are thread-safe.
#ifndef ABSL_LOG_GLOBALS_H_
#define ABSL_LOG_GLOBALS_H_

#include "absl/base/attributes.h"
#include "absl/base/config.h"
#include "absl/base/log_severity.h"
#include "absl/strings/string_view.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

// Lines of a lower severity are discarded. Default INFO.
ABSL_MUST_USE_RESULT absl::LogSeverityAtLeast MinLogLevel();
void SetMinLogLevel(absl::LogSeverityAtLeast severity);

// Sets the minimum log level for its lifetime and restores the previous one after.
class ScopedMinLogLevel final {
 public:
  explicit ScopedMinLogLevel(absl::LogSeverityAtLeast severity);
  ScopedMinLogLevel(const ScopedMinLogLevel&) = delete;
  ScopedMinLogLevel& operator=(const ScopedMinLogLevel&) = delete;
  ~ScopedMinLogLevel();

 private:
  absl::LogSeverityAtLeast saved_severity_;
};

// After absl::InitializeLog(), lines below this severity are not written to standard error.
// Default INFO.
ABSL_MUST_USE_RESULT absl::LogSeverityAtLeast StderrThreshold();
void SetStderrThreshold(absl::LogSeverityAtLeast severity);
inline void SetStderrThreshold(absl::LogSeverity severity) {
  absl::SetStderrThreshold(static_cast<absl::LogSeverityAtLeast>(severity));
}

// Sets the stderr threshold for its lifetime and restores the previous one after.
class ScopedStderrThreshold final {
 public:
  explicit ScopedStderrThreshold(absl::LogSeverityAtLeast severity);
  ScopedStderrThreshold(const ScopedStderrThreshold&) = delete;
  ScopedStderrThreshold& operator=(const ScopedStderrThreshold&) = delete;
  ~ScopedStderrThreshold();

 private:
  absl::LogSeverityAtLeast saved_severity_;
};

// Whether new lines carry the standard prefix (default true). A single line can opt out with
// LOG(...).NoPrefix().
ABSL_MUST_USE_RESULT bool ShouldPrependLogPrefix();
void EnableLogPrefix(bool on_off);

// Sets the verbosity that VLOG and VLOG_IS_ON use in every file no module pattern matches, and
// returns the previous one. Default 0.
int SetGlobalVLogLevel(int log_level);

// Sets the verbosity of the files that `module_pattern` matches and returns the level that
// applied to that pattern before (the global level if it was never set). A pattern without '/'
// is matched against a file's base name without extension (and without an "-inl" suffix), e.g.
// "parser" or "pars*"; a pattern with '/' against the path without extension, e.g. "util/*",
// where it may match the whole path or any part of it that starts after a '/'. '*' matches any
// run of characters, '?' one character. When several patterns match a file, the most recently
// set one wins.
int SetVLogLevel(absl::string_view module_pattern, int log_level);

namespace log_internal {

// Whether a line of `severity` is written to standard error now.
bool ShouldLogToStderr(absl::LogSeverity severity);

}  // namespace log_internal

ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_GLOBALS_H_
