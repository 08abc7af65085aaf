// Statuses in error spaces: making, rewriting, testing and printing them.
//
// Statuses are `absl::Status` and `absl::StatusOr<T>`. A status in an error space other than the
// generic one carries the space and its own code as a payload (error_space_payload.h), so both
// survive every copy. The functions here make statuses in a space and rewrite their message,
// space or canonical code while keeping payloads and the source-location trail
// (status_trail.h).
//
//   absl::Status s = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "open failed");
//   s = util::Annotate(s, "while reading the model");   // "open failed; while reading the model"
//   util::StatusToString(s);  // "util::PosixErrorSpace::No such file or directory: open ..."
//
// Every function is reentrant and takes statuses by value semantics: it returns a new status
// (`SetCanonicalCode` replaces the caller's status).

#ifndef UTIL_TASK_STATUS_H_
#define UTIL_TASK_STATUS_H_

#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/functional/function_ref.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/source_location.h"
#include "util/task/codes.h"
#include "util/task/error_space.h"
#include "util/task/error_space_payload.h"
#include "util/task/status_trail.h"

namespace proto2 {
namespace bridge {
class MessageSet;
}  // namespace bridge
}  // namespace proto2

namespace util {

// A status with `code` of `space` and `message`, its canonical code the space's mapping of the
// code, with `location` as the first entry of its trail. Code 0 gives OK in any space.
absl::Status MakeStatus(const ErrorSpace* space, int code, absl::string_view message,
                        absl::SourceLocation location = absl::SourceLocation::current());
// The same, and when `message_set` is not null and the result is a failure, the message set in
// serialized form becomes the status's message-set payload (message_set_payload.h).
absl::Status MakeStatus(const ErrorSpace* space, int code, absl::string_view message,
                        const proto2::bridge::MessageSet* message_set,
                        absl::SourceLocation location = absl::SourceLocation::current());

// The same message in a new space and code; payloads and trail kept.
absl::Status SetErrorSpaceAndCode(const absl::Status& status, const ErrorSpace* space, int code);
// A new message, space and code; payloads and trail kept.
absl::Status SetMessageErrorSpaceAndCode(const absl::Status& status, absl::string_view message,
                                         const ErrorSpace* space, int code);
// A new message; space, code, canonical code, payloads and trail kept.
absl::Status SetMessage(const absl::Status& status, absl::string_view message);
// An empty message; space, code and canonical code kept; nothing else.
absl::Status StripMessage(const absl::Status& status);
// Adds context: the message becomes the old message, "; " and `message` (or `message` alone when
// the old one is empty). OK statuses and empty annotations leave the status unchanged.
absl::Status Annotate(const absl::Status& status, absl::string_view message);

// Changes the canonical code of `*status`, keeping space, code, message, payloads and trail. A
// generic-space status is left alone (its space code is its canonical code); `code` OK restores
// the space's own mapping of the space code.
void SetCanonicalCode(absl::StatusCode code, absl::Status* status);

// True when `status` has `code` in `space`; code 0 matches exactly the OK statuses.
bool HasErrorCode(const absl::Status& status, const ErrorSpace* space, int code);
// True when `status` is in `space`; OK statuses and statuses without a space payload are in the
// generic space.
bool HasErrorSpace(const absl::Status& status, const ErrorSpace* space);

// "OK", or the space name, "::", the code text, ": " and the message, then " [url='bytes']" for
// each ordinary payload (bytes C-escaped), then the stack-trace record. Example:
// "generic::internal: boom".
std::string StatusToString(const absl::Status& status);

// Sets every payload of `from` except its error-space payload and side records on `*to`, and
// puts the stack traces of `from` before those of `*to`.
void CopyPayloads(absl::Status* to, const absl::Status& from);

// A generic-space status with the canonical code of `errno_value` and the message `message`,
// ": " and the system's error text. It carries no POSIX-space payload.
absl::Status ErrnoToCanonicalStatus(int errno_value, absl::string_view message);

namespace status_internal {

// Calls `visitor` for every payload of `status` in the order the payloads were first set.
// (`absl::Status::ForEachPayload` may visit them backwards.)
void ForEachPayloadInOrder(
    const absl::Status& status,
    absl::FunctionRef<void(absl::string_view type_url, const absl::Cord& payload)> visitor);

// The text `absl::Status::ToString` gives with every part: the code name, ": ", the message and
// " [url='bytes']" per payload, then the stack-trace record; the side records of status_trail.h
// are left out. "OK" for an OK status. This is the text of the status builder's log lines.
std::string ToStringWithEverything(const absl::Status& status);

// A status with `code` of `space` and `message` whose canonical code is `canonical` instead of
// the space's mapping of `code` (ignored for the generic space and for code 0). `location` starts
// the trail unless it is empty. The automatic stack trace (status_trail.h) is not recorded.
absl::Status MakeStatusWithCanonicalCode(const ErrorSpace* space, int code,
                                         absl::string_view message,
                                         absl::optional<absl::StatusCode> canonical,
                                         absl::SourceLocation location);

// A failure whose canonical code would read OK. Abseil cannot hold one, so it reads UNKNOWN; the
// error-space payload still says which space code it is.
absl::Status MakeNonOkStatusWithOkCode(absl::string_view message);

}  // namespace status_internal
}  // namespace util

#endif  // UTIL_TASK_STATUS_H_
