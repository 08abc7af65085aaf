// The instruction set that hot loops may use, chosen once per process from what the processor
// offers. Code with a faster path for a wider instruction set builds that path in its own
// translation unit, compiled for that set alone, and calls it only when ActiveInstructionSet()
// says so:
//
//   if (base::ActiveInstructionSet() >= base::InstructionSet::kAvx2Fma) return Avx2Kernel(...);
//   return BaselineKernel(...);
//
// The sets are ordered: each one includes the instructions of those before it.
//
// Setting the environment variable NVO_FORCE_BASELINE_ISA to anything but "" or "0" before the
// first call keeps every caller on the baseline (x86-64 as the rest of the tree is built), so that
// tests and benchmarks can run both paths on one machine. ForceBaselineInstructionSet does the
// same from inside the process, and LimitInstructionSet keeps callers at or below any set. All
// functions are thread-safe.
#ifndef BASE_CPUID_INSTRUCTION_SET_H_
#define BASE_CPUID_INSTRUCTION_SET_H_

namespace base {

enum class InstructionSet {
  kBaseline,  // what the whole tree is compiled for
  kAvx2Fma,   // AVX2 and FMA3, with the operating system saving the AVX registers
  kAvxVnni,   // kAvx2Fma and the 256-bit AVX-VNNI dot products of 8-bit and 16-bit integers
};

// The widest set the processor supports, ignoring any forcing.
InstructionSet SupportedInstructionSet();

// The set hot loops use now: SupportedInstructionSet() unless the baseline is forced.
InstructionSet ActiveInstructionSet();

// Forces the baseline on (true) or returns to the environment's choice (false). Meant for tests
// and benchmarks that compare the paths; callers switch between products, not during one.
void ForceBaselineInstructionSet(bool force);

// Keeps ActiveInstructionSet() at or below `widest` (and what the processor supports) until
// ForceBaselineInstructionSet(false) returns to the environment's choice.
void LimitInstructionSet(InstructionSet widest);

// "baseline", "avx2+fma" or "avx2+fma+avx-vnni".
const char* InstructionSetName(InstructionSet set);

}  // namespace base

#endif  // BASE_CPUID_INSTRUCTION_SET_H_
