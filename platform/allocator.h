// Allocator hooks: the size query, the size-returning allocation and the property queries that
// callers ask of the memory allocator.
//
// Stand-in for the hooks that a size-class allocator would export. This build uses the plain C++
// allocator, which has no size classes and no properties, so every block is exactly as large as
// it was asked to be and every property query finds nothing. Callers that round a request up to
// the allocator's real size (arenas) or grow a buffer to its usable size (the byte encoder) work
// unchanged on either kind of allocator.
//
// All functions are thread-safe.
#ifndef PLATFORM_ALLOCATOR_H_
#define PLATFORM_ALLOCATOR_H_

#include <cstddef>
#include <map>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"

// The number of bytes the allocator would really hand out for a request of `size` bytes, that is
// `size` itself here. `flags` is accepted for the allocator's calling convention and ignored.
size_t NUVIOx_nallocx(size_t size, int flags);

// A block and its usable size, as returned by the size-returning allocation.
struct NUVIOx_sized_ptr_t {
  void* p;
  size_t n;
};

// Allocates at least `size` bytes with `::operator new` and returns the block with its usable
// size (`size` here). Free the block with `::operator delete(p)`. Throws std::bad_alloc like
// `::operator new` when memory runs out.
NUVIOx_sized_ptr_t NUVIOx_tcmalloc_size_returning_operator_new(size_t size);

namespace NUVIOx_tcmalloc {

// The allocator's named properties.
class MallocExtension {
 public:
  // A property's current value.
  struct Property {
    size_t value;
  };

  // Every property by name; empty, since the plain allocator has none.
  static std::map<std::string, Property> GetProperties();

  // The factor by which threads enlarge their stacks in a build under AddressSanitizer,
  // ThreadSanitizer or MemorySanitizer.
  static constexpr size_t kSanitizerStackSizeMultiplier = 4;

  // The value of the numeric property `name`, or nullopt when the allocator has no such property.
  // The only one is "dynamic_tool.stack_size_multiplier", present in a sanitizer build
  // (kSanitizerStackSizeMultiplier), absent otherwise.
  static absl::optional<size_t> GetNumericProperty(absl::string_view name);

  // Whether the allocator wants a background thread to run ProcessBackgroundActions; false, since
  // the plain allocator has no deferred work.
  static bool NeedsProcessBackgroundActions();
  // The body of such a thread; returns at once here.
  static void ProcessBackgroundActions();

  // The size the allocator granted for the live allocation at `ptr`, or nullopt when it cannot
  // tell (always, here: the plain allocator keeps no sizes that callers may rely on, and the
  // slack that malloc_usable_size reports is not capacity).
  static absl::optional<size_t> GetAllocatedSize(const void* ptr);

  // Hints that the calling thread will be idle for a while, or busy again; they do nothing here.
  static void MarkThreadIdle();
  static void MarkThreadBusy();
};

}  // namespace NUVIOx_tcmalloc

#endif  // PLATFORM_ALLOCATOR_H_
