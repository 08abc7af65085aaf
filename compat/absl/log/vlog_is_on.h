// VLOG_IS_ON(n): whether VLOG(n) at this call site would log now, i.e. whether n is at most the
// verbosity in force for this source file (absl::SetVLogLevel / absl::SetGlobalVLogLevel in
// globals.h; 0 unless set). Use it to guard work that only feeds verbose logging:
//
//   if (VLOG_IS_ON(2)) { LOG(INFO) << ExpensiveDump(); }
//
// Costs one relaxed atomic load and a compare once the call site has been reached the first
// time.
#ifndef ABSL_LOG_VLOG_IS_ON_H_
#define ABSL_LOG_VLOG_IS_ON_H_

#include "absl/base/attributes.h"
#include "absl/log/internal/vlog_config.h"

#define ABSL_LOG_INTERNAL_VLOG_IS_ON(verbose_level)                                   \
  ([]() -> ::absl::log_internal::VLogSite& {                                        \
    ABSL_CONST_INIT static ::absl::log_internal::VLogSite absl_log_internal_vlog_site( \
        __FILE__);                                                                  \
    return absl_log_internal_vlog_site;                                             \
  }()                                                                               \
       .IsEnabled(verbose_level))

#define VLOG_IS_ON(verbose_level) ABSL_LOG_INTERNAL_VLOG_IS_ON(verbose_level)

#endif  // ABSL_LOG_VLOG_IS_ON_H_
