// Adds up the heap memory an object graph holds, counting memory shared by several objects once.
//
//   MemoryEstimator estimator;
//   estimator.RegisterMemory(sizeof(root));
//   if (estimator.RegisterNode(block)) estimator.RegisterDynamicMemory(block, block_size);
//   size_t bytes = estimator.TotalMemory();
//
// Each allocation counts what the allocator granted for it (asked of the allocator), or, in
// deterministic mode, its requested size rounded up to a power of two, so that results do not
// depend on the allocator. Totals saturate at SIZE_MAX. Types that could not be measured are
// collected and listed by `UnknownTypes()`.
//
// Not thread-safe.
#ifndef SKARNEL_BASE_MEMORY_ESTIMATOR_H_
#define SKARNEL_BASE_MEMORY_ESTIMATOR_H_

#include <cstddef>
#include <string>
#include <typeindex>
#include <vector>

#include "absl/container/flat_hash_set.h"

namespace skarnel {

class MemoryEstimator {
 public:
  MemoryEstimator() = default;
  MemoryEstimator(const MemoryEstimator&) = default;
  MemoryEstimator& operator=(const MemoryEstimator&) = default;
  // A moved-from estimator is fresh again.
  MemoryEstimator(MemoryEstimator&& that) noexcept;
  MemoryEstimator& operator=(MemoryEstimator&& that) noexcept;

  // Rounds sizes to powers of two instead of asking the allocator.
  void set_deterministic_for_testing(bool deterministic) { deterministic_ = deterministic; }
  bool deterministic_for_testing() const { return deterministic_; }

  // Adds `memory` bytes as they stand (such as the size of the root object).
  void RegisterMemory(size_t memory);
  // Adds the memory of one heap allocation of `memory` requested bytes at `ptr` (without an
  // address, of one such allocation anywhere). Returns the amount added.
  size_t RegisterDynamicMemory(const void* ptr, size_t memory);
  size_t RegisterDynamicMemory(size_t memory);

  // True when `ptr` is not null and seen for the first time; the caller then registers the
  // node's memory and its sub-objects.
  bool RegisterNode(const void* ptr);

  // Records a type whose memory could not be measured.
  void RegisterUnknownTypeImpl(std::type_index index);
  // Records an object of unknown type without type information.
  void RegisterUnknownTypeWithoutRtti() { unknown_type_without_rtti_ = true; }
  // The recorded types by readable name ("<no rtti>" for objects without type information),
  // sorted.
  std::vector<std::string> UnknownTypes() const;

  size_t TotalMemory() const { return total_memory_; }

 private:
  size_t AllocatedSize(const void* ptr, size_t memory) const;

  bool deterministic_ = false;
  bool unknown_type_without_rtti_ = false;
  size_t total_memory_ = 0;
  absl::flat_hash_set<const void*> objects_seen_;
  absl::flat_hash_set<std::type_index> unknown_types_;
};

}  // namespace skarnel

#endif  // SKARNEL_BASE_MEMORY_ESTIMATOR_H_
