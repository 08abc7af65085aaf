// The implementations behind the check macros of check.h and absl_check.h. `message_class` is
// LogMessageFatal (stack trace, abort) or LogMessageQuietlyFatal (no stack trace, _exit(1)).
#ifndef ABSL_LOG_INTERNAL_CHECK_IMPL_H_
#define ABSL_LOG_INTERNAL_CHECK_IMPL_H_

#include <string>

#include "absl/base/optimization.h"
#include "absl/log/internal/check_op.h"
#include "absl/log/internal/conditions.h"
#include "absl/log/internal/log_impl.h"
#include "absl/log/internal/log_message.h"

// "Check failed: <condition_text> " and whatever is streamed after.
#define ABSL_LOG_INTERNAL_CHECK_IMPL(message_class, condition, condition_text) \
  ABSL_LOG_INTERNAL_CONDITION(ABSL_PREDICT_FALSE(!(condition)))                \
  ::absl::log_internal::message_class(__FILE__, __LINE__, condition_text).InternalStream()

// `name` selects Check<name>Impl of check_op.h; `op` is the operator's text. The loop body runs
// at most once: it does not return.
#define ABSL_LOG_INTERNAL_CHECK_OP_IMPL(message_class, name, op, val1, val1_text, val2,      \
                                        val2_text)                                           \
  while (::std::string* absl_log_internal_check_op_result =                                  \
             ::absl::log_internal::Check##name##Impl(val1, val2,                             \
                                                     val1_text " " op " " val2_text))        \
  ::absl::log_internal::message_class(__FILE__, __LINE__, *absl_log_internal_check_op_result) \
      .InternalStream()

#define ABSL_LOG_INTERNAL_CHECK_OK_IMPL(message_class, val, val_text)                        \
  while (::std::string* absl_log_internal_check_ok_result =                                  \
             ::absl::log_internal::CheckOkImpl(val, val_text))                               \
  ::absl::log_internal::message_class(__FILE__, __LINE__, *absl_log_internal_check_ok_result) \
      .InternalStream()

#endif  // ABSL_LOG_INTERNAL_CHECK_IMPL_H_
