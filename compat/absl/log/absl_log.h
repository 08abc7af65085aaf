// The logging macros of log.h under ABSL_-prefixed names (ABSL_LOG, ABSL_VLOG, ABSL_LOG_EVERY_N,
// ...), for code that must not use the unprefixed names, for instance next to headers of other
// libraries that define their own LOG.
#ifndef ABSL_LOG_ABSL_LOG_H_
#define ABSL_LOG_ABSL_LOG_H_

#include "absl/log/internal/log_impl.h"
#include "absl/log/vlog_is_on.h"

// The severity argument is a bare token that ## pastes after an underscore, so ABSL_LOG(INFO)
// passes _INFO; a variable or expression cannot be given as the severity.
#define ABSL_LOG(severity) ABSL_LOG_INTERNAL_LOG_IMPL(_##severity)
#define ABSL_LOG_IF(severity, condition) ABSL_LOG_INTERNAL_LOG_IF_IMPL(_##severity, condition)
// The unconditional rate-limited forms reuse the conditional implementations with the condition
// fixed to true.
#define ABSL_LOG_EVERY_N(severity, n) ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_IMPL(_##severity, true, n)
#define ABSL_LOG_FIRST_N(severity, n) ABSL_LOG_INTERNAL_LOG_IF_FIRST_N_IMPL(_##severity, true, n)
#define ABSL_LOG_EVERY_POW_2(severity) ABSL_LOG_INTERNAL_LOG_IF_EVERY_POW_2_IMPL(_##severity, true)
#define ABSL_LOG_EVERY_N_SEC(severity, n_seconds)                          \
  ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_SEC_IMPL(_##severity, true, n_seconds)
#define ABSL_LOG_IF_EVERY_N(severity, condition, n)                 \
  ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_IMPL(_##severity, condition, n)
#define ABSL_LOG_IF_FIRST_N(severity, condition, n)                 \
  ABSL_LOG_INTERNAL_LOG_IF_FIRST_N_IMPL(_##severity, condition, n)
#define ABSL_LOG_IF_EVERY_POW_2(severity, condition)                 \
  ABSL_LOG_INTERNAL_LOG_IF_EVERY_POW_2_IMPL(_##severity, condition)
#define ABSL_LOG_IF_EVERY_N_SEC(severity, condition, n_seconds)                 \
  ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_SEC_IMPL(_##severity, condition, n_seconds)

// The P forms append .WithPerror() to the finished expression, so they keep the condition and rate
// limiting of the form they wrap and add the errno text on top.
#define ABSL_PLOG(severity) ABSL_LOG(severity).WithPerror()
#define ABSL_PLOG_IF(severity, condition) ABSL_LOG_IF(severity, condition).WithPerror()
#define ABSL_PLOG_EVERY_N(severity, n) ABSL_LOG_EVERY_N(severity, n).WithPerror()
#define ABSL_PLOG_FIRST_N(severity, n) ABSL_LOG_FIRST_N(severity, n).WithPerror()
#define ABSL_PLOG_EVERY_POW_2(severity) ABSL_LOG_EVERY_POW_2(severity).WithPerror()
#define ABSL_PLOG_EVERY_N_SEC(severity, n_seconds)        \
  ABSL_LOG_EVERY_N_SEC(severity, n_seconds).WithPerror()

// The D forms place the whole log statement inside ABSL_LOG_INTERNAL_DEBUG_ONLY, including its
// condition and any rate-limiting arguments.
#define ABSL_DLOG(severity) ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG(severity))
#define ABSL_DLOG_IF(severity, condition)                         \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_IF(severity, condition))
#define ABSL_DLOG_EVERY_N(severity, n) ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_EVERY_N(severity, n))
#define ABSL_DLOG_FIRST_N(severity, n) ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_FIRST_N(severity, n))
#define ABSL_DLOG_EVERY_POW_2(severity) ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_EVERY_POW_2(severity))
#define ABSL_DLOG_EVERY_N_SEC(severity, n_seconds)                         \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_EVERY_N_SEC(severity, n_seconds))

// ABSL_VLOG takes a numeric verbosity rather than a severity token, so, unlike ABSL_LOG, no token
// pasting is applied to its argument.
#define ABSL_VLOG(verbose_level) ABSL_LOG_INTERNAL_VLOG_IMPL(verbose_level)
// The stateful verbose forms name the limiter (EveryN, FirstN, EveryPow2, EveryNSec) and pass its
// arguments as a parenthesized list, empty for EveryPow2, for the implementation to splice into a
// call.
#define ABSL_VLOG_EVERY_N(verbose_level, n)                         \
  ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, EveryN, (n))
#define ABSL_VLOG_FIRST_N(verbose_level, n)                         \
  ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, FirstN, (n))
#define ABSL_VLOG_EVERY_POW_2(verbose_level)                          \
  ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, EveryPow2, ())
#define ABSL_VLOG_EVERY_N_SEC(verbose_level, n_seconds)                        \
  ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, EveryNSec, (n_seconds))
#define ABSL_DVLOG(verbose_level) ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_VLOG(verbose_level))

// ABSL_VLOG_IS_ON lets a caller skip building costly text when the given verbosity is not enabled.
#define ABSL_VLOG_IS_ON(verbose_level) ABSL_LOG_INTERNAL_VLOG_IS_ON(verbose_level)

#endif  // ABSL_LOG_ABSL_LOG_H_
