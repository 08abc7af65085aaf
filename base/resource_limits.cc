/*
 * Applies process resource limits through setrlimit. At start-up it sets a virtual-memory limit
 * from the virtual_memory_limit_mb flag. On request it sets a resident-set limit sized as a
 * fraction of physical memory, optionally staggered by process id. The multiplier and the limit
 * arithmetic are separate internal functions, so they can be checked without changing the
 * process's limits.
 */
#include "base/resource_limits.h"

#include <errno.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "base/sysinfo.h"
#include "base/vorpex_initializer.h"

ABSL_FLAG(int, virtual_memory_limit_mb, 0, "Virtual-memory limit in MiB set at start-up.");

namespace base {
namespace internal {

void InitResourceLimits() {
  const int megabytes = absl::GetFlag(FLAGS_virtual_memory_limit_mb);
  if (megabytes < 1) return;
  // Converts MiB to bytes, so 1024 becomes 1024 << 20 = 1073741824. Widening to int64 first keeps
  // large flag values from overflowing int.
  const int64_t memory_limit = int64_t{megabytes} << 20;
  CHECK(memory_limit > 0);
  rlimit r;
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(memory_limit);
  if (setrlimit(RLIMIT_AS, &r) != 0) {
    LOG(ERROR) << "setrlimit(RLIMIT_AS, &r) == 0: cannot set virtual memory limit to "
               << memory_limit << " bytes: " << strerror(errno);
    return;
  }
  if (!absl::GetFlag(FLAGS_silent_init)) {
    LOG(INFO) << "Virtual memory limit is " << memory_limit << " bytes";
  }
}

double PhysicalMemoryMultiplier(int pid) {
  // A negative pid gives a negative remainder, which falls to the default of 1.0.
  switch (pid % 4) {
    case 1:
      return 0.95;
    case 2:
      return 0.9;
    case 3:
      return 0.85;
    default:
      return 1.0;
  }
}

int64_t PhysicalMemoryLimitFor(int64_t memory, double fraction, double multiplier) {
  int64_t limit = static_cast<int64_t>(static_cast<double>(memory) * fraction * multiplier);
  // Limits of 2 GiB or more are capped at INT32_MAX scaled by the multiplier. For example, 3 GiB
  // at multiplier 0.9 becomes 1932735282.
  if (limit >= int64_t{1} << 31) {
    LOG(WARNING) << "Memory limit requested (" << limit
                 << ") exceed the maximum possible (due rlimit structure). ";
    limit = static_cast<int64_t>(multiplier * 2147483647.0);
    LOG(WARNING) << "Enforcing limit of " << limit << " instead.";
  }
  return limit;
}

}  // namespace internal
}  // namespace base

void LimitPhysicalMemory(double fraction, bool vary_by_pid) {
  CHECK(fraction >= 0.01);
  const double multiplier =
      vary_by_pid ? base::internal::PhysicalMemoryMultiplier(getpid()) : 1.0;
  const int64_t limit =
      base::internal::PhysicalMemoryLimitFor(PhysicalMem(), fraction, multiplier);
  rlimit r;
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(limit);
  setrlimit(RLIMIT_RSS, &r);
}

int64_t GetPhysicalMemoryLimit() {
  rlimit r;
  if (getrlimit(RLIMIT_RSS, &r) != 0) return 0;
  return static_cast<int64_t>(r.rlim_cur);
}
