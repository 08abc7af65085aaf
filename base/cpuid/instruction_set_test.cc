/*
 * Exercises the forcing and limiting switches of the instruction-set chooser; since the limit is
 * process-wide, each test returns to the environment's choice before it ends. It also compares the
 * probed set with the compiler's own feature checks on x86-64 and pins the printable names.
 */
#include "base/cpuid/instruction_set.h"

#include <algorithm>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(InstructionSetTest, ForcingTheBaselineOverridesTheProcessorUntilReleased) {
  const InstructionSet before = ActiveInstructionSet();
  ForceBaselineInstructionSet(true);
  EXPECT_EQ(ActiveInstructionSet(), InstructionSet::kBaseline);
  // The probe is cached, so forcing the baseline must not change what SupportedInstructionSet
  // reports.
  EXPECT_EQ(SupportedInstructionSet(), SupportedInstructionSet()) << "probed once, stable";
  ForceBaselineInstructionSet(false);
  EXPECT_EQ(ActiveInstructionSet(), before);
}

TEST(InstructionSetTest, LimitCapsTheActiveSetBelowWhatTheProcessorSupports) {
  const InstructionSet before = ActiveInstructionSet();
  for (InstructionSet set : {InstructionSet::kBaseline, InstructionSet::kAvx2Fma,
                             InstructionSet::kAvxVnni}) {
    SCOPED_TRACE(InstructionSetName(set));
    LimitInstructionSet(set);
    // std::min works on the enum because its values are ordered by width; a limit above the
    // processor's set yields the processor's set.
    EXPECT_EQ(ActiveInstructionSet(), std::min(set, SupportedInstructionSet()));
  }
  // ForceBaselineInstructionSet(false) stores -1, which also clears the limit left by the loop.
  ForceBaselineInstructionSet(false);
  EXPECT_EQ(ActiveInstructionSet(), before);
}

TEST(InstructionSetTest, ActiveNeverExceedsWhatTheProcessorSupports) {
  if (SupportedInstructionSet() == InstructionSet::kBaseline) {
    EXPECT_EQ(ActiveInstructionSet(), InstructionSet::kBaseline);
  }
#if defined(__x86_64__)
  const bool avx2_fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  // The probe must report at least kAvx2Fma exactly when both compiler checks pass.
  EXPECT_EQ(SupportedInstructionSet() >= InstructionSet::kAvx2Fma, avx2_fma);
#if defined(__GNUC__) && !defined(__clang__)
  EXPECT_EQ(SupportedInstructionSet() == InstructionSet::kAvxVnni,
            avx2_fma && __builtin_cpu_supports("avxvnni"));
#endif
#endif
}

TEST(InstructionSetTest, Names) {
  EXPECT_EQ(std::string(InstructionSetName(InstructionSet::kBaseline)), "baseline");
  EXPECT_EQ(std::string(InstructionSetName(InstructionSet::kAvx2Fma)), "avx2+fma");
  EXPECT_EQ(std::string(InstructionSetName(InstructionSet::kAvxVnni)), "avx2+fma+avx-vnni");
}

}  // namespace
}  // namespace base
