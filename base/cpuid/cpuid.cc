/*
 * Builds, once per process, a record of the processor from the x86 `cpuid` instruction and the
 * processor count, and answers single questions and printed summaries from it. `GetCPUIDInfo`
 * creates the record on first use under a once flag; every reader below goes through it, so none
 * has to initialize anything first. On non-x86 builds `Identify` fills nothing, leaving the
 * record's defaults apart from the core count.
 */
#include "base/cpuid/cpuid.h"

#include <sched.h>

#include <cstring>

#include "absl/base/call_once.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

ABSL_RETIRED_FLAG(bool, use_slow_cpuid, false, "retired");

namespace base {
namespace {

// Set only once, by `Initialize`, and never freed; readers see it only after `cpuid_once` has run.
CPUIDInfo* cpuid = nullptr;
absl::once_flag cpuid_once;

// Bit of the feature word for each feature value.
constexpr int kFeatureBits[kNumCPUFeatures] = {
    23, 31, 32, 33, 36, 34, 35,      // 0-6
    17, 19, 18, 25, 1,  2,  28, 3,   // 7-14
    22, 21, 24, 29, 0,  30, 27,      // 15-21
    15, 16, 38, 39, 26,              // 22-26
    4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  // 27-36
    14, 20, 37,                      // 37-39
    40, 41, 42, 43, 44, 45, 46,      // 40-46
};

#if defined(__x86_64__) || defined(__i386__)
// Fills the identification that the `cpuid` instruction gives.
void Identify(CPUIDInfo* info) {
  unsigned a, b, c, d;
  // Leaf 0 unavailable: the record keeps its defaults and `identification_level` stays 0.
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return;
  info->identification_level = static_cast<int>(a);
  char vendor[13];
  // The vendor text comes from registers b, d and c in that order, 4 bytes each, plus a
  // terminator.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  vendor[12] = '\0';
  info->vendor_id = vendor;
  if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
    const int base_family = (a >> 8) & 0xF;
    const int base_model = (a >> 4) & 0xF;
    info->extended_family = (a >> 20) & 0xFF;
    info->extended_model = (a >> 16) & 0xF;
    info->stepping = a & 0xF;
    // Extended fields count only for the base families shown. For example, base family 0xF with
    // extended family 0x0A gives family 0x19. Base family 6 with extended model 9 and base model
    // 0xE gives model 0x9E.
    info->family = base_family == 0xF ? base_family + info->extended_family : base_family;
    info->model = (base_family == 0x6 || base_family == 0xF)
                      ? (info->extended_model << 4) + base_model
                      : base_model;
  }
  unsigned max_extended = __get_cpuid_max(0x80000000, nullptr);
  if (max_extended >= 0x80000004) {
    // Three leaves of 16 bytes give 48 bytes; the zeroed 49th byte keeps the text terminated.
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
      std::memcpy(brand + 16 * leaf, &a, 4);
      std::memcpy(brand + 16 * leaf + 4, &b, 4);
      std::memcpy(brand + 16 * leaf + 8, &c, 4);
      std::memcpy(brand + 16 * leaf + 12, &d, 4);
    }
    info->description = std::string(absl::StripAsciiWhitespace(brand));
  }
  if (max_extended >= 0x80000008) {
    __get_cpuid(0x80000008, &a, &b, &c, &d);
    info->physical_address_bits = a & 0xFF;
    info->virtual_address_bits = (a >> 8) & 0xFF;
  }
}
#else
void Identify(CPUIDInfo*) {}
#endif

}  // namespace

void CPUIDInfo::Initialize() {
  CHECK(cpuid == nullptr) << "Initialize" << " ran more than once";
  auto* info = new CPUIDInfo;
  Identify(info);
  const int processors = absl::base_internal::NumCPUs();
  info->cores = processors;
  // Divides processors among hardware contexts. For example, 8 processors with 2 contexts per core
  // give 4 cores. With one processor, or a context count below 1, `cores` is the processor count.
  if (processors > 1 && info->contexts_per_core >= 1) {
    info->cores = processors / info->contexts_per_core;
  }
  cpuid = info;
}

bool CPUIDInfo::TestFeature(CPUFeature feature) const {
  const int value = static_cast<int>(feature);
  // Values outside the table read no bit and count as absent.
  if (value < 0 || value >= kNumCPUFeatures) return false;
  return (features >> kFeatureBits[value]) & 1;
}

const CPUIDInfo& GetCPUIDInfo() {
  absl::call_once(cpuid_once, [] {
    // The null check lets a caller run `Initialize` before the first read without tripping its
    // CHECK.
    if (cpuid == nullptr) CPUIDInfo::Initialize();
  });
  return *cpuid;
}

