/*
 * Adapts the log library to the base runtime. Initialize, which needs flags marked parsed, applies
 * a command-line stderr threshold, starts logging and adds a sink that counts lines and bytes per
 * severity under a mutex. Hooks installed at load prefix and filter raw lines, and print a stack
 * before a raw FATAL aborts. A FATAL's text is kept in a fixed buffer for reprinting, and the log
 * directories are computed once.
 */
#include "base/logging.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "absl/base/attributes.h"
#include "absl/base/call_once.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/flags/flag.h"
#include "absl/log/flags.h"
#include "absl/log/globals.h"
#include "absl/log/initialize.h"
#include "absl/log/internal/fatal_hooks.h"
#include "absl/log/internal/globals.h"
#include "absl/log/internal/log_format.h"
#include "absl/log/internal/log_sink_set.h"
#include "absl/log/internal/raw_log_hooks.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "base/commandlineflags.h"
#include "base/debug_writers.h"
#include "base/failure_handling.h"
#include "base/stack_trace.h"

namespace {

// Default for log_dir: the first of the two variables that is set and non-empty, else the empty
// string.
std::string LogDirDefault() {
  for (const char* variable : {"VORPEX_LOG_DIR", "TEST_TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace

ABSL_FLAG(std::string, log_dir, LogDirDefault(),
          "Directory for log files; no log file is written by this library.");
ABSL_FLAG(std::string, log_link, "", "Directory for links to log files; unused.");

namespace base_logging {
namespace {

std::atomic<bool> logging_flags_parsed{false};

constexpr int kSeverities = 4;

absl::Mutex stats_mutex(absl::kConstInit);
int64_t logged_messages[kSeverities] ABSL_GUARDED_BY(stats_mutex) = {};
int64_t logged_bytes[kSeverities] ABSL_GUARDED_BY(stats_mutex) = {};

// The prefixed text of the last FATAL message: at most 510 characters, a newline and a NUL.
char fatal_message[512];

absl::Mutex directories_mutex(absl::kConstInit);
std::vector<std::string>* directories ABSL_GUARDED_BY(directories_mutex) = nullptr;

// Slots 0 to 3 are INFO to FATAL. Severities below INFO count as INFO and those above FATAL as
// ERROR; for example, 7 lands in slot 2.
int SeverityIndex(absl::LogSeverity severity) {
  const int value = static_cast<int>(severity);
  if (value < 0) return 0;
  if (value > 3) return 2;
  return value;
}

// Tallies every line the log library dispatches, by severity.
class MessageCounterSink final : public absl::LogSink {
 public:
  // Counts the whole dispatched line, prefix and newline included.
  void Send(const absl::LogEntry& entry) override {
    const int index = SeverityIndex(entry.log_severity());
    absl::MutexLock lock(&stats_mutex);
    logged_messages[index] += 1;
    logged_bytes[index] +=
        static_cast<int64_t>(entry.text_message_with_prefix_and_newline().size());
  }
};

}  // namespace

CompletionFunction Initialize() {
  ABSL_RAW_CHECK(logging_internal::LoggingFlagsParsed(),
                 "base_logging::Initialize() must be called after flag parsing");
  CompletionFunction completion = InitializeRemoteDebugLogging();
  // An explicit stderrthreshold counts only when logtostderr or alsologtostderr was also given on
  // the command line; otherwise the threshold is left as it stands.
  if ((base::WasPresentOnCommandLine("logtostderr") ||
       base::WasPresentOnCommandLine("alsologtostderr")) &&
      base::WasPresentOnCommandLine("stderrthreshold")) {
    absl::SetStderrThreshold(
        static_cast<absl::LogSeverityAtLeast>(absl::GetFlag(FLAGS_stderrthreshold)));
  }
  absl::InitializeLog();
  // Allocated once and never freed, so the registered sink stays valid.
  static MessageCounterSink* counter_log_sink = new MessageCounterSink();
  absl::log_internal::AddLogSink(counter_log_sink);
  return completion;
}

int64_t LoggedMessages(absl::LogSeverity severity) {
  absl::MutexLock lock(&stats_mutex);
  return logged_messages[SeverityIndex(severity)];
}

int64_t LoggedBytes(absl::LogSeverity severity) {
  absl::MutexLock lock(&stats_mutex);
  return logged_bytes[SeverityIndex(severity)];
}

bool LogToFiles() { return absl::log_internal::LogToFiles(); }
void EnableLogToFiles(bool log_to_files) { absl::log_internal::EnableLogToFiles(log_to_files); }

void QRVStatusMessage(absl::string_view /*message*/) {}

namespace logging_internal {

bool LoggingFlagsParsed() { return logging_flags_parsed.load(std::memory_order_acquire); }
void SetLoggingFlagsParsed() { logging_flags_parsed.store(true, std::memory_order_release); }

std::vector<std::string> LoggingDirectories() {
  absl::MutexLock lock(&directories_mutex);
  // Built on the first call under the mutex and kept for the life of the process. Later log_dir
  // changes are not seen, and callers get a copy.
  if (directories == nullptr) {
    const std::string log_dir = absl::GetFlag(FLAGS_log_dir);
    directories = log_dir.empty() ? new std::vector<std::string>(base::internal::TempDirectories())
                                  : new std::vector<std::string>{log_dir};
  }
  return *directories;
}

void ReprintFatalMessage() {
  if (fatal_message[0] == '\0') return;
  absl::log_internal::WriteToStderr(fatal_message, absl::LogSeverity::kFatal);
}

}  // namespace logging_internal
}  // namespace base_logging

namespace base_raw_log {
namespace raw_log_internal {
namespace {

bool Vorpex3LogFilterAndPrefixHook(absl::LogSeverity severity, const char* file, int line,
                                   char** buf, int* buf_size) {
  // Returning false drops the line. A line under the stderr threshold is dropped only once logging
  // is initialised, and only below ERROR; MinLogLevel applies to all severities.
  if (severity < absl::StderrThreshold() && absl::log_internal::IsInitialized() &&
      severity < absl::LogSeverity::kError) {
    return false;
  }
  if (severity < absl::MinLogLevel()) return false;
  // The plain system call: the time library's clock may take a lock.
  struct timespec now;
  // If the clock call fails, the prefix shows the Unix epoch.
  const absl::Time timestamp =
      clock_gettime(CLOCK_REALTIME, &now) == 0 ? absl::TimeFromTimespec(now) : absl::UnixEpoch();
  // A negative remaining size counts as no room. The prefix goes at *buf, and both the pointer and
  // the count move past it, leaving the rest for the message.
  absl::Span<char> room(*buf, *buf_size > 0 ? static_cast<size_t>(*buf_size) : 0);
  const size_t written = absl::log_internal::FormatLogPrefix(
      severity, timestamp, absl::base_internal::GetTID(),
      absl::log_internal::Basename(file != nullptr ? file : ""), line,
      absl::log_internal::PrefixFormat::kRaw, room);
  *buf += written;
  *buf_size -= static_cast<int>(written);
  return true;
}

void Vorpex3AbortHook(const char* /*file*/, int /*line*/, const char* /*buf_start*/,
                      const char* /*prefix_end*/, const char* /*buf_end*/) {
  // Prints the stack without this hook's frame and tells the log library not to trace the abort
  // signal itself. It then runs the library's pre-abort hook before ending the process.
  base::DebugWriteToStderr("Stack trace:\n", nullptr);
  base::DumpStackTrace(1, base::DebugWriteToStderr, nullptr);
  absl::log_internal::SetSuppressSigabortTrace(true);
  absl::log_internal::RunPreAbortHook();
  abort();
}

// The log library's FATAL stack traces go through the base runtime's dumper.
ABSL_ATTRIBUTE_NOINLINE void DumpStackForLogLibrary(int skip_frames,
                                                    absl::log_internal::StackTraceWriter writer,
                                                    void* arg) {
  // Adds one to skip this frame. The no-inline attribute and the tail-call block keep that frame
  // on the stack, so the count holds.
  base::DumpStackTrace(skip_frames + 1, writer, arg);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

}  // namespace

void InstallVorpex3Hooks() {
  // Repeated calls, including the one at load, register the hooks only once.
  static absl::once_flag once;
  absl::call_once(once, [] {
    absl::raw_log_internal::RegisterLogFilterAndPrefixHook(&Vorpex3LogFilterAndPrefixHook);
    absl::raw_log_internal::RegisterAbortHook(&Vorpex3AbortHook);
    absl::log_internal::SetStackTraceDumper(&DumpStackForLogLibrary);
  });
}

namespace {
// Runs during static initialisation, so raw lines are handled before main.
ABSL_ATTRIBUTE_UNUSED const bool hooks_installed_at_load = [] {
  InstallVorpex3Hooks();
  return true;
}();
}  // namespace

}  // namespace raw_log_internal
}  // namespace base_raw_log

namespace base {
namespace internal {

std::vector<std::string> TempDirectories() {
  std::vector<std::string> result;
  auto add = [&result](std::string directory) {
    // Appends a trailing slash when missing. The string must not be empty, which holds because
    // empty variables are skipped and the literals are not empty.
    if (directory.back() != '/') directory += '/';
    result.push_back(std::move(directory));
  };
  for (const char* variable : {"TEST_TMPDIR", "TMPDIR", "TMP"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') add(value);
  }
  add("/export/hda3/tmp");
  add("/tmp");
  return result;
}

std::vector<std::string> ExistingTempDirectories() {
  std::vector<std::string> result;
  for (std::string& directory : TempDirectories()) {
    // Keeps the entries that exist at call time, moving the strings out of the temporary list.
    if (access(directory.c_str(), F_OK) == 0) result.push_back(std::move(directory));
  }
  return result;
}

}  // namespace internal
}  // namespace base

extern "C" {

base_logging::CompletionFunction InitializeRemoteDebugLogging() { return nullptr; }

void base_go_crash_ReportLogFatal() {}

void AbslInternalOnFatalLogMessage(const absl::LogEntry& entry) {
  base::SignalThatProcessIsDying();
  // The text without its newline, cut to 510 characters, then a newline.
  const absl::string_view text = entry.text_message_with_prefix();
  // Keeps at most 510 characters, so a newline and the NUL still fit the 512-byte buffer. A
  // 2000-character text keeps 510 characters plus the added newline, 511 in all.
  const size_t length = std::min<size_t>(text.size(), 510);
  std::memcpy(base_logging::fatal_message, text.data(), length);
  size_t end = length;
  // A newline is added unless the kept text already ends in one; an empty text becomes a lone
  // newline.
  if (end == 0 || base_logging::fatal_message[end - 1] != '\n') {
    base_logging::fatal_message[end++] = '\n';
  }
  base_logging::fatal_message[end] = '\0';
}

}  // extern "C"
