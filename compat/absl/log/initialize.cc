/*
 * Installs the local time zone for line prefixes first, then marks logging initialised, which
 * turns on stderr threshold filtering.
 */
#include "absl/log/initialize.h"

#include "absl/log/internal/globals.h"
#include "absl/time/time.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

void InitializeLog() {
  log_internal::SetTimeZone(absl::LocalTimeZone());
  log_internal::SetInitialized();
}

ABSL_NAMESPACE_END
}  // namespace absl
