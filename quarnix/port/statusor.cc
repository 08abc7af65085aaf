/*
 * Handles two misuses of status-or values: an OK status given where an error is required is logged
 * and replaced by an Internal error with the same text, and fetching a value from an error logs
 * fatally.
 */
#include "quarnix/port/statusor.h"

#include "quarnix/port/logging.h"

namespace platforms {
namespace quarnix {
namespace internal_statusor {

void Helper::HandleInvalidStatusCtorArg(Status* status) {
  static constexpr char kMessage[] =
      "An OK status is not a valid constructor argument to StatusOr<T>";
  QUARNIX_LOG(kError) << kMessage;
  *status = InternalError(kMessage);
}

void Helper::Crash(const Status& status) {
  QUARNIX_LOG_FATAL() << "Attempting to fetch value instead of handling error "
                      << status.ToString();
  __builtin_unreachable();
}

void ThrowBadStatusOrAccess(Status status) { Helper::Crash(status); }

}  // namespace internal_statusor
}  // namespace quarnix
}  // namespace platforms
