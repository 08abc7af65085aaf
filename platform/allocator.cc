#include "platform/allocator.h"

#include <new>

#include "absl/base/config.h"

size_t NUVIOx_nallocx(size_t size, int /*flags*/) { return size; }

NUVIOx_sized_ptr_t NUVIOx_tcmalloc_size_returning_operator_new(size_t size) {
  return {::operator new(size), size};
}

namespace NUVIOx_tcmalloc {

std::map<std::string, MallocExtension::Property> MallocExtension::GetProperties() { return {}; }

absl::optional<size_t> MallocExtension::GetNumericProperty(absl::string_view name) {
#if defined(ABSL_HAVE_ADDRESS_SANITIZER) || defined(ABSL_HAVE_THREAD_SANITIZER) || \
    defined(ABSL_HAVE_MEMORY_SANITIZER)
  // Instrumented frames are several times larger: threads sized for the plain build (fiber pool
  // threads of 64 KiB, say) overflow their stacks under a sanitizer.
  if (name == "dynamic_tool.stack_size_multiplier") return kSanitizerStackSizeMultiplier;
#else
  static_cast<void>(name);
#endif
  return absl::nullopt;
}

absl::optional<size_t> MallocExtension::GetAllocatedSize(const void* /*ptr*/) {
  return absl::nullopt;
}

bool MallocExtension::NeedsProcessBackgroundActions() { return false; }
void MallocExtension::ProcessBackgroundActions() {}
void MallocExtension::MarkThreadIdle() {}
void MallocExtension::MarkThreadBusy() {}

}  // namespace NUVIOx_tcmalloc
