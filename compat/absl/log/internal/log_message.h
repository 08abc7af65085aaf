// LogMessage: the object behind every LOG, VLOG and CHECK statement. It collects the streamed
// message and, when destroyed at the end of the statement, formats the line and hands it to
// standard error and the log sinks; a FATAL message then ends the process (see fatal_hooks.h).
//
// Use the macros of log.h and check.h rather than this class.
#ifndef ABSL_LOG_INTERNAL_LOG_MESSAGE_H_
#define ABSL_LOG_INTERNAL_LOG_MESSAGE_H_

#include <ios>
#include <ostream>
#include <string>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/base/config.h"
#include "absl/base/log_severity.h"
#include "absl/log/internal/config.h"
#include "absl/log/internal/string_stream.h"
#include "absl/log/log_sink.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "absl/types/source_location.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

// The severity of LOG(DFATAL): FATAL in debug builds, ERROR when NDEBUG is defined.
#ifdef NDEBUG
inline constexpr absl::LogSeverity kLogDebugFatal = absl::LogSeverity::kError;
#else
inline constexpr absl::LogSeverity kLogDebugFatal = absl::LogSeverity::kFatal;
#endif

namespace log_internal {

class LogMessage {
 public:
  // A line of `severity` (normalised into INFO..FATAL) logged at `file`:`line`. Captures the
  // time, the thread and errno now.
  LogMessage(const char* file, int line, absl::LogSeverity severity) ABSL_ATTRIBUTE_COLD;
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  // Sends the line; ends the process when its severity is FATAL.
  ~LogMessage();

  // Shows `file` (whose text must outlive the statement) and `line` as the line's source.
  LogMessage& AtLocation(absl::string_view file, int line);
  LogMessage& AtLocation(absl::SourceLocation location);
  // Formats this line without the standard prefix.
  LogMessage& NoPrefix();
  // Marks the line as coming from VLOG(verbose_level).
  LogMessage& WithVerbosity(int verbose_level);
  LogMessage& WithTimestamp(absl::Time timestamp);
  LogMessage& WithThreadID(Tid tid);
  // Appends ": ", the text of errno as it was when the statement began, and " [errno]".
  LogMessage& WithPerror();
  // Also sends the line to `sink` (not owned; must outlive the statement).
  LogMessage& ToSinkAlso(absl::LogSink* sink);
  // Sends the line only to `sink`: not to standard error, not to the registered sinks.
  LogMessage& ToSinkOnly(absl::LogSink* sink);

  // The statement's own handle on the message, where the macros start streaming.
  LogMessage& InternalStream() { return *this; }
  std::ostream& stream() { return stream_; }

  template <typename T>
  LogMessage& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  LogMessage& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    stream_ << manipulator;
    return *this;
  }
  LogMessage& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    stream_ << manipulator;
    return *this;
  }

 protected:
  // Formats the line and sends it, once.
  void Flush();
  // Ends the process after a FATAL line: stack trace (unless quiet), pre-abort hook, sink flush,
  // then abort() (or _exit(1) when quiet).
  [[noreturn]] void Die(bool quietly);

 private:
  void SendToStderrAndSinks(std::string& line, size_t prefix_len);

  const int saved_errno_;
  absl::string_view full_filename_;
  int line_;
  const absl::LogSeverity severity_;
  bool prefix_;
  bool with_perror_ = false;
  bool extra_sinks_only_ = false;
  bool flushed_ = false;
  int verbose_level_;
  absl::Time timestamp_;
  Tid tid_;
  std::vector<absl::LogSink*> extra_sinks_;
  std::string message_;
  StringAppendStream stream_;
};

// LOG(FATAL) and failed CHECKs: always FATAL, and the end of the statement does not return.
class LogMessageFatal final : public LogMessage {
 public:
  LogMessageFatal(const char* file, int line) ABSL_ATTRIBUTE_COLD;
  // A failed check: the message starts "Check failed: " `failure_message` " ".
  LogMessageFatal(const char* file, int line, absl::string_view failure_message)
      ABSL_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageFatal();
};

// LOG(QFATAL) and QCHECK: like LogMessageFatal without the stack trace, ending with _exit(1).
class LogMessageQuietlyFatal final : public LogMessage {
 public:
  LogMessageQuietlyFatal(const char* file, int line) ABSL_ATTRIBUTE_COLD;
  LogMessageQuietlyFatal(const char* file, int line, absl::string_view failure_message)
      ABSL_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageQuietlyFatal();
};

// Turns `condition ? (void)0 : Voidify() && message << ...` into a void expression, so that a
// logging statement is one expression that binds no dangling else.
class Voidify final {
 public:
  template <typename T>
  ABSL_ATTRIBUTE_COLD void operator&&(const T&) const&& {}
};

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_LOG_MESSAGE_H_
