/*
 * Tests the process and system queries in base/sysinfo.h against the running Linux process, plus
 * the pure helpers in base::internal that parse kernel version lines and /proc status text.
 * Queries whose answer is fixed by an earlier call (CPU count, effective user id, the memory-stats
 * log count) are checked inside death tests, so each check starts in a fresh process. Pid 0 stands
 * for the calling process throughout, as the comparisons with getpid() and getppid() expect.
 */
#include "base/sysinfo.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace {

using ::testing::ExitedWithCode;

// Each row pairs a line with the fields it should yield. For example "#3.7" is expected to give
// patch 3 and sub_patch 7, "(gcc 12)" with no "#" gives -1 for both, and a line not starting
// "Linux version " fails.
TEST(KernelVersionTest, ParsesVersionLines) {
  struct Case {
    std::string line;
    bool ok;
    int major, minor, revision, patch, sub_patch;
  };
  const std::vector<Case> cases = {
      {"Linux version 5.10.0-smp (x) #1 SMP", true, 5, 10, 0, 1, 0},
      {"Linux version 4.2 #DEV", true, 4, 2, 0, 0, -1},
      {"Linux version 6.1.0 #3.7 SMP", true, 6, 1, 0, 3, 7},
      {"Linux version 6.1.0 (gcc 12)", true, 6, 1, 0, -1, -1},
      {"Linux version 6 #1", false, -1, -1, -1, -1, -1},
      {"Linux version 6.1.0 #abc", false, 6, 1, 0, -1, 0},
      {"5.10", false, -1, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    KernelVersion v;
    EXPECT_EQ(base::internal::ParseKernelVersionString(c.line, &v), c.ok) << c.line;
    // Rows that should fail stop here, so their field values in the table are never compared.
    if (!c.ok) continue;
    EXPECT_EQ(v.major, c.major) << c.line;
    EXPECT_EQ(v.minor, c.minor) << c.line;
    EXPECT_EQ(v.revision, c.revision) << c.line;
    EXPECT_EQ(v.patch, c.patch) << c.line;
    EXPECT_EQ(v.sub_patch, c.sub_patch) << c.line;
  }
}

TEST(KernelVersionTest, RunningKernelIsKnown) {
  KernelVersion v;
  ASSERT_TRUE(GetKernelVersion(&v)) << GetKernelVersionString();
  EXPECT_GE(v.major, 3);
  EXPECT_THAT(GetKernelVersionString(), testing::StartsWith("Linux version "));
}

// Sets NPROC, reads the CPU count, changes NPROC to 7 and reads again. A second answer that
// differs becomes -1000, so only a count fixed by the first call passes the exit-code checks.
int CpusWith(const char* nproc) {
  setenv("NPROC", nproc, 1);
  const int first = base::AvailableCPUs();
  setenv("NPROC", "7", 1);
  return first == base::AvailableCPUs() ? first : -1000;  // fixed at the first call
}

TEST(AvailableCPUsDeathTest, NprocFallsBackUnlessPositive) {
  // In the "threadsafe" style the child re-runs the test binary from the start, so neither a fixed
  // count nor an environment change carries over between these expectations.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CpusWith("4")), ExitedWithCode(4), "");
  // "0", "abc" and "-2" must be ignored: the child exits 0 only when the count is positive, stable
  // and not the 4 that a valid NPROC gave above.
  for (const char* bad : {"0", "abc", "-2"}) {
    EXPECT_EXIT(std::exit(CpusWith(bad) > 0 && CpusWith(bad) != 4 ? 0 : 1), ExitedWithCode(0),
                "")
        << bad;
  }
}

// Sets KELP_USER_PROD_UID before the first id lookup and returns the id it yields. The result
// becomes the child's exit status, so "123" must give 123.
int UserIdWith(const char* value) {
  setenv("KELP_USER_PROD_UID", value, 1);
  return static_cast<int>(*base::internal::GetEffectiveUserId());
}

TEST(EffectiveUserIdDeathTest, EnvironmentOverridesOnlyWhenNumeric) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(UserIdWith("123")), ExitedWithCode(123), "");
  // A value with a non-digit must leave the real effective user id from geteuid() in place.
  EXPECT_EXIT(std::exit(UserIdWith("12a") == static_cast<int>(geteuid()) ? 0 : 1),
              ExitedWithCode(0), "");
}

TEST(DebuggerTest, TracerPidLine) {
  // Both strings use the "Key:\tvalue" lines of a /proc status file and differ only in the
  // TracerPid value.
  const std::string traced = "Name:\tx\nTracerPid:\t4242\nUid:\t0\n";
  const std::string free = "Name:\tx\nTracerPid:\t0\nUid:\t0\n";
  EXPECT_TRUE(base::internal::TracerAttachedInStatus(traced.data(), traced.size()));
  EXPECT_FALSE(base::internal::TracerAttachedInStatus(free.data(), free.size()));
  // With 150 bytes of other text before it, the TracerPid line is expected to go unnoticed, as is
  // an empty buffer.
  const std::string late = std::string(150, 'x') + "\nTracerPid:\t4242\n";
  EXPECT_FALSE(base::internal::TracerAttachedInStatus(late.data(), late.size()));
  EXPECT_FALSE(base::internal::TracerAttachedInStatus("", 0));
  // A plain test run has no debugger attached.
  EXPECT_FALSE(IsDebuggerAttached());
}

