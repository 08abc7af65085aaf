// The source-location trail and the stack-trace record of a status.
//
// A status collects the source locations it passed on its way up (each status builder that
// converts it adds its own), and may carry stack traces captured where it was made. Abseil's
// status has neither, so both are kept beside the message as payloads under private keys:
// `util::CopyPayloads` and `util::StatusToString` treat them apart from ordinary payloads.
// `absl::Status::ToString` does not know them and prints them as payloads.
//
// Stack traces are recorded on request (`SaveStackTraceToStatus`) and, while the flag
// `util_status_save_stack_trace` (bool, default false) is on, on every failure made by
// `util::MakeStatus` or an error builder: at most 20 frames, without the status layer's own.
// Saving a status as a message (status_messages.h) leaves both records out.

#ifndef UTIL_TASK_STATUS_TRAIL_H_
#define UTIL_TASK_STATUS_TRAIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/source_location.h"

ABSL_DECLARE_FLAG(bool, util_status_save_stack_trace);

namespace util {

// One entry of a status's source-location trail.
struct StatusSourceLocation {
  uint32_t line = 0;
  std::string file_name;

  friend bool operator==(const StatusSourceLocation& a, const StatusSourceLocation& b) {
    return a.line == b.line && a.file_name == b.file_name;
  }
};

// The trail of `status`, oldest first; empty for an OK status.
std::vector<StatusSourceLocation> GetSourceLocations(const absl::Status& status);

// The stack traces recorded on `status`, in order.
std::vector<std::string> GetStackTraces(const absl::Status& status);

// Adds a stack trace to the record of `*status`. Does nothing on an OK status.
void AttachStackTrace(absl::Status* status, absl::string_view stack_trace);

// Replaces the stack-trace record of `*status` with the caller's stack: at most `max_depth` and
// at most 20 frames, dropping `skip` of the innermost frames besides this function's own. Does
// nothing on an OK status.
void SaveStackTraceToStatus(absl::Status* status, int max_depth, int skip);

namespace status_internal {

inline constexpr absl::string_view kSourceLocationsUrl =
    "type.googleapis.com/util.status_internal.SourceLocations";
inline constexpr absl::string_view kStackTracesUrl =
    "type.googleapis.com/util.status_internal.StackTraces";

// True for the keys whose payloads are side records of the status rather than ordinary payloads.
bool IsSideRecordUrl(absl::string_view type_url);

// Appends `location` to the trail of `*status`. Does nothing on an OK status or for a location
// without a file name (an unknown or empty location).
void AppendSourceLocation(absl::Status* status, absl::SourceLocation location);
void AppendSourceLocation(absl::Status* status, const StatusSourceLocation& location);

// The stack-trace record of `to` becomes that of `from` followed by what `to` had.
void MergeStackTraces(absl::Status* to, const absl::Status& from);

// Switches the automatic recording of stack traces on new failures; the flag's change hook
// calls it. Process-wide and thread-safe.
void SetAutomaticStackTraces(bool enabled);
bool AutomaticStackTracesEnabled();
// Records the caller's stack on `*status` when automatic recording is on and `*status` is a
// failure, dropping this function and its caller (the status layer's own frame).
void RecordStackTraceIfEnabled(absl::Status* status);

// The text that `util::StatusToString` appends for the stack-trace record: for each trace, a
// line break and the trace. Empty without a record.
std::string RenderStackTraces(const absl::Status& status);

}  // namespace status_internal
}  // namespace util

#endif  // UTIL_TASK_STATUS_TRAIL_H_
