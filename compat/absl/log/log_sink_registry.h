// Registration of log sinks: every line logged at or above the minimum log level reaches every
// registered sink (besides standard error).
#ifndef ABSL_LOG_LOG_SINK_REGISTRY_H_
#define ABSL_LOG_LOG_SINK_REGISTRY_H_

#include "absl/base/config.h"
#include "absl/log/internal/log_sink_set.h"
#include "absl/log/log_sink.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

// Registers `sink`, which is not owned and must stay alive until RemoveLogSink. Thread-safe.
// Registering the same sink twice is a fatal error.
inline void AddLogSink(absl::LogSink* sink) { log_internal::AddLogSink(sink); }

// Unregisters `sink`; it receives no line that starts being dispatched afterwards. Removing a
// sink that is not registered is a fatal error.
inline void RemoveLogSink(absl::LogSink* sink) { log_internal::RemoveLogSink(sink); }

// Calls Flush() on every registered sink.
inline void FlushLogSinks() { log_internal::FlushLogSinks(); }

ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_LOG_SINK_REGISTRY_H_
