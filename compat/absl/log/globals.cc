/*
 * Keeps the process-wide log settings in atomics and offers getters, setters and scoped guards
 * over them. Severities are stored as int and cast back on each read. Release stores pair with
 * acquire loads, so a reader that sees a new value also sees the writes made before it was set.
 * Each guard restores the value it saved when it was built, so guards that are not destroyed in
 * reverse order leave the value of the last one destroyed.
 */
#include "absl/log/globals.h"

#include <atomic>

#include "absl/log/internal/globals.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace {

// Constant initialisation lets the load-time flag hooks in other files read and set these values
// without depending on initialisation order.
ABSL_CONST_INIT std::atomic<int> min_log_level(static_cast<int>(absl::LogSeverityAtLeast::kInfo));
ABSL_CONST_INIT std::atomic<int> stderr_threshold(
    static_cast<int>(absl::LogSeverityAtLeast::kInfo));
ABSL_CONST_INIT std::atomic<bool> prepend_log_prefix(true);

}  // namespace

absl::LogSeverityAtLeast MinLogLevel() {
  return static_cast<absl::LogSeverityAtLeast>(min_log_level.load(std::memory_order_acquire));
}

void SetMinLogLevel(absl::LogSeverityAtLeast severity) {
  min_log_level.store(static_cast<int>(severity), std::memory_order_release);
}

// The old level is read in the initializer, before the body replaces it.
ScopedMinLogLevel::ScopedMinLogLevel(absl::LogSeverityAtLeast severity)
    : saved_severity_(absl::MinLogLevel()) {
  absl::SetMinLogLevel(severity);
}

ScopedMinLogLevel::~ScopedMinLogLevel() { absl::SetMinLogLevel(saved_severity_); }

absl::LogSeverityAtLeast StderrThreshold() {
  return static_cast<absl::LogSeverityAtLeast>(stderr_threshold.load(std::memory_order_acquire));
}

void SetStderrThreshold(absl::LogSeverityAtLeast severity) {
  stderr_threshold.store(static_cast<int>(severity), std::memory_order_release);
}

ScopedStderrThreshold::ScopedStderrThreshold(absl::LogSeverityAtLeast severity)
    : saved_severity_(absl::StderrThreshold()) {
  absl::SetStderrThreshold(severity);
}

ScopedStderrThreshold::~ScopedStderrThreshold() { absl::SetStderrThreshold(saved_severity_); }

bool ShouldPrependLogPrefix() { return prepend_log_prefix.load(std::memory_order_acquire); }

void EnableLogPrefix(bool on_off) { prepend_log_prefix.store(on_off, std::memory_order_release); }

namespace log_internal {

// Until logging is marked initialised, every severity goes to standard error, whatever the
// threshold.
bool ShouldLogToStderr(absl::LogSeverity severity) {
  return !IsInitialized() || severity >= absl::StderrThreshold();
}

}  // namespace log_internal

ABSL_NAMESPACE_END
}  // namespace absl
