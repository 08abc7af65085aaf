/*
 * Builds the status for a failed ELIAS_FANO_DATA_CHECK. It is an INTERNAL error at the check's
 * location, logged at ERROR, that opens with the RET_CHECK-style message.
 */
#include "util/coding/elias_fano/data_check.h"

#include "absl/base/log_severity.h"

namespace elias_fano {
namespace internal {

util::StatusBuilder DataCheckFailure(absl::SourceLocation location, const char* condition) {
  util::StatusBuilder builder = util::InternalErrorBuilder(location);
  builder.LogAt(absl::LogSeverity::kError);
  builder << "RET_CHECK failure (" << location.file_name() << ":" << location.line() << ") "
          << condition << " ";
  return builder;
}

}  // namespace internal
}  // namespace elias_fano
