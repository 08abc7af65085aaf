/*
 * Checks the values the CPUID layer reports on this build: core counts tied to absl's NumCPUs,
 * hyperthreading off, cache queries at -1, vendor identity on x86-64 and empty strings elsewhere,
 * no feature bits set, the layout of the multi-line info string, and that a second Initialize is
 * fatal.
 */
#include "base/cpuid/cpuid.h"

#include <thread>

#include "absl/base/internal/sysinfo.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(CPUIDTest, CoresAndDefaults) {
  EXPECT_EQ(NumCPUCores(), absl::base_internal::NumCPUs());
  EXPECT_EQ(NumPhysicalPackages(), NumCPUCores());
  EXPECT_FALSE(IsHyperthreadingOn());
  EXPECT_EQ(NumContextsPerCPU(), 1);
  // The cache queries checked here all report -1.
  EXPECT_EQ(L1CacheSize(), -1);
  EXPECT_EQ(L2CacheSize(), -1);
  EXPECT_EQ(L3CacheAssoc(), -1);
  EXPECT_FALSE(IsIBMCPU());
#if defined(__x86_64__)
  EXPECT_FALSE(IsArmCPU());
  // Each vendor flag must agree with the 12-character vendor string, so on a processor of another
  // vendor both comparisons hold with false on each side.
  EXPECT_EQ(IsIntelCPU(), CPUVendorIDString() == "GenuineIntel");
  EXPECT_EQ(IsAMDCPU(), CPUVendorIDString() == "AuthenticAMD");
  EXPECT_EQ(CPUVendorIDString().size(), 12u);
  EXPECT_GT(CPUFamilyNumber(), 0);
  EXPECT_FALSE(CompactCPUIDInfoString().empty());
#else
  EXPECT_TRUE(IsArmCPU());
  EXPECT_EQ(CPUVendorIDString(), "");
  EXPECT_EQ(CompactCPUIDInfoString(), "");
#endif
}

TEST(CPUIDTest, FeaturesAreClear) {
  const CPUIDInfo& info = GetCPUIDInfo();
  // The loop covers -1 and 0 to 59, cast to CPUFeature whether or not they name an enumerator;
  // none may test true.
  for (int value = -1; value < 60; ++value) {
    EXPECT_FALSE(info.TestFeature(static_cast<CPUFeature>(value))) << value;
  }
}

TEST(CPUIDTest, InfoStringShape) {
  const std::vector<std::string> lines = absl::StrSplit(CPUIDInfoString(), '\n');
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], GetCPUIDInfo().description);
  EXPECT_TRUE(absl::StartsWith(lines[1], "family: ")) << lines[1];
  EXPECT_TRUE(absl::StrContains(lines[1], " model: "));
  EXPECT_TRUE(absl::StrContains(lines[1], " stepping: "));
  EXPECT_TRUE(absl::StartsWith(lines[2], "implemented physical bits: "));
  EXPECT_TRUE(absl::StartsWith(lines[3], "implemented virtual bits: "));
  // StrSplit yields an empty last element only when the text ends in '\n', so this checks the
  // trailing newline.
  EXPECT_EQ(lines.back(), "");
}

TEST(CPUIDTest, CoreIdIsAProcessor) {
  const int id = CPUCoreId();
  EXPECT_GE(id, 0);
  EXPECT_LT(id, absl::base_internal::NumCPUs());
}

TEST(CPUIDDeathTest, SecondInitializeStops) {
  // This first call runs Initialize, so the explicit call below is the second one and must die
  // with that message.
  GetCPUIDInfo();
  EXPECT_DEATH(CPUIDInfo::Initialize(), "Initialize ran more than once");
}

}  // namespace
}  // namespace base
