// A log sink for tests: registered while it lives, it keeps every line logged on any thread, so a
// test can check what the code under test logged and at which severity.
#ifndef TESTING_SCOPED_LOG_COLLECTOR_H_
#define TESTING_SCOPED_LOG_COLLECTOR_H_

#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/synchronization/mutex.h"

namespace testing_util {

class ScopedLogCollector : public absl::LogSink {
 public:
  struct Line {
    absl::LogSeverity severity;
    std::string text;
    int verbosity;
  };

  ScopedLogCollector() { absl::AddLogSink(this); }
  ~ScopedLogCollector() override { absl::RemoveLogSink(this); }
  ScopedLogCollector(const ScopedLogCollector&) = delete;
  ScopedLogCollector& operator=(const ScopedLogCollector&) = delete;

  void Send(const absl::LogEntry& entry) override {
    absl::MutexLock lock(&mutex_);
    lines_.push_back({entry.log_severity(), std::string(entry.text_message()), entry.verbosity()});
  }

  // Every line so far, in logging order.
  std::vector<Line> lines() const {
    absl::MutexLock lock(&mutex_);
    return lines_;
  }

  // The message texts of every line so far.
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const Line& line : lines()) result.push_back(line.text);
    return result;
  }

  // The message texts of the lines of exactly `severity`.
  std::vector<std::string> texts(absl::LogSeverity severity) const {
    std::vector<std::string> result;
    for (const Line& line : lines()) {
      if (line.severity == severity) result.push_back(line.text);
    }
    return result;
  }

 private:
  mutable absl::Mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace testing_util

#endif  // TESTING_SCOPED_LOG_COLLECTOR_H_
