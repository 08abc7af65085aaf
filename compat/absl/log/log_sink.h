// absl::LogSink: the interface through which log lines leave the process's logging statements,
// besides standard error. Register a sink with absl::AddLogSink (log_sink_registry.h) or hand it
// to one statement with LOG(...).ToSinkAlso(&sink) / .ToSinkOnly(&sink).
#ifndef ABSL_LOG_LOG_SINK_H_
#define ABSL_LOG_LOG_SINK_H_

#include "absl/base/config.h"
#include "absl/log/log_entry.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

class LogSink {
 public:
  virtual ~LogSink() = default;

  // Receives one line. Called on the logging thread, possibly on many threads at once: an
  // implementation must be thread-safe. A logging statement inside Send writes to standard error
  // only (it is not sent to sinks again). For a FATAL line, Send is the sink's last chance to see
  // it: the process ends soon after. Send must not add or remove sinks.
  virtual void Send(const absl::LogEntry& entry) = 0;

  // Pushes out whatever the sink buffers. Called by absl::FlushLogSinks() and before a FATAL line
  // ends the process. Default: nothing.
  virtual void Flush() {}

 protected:
  LogSink() = default;
  LogSink(const LogSink&) = default;
  LogSink& operator=(const LogSink&) = default;
};

ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_LOG_SINK_H_
