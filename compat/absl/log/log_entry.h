// absl::LogEntry: one log line as a log sink receives it, with the fields it was made of.
//
// An entry is only valid during the LogSink::Send call that receives it: its views point into the
// logging statement's own buffers. Copy what you need to keep.
#ifndef ABSL_LOG_LOG_ENTRY_H_
#define ABSL_LOG_LOG_ENTRY_H_

#include <cstddef>

#include "absl/base/config.h"
#include "absl/base/log_severity.h"
#include "absl/log/internal/config.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "absl/types/span.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

namespace log_internal {
class LogMessage;
}  // namespace log_internal

class LogEntry final {
 public:
  using tid_t = log_internal::Tid;

  // verbosity() of a line that did not come from VLOG.
  static constexpr int kNoVerbosityLevel = -1;
  static constexpr int kNoVerboseLevel = -1;

  LogEntry(const LogEntry&) = delete;
  LogEntry& operator=(const LogEntry&) = delete;

  // The source file as the logging statement saw it (often a full path), and its base name.
  absl::string_view source_filename() const { return full_filename_; }
  absl::string_view source_basename() const { return base_filename_; }
  int source_line() const { return line_; }

  // Whether the formatted text carries the standard prefix.
  bool prefix() const { return prefix_; }

  absl::LogSeverity log_severity() const { return severity_; }

  // The VLOG level of the line, or kNoVerbosityLevel.
  int verbosity() const { return verbose_level_; }

  absl::Time timestamp() const { return timestamp_; }
  tid_t tid() const { return tid_; }

  // The formatted line: prefix (when prefix() is true), message, newline.
  absl::string_view text_message_with_prefix_and_newline() const {
    return absl::string_view(text_.data(), text_.size() - 1);
  }
  absl::string_view text_message_with_prefix() const {
    return absl::string_view(text_.data(), text_.size() - 2);
  }
  absl::string_view text_message_with_newline() const {
    return absl::string_view(text_.data() + prefix_len_, text_.size() - prefix_len_ - 1);
  }
  absl::string_view text_message() const {
    return absl::string_view(text_.data() + prefix_len_, text_.size() - prefix_len_ - 2);
  }
  // The formatted line with its newline, NUL-terminated.
  const char* text_message_with_prefix_and_newline_c_str() const { return text_.data(); }
  // The formatted line with its newline and the terminating NUL.
  absl::Span<const char> text_message_with_prefix_and_newline_and_nul() const { return text_; }

 private:
  friend class log_internal::LogMessage;
  LogEntry() = default;

  absl::string_view full_filename_;
  absl::string_view base_filename_;
  int line_ = 0;
  bool prefix_ = true;
  absl::LogSeverity severity_ = absl::LogSeverity::kInfo;
  int verbose_level_ = kNoVerbosityLevel;
  absl::Time timestamp_;
  tid_t tid_ = 0;
  // Prefix, message, "\n" and NUL; prefix_len_ bytes of prefix.
  absl::Span<const char> text_;
  size_t prefix_len_ = 0;
};

ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_LOG_ENTRY_H_
