// The variables that describe the process itself, for the embedding application to publish at
// start-up: "version", the build information ("build-timestamp", "build-target", ...), "argv"
// and "argv-sum", "cpu-speed", "memory-address-size", the resource limits (resource.h), and
// constant string variables named by the setting --static_exported_variables
// ("name=value,name{label=x}=value").
//
// "argv" publishes the command line as it was given: arguments that carry secrets become
// readable by anyone who can query the variables.
//
// Nothing of this library calls SetupGlobalExportedVariables; the variables exist only in a
// process whose host does. They are never deleted.
#ifndef STATS_IO_INTERNAL_GLOBAL_EXPORTED_VARIABLES_H_
#define STATS_IO_INTERNAL_GLOBAL_EXPORTED_VARIABLES_H_

#include <cstdint>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

// Comma-separated name=value pairs, each published as a constant string variable.
ABSL_DECLARE_FLAG(std::string, static_exported_variables);

// Adds `version` (may be null) to the version text unless the text already contains it, joined
// by "; ". The first call also creates every variable; later calls only extend the version text.
// Thread-safe.
void SetupGlobalExportedVariables(const char* version);

namespace expvar {
namespace internal {

// The steps of the set-up that tests reach directly.

// Publishes the pairs of a static_exported_variables text; logs the first remainder that does
// not parse and ignores it.
void ExportStaticVariables(absl::string_view setting);
// Cycles per second, rounded to the closest integer.
int64_t CpuSpeed(double cycles_per_usec);

}  // namespace internal
}  // namespace expvar

#endif  // STATS_IO_INTERNAL_GLOBAL_EXPORTED_VARIABLES_H_
