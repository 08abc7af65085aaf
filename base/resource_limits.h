// Process resource limits: the virtual-memory limit start-up applies from the
// virtual_memory_limit_mb flag, and a physical-memory limit a program may set as a fraction of
// the machine's memory.
#ifndef BASE_RESOURCE_LIMITS_H_
#define BASE_RESOURCE_LIMITS_H_

#include <cstdint>

#include "absl/flags/declare.h"

// Start-up virtual-memory limit in MiB; 0 or less: none. Default 0.
ABSL_DECLARE_FLAG(int, virtual_memory_limit_mb);

// Sets the soft and hard resident-set limit (RLIMIT_RSS) to `fraction` (at least 0.01, else a
// fatal check) of PhysicalMem(). With `vary_by_pid` the limit is lowered by 0, 5, 10 or 15% by the
// process id modulo 4, so that processes on one machine get staggered limits. A limit of 2 GiB or
// more is lowered to (multiplier × 2,147,483,647) with two WARNING lines. The result of setting
// it is not reported.
void LimitPhysicalMemory(double fraction, bool vary_by_pid);
// The current soft resident-set limit in bytes; 0 when it cannot be read.
int64_t GetPhysicalMemoryLimit();

namespace base {
namespace internal {

// Applies virtual_memory_limit_mb to RLIMIT_AS. The flag is outside data: a limit the system
// refuses is logged at ERROR and start-up goes on.
void InitResourceLimits();

// The staggering multiplier for a process id (1: 0.95, 2: 0.9, 3: 0.85, else 1.0).
double PhysicalMemoryMultiplier(int pid);
// The limit LimitPhysicalMemory would set on a machine with `memory` bytes.
int64_t PhysicalMemoryLimitFor(int64_t memory, double fraction, double multiplier);

}  // namespace internal
}  // namespace base

#endif  // BASE_RESOURCE_LIMITS_H_
