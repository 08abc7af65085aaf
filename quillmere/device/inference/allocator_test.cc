/*
 * Exercises the allocator interface through two allocators: the shared heap allocator from
 * `Allocator::host_local()` and a `HostLocalAllocator` instance. The tests pin which memory types
 * each allocator accepts and how a new buffer's memory type, usage and access come out. They also
 * cover how usability questions are answered, when constant data is reused instead of copied, and
 * that wrapped caller memory is written through and not freed. `Contents` reads a buffer back with
 * `ReadData`, so it works only on buffers that are host-visible, readable and marked for transfer.
 */
#include "quillmere/device/inference/allocator.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/host_local_allocator.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAreArray;

// Reads every byte of `buffer` into a vector that starts zeroed; a failed read is reported as a
// test failure rather than returned.
std::vector<uint8_t> Contents(Buffer* buffer) {
  std::vector<uint8_t> bytes(buffer->byte_length());
  EXPECT_TRUE(buffer->ReadData(0, bytes.data(), bytes.size()).ok());
  return bytes;
}

TEST(AllocatorTest, HeapAllocatorMakesHostLocalMemoryOnly) {
  Allocator* heap = Allocator::host_local();
  // The heap allocator is one shared instance: two calls give the same pointer.
  EXPECT_EQ(heap, Allocator::host_local());
  // Device-local memory is refused with FailedPrecondition, and the message names the flags and
  // gives the size.
  EXPECT_THAT(heap->Allocate(MemoryType::kDeviceLocal, BufferUsage::kTransfer, 8).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Allocation not supported; memory_type=kDeviceLocal, "
                       "buffer_usage=kTransfer, allocation_size=8"));
  // Adding kTransient to kHostLocal is still accepted; the buffer reports the heap allocator, full
  // access and zeroed bytes.
  auto transient =
      heap->Allocate(MemoryType::kHostLocal | MemoryType::kTransient, BufferUsage::kTransfer, 8);
  ASSERT_TRUE(transient.ok());
  EXPECT_EQ((*transient)->allocator(), heap);
  EXPECT_EQ((*transient)->allowed_access(), MemoryAccess::kAll);
  EXPECT_EQ(Contents(transient->get()), std::vector<uint8_t>(8, 0));

  // A zero-byte allocation succeeds and has length 0.
  auto empty = heap->Allocate(MemoryType::kHostLocal, BufferUsage::kTransfer, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->byte_length(), 0u);
}

TEST(AllocatorTest, HostLocalAllocatorWidensItsMemory) {
  HostLocalAllocator allocator;
  // This allocator refuses plain kHostLocal memory but accepts a device-visible request.
  EXPECT_THAT(allocator.Allocate(MemoryType::kHostLocal, BufferUsage::kTransfer, 8).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Allocation not supported; memory_type=kHostLocal, buffer_usage=kTransfer, "
                       "allocation_size=8"));
  auto buffer = allocator.Allocate(MemoryType::kDeviceVisible, BufferUsage::kDispatch, 8);
  ASSERT_TRUE(buffer.ok());
  // 0x12 is kDeviceVisible (0x10) with kHostVisible (2) added, and a dispatch request comes back
  // also marked for transfer and mapping.
  EXPECT_EQ((*buffer)->memory_type(), static_cast<MemoryType>(0x12));
  EXPECT_EQ((*buffer)->usage(),
            BufferUsage::kTransfer | BufferUsage::kMapping | BufferUsage::kDispatch);
  EXPECT_EQ((*buffer)->allocator(), &allocator);
  // Wrapping caller memory is refused as unimplemented by this allocator.
  EXPECT_THAT(allocator.WrapMutable(MemoryType::kDeviceVisible, MemoryAccess::kAll,
                                    BufferUsage::kTransfer, nullptr, 0)
                  .status(),
              StatusIs(absl::StatusCode::kUnimplemented,
                       "Allocator does not support wrapping host memory"));
}

TEST(AllocatorTest, CanUseBufferLike) {
  HostLocalAllocator host_local;
  Allocator* heap = Allocator::host_local();
  const MemoryType device = MemoryType::kDeviceVisible;
  const MemoryType both = MemoryType::kDeviceVisible | MemoryType::kHostVisible;
  struct Case {
    const Allocator* allocator;
    MemoryType type;
    BufferUsage buffer_usage;
    BufferUsage requested;
    bool want;
  };
  // Each row gives an allocator, the memory type and usage of a would-be buffer, the usage asked
  // for, and the expected answer; no buffer object is passed.
  for (const Case& c : std::vector<Case>{
           {&host_local, MemoryType::kHostLocal, BufferUsage::kAll, BufferUsage::kTransfer, false},
           {&host_local, device, BufferUsage::kAll, BufferUsage::kMapping, false},
           {&host_local, both, BufferUsage::kTransfer, BufferUsage::kMapping, true},
           {&host_local, device, BufferUsage::kTransfer, BufferUsage::kDispatch, false},
           {&host_local, device, BufferUsage::kDispatch, BufferUsage::kDispatch, true},
           {heap, MemoryType::kHostVisible, BufferUsage::kMapping, BufferUsage::kDispatch, true},
           {heap, MemoryType::kHostLocal, BufferUsage::kTransfer, BufferUsage::kTransfer, false},
       }) {
    // A failing row is reported with its flags written out by name.
    EXPECT_EQ(c.allocator->CanUseBufferLike(nullptr, c.type, c.buffer_usage, c.requested), c.want)
        << MemoryTypeString(c.type) << " " << BufferUsageString(c.buffer_usage) << " for "
        << BufferUsageString(c.requested);
  }
}

