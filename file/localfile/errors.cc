#include "file/localfile/errors.h"

#include <cerrno>
#include <cstring>

#include "absl/strings/str_cat.h"

namespace file {
namespace localfile {
namespace {

// The system's text for `errno_value`; strerror_r keeps it safe on any thread.
std::string SystemErrorText(int errno_value) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in `buffer`.
  return strerror_r(errno_value, buffer, sizeof(buffer));
}

}  // namespace

ErrorCode ErrnoToFileErrorCode(int errno_value) {
  switch (errno_value) {
    case 0:
      return ErrorCode::kNoError;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return ErrorCode::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::kPermissionDenied;
    case EEXIST:
      return ErrorCode::kAlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return ErrorCode::kOutOfSpace;
    case EISDIR:
    case ENOTDIR:
      return ErrorCode::kWrongType;
    case ENOTEMPTY:
      return ErrorCode::kDirectoryNotEmpty;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorCode::kInvalidArgument;
    case EBADF:
    case EBUSY:
    case ETXTBSY:
    case EXDEV:
    case ESPIPE:
      return ErrorCode::kFailedPrecondition;
    case EAGAIN:
    case EINTR:
      return ErrorCode::kTemporaryError;
    case ETIMEDOUT:
      return ErrorCode::kDeadlineExceeded;
    case ENOSYS:
    case EOPNOTSUPP:
      return ErrorCode::kNotSupported;
    default:
      return ErrorCode::kUnknownError;
  }
}

absl::Status ErrnoToStatus(int errno_value, absl::string_view operation, absl::string_view path) {
  const absl::StatusCode code =
      FileOpErrorSpace::canonical_code(ErrnoToFileErrorCode(errno_value));
  // errno 0 would read as success; a failure never does.
  return absl::Status(code == absl::StatusCode::kOk ? absl::StatusCode::kUnknown : code,
                      absl::StrCat(operation, " ", path, ": ", SystemErrorText(errno_value)));
}

}  // namespace localfile
}  // namespace file
