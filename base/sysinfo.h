// Questions about the machine and the process: memory, CPU use, load, boot and start-up times,
// processor count, kernel version, effective user id, an attached debugger, and conversions
// between absolute times and floating-point seconds ("wall time").
//
//   if (PhysicalMem() > 0) budget = PhysicalMem() / 4;
//   absl::Duration cpu = base::CPUUsage();
//
// Every answer may be unavailable: a query the system cannot answer returns its documented
// "unknown" value (0, -1, false or the empty text) and, for the queries marked "reported",
// writes an ERROR line "<Query>(): ..." at most three times per process. Nothing here stops the
// process except a kernel that cannot be asked for its version at all.
//
// The process queries taking a `pid` read /proc/<pid>/ (0 means this process). Thread-safe.
#ifndef BASE_SYSINFO_H_
#define BASE_SYSINFO_H_

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/time/time.h"
#include "absl/types/optional.h"

// The machine's memory in bytes (sysconf); 0 when it cannot be read. Read once.
int64_t PhysicalMem();
// The largest anonymous read-only mapping that can be made, found by halving steps.
int64_t MaxVMArea();
// Boot time in seconds since the epoch (/proc/stat "btime"); 0 (reported) on failure.
int64_t BootTime();
// The process's scheduling priority; -2147483647 (reported) on failure.
int Nice();

// Virtual size of this process in bytes; 0 (reported) when unknown.
int64_t VirtualProcessSize();
// Resident and virtual size of `pid` in bytes; -1 (reported) when unknown.
int64_t MemoryUsage(int pid);
int64_t VirtualMemorySize(int pid);
// Free memory of the machine in bytes; -1 (reported) when unknown.
int64_t FreeMem();
// Threads of `pid`; -1 (reported) when unknown.
int GetProcessThreadCount(int pid);
// Process group, parent and thread group of `pid`; 0 (reported) when unknown.
int ProcessGroup(int pid);
int ProcessParent(int pid);
int ThreadGroup(int pid);
// Executable path and name of `pid`; "" (reported) when unknown.
std::string ProcessExePath(int pid);
std::string ProcessName(int pid);
// Copies the NUL-separated arguments of `pid` into `buffer` (at most `size` bytes, always
// NUL-terminated when size > 0). Returns the bytes stored; 0 (reported) when unknown.
int CommandLine(int pid, char* buffer, int size);
// Replaces `*pids` with the ids of all processes; false (reported) when /proc cannot be read.
bool ProcessList(std::vector<int>* pids);
// Open descriptors of this process; -1 (reported) when unknown.
int NumOpenFDs();
// Machine load averaged over one, five or fifteen minutes; 0.0 (reported) when unknown.
enum SystemLoadAverageTimeRange { kOneMinute, kFiveMinutes, kFifteenMinutes };
double SystemLoadAverageForTimeRange(SystemLoadAverageTimeRange range);
double SystemLoadAverage();  // the one-minute average
int64_t NonKernelMem64();    // 0
// Seconds the machine's processors have been idle (/proc/uptime); -1.0 when unknown.
double GetIdleTime();
bool HasPosixThreads();  // true
// True when a tracer is attached (the "TracerPid:" line within the first 150 bytes of
// /proc/self/status names a process other than 0).
bool IsDebuggerAttached();

namespace base {

// Memory statistics whose contents this library leaves open: always zero.
struct MemoryStats {
  int64_t counters[5] = {0, 0, 0, 0, 0};
};

}  // namespace base

// Not answered here: false (reported).
bool GetMemoryStats(int pid, base::MemoryStats* stats);
bool ProcessPageFaults(int pid, int64_t* minor, int64_t* major, int64_t* child_minor,
                       int64_t* child_major);

// Cached variants for monitoring exports (refreshed at most every 300 seconds).
int64_t VirtualProcessSizeForExport();
int64_t MemoryUsageForExport();
int64_t UncachedMemoryUsageForExport();
bool GetMemoryStatsForExport(base::MemoryStats* stats, int max_age_seconds);

// Kernel version fields; all -1 until parsed. A negative major means unknown.
struct KernelVersion {
  int major = -1;
  int minor = -1;
  int revision = -1;
  int patch = -1;
  int sub_patch = -1;
  int reserved = -1;
};

// The kernel version line (from /proc/version, else uname) and its parsed fields.
const char* GetKernelVersionString();
bool GetKernelVersion(KernelVersion* out);

// Seconds since the epoch as double; +-infinity for the infinite future and past.
namespace base {
double ToWallTime(absl::Time t);
absl::Time FromWallTime(double seconds);
}  // namespace base
int64_t WallTime_CPS();  // cycle-counter frequency
double WallTime_SPC();   // its reciprocal
struct WallTimeConverter {
  // (wall time now, cycle counter now).
  static std::pair<double, int64_t> Now();
};

// When start-up began (base::internal::StartUpWallTimer must have run) and the time since.
absl::Time GetInitVorpexTime();
absl::Duration GetUptime();

namespace base {

// CPU time of this process, of the calling thread, and of `clock` (zero on failure).
absl::Duration CPUUsage();
absl::Duration ThreadCPUUsage();
absl::Duration CPUUsageClock(clockid_t clock);
// CPU time of `pid` (user plus system, /proc/<pid>/stat); zero with a raw ERROR line when unknown.
absl::Duration CPUUsage(int pid);
// CPU time of this process's waited-for children.
absl::Duration ReapedCPUUsage();
// When this process started; the infinite past with a raw ERROR line when unknown.
absl::Time ProcessStartTime();
// $NPROC when it is a positive number, else the processor count. Fixed at the first call.
int AvailableCPUs();

namespace internal {

// $KELP_USER_PROD_UID when it is an unsigned decimal number, else geteuid(). Fixed at the first
// call; always holds a value.
absl::optional<uint64_t> GetEffectiveUserId();

// Records now as the start of start-up.
void StartUpWallTimer();

struct KernelVersionInfo {
  std::string version_string = "<The kernel version is not available on this platform>";
  KernelVersion version;
};
// The kernel version, read once.
const KernelVersionInfo* GetKernelVersionInfo();
bool GetKernelVersionIfValid(const KernelVersionInfo& info, KernelVersion* out);
// Parses a kernel version line ("Linux version 5.10.0-smp (...) #1 SMP ..."). False when it has
// no "<major>.<minor>" after a blank, or an unknown patch text after '#'.
bool ParseKernelVersionString(const std::string& text, KernelVersion* version);

// Whether the first bytes read from a status file (at most 150; the last one is not looked at)
// name a tracer.
bool TracerAttachedInStatus(const char* bytes, size_t size);

}  // namespace internal
}  // namespace base

#endif  // BASE_SYSINFO_H_
