/*
 * Turns a failing POSIX call's errno into an absl status. `ErrnoToCode` picks the status code by
 * grouping errno values. `IOError` adds the C library's text for the value after the caller's
 * context. An errno of 0 gives OK.
 */
#include "podvault/file/backends/posix/error.h"

#include <errno.h>
#include <string.h>

#include "absl/strings/str_cat.h"

namespace podvault {
namespace backends {
namespace {

// Each group gathers the errno values that share a status code. Any value not listed, such as EIO,
// ELOOP or an unknown number, gives kUnknown.
absl::StatusCode ErrnoToCode(int errno_value) {
  switch (errno_value) {
    case EPERM:
    case EACCES:
    case EROFS:
      return absl::StatusCode::kPermissionDenied;
    case ENOENT:
    case ESRCH:
    case ENXIO:
    case ENODEV:
      return absl::StatusCode::kNotFound;
    case EEXIST:
    case EALREADY:
    case EADDRNOTAVAIL:
      return absl::StatusCode::kAlreadyExists;
    case E2BIG:
    case EFAULT:
    case EINVAL:
    case ENOTTY:
    case ESPIPE:
    case EDOM:
    case ENOTSOCK:
    case EDESTADDRREQ:
    case EPROTOTYPE:
    case ENOPROTOOPT:
    case ENAMETOOLONG:
    case EILSEQ:
    case ENOSTR:
      return absl::StatusCode::kInvalidArgument;
    case EBADF:
    case ECHILD:
    case ENOTBLK:
    case EBUSY:
    case ENOTDIR:
    case EISDIR:
    case ETXTBSY:
    case EPIPE:
    case EADDRINUSE:
    case EISCONN:
    case ENOTCONN:
    case ESHUTDOWN:
    case ENOTEMPTY:
      return absl::StatusCode::kFailedPrecondition;
    case EINTR:
    case EAGAIN:  // EWOULDBLOCK
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOLCK:
    case ENOLINK:
      return absl::StatusCode::kUnavailable;
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ENOSPC:
    case EMLINK:
    case ENOBUFS:
    case EUSERS:
    case EDQUOT:
    case ENODATA:
    case ENOSR:
      return absl::StatusCode::kResourceExhausted;
    case EXDEV:
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
    case ENOTSUP:  // EOPNOTSUPP
    case EPFNOSUPPORT:
    case EAFNOSUPPORT:
    case ENOSYS:
      return absl::StatusCode::kUnimplemented;
    case EFBIG:
    case ERANGE:
    case EOVERFLOW:
      return absl::StatusCode::kOutOfRange;
    case EDEADLK:
    case ESTALE:
      return absl::StatusCode::kAborted;
    case ETIMEDOUT:
    case ETIME:
      return absl::StatusCode::kDeadlineExceeded;
    case ECANCELED:
      return absl::StatusCode::kCancelled;
    default:
      return absl::StatusCode::kUnknown;
  }
}

}  // namespace

absl::Status IOError(const std::string& context, int errno_value) {
  // Checked first, so no text is looked up for a success.
  if (errno_value == 0) return absl::OkStatus();
  // Room for the text when `strerror_r` writes into the buffer.
  char buffer[256];
  // The GNU form: returns the text, in `buffer` or static; safe from any thread.
  const char* text = strerror_r(errno_value, buffer, sizeof(buffer));
  // A null text still leaves the message as the context and ": ".
  return absl::Status(ErrnoToCode(errno_value),
                      absl::StrCat(context, ": ", text == nullptr ? "" : text));
}

}  // namespace backends
}  // namespace podvault
