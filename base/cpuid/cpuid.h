// What the processor is: description, vendor, family, model and stepping, core and hardware-context
// counts, address widths, the three cache levels and feature flags, with readers of single values
// and printed summaries.
//
//   base::NumCPUCores();
//   std::string summary = base::CPUIDInfoString();
//
// On x86-64 the description (brand string), vendor, family, model and stepping come from the
// `cpuid` instruction and `CPULogicalId` from the kernel; on other processors the record keeps its
// defaults ("Non-x86 Processor", −1 for numbers without a value) with only the core count filled
// in. Cache sizes and the feature word are not probed (every cache number is −1, every feature
// false). The record is made once and read-only afterwards; every function is thread-safe.
#ifndef BASE_CPUID_CPUID_H_
#define BASE_CPUID_CPUID_H_

#include <cstdint>
#include <string>

namespace base {

enum CPUFeature : int { kNumCPUFeatures = 47 };

class CPUIDInfo {
 public:
  // Creates the process-wide record; a second call stops the process.
  static void Initialize();
  // The feature's bit of the feature word; false for any value outside 0-46.
  bool TestFeature(CPUFeature feature) const;

  std::string description = "Non-x86 Processor";
  std::string vendor_id;
  int identification_level = 0;  // 0: no detailed identification; the compact summary is empty
  int reserved_level = 0;
  int family = -1;
  int model = -1;
  int stepping = -1;
  int extended_family = -1;
  int extended_model = -1;
  int cores = 0;
  int cores_per_package = 1;
  int contexts_per_core = 1;
  int reserved_count = 0;
  int physical_address_bits = 0;
  int virtual_address_bits = 0;
  int l1_size_kb = -1, l1_line_size = -1, l1_assoc = -1;
  int l2_size_kb = -1, l2_line_size = -1, l2_assoc = -1;
  int l3_size_kb = -1, l3_line_size = -1, l3_assoc = -1;
  std::string cache_descriptions[6];
  std::string extra_description;
  uint64_t features = 0;  // bits 0-46
};

const CPUIDInfo& GetCPUIDInfo();

std::string CPUVendorIDString();
int CPUFamilyNumber();
int CPUModelNumber();
int NumCPUCores();
int NumContextsPerCPU();
bool IsHyperthreadingOn();
int NumPhysicalPackages();
int NumImplementedPhysicalBits();
int NumImplementedVirtualBits();
int L1CacheSize();
int L1CacheLineSize();
int L1CacheAssoc();
int L2CacheSize();
int L2CacheLineSize();
int L2CacheAssoc();
int L3CacheSize();
int L3CacheLineSize();
int L3CacheAssoc();

bool IsIntelCPU();
bool IsAMDCPU();
bool IsIBMCPU();
bool IsArmCPU();

// The processor the calling thread runs on (0 on a machine with fewer than 2 cores).
int CPUCoreId();
int SlowCPUCoreId();
int CPULogicalId();

// Description; "family: F model: M stepping: S"; the address widths; the non-empty cache
// descriptions; one line each.
std::string CPUIDInfoString();
// Description, core count and known caches on one line; empty without detailed identification.
std::string CompactCPUIDInfoString();

}  // namespace base

#endif  // BASE_CPUID_CPUID_H_
