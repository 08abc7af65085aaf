// Support for status-or values of the port layer: what happens to an OK status given where an
// error is required, and to a value fetched from an error.
#ifndef QUARNIX_PORT_STATUSOR_H_
#define QUARNIX_PORT_STATUSOR_H_

#include "quarnix/port/status.h"

namespace platforms {
namespace quarnix {
namespace internal_statusor {

class Helper {
 public:
  // Logs an error and turns `*status` into an Internal error, since an OK status cannot stand
  // for a missing value.
  static void HandleInvalidStatusCtorArg(Status* status);
  // Logs the status fatally and aborts.
  [[noreturn]] static void Crash(const Status& status);
};

// Logs the status fatally and aborts (no exception is thrown).
[[noreturn]] void ThrowBadStatusOrAccess(Status status);

}  // namespace internal_statusor
}  // namespace quarnix
}  // namespace platforms

#endif  // QUARNIX_PORT_STATUSOR_H_
