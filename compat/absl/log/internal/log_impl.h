// The implementations behind the logging macros of log.h and absl_log.h. A severity argument is
// pasted behind "_" (INFO becomes _INFO) before it reaches these macros, so that a macro named
// like a severity (ERROR) cannot get in the way.
#ifndef ABSL_LOG_INTERNAL_LOG_IMPL_H_
#define ABSL_LOG_INTERNAL_LOG_IMPL_H_

#include "absl/base/log_severity.h"
#include "absl/log/internal/conditions.h"
#include "absl/log/internal/log_message.h"
#include "absl/log/vlog_is_on.h"

// The message object of each severity.
#define ABSL_LOG_INTERNAL_MESSAGE_INFO \
  ::absl::log_internal::LogMessage(__FILE__, __LINE__, ::absl::LogSeverity::kInfo)
#define ABSL_LOG_INTERNAL_MESSAGE_WARNING \
  ::absl::log_internal::LogMessage(__FILE__, __LINE__, ::absl::LogSeverity::kWarning)
#define ABSL_LOG_INTERNAL_MESSAGE_ERROR \
  ::absl::log_internal::LogMessage(__FILE__, __LINE__, ::absl::LogSeverity::kError)
#define ABSL_LOG_INTERNAL_MESSAGE_FATAL ::absl::log_internal::LogMessageFatal(__FILE__, __LINE__)
#define ABSL_LOG_INTERNAL_MESSAGE_QFATAL \
  ::absl::log_internal::LogMessageQuietlyFatal(__FILE__, __LINE__)
#ifdef NDEBUG
#define ABSL_LOG_INTERNAL_MESSAGE_DFATAL \
  ::absl::log_internal::LogMessage(__FILE__, __LINE__, ::absl::LogSeverity::kError)
#else
#define ABSL_LOG_INTERNAL_MESSAGE_DFATAL ABSL_LOG_INTERNAL_MESSAGE_FATAL
#endif
// LEVEL(x): a severity computed at run time (an absl::LogSeverity or an int), normalised into
// INFO..FATAL; FATAL ends the process.
#define ABSL_LOG_INTERNAL_MESSAGE_LEVEL(severity) \
  ::absl::log_internal::LogMessage(__FILE__, __LINE__, ::absl::NormalizeLogSeverity(severity))

#define ABSL_LOG_INTERNAL_LOG_IMPL(severity) \
  ABSL_LOG_INTERNAL_CONDITION(true) ABSL_LOG_INTERNAL_MESSAGE##severity.InternalStream()
#define ABSL_LOG_INTERNAL_LOG_IF_IMPL(severity, condition) \
  ABSL_LOG_INTERNAL_CONDITION(condition) ABSL_LOG_INTERNAL_MESSAGE##severity.InternalStream()

#define ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_IMPL(severity, condition, n)  \
  ABSL_LOG_INTERNAL_STATEFUL_CONDITION(condition, EveryN, (n))         \
  ABSL_LOG_INTERNAL_MESSAGE##severity.InternalStream()
#define ABSL_LOG_INTERNAL_LOG_IF_FIRST_N_IMPL(severity, condition, n)  \
  ABSL_LOG_INTERNAL_STATEFUL_CONDITION(condition, FirstN, (n))         \
  ABSL_LOG_INTERNAL_MESSAGE##severity.InternalStream()
#define ABSL_LOG_INTERNAL_LOG_IF_EVERY_POW_2_IMPL(severity, condition) \
  ABSL_LOG_INTERNAL_STATEFUL_CONDITION(condition, EveryPow2, ())       \
  ABSL_LOG_INTERNAL_MESSAGE##severity.InternalStream()
#define ABSL_LOG_INTERNAL_LOG_IF_EVERY_N_SEC_IMPL(severity, condition, n_seconds) \
  ABSL_LOG_INTERNAL_STATEFUL_CONDITION(condition, EveryNSec, (n_seconds))         \
  ABSL_LOG_INTERNAL_MESSAGE##severity.InternalStream()

// VLOG statements: INFO lines marked with their verbosity, logged when VLOG_IS_ON. The level is
// evaluated once; nothing streamed into a disabled VLOG is evaluated.
#define ABSL_LOG_INTERNAL_VLOG_IMPL(verbose_level)                                      \
  switch (const int absl_log_internal_verbose_level = (verbose_level))                  \
  case 0:                                                                               \
  default:                                                                              \
    ABSL_LOG_INTERNAL_LOG_IF_IMPL(_INFO,                                                \
                                  ABSL_LOG_INTERNAL_VLOG_IS_ON(absl_log_internal_verbose_level)) \
        .WithVerbosity(absl_log_internal_verbose_level)
#define ABSL_LOG_INTERNAL_VLOG_STATEFUL_IMPL(verbose_level, kind, args)                     \
  switch (const int absl_log_internal_verbose_level = (verbose_level))                      \
  case 0:                                                                                   \
  default:                                                                                  \
    ABSL_LOG_INTERNAL_STATEFUL_CONDITION(                                                   \
        ABSL_LOG_INTERNAL_VLOG_IS_ON(absl_log_internal_verbose_level), kind, args)          \
    ABSL_LOG_INTERNAL_MESSAGE_INFO.InternalStream().WithVerbosity(absl_log_internal_verbose_level)

// Debug-only statements compile their arguments but never run them when NDEBUG is defined.
#ifdef NDEBUG
#define ABSL_LOG_INTERNAL_DEBUG_ONLY(statement) \
  while (false) statement
#else
#define ABSL_LOG_INTERNAL_DEBUG_ONLY(statement) statement
#endif

#endif  // ABSL_LOG_INTERNAL_LOG_IMPL_H_
