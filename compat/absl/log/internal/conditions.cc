#include "absl/log/internal/conditions.h"

#include <algorithm>
#include <chrono>

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

uint64_t LogEveryNState::ShouldLog(int n) {
  const uint64_t period = n > 1 ? static_cast<uint64_t>(n) : 1;
  const uint64_t count = counter_.fetch_add(1, std::memory_order_relaxed) + 1;
  return (count - 1) % period == 0 ? count : 0;
}

uint64_t LogFirstNState::ShouldLog(int n) {
  if (n <= 0) return 0;
  const uint64_t limit = static_cast<uint64_t>(n);
  // Once the limit is reached, stop writing the shared counter.
  if (counter_.load(std::memory_order_relaxed) >= limit) return 0;
  const uint64_t count = counter_.fetch_add(1, std::memory_order_relaxed) + 1;
  return count <= limit ? count : 0;
}

uint64_t LogEveryPow2State::ShouldLog() {
  const uint64_t count = counter_.fetch_add(1, std::memory_order_relaxed) + 1;
  return (count & (count - 1)) == 0 ? count : 0;
}

uint64_t LogEveryNSecState::ShouldLog(double seconds) {
  const uint64_t count = counter_.fetch_add(1, std::memory_order_relaxed) + 1;
  const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
  int64_t next_ns = next_log_time_ns_.load(std::memory_order_relaxed);
  if (now_ns < next_ns) return 0;
  // Also false for NaN.
  const double period_ns = seconds > 0 ? std::min(seconds * 1e9, 1e18) : 0.0;
  // Of the threads that find the period over, only the one that moves the deadline logs.
  const bool won = next_log_time_ns_.compare_exchange_strong(
      next_ns, now_ns + static_cast<int64_t>(period_ns), std::memory_order_relaxed);
  return won ? count : 0;
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl
