/*
 * Carries one log statement from start to end. The constructor captures errno, time and thread;
 * streamed values build up in message_; the destructor calls Flush and, for FATAL, Die. Flush
 * joins prefix, message and newline into one string, and SendToStderrAndSinks wraps it in a
 * LogEntry for standard error and the sinks. A process-wide flag lets only the first FATAL line
 * run the fatal hook and the sinks, and any later FATAL line is written to standard error and
 * aborts at once.
 */
#include "absl/log/internal/log_message.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "absl/base/internal/strerror.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/log/globals.h"
#include "absl/log/internal/fatal_hooks.h"
#include "absl/log/internal/globals.h"
#include "absl/log/internal/log_format.h"
#include "absl/log/internal/log_sink_set.h"
#include "absl/log/log_entry.h"
#include "absl/time/clock.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// Set by the first FATAL line; a FATAL line that finds it set (from a sink, a hook or another
// thread) is only written to standard error before the process aborts.
ABSL_CONST_INIT std::atomic<bool> fatal_message_in_progress(false);

// Room for everything in a prefix but the file's base name.
constexpr size_t kPrefixRoomBesidesBasename = 64;

}  // namespace

// saved_errno_ is declared first, so errno is read before absl::Now() or the thread-id lookup can
// change it; WithPerror and the destructor use this value.
LogMessage::LogMessage(const char* file, int line, absl::LogSeverity severity)
    : saved_errno_(errno),
      full_filename_(file),
      line_(line),
      severity_(absl::NormalizeLogSeverity(severity)),
      prefix_(absl::ShouldPrependLogPrefix()),
      verbose_level_(absl::LogEntry::kNoVerbosityLevel),
      timestamp_(absl::Now()),
      tid_(absl::base_internal::GetCachedTID()),
      stream_(&message_) {}

LogMessage::~LogMessage() {
  Flush();
  // A plain LogMessage whose normalised severity is FATAL, as LEVEL(FATAL) builds, ends the
  // process here.
  if (severity_ == absl::LogSeverity::kFatal) Die(/*quietly=*/false);
  // Restores errno so the statement leaves errno as the caller had it.
  errno = saved_errno_;
}

LogMessage& LogMessage::AtLocation(absl::string_view file, int line) {
  full_filename_ = file;
  line_ = line;
  return *this;
}

LogMessage& LogMessage::AtLocation(absl::SourceLocation location) {
  return AtLocation(location.file_name(), static_cast<int>(location.line()));
}

LogMessage& LogMessage::NoPrefix() {
  prefix_ = false;
  return *this;
}

LogMessage& LogMessage::WithVerbosity(int verbose_level) {
  verbose_level_ = verbose_level < 0 ? absl::LogEntry::kNoVerbosityLevel : verbose_level;
  return *this;
}

LogMessage& LogMessage::WithTimestamp(absl::Time timestamp) {
  timestamp_ = timestamp;
  return *this;
}

LogMessage& LogMessage::WithThreadID(Tid tid) {
  tid_ = tid;
  return *this;
}

LogMessage& LogMessage::WithPerror() {
  with_perror_ = true;
  return *this;
}

LogMessage& LogMessage::ToSinkAlso(absl::LogSink* sink) {
  extra_sinks_.push_back(sink);
  return *this;
}

LogMessage& LogMessage::ToSinkOnly(absl::LogSink* sink) {
  extra_sinks_.clear();
  extra_sinks_.push_back(sink);
  extra_sinks_only_ = true;
  return *this;
}

void LogMessage::Flush() {
  // Setting flushed_ before anything else makes the line go out at most once, including when it
  // returns early below.
  if (flushed_) return;
  flushed_ = true;
  const bool fatal = severity_ == absl::LogSeverity::kFatal;
  // FATAL lines ignore MinLogLevel, so they are written before the process dies.
  if (!fatal && severity_ < absl::MinLogLevel()) return;
  if (with_perror_) {
    stream_ << ": " << absl::base_internal::StrError(saved_errno_) << " [" << saved_errno_ << "]";
  }

  std::string line;
  size_t prefix_len = 0;
  if (prefix_) {
    const absl::string_view basename = Basename(full_filename_);
    line.resize(kPrefixRoomBesidesBasename + basename.size());
    absl::Span<char> room(&line[0], line.size());
    prefix_len = FormatLogPrefix(severity_, timestamp_, tid_, basename, line_,
                                 PrefixFormat::kNotRaw, room);
    line.resize(prefix_len);
  }
  // A single allocation holds prefix, message and newline, so the whole line goes out in one
  // WriteToStderr call.
  line.reserve(prefix_len + message_.size() + 1);
  line.append(message_);
  line.push_back('\n');
  SendToStderrAndSinks(line, prefix_len);
}