std::string CPUVendorIDString() { return GetCPUIDInfo().vendor_id; }
int CPUFamilyNumber() { return GetCPUIDInfo().family; }
int CPUModelNumber() { return GetCPUIDInfo().model; }
int NumCPUCores() { return GetCPUIDInfo().cores; }
int NumContextsPerCPU() { return GetCPUIDInfo().contexts_per_core; }
bool IsHyperthreadingOn() { return GetCPUIDInfo().contexts_per_core > 1; }
int NumPhysicalPackages() {
  const CPUIDInfo& info = GetCPUIDInfo();
  // A zero per-package count would divide by zero, so it yields 0 packages.
  return info.cores_per_package == 0 ? 0 : info.cores / info.cores_per_package;
}
int NumImplementedPhysicalBits() { return GetCPUIDInfo().physical_address_bits; }
int NumImplementedVirtualBits() { return GetCPUIDInfo().virtual_address_bits; }
int L1CacheSize() { return GetCPUIDInfo().l1_size_kb; }
int L1CacheLineSize() { return GetCPUIDInfo().l1_line_size; }
int L1CacheAssoc() { return GetCPUIDInfo().l1_assoc; }
int L2CacheSize() { return GetCPUIDInfo().l2_size_kb; }
int L2CacheLineSize() { return GetCPUIDInfo().l2_line_size; }
int L2CacheAssoc() { return GetCPUIDInfo().l2_assoc; }
int L3CacheSize() { return GetCPUIDInfo().l3_size_kb; }
int L3CacheLineSize() { return GetCPUIDInfo().l3_line_size; }
int L3CacheAssoc() { return GetCPUIDInfo().l3_assoc; }

bool IsIntelCPU() { return GetCPUIDInfo().vendor_id == "GenuineIntel"; }
bool IsAMDCPU() { return GetCPUIDInfo().vendor_id == "AuthenticAMD"; }
bool IsIBMCPU() { return false; }
bool IsArmCPU() {
#if defined(__aarch64__) || defined(__arm__)
  return true;
#else
  return false;
#endif
}

int CPUCoreId() { return SlowCPUCoreId(); }

int SlowCPUCoreId() {
  // Fewer than two cores needs no kernel call.
  if (NumCPUCores() < 2) return 0;
  return CPULogicalId();
}

int CPULogicalId() {
  const int cpu = sched_getcpu();
  // `sched_getcpu` gives a negative value when it cannot tell the processor, and that ends the
  // process.
  if (cpu < 0) LOG(FATAL) << "CPULogicalId not supported on this platform";
  return cpu;
}

std::string CPUIDInfoString() {
  const CPUIDInfo& info = GetCPUIDInfo();
  std::string text = absl::StrCat(info.description, "\n", "family: ", info.family,
                                  " model: ", info.model, " stepping: ", info.stepping, "\n",
                                  "implemented physical bits: ", info.physical_address_bits, "\n",
                                  "implemented virtual bits: ", info.virtual_address_bits, "\n");
  for (const std::string& cache : info.cache_descriptions) {
    if (!cache.empty()) absl::StrAppend(&text, cache, "\n");
  }
  return text;
}

std::string CompactCPUIDInfoString() {
  const CPUIDInfo& info = GetCPUIDInfo();
  // Without detailed identification there is nothing worth printing.
  if (info.identification_level == 0) return "";
  std::string text = info.description;
  if (info.cores > 1) absl::StrAppend(&text, " (", info.cores, " cores)");
  auto line_suffix = [](int line_size) {
    // The line size is printed only when it differs from 64 bytes; for example, 128 gives "/128B".
    return line_size != 64 ? absl::StrCat("/", line_size, "B") : std::string();
  };
  // A size of −1 marks an unknown cache, which is left out.
  if (info.l1_size_kb >= 0) {
    absl::StrAppend(&text, " dL1:", info.l1_size_kb, "KB", line_suffix(info.l1_line_size));
  }
  if (info.l2_size_kb >= 0) {
    absl::StrAppend(&text, " dL2:", info.l2_size_kb, "KB", line_suffix(info.l2_line_size));
  }
  if (info.l3_size_kb >= 0) {
    // Printed in whole megabytes by integer division: 32768 KB gives "32MB", and 1536 KB gives
    // "1MB".
    absl::StrAppend(&text, " dL3:", info.l3_size_kb / 1024, "MB", line_suffix(info.l3_line_size));
  }
  return text;
}

}  // namespace base
