// Return checks: assertions that make the enclosing function return an INTERNAL failure instead
// of stopping the process.
//
//   absl::Status Decode(int phrase_encoding) {
//     RET_CHECK(phrase_encoding >= 0) << "bad phrase encoding";
//     RET_CHECK_EQ(header.size(), 16u);
//     RET_CHECK_OK(ReadTable());
//     ...
//   }
//
// A failed check returns a `util::StatusBuilder` holding INTERNAL with the message
// "RET_CHECK failure (FILE:LINE) CONDITION " (plus the values of a comparison, and whatever the
// caller streams), converted into the function's `absl::Status` or `absl::StatusOr<T>`. Nothing
// is logged until that conversion; then one line at ERROR with the current stack trace, or at
// FATAL, stopping the process, when the flag `ret_check_abort_on_failure` is set.
//
// The test of a check is inline; only the failure path is out of line.

#ifndef UTIL_TASK_CONTRIB_STATUS_MACROS_RET_CHECK_H_
#define UTIL_TASK_CONTRIB_STATUS_MACROS_RET_CHECK_H_

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

#include "absl/base/optimization.h"
#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/source_location.h"
#include "util/task/status.h"
#include "util/task/status_builder.h"

// When true, a failed return check logs at FATAL and stops the process. (Abseil flags cannot be
// defined inside a namespace.)
ABSL_DECLARE_FLAG(bool, ret_check_abort_on_failure);

namespace util {
namespace internal_status_macros_ret_check {

// Failure paths. Each calls the installed failure action, makes an INTERNAL builder at `location`
// set to log (at ERROR, or FATAL under the flag) with a stack trace, and streams
// "RET_CHECK failure (FILE:LINE) " into it.
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location);
// ...then the condition text and " ".
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location, const char* condition);
// ...with a condition text built at run time; takes ownership of `condition`.
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location, std::string* condition);
// ...then `expression`, " returned ", util::StatusToString(status) and " ".
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location, const char* expression,
                                   const absl::Status& status);

// Installs `action`, called with the location of every failed check before its builder is made
// (for example to count failures). May be installed once; a second or a null action stops the
// process.
void InstallMeterlyFailureAction(void (*action)(absl::SourceLocation));

// Writes one operand of a comparison check. Characters print quoted when printable and as
// "char value N" otherwise; null pointers and null C strings as "nullptr".
template <typename T>
void MakeCheckOpValueString(std::ostream* os, const T& value) {
  (*os) << value;
}
void MakeCheckOpValueString(std::ostream* os, char value);
void MakeCheckOpValueString(std::ostream* os, signed char value);
void MakeCheckOpValueString(std::ostream* os, unsigned char value);
void MakeCheckOpValueString(std::ostream* os, std::nullptr_t);
void MakeCheckOpValueString(std::ostream* os, const char* value);
void MakeCheckOpValueString(std::ostream* os, char* value);
void MakeCheckOpValueString(std::ostream* os, const signed char* value);
void MakeCheckOpValueString(std::ostream* os, signed char* value);
void MakeCheckOpValueString(std::ostream* os, const unsigned char* value);
void MakeCheckOpValueString(std::ostream* os, unsigned char* value);

// Builds "EXPRESSION (VALUE1 vs. VALUE2)".
class CheckOpMessageBuilder {
 public:
  // Starts the text with `expression_text` and " (".
  explicit CheckOpMessageBuilder(const char* expression_text);
  CheckOpMessageBuilder(const CheckOpMessageBuilder&) = delete;
  CheckOpMessageBuilder& operator=(const CheckOpMessageBuilder&) = delete;
  ~CheckOpMessageBuilder();

  // The stream for the first value.
  std::ostream* ForVar1() { return stream_; }
  // Writes " vs. " and returns the stream for the second value.
  std::ostream* ForVar2();
  // Writes ")" and returns the whole text; the caller owns it.
  std::string* NewString();

 private:
  std::ostringstream* stream_;
};

template <typename T1, typename T2>
std::string* MakeCheckOpString(const T1& value1, const T2& value2, const char* expression_text) {
  CheckOpMessageBuilder builder(expression_text);
  MakeCheckOpValueString(builder.ForVar1(), value1);
  MakeCheckOpValueString(builder.ForVar2(), value2);
  return builder.NewString();
}

