/*
 * Checks, for a table of errno values, the file code ErrnoToFileErrorCode gives, the canonical
 * code of the status ErrnoToStatus builds, and that status's message. The expected message texts
 * are the C library's strerror wording.
 */
#include "file/localfile/errors.h"

#include <cerrno>
#include <vector>

#include "absl/status/status.h"
#include "gtest/gtest.h"

namespace file {
namespace localfile {
namespace {

// Each row pairs an errno with its file code and that code's canonical status code. For example,
// ENOSPC gives kOutOfSpace and RESOURCE_EXHAUSTED, and EIO, which has no closer code, gives
// kUnknownError and UNKNOWN.
TEST(ErrnoMappingTest, FileCodeAndCanonicalCode) {
  struct Case {
    int errno_value;
    ErrorCode file_code;
    absl::StatusCode canonical;
  };
  for (const Case& c : std::vector<Case>{
           {ENOENT, ErrorCode::kNotFound, absl::StatusCode::kNotFound},
           {EACCES, ErrorCode::kPermissionDenied, absl::StatusCode::kPermissionDenied},
           {EPERM, ErrorCode::kPermissionDenied, absl::StatusCode::kPermissionDenied},
           {EROFS, ErrorCode::kPermissionDenied, absl::StatusCode::kPermissionDenied},
           {EEXIST, ErrorCode::kAlreadyExists, absl::StatusCode::kAlreadyExists},
           {ENOSPC, ErrorCode::kOutOfSpace, absl::StatusCode::kResourceExhausted},
           {EDQUOT, ErrorCode::kOutOfSpace, absl::StatusCode::kResourceExhausted},
           {EMFILE, ErrorCode::kOutOfSpace, absl::StatusCode::kResourceExhausted},
           {EISDIR, ErrorCode::kWrongType, absl::StatusCode::kFailedPrecondition},
           {ENOTDIR, ErrorCode::kWrongType, absl::StatusCode::kFailedPrecondition},
           {ENOTEMPTY, ErrorCode::kDirectoryNotEmpty, absl::StatusCode::kFailedPrecondition},
           {EXDEV, ErrorCode::kFailedPrecondition, absl::StatusCode::kFailedPrecondition},
           {EINVAL, ErrorCode::kInvalidArgument, absl::StatusCode::kInvalidArgument},
           {ENAMETOOLONG, ErrorCode::kInvalidArgument, absl::StatusCode::kInvalidArgument},
           {EAGAIN, ErrorCode::kTemporaryError, absl::StatusCode::kUnavailable},
           {ENOSYS, ErrorCode::kNotSupported, absl::StatusCode::kUnimplemented},
           {EIO, ErrorCode::kUnknownError, absl::StatusCode::kUnknown},
       }) {
    // Each failure is labelled with the errno value of its row.
    SCOPED_TRACE(c.errno_value);
    EXPECT_EQ(ErrnoToFileErrorCode(c.errno_value), c.file_code);
    const absl::Status status = ErrnoToStatus(c.errno_value, "open", "/some/path");
    EXPECT_EQ(status.code(), c.canonical);
    // Converting the status back gives kUnknownError exactly for the rows whose canonical code is
    // UNKNOWN, and some other code for every other row.
    EXPECT_EQ(CanonicalStatusToFileError(status) == ErrorCode::kUnknownError,
              c.canonical == absl::StatusCode::kUnknown);
  }
  EXPECT_EQ(ErrnoToFileErrorCode(0), ErrorCode::kNoError);
}

TEST(ErrnoMappingTest, MessageNamesOperationPathAndError) {
  // The message is the operation, a space, the path, ": " and the system's text for the errno.
  EXPECT_EQ(ErrnoToStatus(ENOENT, "stat", "/a/b").message(),
            "stat /a/b: No such file or directory");
  EXPECT_EQ(ErrnoToStatus(ENOSPC, "write", "/full").message(),
            "write /full: No space left on device");
  // Nothing reads as success, not even errno 0.
  EXPECT_FALSE(ErrnoToStatus(0, "read", "/x").ok());
}

}  // namespace
}  // namespace localfile
}  // namespace file
