/*
 * Tests the resource-limit arithmetic through the internal functions, the fatal check on tiny
 * fractions, and the flag-driven virtual-memory limit in its no-op and refused cases. It also
 * checks the deadlock-detection default and the cord flag values after the hashtablez sampling
 * flag changes.
 */
#include "base/resource_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "base/tuning_flags.h"
#include "testing/scoped_log_collector.h"

namespace {

using ::testing::HasSubstr;

TEST(PhysicalMemoryTest, PidMultiplier) {
  EXPECT_EQ(base::internal::PhysicalMemoryMultiplier(6), 0.9);
  EXPECT_EQ(base::internal::PhysicalMemoryMultiplier(8), 1.0);
  EXPECT_EQ(base::internal::PhysicalMemoryMultiplier(5), 0.95);
  EXPECT_EQ(base::internal::PhysicalMemoryMultiplier(7), 0.85);
  // A C++ remainder keeps the dividend's sign, so -3 % 4 is -3 and takes the default.
  EXPECT_EQ(base::internal::PhysicalMemoryMultiplier(-3), 1.0);
}

TEST(PhysicalMemoryTest, LimitAbove2GiBIsLoweredWithTwoWarnings) {
  testing_util::ScopedLogCollector log;
  // 3 GiB is 3221225472 bytes, over the 2^31 cap, so the result is 1.0 × 2147483647.
  EXPECT_EQ(base::internal::PhysicalMemoryLimitFor(int64_t{3} << 30, 1.0, 1.0), 2147483647);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].severity, absl::LogSeverity::kWarning);
  EXPECT_THAT(log.lines()[0].text, HasSubstr("Memory limit requested (3221225472) exceed"));
  EXPECT_EQ(log.lines()[1].text, "Enforcing limit of 2147483647 instead.");
  // 1 GiB × 0.5 × 0.9 = 483183820.8, which truncates to 483183820 and stays under the cap.
  EXPECT_EQ(base::internal::PhysicalMemoryLimitFor(int64_t{1} << 30, 0.5, 0.9), 483183820);
}

TEST(PhysicalMemoryDeathTest, TooSmallFractionStops) {
  EXPECT_DEATH(LimitPhysicalMemory(0.001, false), "fraction >= 0.01");
}

TEST(ResourceLimitsTest, ZeroSetsNoLimitAndLogsNothing) {
  absl::FlagSaver saver;
  rlimit before, after;
  getrlimit(RLIMIT_AS, &before);
  testing_util::ScopedLogCollector log;
  // A value of 0 takes the early return before setrlimit, so the limit and the log stay unchanged.
  absl::SetFlag(&FLAGS_virtual_memory_limit_mb, 0);
  base::internal::InitResourceLimits();
  getrlimit(RLIMIT_AS, &after);
  EXPECT_EQ(before.rlim_cur, after.rlim_cur);
  EXPECT_TRUE(log.lines().empty());
}

void ApplyLimitAboveTheHardLimit() {
  // Lowers both the soft and hard address-space limits to 2^39 bytes.
  const rlimit low = {rlim_t{1} << 39, rlim_t{1} << 39};
  setrlimit(RLIMIT_AS, &low);
  // 1 << 20 MiB is 2^40 = 1099511627776 bytes, which is above the new hard limit. setrlimit fails,
  // and InitResourceLimits must log and return.
  absl::SetFlag(&FLAGS_virtual_memory_limit_mb, 1 << 20);
  base::internal::InitResourceLimits();
  // Reaching exit code 7 shows that the refused limit did not end the process.
  std::exit(7);
}

TEST(ResourceLimitsDeathTest, RefusedLimitIsAnErrorNotFatal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the lowered limit";
#endif
  // Only a process without the resource capability is refused a higher hard limit.
  if (geteuid() == 0) GTEST_SKIP() << "root may raise its hard limit";
  EXPECT_EXIT(ApplyLimitAboveTheHardLimit(), testing::ExitedWithCode(7),
              "cannot set virtual memory limit to 1099511627776 bytes");
}

TEST(TuningFlagsTest, DeadlockDetectionDefault) {
  EXPECT_EQ(base::internal::DeadlockDetectionDefault(nullptr), 2);
  EXPECT_EQ(base::internal::DeadlockDetectionDefault("x"), 2);
  EXPECT_EQ(base::internal::DeadlockDetectionDefault("0"), 0);
  EXPECT_EQ(base::internal::DeadlockDetectionDefault("1"), 1);
}

TEST(TuningFlagsTest, HashtablezSettingsFlowBackIntoTheFlags) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_hashtablez_sample_parameter, 2048);
  EXPECT_EQ(absl::GetFlag(FLAGS_hashtablez_sample_parameter), 2048);
  absl::SetFlag(&FLAGS_hashtablez_sample_parameter, 1024);
  EXPECT_EQ(absl::GetFlag(FLAGS_copy_sharing_threshold), 512);
  EXPECT_FALSE(absl::GetFlag(FLAGS_cord_steals_from_rvalue_strings));
}

}  // namespace