// Calls GetMemoryStats five times and expects each call to fail; a success returns 100, which
// fails the exit-code check. Then counts the "OS not supported" lines logged meanwhile.
int CountMemoryStatsLines() {
  testing_util::ScopedLogCollector log;
  base::MemoryStats stats;
  for (int i = 0; i < 5; ++i) {
    if (GetMemoryStats(0, &stats)) return 100;
  }
  int lines = 0;
  for (const auto& line : log.lines()) {
    if (line.text.find("GetMemoryStats(): OS not supported") != std::string::npos) ++lines;
  }
  return lines;
}

TEST(MemoryStatsDeathTest, ReportsThreeTimes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only three of the five failures are expected to log; the fresh child means no earlier call in
  // the same process has logged yet.
  EXPECT_EXIT(std::exit(CountMemoryStatsLines()), ExitedWithCode(3), "");
}

TEST(ProcessInfoTest, AnswersForThisProcess) {
  EXPECT_GT(PhysicalMem(), 0);
  EXPECT_GT(VirtualProcessSize(), 0);
  EXPECT_GT(MemoryUsage(0), 0);
  // For the calling process, the virtual size must be at least the memory in use.
  EXPECT_GE(VirtualMemorySize(0), MemoryUsage(0));
  EXPECT_GT(FreeMem(), 0);
  EXPECT_GE(GetProcessThreadCount(0), 1);
  // With pid 0, ProcessParent, ThreadGroup and ProcessGroup must match the system calls for the
  // calling process.
  EXPECT_EQ(ProcessParent(0), getppid());
  EXPECT_EQ(ThreadGroup(0), getpid());
  EXPECT_EQ(ProcessGroup(0), getpgid(0));
  EXPECT_EQ(ProcessExePath(0), ProcessExePath(getpid()));
  EXPECT_FALSE(ProcessExePath(0).empty());
  EXPECT_FALSE(ProcessName(0).empty());
  char buffer[4096];
  EXPECT_GT(CommandLine(0, buffer, sizeof(buffer)), 0);
  std::vector<int> pids;
  ASSERT_TRUE(ProcessList(&pids));
  EXPECT_THAT(pids, testing::Contains(getpid()));
  // Standard input, output and error alone make three open descriptors.
  EXPECT_GE(NumOpenFDs(), 3);
  // The boot time must exceed 1,000,000,000, which rules out zero or a small count.
  EXPECT_GT(BootTime(), 1000000000);
  EXPECT_GE(GetIdleTime(), 0.0);
  EXPECT_TRUE(HasPosixThreads());
  EXPECT_GE(SystemLoadAverage(), 0.0);
  EXPECT_LT(base::ProcessStartTime(), absl::Now());
  EXPECT_GE(base::CPUUsage(), absl::ZeroDuration());
  EXPECT_GE(base::ThreadCPUUsage(), absl::ZeroDuration());
}

TEST(ProcessInfoTest, MissingProcessGivesTheUnknownValues) {
  // This pid exceeds the largest pid limit the Linux kernel allows. Every query must return its
  // unknown value: -1 for counts, 0 for the parent and the command line length, "" for the name
  // and zero CPU time. The log collector keeps the failure logs out of the output.
  const int missing = 0x7ffffff0;
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(MemoryUsage(missing), -1);
  EXPECT_EQ(GetProcessThreadCount(missing), -1);
  EXPECT_EQ(ProcessParent(missing), 0);
  EXPECT_EQ(ProcessName(missing), "");
  char buffer[8] = "x";
  EXPECT_EQ(CommandLine(missing, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(base::CPUUsage(missing), absl::ZeroDuration());
}

TEST(CommandLineTest, TruncatesToTheBuffer) {
  // A three-byte buffer holds two characters plus the terminating NUL, and the return value counts
  // the two. A zero-sized buffer yields 0.
  char buffer[3];
  EXPECT_EQ(CommandLine(0, buffer, sizeof(buffer)), 2);
  EXPECT_EQ(buffer[2], '\0');
  EXPECT_EQ(CommandLine(0, buffer, 0), 0);
}

TEST(WallTimeTest, Conversions) {
  // The infinite times map to the matching infinities, and 1500 ms after the epoch maps to 1.5
  // seconds and back.
  EXPECT_EQ(base::ToWallTime(absl::InfiniteFuture()), INFINITY);
  EXPECT_EQ(base::ToWallTime(absl::InfinitePast()), -INFINITY);
  EXPECT_DOUBLE_EQ(base::ToWallTime(absl::UnixEpoch() + absl::Milliseconds(1500)), 1.5);
  EXPECT_EQ(base::FromWallTime(1.5), absl::UnixEpoch() + absl::Milliseconds(1500));
  // 1e300 seconds is far beyond the range of absl::Time, so the conversion must saturate at
  // InfiniteFuture.
  EXPECT_EQ(base::FromWallTime(1e300), absl::InfiniteFuture());
  EXPECT_GT(WallTime_CPS(), 0);
}

TEST(StartUpTimeTest, UptimeCountsFromStartUp) {
  // The test main has run start-up.
  EXPECT_LE(GetInitVorpexTime(), absl::Now());
  // Uptime is measured from the start-up time the test main recorded, so it cannot be negative.
  EXPECT_GE(GetUptime(), absl::ZeroDuration());
}

}  // namespace
