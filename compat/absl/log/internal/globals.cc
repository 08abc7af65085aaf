#include "absl/log/internal/globals.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>

#include "absl/base/attributes.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

ABSL_CONST_INIT std::atomic<bool> logging_initialized(false);
// A zone set for log lines, linked to the one it replaced. Replaced zones are never freed (a line
// being formatted on another thread may still be reading one) but stay reachable through the
// chain, so leak checkers do not count them.
struct ZoneRecord {
  absl::TimeZone zone;
  const ZoneRecord* previous;
};
ABSL_CONST_INIT std::atomic<const ZoneRecord*> log_time_zone(nullptr);
ABSL_CONST_INIT std::atomic<bool> symbolize_stack_trace(true);
ABSL_CONST_INIT std::atomic<int> max_frames_in_stack_trace(64);
ABSL_CONST_INIT std::atomic<bool> suppress_sigabort_trace(false);
ABSL_CONST_INIT std::atomic<bool> log_to_files(true);

// A default TimeZone is UTC. Its first lookup builds the library's shared UTC data behind a
// once-only guard, so do it at load rather than, possibly, inside a signal handler.
const absl::TimeZone utc_time_zone;
ABSL_ATTRIBUTE_UNUSED const bool utc_time_zone_warmed = (utc_time_zone.At(absl::UnixEpoch()), true);

}  // namespace

bool IsInitialized() { return logging_initialized.load(std::memory_order_acquire); }

void SetInitialized() { logging_initialized.store(true, std::memory_order_release); }

void WriteToStderr(absl::string_view message, absl::LogSeverity /*severity*/) {
  const int saved_errno = errno;
  const char* data = message.data();
  size_t remaining = message.size();
  while (remaining > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, remaining);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    data += n;
    remaining -= static_cast<size_t>(n);
  }
  errno = saved_errno;
}

void SetTimeZone(absl::TimeZone tz) {
  auto* record = new ZoneRecord{tz, log_time_zone.load(std::memory_order_acquire)};
  while (!log_time_zone.compare_exchange_weak(record->previous, record, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
  }
}

const absl::TimeZone* TimeZone() {
  const ZoneRecord* record = log_time_zone.load(std::memory_order_acquire);
  return record != nullptr ? &record->zone : nullptr;
}

const absl::TimeZone& LogTimeZone() {
  const absl::TimeZone* tz = TimeZone();
  return tz != nullptr ? *tz : utc_time_zone;
}

bool ShouldSymbolizeLogStackTrace() {
  return symbolize_stack_trace.load(std::memory_order_relaxed);
}

void EnableSymbolizeLogStackTrace(bool on_off) {
  symbolize_stack_trace.store(on_off, std::memory_order_relaxed);
}

int MaxFramesInLogStackTrace() { return max_frames_in_stack_trace.load(std::memory_order_relaxed); }

void SetMaxFramesInLogStackTrace(int max_num_frames) {
  max_frames_in_stack_trace.store(max_num_frames, std::memory_order_relaxed);
}

bool SuppressSigabortTrace() { return suppress_sigabort_trace.load(std::memory_order_relaxed); }

bool SetSuppressSigabortTrace(bool on_off) {
  return suppress_sigabort_trace.exchange(on_off, std::memory_order_relaxed);
}

bool LogToFiles() { return log_to_files.load(std::memory_order_relaxed); }

void EnableLogToFiles(bool on_off) { log_to_files.store(on_off, std::memory_order_relaxed); }

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl
