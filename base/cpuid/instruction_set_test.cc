#include "base/cpuid/instruction_set.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(InstructionSetTest, ForcingTheBaselineOverridesTheProcessorUntilReleased) {
  const InstructionSet before = ActiveInstructionSet();
  ForceBaselineInstructionSet(true);
  EXPECT_EQ(ActiveInstructionSet(), InstructionSet::kBaseline);
  EXPECT_EQ(SupportedInstructionSet(), SupportedInstructionSet()) << "probed once, stable";
  ForceBaselineInstructionSet(false);
  EXPECT_EQ(ActiveInstructionSet(), before);
}

TEST(InstructionSetTest, ActiveNeverExceedsWhatTheProcessorSupports) {
  if (SupportedInstructionSet() == InstructionSet::kBaseline) {
    EXPECT_EQ(ActiveInstructionSet(), InstructionSet::kBaseline);
  }
#if defined(__x86_64__)
  EXPECT_EQ(SupportedInstructionSet() == InstructionSet::kAvx2Fma,
            __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
#endif
}

TEST(InstructionSetTest, Names) {
  EXPECT_EQ(std::string(InstructionSetName(InstructionSet::kBaseline)), "baseline");
  EXPECT_EQ(std::string(InstructionSetName(InstructionSet::kAvx2Fma)), "avx2+fma");
}

}  // namespace
}  // namespace base
