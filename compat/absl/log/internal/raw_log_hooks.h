// Gives the raw log (ABSL_RAW_LOG, ABSL_RAW_CHECK of absl/base/internal/raw_logging.h, used
// where allocation or locking is unsafe) the same prefix as ordinary lines followed by "RAW: ",
// and a stack trace before a raw FATAL aborts:
//
//   I1213 07:21:05.123456   12345 foo.cc:42] RAW: message
//
// Abseil's raw log accepts one filter-and-prefix hook and one abort hook per process. This
// library registers its own pair when it is loaded and forwards them to replaceable functions,
// so the process's logging set-up replaces them through the functions below, any number of
// times. Do not call absl::raw_logging_internal::Register* yourself: a second registration there
// fails an assertion.
//
// Until replaced, the hooks behave as follows. Filter-and-prefix: a raw INFO or WARNING line
// below the stderr threshold is dropped once absl::InitializeLog() has run; a line below the
// minimum log level is dropped; otherwise the prefix is written. Abort: "Stack trace:" and the
// stack through the stack-trace dumper, then the pre-abort hook (fatal_hooks.h); the raw log
// then aborts.
#ifndef ABSL_LOG_INTERNAL_RAW_LOG_HOOKS_H_
#define ABSL_LOG_INTERNAL_RAW_LOG_HOOKS_H_

#include <cstddef>

#include "absl/base/config.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/log_severity.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace raw_log_internal {

// Decides whether a raw line is written (true) and may write a prefix at *buf, advancing *buf
// and reducing *buf_size by its length. Runs on any thread, possibly in a signal handler: it must
// not allocate or lock.
using LogFilterAndPrefixHook = absl::raw_logging_internal::LogFilterAndPrefixHook;

// Runs after a raw FATAL line is written (or dropped) and before abort(). [buf_start, buf_end)
// is the line's buffer; the message starts at prefix_end.
using AbortHook = absl::raw_logging_internal::AbortHook;

// Replace the raw log's hooks (thread-safe; null restores the library's own).
void RegisterLogFilterAndPrefixHook(LogFilterAndPrefixHook func);
void RegisterAbortHook(AbortHook func);

// Writes `len` bytes of `s` to standard error; async-signal-safe.
inline void AsyncSignalSafeWriteError(const char* s, size_t len) {
  absl::raw_logging_internal::AsyncSignalSafeWriteToStderr(s, len);
}

}  // namespace raw_log_internal

namespace log_internal {

// The library's own raw-log hooks, described above; replacements may call them.
bool DefaultRawLogFilterAndPrefix(absl::LogSeverity severity, const char* file, int line,
                                  char** buf, int* buf_size);
void DefaultRawLogAbort(const char* file, int line, const char* buf_start,
                        const char* prefix_end, const char* buf_end);

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_RAW_LOG_HOOKS_H_
