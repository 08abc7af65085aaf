/*
 * Ends the program with a fatal Check failed: '<expression>' Must be non-null line when
 * ABSL_DIE_IF_NULL sees null.
 */
#include "absl/log/die_if_null.h"

#include "absl/log/internal/log_message.h"
#include "absl/strings/str_cat.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

void DieBecauseNull(const char* file, int line, const char* exprtext) {
  LogMessageFatal(file, line, absl::StrCat("'", exprtext, "' Must be non-null"));
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl
