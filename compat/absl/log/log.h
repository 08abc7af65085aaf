// Streamed logging:
//
//   LOG(INFO) << "Loaded " << n << " entries from " << path;
//
// Severities: INFO, WARNING, ERROR, FATAL (writes the line and a stack trace, then aborts),
// QFATAL (writes the line, then _exit(1)), DFATAL (FATAL in debug builds, ERROR with NDEBUG) and
// LEVEL(x) for a severity chosen at run time. A line is "I1213 07:21:05.123456   12345 foo.cc:42]
// message" (see internal/log_format.h); it goes to standard error (all lines until start-up has
// called absl::InitializeLog(), then those at or above the stderr threshold, globals.h) and to
// every registered log sink (log_sink_registry.h).
//
// Variants, each a single statement whose streamed operands are evaluated only when it logs:
//   LOG_IF(severity, condition)
//   LOG_EVERY_N(severity, n)          the 1st, (n+1)th, (2n+1)th... time
//   LOG_FIRST_N(severity, n)          the first n times
//   LOG_EVERY_POW_2(severity)         the 1st, 2nd, 4th, 8th... time
//   LOG_EVERY_N_SEC(severity, secs)   the first time, then at most every secs seconds
//   LOG_IF_EVERY_N / LOG_IF_FIRST_N / LOG_IF_EVERY_POW_2 / LOG_IF_EVERY_N_SEC (condition first)
//   PLOG(...)                         appends ": <errno text> [<errno>]"
//   DLOG(...)                         compiled but never run when NDEBUG is defined
//   VLOG(n)                           INFO line when VLOG_IS_ON(n) (vlog_is_on.h)
//   VLOG_EVERY_N / VLOG_FIRST_N / VLOG_EVERY_POW_2 / VLOG_EVERY_N_SEC, DVLOG(n)
// Inside the counting variants COUNTER is the number of times the statement was reached.
//
// A statement may be adjusted before streaming:
//   LOG(ERROR).AtLocation(file, line)   .NoPrefix()   .WithPerror()   .WithVerbosity(v)
//   .WithTimestamp(t)   .WithThreadID(tid)   .ToSinkAlso(&sink)   .ToSinkOnly(&sink)
#ifndef ABSL_LOG_LOG_H_
#define ABSL_LOG_LOG_H_

#include "absl/log/internal/log_impl.h"
#include "absl/log/vlog_is_on.h"

#define LOG(severity) ABSL_LOG_INTERNAL_LOG_IMPL(_##severity)
#define LOG_IF(severity, condition) ABSL_LOG_INTERNAL_LOG_IF_IMPL(_##severity, condition)
#define LOG_EVERY_N(severity, n) ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_IMPL(_##severity, true, n)
#define LOG_FIRST_N(severity, n) ABSL_LOG_INTERNAL_LOG_IF_FIRST_N_IMPL(_##severity, true, n)
#define LOG_EVERY_POW_2(severity) ABSL_LOG_INTERNAL_LOG_IF_EVERY_POW_2_IMPL(_##severity, true)
#define LOG_EVERY_N_SEC(severity, n_seconds)                               \
  ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_SEC_IMPL(_##severity, true, n_seconds)
#define LOG_IF_EVERY_N(severity, condition, n)                      \
  ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_IMPL(_##severity, condition, n)
#define LOG_IF_FIRST_N(severity, condition, n)                      \
  ABSL_LOG_INTERNAL_LOG_IF_FIRST_N_IMPL(_##severity, condition, n)
#define LOG_IF_EVERY_POW_2(severity, condition)                      \
  ABSL_LOG_INTERNAL_LOG_IF_EVERY_POW_2_IMPL(_##severity, condition)
#define LOG_IF_EVERY_N_SEC(severity, condition, n_seconds)                      \
  ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_SEC_IMPL(_##severity, condition, n_seconds)

#define PLOG(severity) LOG(severity).WithPerror()
#define PLOG_IF(severity, condition) LOG_IF(severity, condition).WithPerror()
#define PLOG_EVERY_N(severity, n) LOG_EVERY_N(severity, n).WithPerror()
#define PLOG_FIRST_N(severity, n) LOG_FIRST_N(severity, n).WithPerror()
#define PLOG_EVERY_POW_2(severity) LOG_EVERY_POW_2(severity).WithPerror()
#define PLOG_EVERY_N_SEC(severity, n_seconds) LOG_EVERY_N_SEC(severity, n_seconds).WithPerror()

#define DLOG(severity) ABSL_LOG_INTERNAL_DEBUG_ONLY(LOG(severity))
#define DLOG_IF(severity, condition) ABSL_LOG_INTERNAL_DEBUG_ONLY(LOG_IF(severity, condition))
#define DLOG_EVERY_N(severity, n) ABSL_LOG_INTERNAL_DEBUG_ONLY(LOG_EVERY_N(severity, n))
#define DLOG_FIRST_N(severity, n) ABSL_LOG_INTERNAL_DEBUG_ONLY(LOG_FIRST_N(severity, n))
#define DLOG_EVERY_POW_2(severity) ABSL_LOG_INTERNAL_DEBUG_ONLY(LOG_EVERY_POW_2(severity))
#define DLOG_EVERY_N_SEC(severity, n_seconds)                         \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(LOG_EVERY_N_SEC(severity, n_seconds))

#define VLOG(verbose_level) ABSL_LOG_INTERNAL_VLOG_IMPL(verbose_level)
#define VLOG_EVERY_N(verbose_level, n)                              \
  ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, EveryN, (n))
#define VLOG_FIRST_N(verbose_level, n)                              \
  ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, FirstN, (n))
#define VLOG_EVERY_POW_2(verbose_level)                               \
  ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, EveryPow2, ())
#define VLOG_EVERY_N_SEC(verbose_level, n_seconds)                             \
  ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, EveryNSec, (n_seconds))
#define DVLOG(verbose_level) ABSL_LOG_INTERNAL_DEBUG_ONLY(VLOG(verbose_level))

#endif  // ABSL_LOG_LOG_H_