TEST(AllocatorTest, CanUseBufferAsksAboutTheAllocationsAllocator) {
  HostLocalAllocator host_local;
  // A 16-byte device-visible buffer asked for transfer only; the 4-byte subspan at offset 4 is a
  // separate object sharing that allocation.
  auto buffer = host_local.Allocate(MemoryType::kDeviceVisible, BufferUsage::kTransfer, 16);
  ASSERT_TRUE(buffer.ok());
  auto sub = Buffer::Subspan(*buffer, 4, 4);
  ASSERT_TRUE(sub.ok());
  // The subspan is judged as its allocation: mapping is usable, dispatch is not.
  EXPECT_TRUE(host_local.CanUseBuffer(sub->get(), BufferUsage::kMapping));
  EXPECT_FALSE(host_local.CanUseBuffer(sub->get(), BufferUsage::kDispatch));
}

TEST(AllocatorTest, AllocateConstantReusesConstantsAndCopiesOthers) {
  HostLocalAllocator allocator;
  const uint8_t bytes[] = {5, 6, 7};
  // Copying with kConstant gives memory type 0x32, which by the enum values is kDeviceLocal with
  // kHostVisible.
  auto constant = allocator.AllocateCopy(BufferUsage::kConstant, bytes, 3);
  ASSERT_TRUE(constant.ok());
  EXPECT_EQ((*constant)->memory_type(), static_cast<MemoryType>(0x32));
  // A buffer already made as a constant is handed back as the same object, whatever usage is
  // asked.
  auto reused = allocator.AllocateConstant(BufferUsage::kTransfer, *constant);
  ASSERT_TRUE(reused.ok());
  EXPECT_EQ(reused->get(), constant->get());

  // A heap buffer without kConstant is copied into a new buffer whose usage is every usage plus
  // kConstant, holding the same three bytes.
  std::shared_ptr<Buffer> plain = Buffer::AllocateCopy(BufferUsage::kMapping, bytes, 3);
  auto copied = allocator.AllocateConstant(BufferUsage::kDispatch, plain);
  ASSERT_TRUE(copied.ok());
  EXPECT_NE(copied->get(), plain.get());
  EXPECT_EQ((*copied)->usage(), BufferUsage::kAll | BufferUsage::kConstant);
  EXPECT_THAT(Contents(copied->get()), ElementsAreArray(bytes));
}

TEST(AllocatorTest, AllocateCopyNarrowsAccessAfterCopying) {
  std::vector<uint8_t> bytes(100);
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<uint8_t>(i);
  // Host buffers copy through a mapping of the source.
  std::shared_ptr<Buffer> source = Buffer::AllocateCopy(
      BufferUsage::kTransfer | BufferUsage::kMapping, bytes.data(), 100);
  // The copy holds all 100 source bytes yet ends with only kRead allowed, so the later one-byte
  // write is denied.
  auto copy = Allocator::host_local()->AllocateCopy(MemoryType::kHostLocal, BufferUsage::kTransfer,
                                                    MemoryAccess::kRead, source.get());
  ASSERT_TRUE(copy.ok()) << copy.status();
  EXPECT_EQ((*copy)->byte_length(), 100u);
  EXPECT_EQ((*copy)->allowed_access(), MemoryAccess::kRead);
  EXPECT_EQ(Contents(copy->get()), bytes);
  EXPECT_THAT((*copy)->WriteData(0, bytes.data(), 1),
              StatusIs(absl::StatusCode::kPermissionDenied, ::testing::HasSubstr("allows kRead")));
}

TEST(AllocatorTest, WrappedMemoryIsNotFreed) {
  std::vector<uint8_t> memory = {1, 2, 3, 4};
  {
    // WrapMutable over a local vector: filling the first two bytes with 9 writes straight into the
    // vector, and the buffer leaving scope leaves the vector intact.
    std::shared_ptr<Buffer> wrapped = Buffer::WrapMutable(
        MemoryType::kHostLocal, MemoryAccess::kAll, BufferUsage::kTransfer, memory.data(), 4);
    ASSERT_TRUE(wrapped->Fill(0, 2, ScalarValue(DataType::kUint8, {}, 9)).ok());
  }
  EXPECT_EQ(memory, (std::vector<uint8_t>{9, 9, 3, 4}));
  // `Wrap` takes a const pointer, and its buffer allows reading only.
  std::shared_ptr<Buffer> read_only =
      Buffer::Wrap(MemoryType::kHostLocal, BufferUsage::kTransfer, memory.data(), 4);
  EXPECT_EQ(read_only->allowed_access(), MemoryAccess::kRead);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
