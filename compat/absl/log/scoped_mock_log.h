// absl::ScopedMockLog: a gMock-based log sink for tests that check what code logs. Test-only
// (header-only; needs gMock).
//
//   absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
//   EXPECT_CALL(log, Log(absl::LogSeverity::kError, testing::_, "bad header"));
//   log.StartCapturingLogs();
//   Parse(input);
//
// Every line logged while capturing reaches Send(entry), which by default calls
// Log(severity, source file, message text without prefix or newline). Expect either.
#ifndef ABSL_LOG_SCOPED_MOCK_LOG_H_
#define ABSL_LOG_SCOPED_MOCK_LOG_H_

#include <string>

#include "absl/base/config.h"
#include "absl/base/log_severity.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "gmock/gmock.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

enum class MockLogDefault {
  kIgnoreUnexpected,    // lines nobody expects are fine
  kDisallowUnexpected,  // lines nobody expects fail the test
};

class ScopedMockLog final {
 public:
  explicit ScopedMockLog(MockLogDefault default_exp = MockLogDefault::kIgnoreUnexpected)
      : sink_(this) {
    if (default_exp == MockLogDefault::kIgnoreUnexpected) {
      EXPECT_CALL(*this, Log).Times(::testing::AnyNumber());
    } else {
      EXPECT_CALL(*this, Log).Times(0);
    }
    EXPECT_CALL(*this, Send)
        .Times(::testing::AnyNumber())
        .WillRepeatedly([this](const absl::LogEntry& entry) {
          Log(entry.log_severity(), std::string(entry.source_filename()),
              std::string(entry.text_message()));
        });
    EXPECT_CALL(*this, Flush).Times(::testing::AnyNumber());
  }
  ScopedMockLog(const ScopedMockLog&) = delete;
  ScopedMockLog& operator=(const ScopedMockLog&) = delete;
  ~ScopedMockLog() {
    if (is_capturing_logs_) StopCapturingLogs();
  }

  // Registers the mock as a log sink until StopCapturingLogs or destruction. Set expectations
  // first: lines may arrive from other threads at once.
  void StartCapturingLogs() {
    is_capturing_logs_ = true;
    absl::AddLogSink(&sink_);
  }
  void StopCapturingLogs() {
    absl::RemoveLogSink(&sink_);
    is_capturing_logs_ = false;
  }

  // The mock as a sink for a single statement: LOG(INFO).ToSinkOnly(&log.UseAsLocalSink()).
  absl::LogSink& UseAsLocalSink() { return sink_; }

  MOCK_METHOD(void, Log,
              (absl::LogSeverity severity, const std::string& file_path,
               const std::string& message));
  MOCK_METHOD(void, Send, (const absl::LogEntry& entry));
  MOCK_METHOD(void, Flush, ());

 private:
  class ForwardingSink final : public absl::LogSink {
   public:
    explicit ForwardingSink(ScopedMockLog* owner) : owner_(owner) {}
    void Send(const absl::LogEntry& entry) override { owner_->Send(entry); }
    void Flush() override { owner_->Flush(); }

   private:
    ScopedMockLog* const owner_;
  };

  ForwardingSink sink_;
  bool is_capturing_logs_ = false;
};

ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_SCOPED_MOCK_LOG_H_
