#include "base/cpuid/instruction_set.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace base {
namespace {

InstructionSet Probe() {
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's probe also checks that the operating system saves the AVX registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    return InstructionSet::kAvx2Fma;
  }
#endif
  return InstructionSet::kBaseline;
}

bool BaselineForcedByEnvironment() {
  const char* value = std::getenv("NVO_FORCE_BASELINE_ISA");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// -1 until ForceBaselineInstructionSet is called: the environment decides.
std::atomic<int> forced{-1};

}  // namespace

InstructionSet SupportedInstructionSet() {
  static const InstructionSet supported = Probe();
  return supported;
}

InstructionSet ActiveInstructionSet() {
  static const bool environment_forces = BaselineForcedByEnvironment();
  const int force = forced.load(std::memory_order_relaxed);
  if (force == 1 || (force == -1 && environment_forces)) return InstructionSet::kBaseline;
  return SupportedInstructionSet();
}

void ForceBaselineInstructionSet(bool force) {
  forced.store(force ? 1 : -1, std::memory_order_relaxed);
}

const char* InstructionSetName(InstructionSet set) {
  return set == InstructionSet::kAvx2Fma ? "avx2+fma" : "baseline";
}

}  // namespace base
