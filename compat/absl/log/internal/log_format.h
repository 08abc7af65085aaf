// The standard prefix of a log line:
//
//   I1213 07:21:05.123456   12345 foo.cc:42] hello
//
// severity letter (I, W, E, F), month and day, time to the microsecond, thread id right-aligned
// in seven columns, source base name and line, "] "; raw lines (the low-level log) add "RAW: ".
// Times are shown in the zone that InitializeLog() installed, UTC before that.
#ifndef ABSL_LOG_INTERNAL_LOG_FORMAT_H_
#define ABSL_LOG_INTERNAL_LOG_FORMAT_H_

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

enum class PrefixFormat {
  kNotRaw,
  kRaw,  // adds "RAW: " after "] "
};

// Writes the prefix for these fields at the start of `buf` and advances `buf` past it; returns
// the number of bytes written. A prefix that does not fit is cut at the end of `buf`. Allocates
// nothing and takes no lock, so it may run in a signal handler.
size_t FormatLogPrefix(absl::LogSeverity severity, absl::Time timestamp, Tid tid,
                       absl::string_view basename, int line, PrefixFormat format,
                       absl::Span<char>& buf);

// The text after the last '/' or '\' of `path` (all of it when it has neither).
absl::string_view Basename(absl::string_view path);

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_LOG_FORMAT_H_
