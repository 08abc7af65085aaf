// The process-wide set of registered log sinks and the dispatch of an entry to sinks.
#ifndef ABSL_LOG_INTERNAL_LOG_SINK_SET_H_
#define ABSL_LOG_INTERNAL_LOG_SINK_SET_H_

#include "absl/base/config.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/types/span.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

// Registers `sink` (not owned; it must stay alive until removed). Registering a sink twice is a
// fatal error.
void AddLogSink(absl::LogSink* sink);

// Unregisters `sink`. Removing a sink that is not registered is a fatal error.
void RemoveLogSink(absl::LogSink* sink);

// Calls Flush() on every registered sink.
void FlushLogSinks();

// True while the calling thread is inside a sink's Send or Flush.
bool ThreadIsLoggingToLogSink();

// Sends `entry` to `extra_sinks` and then, unless `extra_sinks_only`, to every registered sink.
// From inside a sink's Send, only `extra_sinks` receive it.
void LogToSinks(const absl::LogEntry& entry, absl::Span<absl::LogSink* const> extra_sinks,
                bool extra_sinks_only);

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_LOG_SINK_SET_H_
