/*
 * Keeps the process-wide list of registered log sinks behind one reader-writer mutex and sends
 * entries and flushes to them. Adding and removing take the lock exclusively, and duplicate or
 * mismatched calls are reported by a fatal LOG only after the lock is released. A thread-local
 * flag is set around every Send and Flush. Logging from inside a sink therefore reaches only the
 * extra sinks and never touches the registered list or its lock again.
 */
#include "absl/log/internal/log_sink_set.h"

#include <algorithm>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

ABSL_CONST_INIT absl::Mutex sinks_mutex(absl::kConstInit);

std::vector<absl::LogSink*>& RegisteredSinks() ABSL_EXCLUSIVE_LOCKS_REQUIRED(sinks_mutex) {
  // Allocated once and never deleted, so the list outlives static destruction and logging during
  // exit still finds it.
  static auto* sinks = new std::vector<absl::LogSink*>();
  return *sinks;
}

// Keeps a sink's own logging from re-entering the sinks (and the lock around them).
ABSL_CONST_INIT thread_local bool thread_is_logging_to_sink = false;

class ScopedSinkDispatch {
 public:
  // Saves the previous value so that when a nested dispatch ends, the flag goes back to true
  // rather than false.
  ScopedSinkDispatch() : was_dispatching_(thread_is_logging_to_sink) {
    thread_is_logging_to_sink = true;
  }
  ~ScopedSinkDispatch() { thread_is_logging_to_sink = was_dispatching_; }

 private:
  const bool was_dispatching_;
};

}  // namespace

void AddLogSink(absl::LogSink* sink) {
  bool duplicate;
  {
    absl::MutexLock lock(&sinks_mutex);
    std::vector<absl::LogSink*>& sinks = RegisteredSinks();
    duplicate = std::find(sinks.begin(), sinks.end(), sink) != sinks.end();
    if (!duplicate) sinks.push_back(sink);
  }
  // Runs after the lock is released: a FATAL LOG goes through LogToSinks, which takes sinks_mutex,
  // so logging while still holding it would block on the same lock.
  LOG_IF(FATAL, duplicate) << "Duplicate log sinks are not supported";
}

void RemoveLogSink(absl::LogSink* sink) {
  bool found;
  {
    absl::MutexLock lock(&sinks_mutex);
    std::vector<absl::LogSink*>& sinks = RegisteredSinks();
    auto it = std::find(sinks.begin(), sinks.end(), sink);
    found = it != sinks.end();
    if (found) sinks.erase(it);
  }
  LOG_IF(FATAL, !found) << "Mismatched log sink being removed";
}

void FlushLogSinks() {
  // A sink that flushes from inside its own Send or Flush returns here instead of re-entering
  // every sink.
  if (thread_is_logging_to_sink) return;
  absl::ReaderMutexLock lock(&sinks_mutex);
  ScopedSinkDispatch dispatch;
  for (absl::LogSink* sink : RegisteredSinks()) sink->Flush();
}

bool ThreadIsLoggingToLogSink() { return thread_is_logging_to_sink; }

void LogToSinks(const absl::LogEntry& entry, absl::Span<absl::LogSink* const> extra_sinks,
                bool extra_sinks_only) {
  // Read before the guard below sets the flag, so it records whether the caller was already inside
  // a sink.
  const bool nested = thread_is_logging_to_sink;
  {
    ScopedSinkDispatch dispatch;
    // Extra sinks receive the entry even when nested; only the registered sinks are skipped then.
    for (absl::LogSink* sink : extra_sinks) sink->Send(entry);
  }
  if (extra_sinks_only || nested) return;
  absl::ReaderMutexLock lock(&sinks_mutex);
  ScopedSinkDispatch dispatch;
  for (absl::LogSink* sink : RegisteredSinks()) sink->Send(entry);
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl
