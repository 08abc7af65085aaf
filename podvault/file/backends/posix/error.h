// The one conversion of a failing POSIX call into a status, shared by every storage backend.
#ifndef PODVAULT_FILE_BACKENDS_POSIX_ERROR_H_
#define PODVAULT_FILE_BACKENDS_POSIX_ERROR_H_

#include <string>

#include "absl/status/status.h"

namespace podvault {
namespace backends {

// A status for `errno_value` whose message is `context`, ": " and the C library's text for the
// value. The code follows the errno (ENOENT gives NotFound, EACCES PermissionDenied, EISDIR
// FailedPrecondition, EXDEV Unimplemented, ...; an errno without a closer code gives Unknown).
// 0 gives OK.
absl::Status IOError(const std::string& context, int errno_value);

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_POSIX_ERROR_H_
