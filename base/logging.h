// The base runtime's set-up of the log library (absl/log): start-up, the counting sink, the
// raw-log hooks, the FATAL hook and the log directories.
//
// Start-up, in this order: parse flags, SetLoggingFlagsParsed(), InstallVorpex3Hooks(),
// Initialize(). Until Initialize() every line reaches standard error; afterwards only lines at
// or above the stderr threshold (absl/log/flags.h) do, and every line is counted by severity.
// Raw lines carry the ordinary prefix plus "RAW: " from load on; raw INFO and WARNING lines
// below the threshold are dropped once logging is initialised, raw ERROR and FATAL never. A raw
// FATAL prints the stack before it aborts. A FATAL message marks the process as dying and keeps
// a copy of its text (ReprintFatalMessage).
//
// No log file is written; the log-to-files switch and the directory list are kept for callers
// that ask. All functions are thread-safe.
//
// Flags: log_dir (string; default $VORPEX_LOG_DIR, else $TEST_TMPDIR, else empty), log_link
// (string, empty; unused).
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

ABSL_DECLARE_FLAG(std::string, log_dir);
ABSL_DECLARE_FLAG(std::string, log_link);

namespace base_logging {

// Called by start-up once logging set-up has finished; may be null.
using CompletionFunction = void (*)();

// Finishes logging set-up: initialises the log library and registers the counting sink.
// Returns the remote debug logging's completion function (null here). Must follow
// SetLoggingFlagsParsed() (else a raw FATAL) and be called once (a second call is fatal).
CompletionFunction Initialize();

// Lines and bytes (prefix, message and newline) logged at `severity` since Initialize().
// Severities below INFO count as INFO, above FATAL as ERROR.
int64_t LoggedMessages(absl::LogSeverity severity);
int64_t LoggedBytes(absl::LogSeverity severity);

// The log-to-files switch; the logtostderr flag sets it to its negation.
bool LogToFiles();
void EnableLogToFiles(bool log_to_files);

// Receives flag-parsing error reports; does nothing in this library.
void QRVStatusMessage(absl::string_view message);

namespace logging_internal {

bool LoggingFlagsParsed();
void SetLoggingFlagsParsed();

// Where log files would go: log_dir when set, else TempDirectories(). Computed on the first call
// and never again.
std::vector<std::string> LoggingDirectories();

// Writes the last FATAL message again to standard error; nothing when there was none.
void ReprintFatalMessage();

}  // namespace logging_internal
}  // namespace base_logging

namespace base_raw_log {
namespace raw_log_internal {

// Installs this library's raw-log hooks; idempotent (already done at load).
void InstallVorpex3Hooks();

}  // namespace raw_log_internal
}  // namespace base_raw_log

namespace base {
namespace internal {

// $TEST_TMPDIR, $TMPDIR, $TMP (each skipped when unset or empty), "/export/hda3/tmp/", "/tmp/",
// each ending in '/'. No existence test.
std::vector<std::string> TempDirectories();
// Those of TempDirectories() that exist.
std::vector<std::string> ExistingTempDirectories();

}  // namespace internal
}  // namespace base

extern "C" {
// Remote debug logging is not supported: does nothing and returns null.
base_logging::CompletionFunction InitializeRemoteDebugLogging();
// Does nothing.
void base_go_crash_ReportLogFatal();
}

#endif  // BASE_LOGGING_H_