// Null when `value1 op value2` holds, otherwise the failure text (owned by the caller).
#define UTIL_RET_CHECK_IMPL_DEFINE_CHECK_OP_(name, op)                                         \
  template <typename T1, typename T2>                                                          \
  inline std::string* name##Impl(const T1& value1, const T2& value2, const char* expression) { \
    if (ABSL_PREDICT_TRUE(value1 op value2)) return nullptr;                                   \
    return MakeCheckOpString(value1, value2, expression);                                      \
  }
UTIL_RET_CHECK_IMPL_DEFINE_CHECK_OP_(Check_EQ, ==)
UTIL_RET_CHECK_IMPL_DEFINE_CHECK_OP_(Check_NE, !=)
UTIL_RET_CHECK_IMPL_DEFINE_CHECK_OP_(Check_LE, <=)
UTIL_RET_CHECK_IMPL_DEFINE_CHECK_OP_(Check_LT, <)
UTIL_RET_CHECK_IMPL_DEFINE_CHECK_OP_(Check_GE, >=)
UTIL_RET_CHECK_IMPL_DEFINE_CHECK_OP_(Check_GT, >)
#undef UTIL_RET_CHECK_IMPL_DEFINE_CHECK_OP_

// Lets RET_CHECK_OK take an absl::Status or anything with a `status()` (a StatusOr).
inline const absl::Status& AsStatus(const absl::Status& status) { return status; }
template <typename T>
const absl::Status& AsStatus(const absl::StatusOr<T>& status_or) {
  return status_or.status();
}

}  // namespace internal_status_macros_ret_check
}  // namespace util

// Returns an INTERNAL failure from the enclosing function when `cond` is false.
#define RET_CHECK(cond)                                                  \
  while (ABSL_PREDICT_FALSE(!(cond)))                                    \
  return ::util::internal_status_macros_ret_check::RetCheckFailSlowPath( \
      ::absl::SourceLocation::current(), #cond)

// Returns an INTERNAL failure unconditionally.
#define RET_CHECK_FAIL()                                                 \
  return ::util::internal_status_macros_ret_check::RetCheckFailSlowPath( \
      ::absl::SourceLocation::current())

// Returns an INTERNAL failure naming `status` and its text when `status` is not OK.
#define RET_CHECK_OK(status)                                             \
  for (const ::absl::Status ret_check_status =                           \
           ::util::internal_status_macros_ret_check::AsStatus(status);   \
       ABSL_PREDICT_FALSE(!ret_check_status.ok());)                      \
  return ::util::internal_status_macros_ret_check::RetCheckFailSlowPath( \
      ::absl::SourceLocation::current(), #status, ret_check_status)

// Comparison checks; a failure shows both values: "a < b (5 vs. 3)".
#define UTIL_RET_CHECK_IMPL_OP_(name, op, value1, value2)                                       \
  while (std::string* ret_check_message = ::util::internal_status_macros_ret_check::name##Impl( \
             (value1), (value2), #value1 " " #op " " #value2))                                  \
  return ::util::internal_status_macros_ret_check::RetCheckFailSlowPath(                        \
      ::absl::SourceLocation::current(), ret_check_message)

#define RET_CHECK_EQ(value1, value2) UTIL_RET_CHECK_IMPL_OP_(Check_EQ, ==, value1, value2)
#define RET_CHECK_NE(value1, value2) UTIL_RET_CHECK_IMPL_OP_(Check_NE, !=, value1, value2)
#define RET_CHECK_LE(value1, value2) UTIL_RET_CHECK_IMPL_OP_(Check_LE, <=, value1, value2)
#define RET_CHECK_LT(value1, value2) UTIL_RET_CHECK_IMPL_OP_(Check_LT, <, value1, value2)
#define RET_CHECK_GE(value1, value2) UTIL_RET_CHECK_IMPL_OP_(Check_GE, >=, value1, value2)
#define RET_CHECK_GT(value1, value2) UTIL_RET_CHECK_IMPL_OP_(Check_GT, >, value1, value2)

#endif  // UTIL_TASK_CONTRIB_STATUS_MACROS_RET_CHECK_H_
