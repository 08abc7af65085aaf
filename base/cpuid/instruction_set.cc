/*
 * Picks the widest vector instruction set the processor offers and lets callers cap it. Probe runs
 * once, through the static in SupportedInstructionSet; ActiveInstructionSet combines that result
 * with the atomic limit written by ForceBaselineInstructionSet and LimitInstructionSet, and with
 * the environment variable read on its first call. A limit of -1 defers to the environment; any
 * other value is an InstructionSet cast to int, and the active set is the smaller of it and the
 * supported set.
 */
#include "base/cpuid/instruction_set.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace base {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// AVX-VNNI: leaf 7, sub-leaf 1, EAX bit 4 (asked directly: not every compiler's probe knows it).
bool HasAvxVnni() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid_count returns 0 when leaf 7 is beyond the highest leaf the processor reports; the
  // sub-leaf is then treated as absent.
  if (__get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (eax & (1u << 4)) != 0;
}
#endif

InstructionSet Probe() {
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's probe also checks that the operating system saves the AVX registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    // VNNI is only reported on top of AVX2 and FMA, which keeps each set including the ones before
    // it.
    return HasAvxVnni() ? InstructionSet::kAvxVnni : InstructionSet::kAvx2Fma;
  }
#endif
  return InstructionSet::kBaseline;
}

bool BaselineForcedByEnvironment() {
  const char* value = std::getenv("NVO_FORCE_BASELINE_ISA");
  // Unset, empty and "0" leave the choice to the processor; any other text, e.g. "1" or "no",
  // forces the baseline.
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// The widest set callers may use, or -1: the environment decides.
std::atomic<int> limit{-1};

}  // namespace

InstructionSet SupportedInstructionSet() {
  static const InstructionSet supported = Probe();
  return supported;
}

InstructionSet ActiveInstructionSet() {
  // Read only on the first call, so changing the variable afterwards has no effect.
  static const bool environment_forces = BaselineForcedByEnvironment();
  const int widest = limit.load(std::memory_order_relaxed);
  const InstructionSet supported = SupportedInstructionSet();
  if (widest == -1) return environment_forces ? InstructionSet::kBaseline : supported;
  // The enum values 0, 1, 2 order the sets by width: supported kAvxVnni (2) with a limit of 1
  // gives kAvx2Fma; supported kBaseline with a limit of 2 gives kBaseline.
  return static_cast<int>(supported) < widest ? supported : static_cast<InstructionSet>(widest);
}

void ForceBaselineInstructionSet(bool force) {
  // Storing -1 also clears any limit set by LimitInstructionSet.
  limit.store(force ? static_cast<int>(InstructionSet::kBaseline) : -1,
              std::memory_order_relaxed);
}

void LimitInstructionSet(InstructionSet widest) {
  limit.store(static_cast<int>(widest), std::memory_order_relaxed);
}

const char* InstructionSetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::kAvx2Fma:
      return "avx2+fma";
    case InstructionSet::kAvxVnni:
      return "avx2+fma+avx-vnni";
    case InstructionSet::kBaseline:
      break;
  }
  // Values outside the enumerators also fall through to here.
  return "baseline";
}

}  // namespace base
