#include "platform/allocator.h"

#include <cstring>
#include <new>

#include "gtest/gtest.h"

namespace {

TEST(AllocatorTest, SizeQueryGrantsExactlyTheRequest) {
  for (size_t size : {0, 1, 7, 8, 4096, 1 << 20}) {
    EXPECT_EQ(NUVIOx_nallocx(size, 0), size);
  }
}

TEST(AllocatorTest, SizeReturningNewGivesAUsableBlockOfTheRequestedSize) {
  for (size_t size : {1, 100, 65536}) {
    NUVIOx_sized_ptr_t block = NUVIOx_tcmalloc_size_returning_operator_new(size);
    ASSERT_NE(block.p, nullptr);
    EXPECT_EQ(block.n, size);
    std::memset(block.p, 0xab, block.n);  // the whole usable size is writable
    ::operator delete(block.p);
  }
}

TEST(AllocatorTest, HasNoProperties) {
  EXPECT_TRUE(NUVIOx_tcmalloc::MallocExtension::GetProperties().empty());
  EXPECT_FALSE(NUVIOx_tcmalloc::MallocExtension::GetNumericProperty(
                   "dynamic_tool.stack_size_multiplier")
                   .has_value());
}

TEST(AllocatorTest, ReportsNoAllocatedSize) {
  void* block = ::operator new(100);
  EXPECT_FALSE(NUVIOx_tcmalloc::MallocExtension::GetAllocatedSize(block).has_value());
  ::operator delete(block);
}

}  // namespace
