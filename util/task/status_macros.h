// Early-return macros for functions that return `absl::Status` or `absl::StatusOr<T>`.
//
//   RETURN_IF_ERROR(expr);                      // returns the failure of `expr`, if any
//   RETURN_IF_ERROR(expr) << "while parsing";   // ...with context (a util::StatusBuilder)
//   ASSIGN_OR_RETURN(auto value, MaybeValue());  // unwraps a StatusOr, or returns its failure
//   ASSIGN_OR_RETURN(auto value, MaybeValue(), _ << "context");  // `_` is the builder
//   ASSIGN_OR_RETURN((std::pair<int, int> p), MaybePair());  // a left side with commas
//
// `expr` may be an `absl::Status` or a `util::StatusBuilder`. Each failure is converted exactly
// once, at the location of the macro's use, which the status builder adds to the trail. In a
// function that returns neither a status nor a status-or-value, finish the builder with an
// adaptor:
//
//   RETURN_IF_ERROR(expr).With(status_macros::ReturnVoid());
//   RETURN_IF_ERROR(expr).With(status_macros::internal_return::ReturnImpl(false));

#ifndef UTIL_TASK_STATUS_MACROS_H_
#define UTIL_TASK_STATUS_MACROS_H_

#include <utility>

#include "absl/base/optimization.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/source_location.h"
#include "util/task/status_builder.h"

namespace status_macros {

// Adaptor for `StatusBuilder::With` that makes the enclosing function return nothing.
struct ReturnVoid {
  void operator()(const absl::Status&) const {}
};

namespace internal_return {
// Adaptor for `StatusBuilder::With` that makes the enclosing function return `value`.
template <typename T>
class ReturnImpl {
 public:
  explicit ReturnImpl(T value) : value_(std::move(value)) {}
  T operator()(const absl::Status&) && { return std::move(value_); }
  T operator()(const absl::Status&) const& { return value_; }

 private:
  T value_;
};
}  // namespace internal_return

}  // namespace status_macros

namespace util {
namespace status_macro_internal {

// What RETURN_IF_ERROR declares: holds the builder of `expr` and tests it.
class StatusAdaptorForMacros {
 public:
  StatusAdaptorForMacros(const absl::Status& status, absl::SourceLocation location)
      : builder_(status, location) {}
  StatusAdaptorForMacros(absl::Status&& status, absl::SourceLocation location)
      : builder_(std::move(status), location) {}
  StatusAdaptorForMacros(const StatusBuilder& builder, absl::SourceLocation /*location*/)
      : builder_(builder) {}
  StatusAdaptorForMacros(StatusBuilder&& builder, absl::SourceLocation /*location*/)
      : builder_(std::move(builder)) {}
  StatusAdaptorForMacros(const StatusAdaptorForMacros&) = delete;
  StatusAdaptorForMacros& operator=(const StatusAdaptorForMacros&) = delete;

  explicit operator bool() const { return ABSL_PREDICT_TRUE(builder_.ok()); }
  StatusBuilder&& Consume() { return std::move(builder_); }

 private:
  StatusBuilder builder_;
};

}  // namespace status_macro_internal
}  // namespace util

#define RETURN_IF_ERROR(expr)                                                                 \
  STATUS_MACROS_IMPL_ELSE_BLOCKER_                                                            \
  if (::util::status_macro_internal::StatusAdaptorForMacros status_macro_internal_adaptor = { \
          (expr), ::absl::SourceLocation::current()}) {                                       \
  } else /* NOLINT */                                                                         \
    return status_macro_internal_adaptor.Consume()

#define ASSIGN_OR_RETURN(...)                                                            \
  STATUS_MACROS_IMPL_GET_VARIADIC_((__VA_ARGS__, STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_3_, \
                                    STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_2_))             \
  (__VA_ARGS__)

// Internal helpers.

// Keeps an `else` that follows the macro from binding to the macro's `if`.
#define STATUS_MACROS_IMPL_ELSE_BLOCKER_ \
  switch (0)                             \
  case 0:                                \
  default:  // NOLINT

#define STATUS_MACROS_IMPL_GET_VARIADIC_HELPER_(_1, _2, _3, NAME, ...) NAME
#define STATUS_MACROS_IMPL_GET_VARIADIC_(args) STATUS_MACROS_IMPL_GET_VARIADIC_HELPER_ args

#define STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_2_(lhs, rexpr) \
  STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_3_(lhs, rexpr, ::util::StatusBuilder(std::move(_)))
#define STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_3_(lhs, rexpr, error_expression)              \
  STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_(                                                   \
      STATUS_MACROS_IMPL_CONCAT_(status_macros_internal_statusor_, __LINE__), lhs, rexpr, \
      error_expression)

#define STATUS_MACROS_IMPL_ASSIGN_OR_RETURN_(statusor, lhs, rexpr, error_expression)          \
  auto statusor = (rexpr);                                                                    \
  if (ABSL_PREDICT_FALSE(!statusor.ok())) {                                                   \
    ::util::StatusBuilder _(std::move(statusor).status(), ::absl::SourceLocation::current()); \
    static_cast<void>(_);                                                                     \
    return (error_expression);                                                                \
  }                                                                                           \
  STATUS_MACROS_IMPL_UNPARENTHESIZE_(lhs) = std::move(statusor).value()

// Removes one pair of parentheses around `x`, if it has them.
#define STATUS_MACROS_IMPL_UNPARENTHESIZE_(x) \
  STATUS_MACROS_IMPL_UNPARENTHESIZE_ESCAPE_(STATUS_MACROS_IMPL_UNPARENTHESIZE_ISH_ x)
#define STATUS_MACROS_IMPL_UNPARENTHESIZE_ISH_(...) \
  STATUS_MACROS_IMPL_UNPARENTHESIZE_ISH_ __VA_ARGS__
#define STATUS_MACROS_IMPL_UNPARENTHESIZE_ESCAPE_(...) \
  STATUS_MACROS_IMPL_UNPARENTHESIZE_ESCAPE_IMPL_(__VA_ARGS__)
#define STATUS_MACROS_IMPL_UNPARENTHESIZE_ESCAPE_IMPL_(...) \
  STATUS_MACROS_IMPL_UNPARENTHESIZE_VAN_##__VA_ARGS__
#define STATUS_MACROS_IMPL_UNPARENTHESIZE_VAN_STATUS_MACROS_IMPL_UNPARENTHESIZE_ISH_

#define STATUS_MACROS_IMPL_CONCAT_INNER_(x, y) x##y
#define STATUS_MACROS_IMPL_CONCAT_(x, y) STATUS_MACROS_IMPL_CONCAT_INNER_(x, y)

#endif  // UTIL_TASK_STATUS_MACROS_H_
