// The file error codes, their texts, and the error space "file" that carries them inside
// statuses.
//
// A file-layer failure is either a status with a canonical code or a status of the "file" space,
// whose own code is a `file::ErrorCode`. Buffered readers and writers turn the code a `File`
// reports (`File::GetCurrentErrorCode`) into text and statuses with these functions.
//
//   absl::Status s = util::MakeStatus(file::ErrorSpace(), file::ErrorCode::kWrongType, "dir");
//   file::CanonicalStatusToFileError(s);  // file::ErrorCode::kWrongType
//
// Everything here is reentrant; the space is registered once at load time.
#ifndef FILE_BASE_ERRORCODE_H_
#define FILE_BASE_ERRORCODE_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "util/task/error_space.h"

namespace file {

// Several enumerators share names with canonical codes: always write them qualified.
enum ErrorCode {
  kNoError = 0,
  kInvalidArgument = 1,
  kDeadlineExceeded = 2,
  kNotFound = 3,
  kAlreadyExists = 4,
  kPermissionDenied = 5,
  kWrongType = 6,
  kDirectoryNotEmpty = 7,
  kOutOfSpace = 8,
  kPastEndOfFile = 9,
  kUnknownError = 10,
  kNotSupported = 11,
  kInternalError = 12,
  kTemporaryError = 13,
  kDataLoss = 14,
  kNotPropagated = 15,
  kFailedPrecondition = 16,
};

// The text of `code` ("not found"); "unknown error code " and the value for anything else.
std::string ErrorToString(ErrorCode code);

// The space "file": codes are `file::ErrorCode` values.
class FileOpErrorSpace : public util::ErrorSpaceImpl<FileOpErrorSpace> {
 public:
  static absl::string_view space_name() { return "file"; }
  // ErrorToString for 0 to 16; "Unknown error code: " and the value otherwise.
  static std::string code_to_string(int code);
  // The canonical code of a file code; kUnknown outside 0 to 16.
  static absl::StatusCode canonical_code(int code);
};

// The one FileOpErrorSpace.
const util::ErrorSpace* ErrorSpace();

// The file code of `status`: its own code when it is a "file" status (codes above 15 read as
// kUnknownError), otherwise the file code that corresponds to its canonical code.
ErrorCode CanonicalStatusToFileError(const absl::Status& status);

// A "file" status with the file code of `status` and the message "canonical: " + its message;
// OK for OK.
absl::Status CanonicalStatusToFileStatus(const absl::Status& status);

}  // namespace file

#endif  // FILE_BASE_ERRORCODE_H_
