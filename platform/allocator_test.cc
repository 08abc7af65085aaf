/*
 * Checks that the plain-allocator hooks grant exactly what was asked and report no sizes or
 * properties. The one sanitizer-only property is selected by the same macros that `allocator.cc`
 * uses.
 */
#include "platform/allocator.h"

#include <cstring>
#include <new>

#include "absl/base/config.h"
#include "gtest/gtest.h"

namespace {

TEST(AllocatorTest, SizeQueryGrantsExactlyTheRequest) {
  // Even 0 comes back unchanged.
  for (size_t size : {0, 1, 7, 8, 4096, 1 << 20}) {
    EXPECT_EQ(NUVIOx_nallocx(size, 0), size);
  }
}

TEST(AllocatorTest, SizeReturningNewGivesAUsableBlockOfTheRequestedSize) {
  for (size_t size : {1, 100, 65536}) {
    NUVIOx_sized_ptr_t block = NUVIOx_tcmalloc_size_returning_operator_new(size);
    ASSERT_NE(block.p, nullptr);
    EXPECT_EQ(block.n, size);
    // Writing all `n` bytes checks that the reported size is really usable.
    std::memset(block.p, 0xab, block.n);  // the whole usable size is writable
    ::operator delete(block.p);
  }
}

TEST(AllocatorTest, StackMultiplierOnlyUnderASanitizer) {
  using NUVIOx_tcmalloc::MallocExtension;
  EXPECT_TRUE(MallocExtension::GetProperties().empty());
  // A property name the allocator does not know gives nullopt.
  EXPECT_FALSE(MallocExtension::GetNumericProperty("generic.current_allocated_bytes").has_value());
#if defined(ABSL_HAVE_ADDRESS_SANITIZER) || defined(ABSL_HAVE_THREAD_SANITIZER) || \
    defined(ABSL_HAVE_MEMORY_SANITIZER)
  EXPECT_EQ(MallocExtension::GetNumericProperty("dynamic_tool.stack_size_multiplier"),
            MallocExtension::kSanitizerStackSizeMultiplier);
#else
  EXPECT_FALSE(
      MallocExtension::GetNumericProperty("dynamic_tool.stack_size_multiplier").has_value());
#endif
}

TEST(AllocatorTest, ReportsNoAllocatedSize) {
  // Even a live block from `::operator new` gets no size reported.
  void* block = ::operator new(100);
  EXPECT_FALSE(NUVIOx_tcmalloc::MallocExtension::GetAllocatedSize(block).has_value());
  ::operator delete(block);
}

}  // namespace
