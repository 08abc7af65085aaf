// absl::InitializeLog(): called once by the process's start-up after flags are parsed. From then
// on line prefixes show local time (UTC before), and standard error only receives lines at or
// above the stderr threshold (absl::StderrThreshold(), globals.h); before it, every line reaches
// standard error.
#ifndef ABSL_LOG_INITIALIZE_H_
#define ABSL_LOG_INITIALIZE_H_

#include "absl/base/config.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

// Loads the local time zone and marks logging as initialised. Thread-safe; a repeated call only
// reloads the time zone.
void InitializeLog();

ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INITIALIZE_H_
