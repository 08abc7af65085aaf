/*
 * Gives the file error codes their texts and canonical codes, and converts statuses of either kind
 * into file codes. Two tables drive it. kCodes, indexed by file code, holds each code's text and
 * canonical code for ErrorToString and the error space. kFileCodeOfCanonical, indexed by canonical
 * code, maps the other way for statuses outside the file space. Lookups index both tables
 * directly, so each must stay in the numeric order of its enum.
 */
#include "file/base/errorcode.h"

#include "absl/strings/str_cat.h"
#include "util/task/error_space_payload.h"
#include "util/task/status.h"

namespace file {
namespace {

// 17 codes, 0 through 16; an enumerator added after kFailedPrecondition also needs this bound
// changed.
constexpr int kNumCodes = kFailedPrecondition + 1;

struct CodeInfo {
  const char* text;
  absl::StatusCode canonical;
};

// Rows follow ErrorCode values exactly, so a row's position is its code.
constexpr CodeInfo kCodes[kNumCodes] = {
    {"no error", absl::StatusCode::kOk},
    {"invalid argument", absl::StatusCode::kInvalidArgument},
    {"deadline exceeded", absl::StatusCode::kDeadlineExceeded},
    {"not found", absl::StatusCode::kNotFound},
    {"already exists", absl::StatusCode::kAlreadyExists},
    {"permission denied", absl::StatusCode::kPermissionDenied},
    {"wrong type", absl::StatusCode::kFailedPrecondition},
    {"directory is not empty", absl::StatusCode::kFailedPrecondition},
    {"out of space", absl::StatusCode::kResourceExhausted},
    {"past end of file", absl::StatusCode::kOutOfRange},
    {"unknown error", absl::StatusCode::kUnknown},
    {"operation is not supported", absl::StatusCode::kUnimplemented},
    {"internal error", absl::StatusCode::kInternal},
    {"temporary error", absl::StatusCode::kUnavailable},
    {"data loss", absl::StatusCode::kDataLoss},
    {"error occurred but not propagated correctly to fileop.", absl::StatusCode::kUnknown},
    {"failed precondition", absl::StatusCode::kFailedPrecondition},
};

// The unsigned cast turns a negative code into a huge value, so one comparison rejects both ends:
// -1 and 17 fail, 16 passes.
bool IsKnownCode(int code) { return static_cast<unsigned>(code) < kNumCodes; }

// The file code of each canonical code, indexed by the canonical code.
constexpr ErrorCode kFileCodeOfCanonical[] = {
    ErrorCode::kNoError,             // kOk
    ErrorCode::kUnknownError,        // kCancelled
    ErrorCode::kUnknownError,        // kUnknown
    ErrorCode::kInvalidArgument,     // kInvalidArgument
    ErrorCode::kDeadlineExceeded,    // kDeadlineExceeded
    ErrorCode::kNotFound,            // kNotFound
    ErrorCode::kAlreadyExists,       // kAlreadyExists
    ErrorCode::kPermissionDenied,    // kPermissionDenied
    ErrorCode::kOutOfSpace,          // kResourceExhausted
    ErrorCode::kFailedPrecondition,  // kFailedPrecondition
    ErrorCode::kUnknownError,        // kAborted
    ErrorCode::kPastEndOfFile,       // kOutOfRange
    ErrorCode::kNotSupported,        // kUnimplemented
    ErrorCode::kInternalError,       // kInternal
    ErrorCode::kTemporaryError,      // kUnavailable
    ErrorCode::kDataLoss,            // kDataLoss
    ErrorCode::kPermissionDenied,    // kUnauthenticated
};

}  // namespace

std::string ErrorToString(ErrorCode code) {
  if (IsKnownCode(code)) return kCodes[code].text;
  return absl::StrCat("unknown error code ", static_cast<int>(code));
}

std::string FileOpErrorSpace::code_to_string(int code) {
  // Only in-range codes reach ErrorToString; other codes get this space's own wording.
  if (IsKnownCode(code)) return ErrorToString(static_cast<ErrorCode>(code));
  return absl::StrCat("Unknown error code: ", code);
}

absl::StatusCode FileOpErrorSpace::canonical_code(int code) {
  return IsKnownCode(code) ? kCodes[code].canonical : absl::StatusCode::kUnknown;
}

const util::ErrorSpace* ErrorSpace() { return FileOpErrorSpace::GetBase(); }

ErrorCode CanonicalStatusToFileError(const absl::Status& status) {
  const util::status_internal::ErrorSpaceAndCode space_and_code =
      util::status_internal::ErrorSpacePayload::Retrieve(status);
  // A status of the "file" space carries its file code, which is used directly instead of being
  // derived from the canonical code.
  if (space_and_code.MatchErrorSpace(ErrorSpace())) {
    const int code = space_and_code.code();
    // Codes up to 15 are kept; for example 16 reads as kUnknownError.
    return code <= ErrorCode::kNotPropagated ? static_cast<ErrorCode>(code)
                                             : ErrorCode::kUnknownError;
  }
  const int canonical = static_cast<int>(status.code());
  // Counts the table's 17 entries, one for each canonical code 0 through 16; anything else is
  // unknown.
  constexpr int kNumCanonical = sizeof(kFileCodeOfCanonical) / sizeof(kFileCodeOfCanonical[0]);
  if (canonical < 0 || canonical >= kNumCanonical) return ErrorCode::kUnknownError;
  return kFileCodeOfCanonical[canonical];
}

absl::Status CanonicalStatusToFileStatus(const absl::Status& status) {
  // OK maps to kNoError, which the tests show gives an OK status back.
  return util::MakeStatus(ErrorSpace(), CanonicalStatusToFileError(status),
                          absl::StrCat("canonical: ", status.message()));
}

}  // namespace file
