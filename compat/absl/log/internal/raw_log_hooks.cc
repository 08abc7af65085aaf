/*
 * Installs the process's single pair of raw-log hooks at static initialisation and makes them
 * replaceable afterwards. Two atomics hold the current filter-and-prefix and abort functions and
 * start at the library defaults. The registered forwarders load them with acquire ordering and
 * call through; the Register functions store with release ordering and map null back to the
 * default. The default filter decides from the stderr threshold, initialisation state and minimum
 * level, then writes the prefix in place by advancing the caller's buffer.
 */
#include "absl/log/internal/raw_log_hooks.h"

#include <time.h>

#include <atomic>

#include "absl/base/attributes.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/log/globals.h"
#include "absl/log/internal/fatal_hooks.h"
#include "absl/log/internal/globals.h"
#include "absl/log/internal/log_format.h"
#include "absl/time/time.h"
#include "absl/types/span.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// Atomic function pointers rather than a lock, because the hooks may run on any thread or in a
// signal handler.
ABSL_CONST_INIT std::atomic<raw_log_internal::LogFilterAndPrefixHook> filter_and_prefix_hook(
    &DefaultRawLogFilterAndPrefix);
ABSL_CONST_INIT std::atomic<raw_log_internal::AbortHook> abort_hook(&DefaultRawLogAbort);

bool ForwardFilterAndPrefix(absl::LogSeverity severity, const char* file, int line, char** buf,
                            int* buf_size) {
  return filter_and_prefix_hook.load(std::memory_order_acquire)(severity, file, line, buf,
                                                                buf_size);
}

void ForwardAbort(const char* file, int line, const char* buf_start, const char* prefix_end,
                  const char* buf_end) {
  abort_hook.load(std::memory_order_acquire)(file, line, buf_start, prefix_end, buf_end);
}

// The raw log's hooks take one registration each per process: this is it.
ABSL_ATTRIBUTE_UNUSED const bool raw_log_hooks_registered = [] {
  // Runs once, while this file's statics are initialised.
  absl::raw_logging_internal::RegisterLogFilterAndPrefixHook(&ForwardFilterAndPrefix);
  absl::raw_logging_internal::RegisterAbortHook(&ForwardAbort);
  return true;
}();

}  // namespace

bool DefaultRawLogFilterAndPrefix(absl::LogSeverity severity, const char* file, int line,
                                  char** buf, int* buf_size) {
  // Only INFO and WARNING can be dropped here, and only after InitializeLog; before that, every
  // line passes. With threshold kFatal, a WARNING after initialisation returns false, while an
  // ERROR continues.
  if (severity < absl::StderrThreshold() && IsInitialized() &&
      severity < absl::LogSeverity::kError) {
    return false;
  }
  // The minimum level applies whether or not logging is initialised.
  if (severity < absl::MinLogLevel()) return false;

  // The plain system call: the time library's own clock may take a lock.
  struct timespec now;
  // If the clock call fails, the prefix carries the Unix epoch.
  const absl::Time timestamp =
      clock_gettime(CLOCK_REALTIME, &now) == 0 ? absl::TimeFromTimespec(now) : absl::UnixEpoch();
  // A negative size becomes an empty span, so FormatLogPrefix is given no room.
  absl::Span<char> room(*buf, *buf_size > 0 ? static_cast<size_t>(*buf_size) : 0);
  // The prefix length moves the caller's buffer forward so the message lands after it; for
  // example, 100 bytes of room and a 40-byte prefix leave buf_size at 60.
  const size_t written =
      FormatLogPrefix(severity, timestamp, absl::base_internal::GetCachedTID(),
                      Basename(file != nullptr ? file : ""), line, PrefixFormat::kRaw, room);
  *buf += written;
  *buf_size -= static_cast<int>(written);
  return true;
}

void DefaultRawLogAbort(const char* /*file*/, int /*line*/, const char* /*buf_start*/,
                        const char* /*prefix_end*/, const char* /*buf_end*/) {
  WriteToStderrWriter("Stack trace:\n", nullptr);
  GetStackTraceDumper()(/*skip_frames=*/1, &WriteToStderrWriter, nullptr);
  // Returns to the raw log, which then aborts.
  RunPreAbortHook();
}

}  // namespace log_internal

namespace raw_log_internal {

void RegisterLogFilterAndPrefixHook(LogFilterAndPrefixHook func) {
  // Null restores the library's default rather than leaving the pointer empty.
  log_internal::filter_and_prefix_hook.store(
      func != nullptr ? func : &log_internal::DefaultRawLogFilterAndPrefix,
      std::memory_order_release);
}

void RegisterAbortHook(AbortHook func) {
  log_internal::abort_hook.store(func != nullptr ? func : &log_internal::DefaultRawLogAbort,
                                 std::memory_order_release);
}

}  // namespace raw_log_internal
ABSL_NAMESPACE_END
}  // namespace absl
