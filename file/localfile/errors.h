// How the local-disk driver reports a failed system call: the `file::ErrorCode` of an errno
// value, and the status that carries it. The status has the canonical code of that file code
// (file/base/errorcode.h), so callers test it with `absl::IsNotFound` and the like, and its
// message names the operation, the path and the system's error text:
//
//   absl::Status s = file::localfile::ErrnoToStatus(ENOENT, "open", "/tmp/x");
//   // NOT_FOUND "open /tmp/x: No such file or directory"
//
// Everything here is reentrant.
#ifndef FILE_LOCALFILE_ERRORS_H_
#define FILE_LOCALFILE_ERRORS_H_

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "file/base/errorcode.h"

namespace file {
namespace localfile {

// The file code of `errno_value`: ENOENT not found, EACCES, EPERM and EROFS permission denied,
// EEXIST already exists, ENOSPC, EDQUOT, EFBIG and running out of descriptors or memory out of
// space, EISDIR and ENOTDIR wrong type, ENOTEMPTY directory not empty, and so on; kUnknownError
// for values without a closer code, kNoError for 0.
ErrorCode ErrnoToFileErrorCode(int errno_value);

// A failure with the canonical code of ErrnoToFileErrorCode(`errno_value`) and the message
// `operation` + " " + `path` + ": " + the system's text for the value.
absl::Status ErrnoToStatus(int errno_value, absl::string_view operation, absl::string_view path);

}  // namespace localfile
}  // namespace file

#endif  // FILE_LOCALFILE_ERRORS_H_
