// Small shared definitions of the log library's internals.
#ifndef ABSL_LOG_INTERNAL_CONFIG_H_
#define ABSL_LOG_INTERNAL_CONFIG_H_

#include "absl/base/config.h"
#include "absl/base/internal/sysinfo.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

// The kernel's id of a thread, as log lines show it.
using Tid = decltype(absl::base_internal::GetTID());

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_CONFIG_H_
