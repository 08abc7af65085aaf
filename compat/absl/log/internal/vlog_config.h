// Per-call-site verbosity for VLOG and VLOG_IS_ON. Each call site owns one VLogSite (a
// constant-initialised static) that caches the verbosity in force for its source file, so a
// disabled VLOG costs one relaxed load and a compare. absl::SetGlobalVLogLevel and
// absl::SetVLogLevel (globals.h) update every cached level.
#ifndef ABSL_LOG_INTERNAL_VLOG_CONFIG_H_
#define ABSL_LOG_INTERNAL_VLOG_CONFIG_H_

#include <atomic>
#include <limits>

#include "absl/base/attributes.h"
#include "absl/base/config.h"
#include "absl/base/optimization.h"
#include "absl/strings/string_view.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

class VLogSite final {
 public:
  // `file` is the call site's __FILE__ (a string literal).
  explicit constexpr VLogSite(const char* file) : file_(file), level_(kUninitialized) {}
  VLogSite(const VLogSite&) = delete;
  VLogSite& operator=(const VLogSite&) = delete;

  // Whether VLOG(verbose_level) at this site logs now.
  bool IsEnabled(int verbose_level) {
    const int cached = level_.load(std::memory_order_relaxed);
    if (ABSL_PREDICT_TRUE(verbose_level > cached)) return false;
    return SlowIsEnabled(cached, verbose_level);
  }

 private:
  friend class VLogSiteRegistry;

  // Above any real level, so that the fast path falls through to registration.
  static constexpr int kUninitialized = std::numeric_limits<int>::max();

  ABSL_ATTRIBUTE_NOINLINE bool SlowIsEnabled(int cached, int verbose_level);

  const char* const file_;
  std::atomic<int> level_;
  // Next site in the registry's list; written once, under its lock.
  VLogSite* next_ = nullptr;
};

// The verbosity in force for `file` now.
int VLogLevel(absl::string_view file);

// Forgets every module level and sets the global level back to 0. For tests.
void ResetVLogLevels();

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_VLOG_CONFIG_H_