void LogMessage::SendToStderrAndSinks(std::string& line, size_t prefix_len) {
  LogEntry entry;
  entry.full_filename_ = full_filename_;
  entry.base_filename_ = Basename(full_filename_);
  entry.line_ = line_;
  entry.prefix_ = prefix_;
  entry.severity_ = severity_;
  entry.verbose_level_ = verbose_level_;
  entry.timestamp_ = timestamp_;
  entry.tid_ = tid_;
  // std::string keeps a NUL after its last character; the entry's text includes it.
  entry.text_ = absl::Span<const char>(line.data(), line.size() + 1);
  entry.prefix_len_ = prefix_len;

  if (severity_ == absl::LogSeverity::kFatal) {
    // exchange returns the old value. True means another FATAL line got here first, for example
    // from the pre-abort hook, so this one skips the hook and the sinks and aborts at once instead
    // of recursing.
    if (fatal_message_in_progress.exchange(true)) {
      WriteToStderr(line, severity_);
      std::abort();
    }
    // The hook runs before anything is written, and FATAL lines reach standard error whatever the
    // thresholds or ToSinkOnly say.
    AbslInternalOnFatalLogMessage(entry);
    WriteToStderr(line, severity_);
  } else if (ThreadIsLoggingToLogSink()) {
    WriteToStderr(line, severity_);
  } else if (!extra_sinks_only_ && ShouldLogToStderr(severity_)) {
    WriteToStderr(line, severity_);
  }
  // Sinks receive the entry with text that includes the trailing NUL, and prefix_len_ marks where
  // the message starts.
  LogToSinks(entry, extra_sinks_, extra_sinks_only_);
}

// Not inlined, so that the stack trace can skip exactly this frame and the destructor's.
ABSL_ATTRIBUTE_NOINLINE void LogMessage::Die(bool quietly) {
  if (!quietly) {
    WriteToStderrWriter("Stack trace:\n", nullptr);
    GetStackTraceDumper()(/*skip_frames=*/1, &WriteToStderrWriter, nullptr);
  }
  // The hook runs after the stack trace and before the sinks are flushed.
  RunPreAbortHook();
  FlushLogSinks();
  // _exit(1) skips atexit handlers and gives the exit code 1 that the QCHECK test expects, rather
  // than the SIGABRT of abort().
  if (quietly) _exit(1);
  std::abort();
}

LogMessageFatal::LogMessageFatal(const char* file, int line)
    : LogMessage(file, line, absl::LogSeverity::kFatal) {}

// For CHECK(false) the message becomes "Check failed: false " followed by whatever is streamed
// after it.
LogMessageFatal::LogMessageFatal(const char* file, int line, absl::string_view failure_message)
    : LogMessage(file, line, absl::LogSeverity::kFatal) {
  *this << "Check failed: " << failure_message << " ";
}

// Die does not return, so the base destructor's Flush, Die and errno restore never run; this Flush
// is what sends the line.
LogMessageFatal::~LogMessageFatal() {
  Flush();
  Die(/*quietly=*/false);
}

LogMessageQuietlyFatal::LogMessageQuietlyFatal(const char* file, int line)
    : LogMessage(file, line, absl::LogSeverity::kFatal) {}

LogMessageQuietlyFatal::LogMessageQuietlyFatal(const char* file, int line,
                                               absl::string_view failure_message)
    : LogMessage(file, line, absl::LogSeverity::kFatal) {
  *this << "Check failed: " << failure_message << " ";
}

// Same as the fatal destructor, but Die(true) skips the stack trace and exits with 1.
LogMessageQuietlyFatal::~LogMessageQuietlyFatal() {
  Flush();
  Die(/*quietly=*/true);
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl
