// The conditions in front of logging statements: LOG_IF's plain condition and the per-statement
// counters of LOG_EVERY_N, LOG_FIRST_N, LOG_EVERY_POW_2 and LOG_EVERY_N_SEC.
//
// A stateful statement keeps one counter per call site, shared by all threads (constant
// initialised, so no guard runs). Inside such a statement COUNTER names how many times the
// statement has been reached so far, counting this time:
//
//   LOG_EVERY_N(INFO, 10) << "Got the " << COUNTER << "th cookie";
#ifndef ABSL_LOG_INTERNAL_CONDITIONS_H_
#define ABSL_LOG_INTERNAL_CONDITIONS_H_

#include <atomic>
#include <cstdint>

#include "absl/base/config.h"
#include "absl/base/optimization.h"
#include "absl/log/internal/log_message.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

// Each ShouldLog counts one more arrival at the statement and returns that count (1, 2, ...)
// when the statement should log this time, 0 when not.

// Logs the 1st, (n+1)th, (2n+1)th... time; n below 1 counts as 1.
class LogEveryNState final {
 public:
  uint64_t ShouldLog(int n);

 private:
  std::atomic<uint64_t> counter_{0};
};

// Logs the first n times.
class LogFirstNState final {
 public:
  uint64_t ShouldLog(int n);

 private:
  std::atomic<uint64_t> counter_{0};
};

// Logs the 1st, 2nd, 4th, 8th... time.
class LogEveryPow2State final {
 public:
  uint64_t ShouldLog();

 private:
  std::atomic<uint64_t> counter_{0};
};

// Logs the first time and then at most once every `seconds` (on the monotonic clock).
class LogEveryNSecState final {
 public:
  uint64_t ShouldLog(double seconds);

 private:
  std::atomic<uint64_t> counter_{0};
  std::atomic<int64_t> next_log_time_ns_{0};
};

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

// `condition ? nothing : message`, as one expression statement.
#define ABSL_LOG_INTERNAL_CONDITION(condition) \
  !(condition) ? (void)0 : ::absl::log_internal::Voidify()&&

// Runs the following message statement when `condition` holds and the call site's
// Log<kind>State says so, with COUNTER in scope. `args` is ShouldLog's parenthesised argument list.
#define ABSL_LOG_INTERNAL_STATEFUL_CONDITION(condition, kind, args)                 \
  for (bool absl_log_internal_do_log = (condition); absl_log_internal_do_log;      \
       absl_log_internal_do_log = false)                                           \
    for (static ::absl::log_internal::Log##kind##State absl_log_internal_state;    \
         absl_log_internal_do_log; absl_log_internal_do_log = false)               \
      for (const uint64_t COUNTER = absl_log_internal_state.ShouldLog args;        \
           COUNTER != 0 && absl_log_internal_do_log; absl_log_internal_do_log = false) \
        ::absl::log_internal::Voidify()&&

#endif  // ABSL_LOG_INTERNAL_CONDITIONS_H_
