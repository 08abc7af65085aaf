/*
 * Accumulates MemoryEstimator's running total. Every size is added with saturation at SIZE_MAX,
 * and heap allocations are first converted to the size the allocator grants, or to a power of two
 * in deterministic mode. Nodes are de-duplicated by address, so an object reached from several
 * owners counts once. Types that could not be measured are kept as type_index values and turned
 * into sorted, demangled names only when UnknownTypes is called.
 */
#include "skarnel/base/memory_estimator.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "absl/numeric/bits.h"
#include "platform/allocator.h"

namespace skarnel {
namespace {

constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();

// __cxa_demangle allocates its result with malloc, hence the std::free; on failure the mangled
// name is returned unchanged.
std::string Demangle(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return name;
  std::string result(demangled);
  std::free(demangled);
  return result;
}

}  // namespace

// std::exchange puts each field of `that` back to its default, so the source behaves like a newly
// constructed estimator.
MemoryEstimator::MemoryEstimator(MemoryEstimator&& that) noexcept
    : deterministic_(std::exchange(that.deterministic_, false)),
      unknown_type_without_rtti_(std::exchange(that.unknown_type_without_rtti_, false)),
      total_memory_(std::exchange(that.total_memory_, 0)),
      objects_seen_(std::exchange(that.objects_seen_, {})),
      unknown_types_(std::exchange(that.unknown_types_, {})) {}

MemoryEstimator& MemoryEstimator::operator=(MemoryEstimator&& that) noexcept {
  // Guarding self-move keeps the fields from being reset on themselves.
  if (this != &that) {
    deterministic_ = std::exchange(that.deterministic_, false);
    unknown_type_without_rtti_ = std::exchange(that.unknown_type_without_rtti_, false);
    total_memory_ = std::exchange(that.total_memory_, 0);
    objects_seen_ = std::exchange(that.objects_seen_, {});
    unknown_types_ = std::exchange(that.unknown_types_, {});
  }
  return *this;
}

void MemoryEstimator::RegisterMemory(size_t memory) {
  // The headroom is checked before adding so the sum cannot wrap: with a total of SIZE_MAX − 5,
  // adding 10 gives SIZE_MAX.
  total_memory_ = memory > kSizeMax - total_memory_ ? kSizeMax : total_memory_ + memory;
}

size_t MemoryEstimator::AllocatedSize(const void* ptr, size_t memory) const {
  // Deterministic mode never asks the allocator: 1,000 bytes count as 1,024, and 0 or 1 byte count
  // as 1.
  if (deterministic_) {
    if (memory <= 1) return 1;
    // The smallest power of two at least `memory`, saturating for sizes beyond the largest.
    return memory > (kSizeMax >> 1) + 1 ? kSizeMax : absl::bit_ceil(memory);
  }
  // With no address, or an address the allocator doesn't report on, the size is taken from
  // NUVIOx_nallocx for a request of `memory` bytes.
  if (ptr != nullptr) {
    if (absl::optional<size_t> allocated =
            NUVIOx_tcmalloc::MallocExtension::GetAllocatedSize(ptr)) {
      return *allocated;
    }
  }
  return NUVIOx_nallocx(memory, 0);
}

size_t MemoryEstimator::RegisterDynamicMemory(const void* ptr, size_t memory) {
  const size_t allocated = AllocatedSize(ptr, memory);
  RegisterMemory(allocated);
  return allocated;
}

size_t MemoryEstimator::RegisterDynamicMemory(size_t memory) {
  return RegisterDynamicMemory(nullptr, memory);
}

bool MemoryEstimator::RegisterNode(const void* ptr) {
  // Null is rejected before the set is touched; insert returns false for an address already seen,
  // so a shared node is walked only once.
  return ptr != nullptr && objects_seen_.insert(ptr).second;
}

void MemoryEstimator::RegisterUnknownTypeImpl(std::type_index index) {
  unknown_types_.insert(index);
}

std::vector<std::string> MemoryEstimator::UnknownTypes() const {
  std::vector<std::string> names;
  if (unknown_type_without_rtti_) names.emplace_back("<no rtti>");
  // Names are demangled only here, then sorted so the output does not depend on hash-set order.
  for (const std::type_index& index : unknown_types_) names.push_back(Demangle(index.name()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace skarnel
