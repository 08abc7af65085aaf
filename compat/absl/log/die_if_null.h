// ABSL_DIE_IF_NULL(p): p itself, or a failed check "'p' Must be non-null" when p is null.
//
//   Foo::Foo(std::unique_ptr<Bar> bar) : bar_(ABSL_DIE_IF_NULL(std::move(bar))) {}
#ifndef ABSL_LOG_DIE_IF_NULL_H_
#define ABSL_LOG_DIE_IF_NULL_H_

#include <utility>

#include "absl/base/attributes.h"
#include "absl/base/config.h"
#include "absl/base/optimization.h"

#define ABSL_DIE_IF_NULL(val) ::absl::log_internal::DieIfNull(__FILE__, __LINE__, #val, (val))

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

[[noreturn]] void DieBecauseNull(const char* file, int line, const char* exprtext);

template <typename T>
ABSL_MUST_USE_RESULT T DieIfNull(const char* file, int line, const char* exprtext, T&& value) {
  if (ABSL_PREDICT_FALSE(value == nullptr)) DieBecauseNull(file, line, exprtext);
  return std::forward<T>(value);
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_DIE_IF_NULL_H_
