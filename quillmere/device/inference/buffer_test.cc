/*
 * Tests the buffer layer through its public calls: flag-to-text printing, debug names and JSON,
 * range arithmetic, subspans, overlap tests, copies, fills, access and usage checks, mapped views,
 * and a deferred buffer that binds to an allocation later. Most tests make host-local buffers with
 * HeapBuffer and read them back with Contents to see where writes landed. Buffer names carry a
 * process-wide counter, so expectations are built from IdOf instead of fixed numbers.
 * DeferredBufferTest gives each test a fresh deferred buffer with a 64-byte minimum that holds the
 * address of its fixture allocator.
 */
#include "quillmere/device/inference/buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/allocator.h"
#include "strings/ostringstream.h"
#include "quillmere/device/inference/deferred_buffer.h"
#include "quillmere/device/inference/host_local_allocator.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Default usage for test buffers; kMapping is what MapMemory demands, as FlagChecks shows.
constexpr BufferUsage kTransferMapping = BufferUsage::kTransfer | BufferUsage::kMapping;

// Host-local allocations get names starting "host_buffer_", which the naming tests rely on.
std::shared_ptr<Buffer> HeapBuffer(uint64_t size, BufferUsage usage = kTransferMapping) {
  return Buffer::Allocate(MemoryType::kHostLocal, usage, size);
}

// The number in a buffer's name, which comes from the process-wide counter.
std::string IdOf(const Buffer& buffer) {
  const std::string& name = buffer.debug_name();
  // If the name has no '_', find_last_of gives npos and npos + 1 wraps to 0, so the whole name
  // comes back.
  return name.substr(name.find_last_of('_') + 1);
}

// Reads the buffer's full logical range from offset 0; a failed read is only a non-fatal failure
// and leaves the vector zero-filled.
std::vector<uint8_t> Contents(Buffer* buffer) {
  std::vector<uint8_t> bytes(buffer->byte_length());
  EXPECT_TRUE(buffer->ReadData(0, bytes.data(), bytes.size()).ok());
  return bytes;
}

// Named bits are joined with '|', bits without a name print as hex with an "h" suffix, and zero
// prints as an empty string.
TEST(BufferTest, BitSetTexts) {
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(0x32)), "kDeviceLocal|kHostVisible");
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(0x36)), "kHostLocal|kDeviceLocal");
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(0x20)), "20h");
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(0)), "");
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(0x1003)), "kTransient|kHostVisible|1000h");
  EXPECT_EQ(MemoryAccessString(static_cast<MemoryAccess>(5)), "kRead|kDiscard");
  EXPECT_EQ(MemoryAccessString(static_cast<MemoryAccess>(8)), "8h");
  EXPECT_EQ(BufferUsageString(static_cast<BufferUsage>(15)), "kAll|kConstant");
  EXPECT_EQ(BufferUsageString(static_cast<BufferUsage>(0)), "");
}

TEST(BufferTest, NamesAndDebugStrings) {
  std::shared_ptr<Buffer> heap = HeapBuffer(64);
  EXPECT_EQ(heap->debug_name(), "host_buffer_" + IdOf(*heap));
  // The bracketed number is the byte length; the short form drops the letter codes that follow it.
  EXPECT_EQ(heap->DebugString(), "host_buffer_" + IdOf(*heap) + "[64].h.tm");
  EXPECT_EQ(heap->DebugStringShort(), "host_buffer_" + IdOf(*heap) + "[64]");

  HostLocalAllocator host_local;
  auto device = host_local.Allocate(MemoryType::kDeviceVisible, BufferUsage::kDispatch, 64);
  ASSERT_TRUE(device.ok());
  const std::string id = (*device)->debug_name();
  // Allocator-made buffers are named by the bare counter value; the stoul/StrCat round trip rules
  // out any prefix or leading zeros.
  EXPECT_EQ(id, absl::StrCat(std::stoul(id)));  // a bare number
  EXPECT_EQ((*device)->DebugString(), id + "[64].vV.tmd");
  // Ids are consecutive across kinds.
  EXPECT_EQ(std::stoul(id), std::stoul(IdOf(*heap)) + 1);

  auto sub = Buffer::Subspan(heap, 8, 16);
  ASSERT_TRUE(sub.ok());
  // A subspan prints its parent's name and size, then an inclusive range: offset 8 through 8 + 16
  // - 1 = 23.
  EXPECT_EQ((*sub)->DebugString(), heap->debug_name() + "[64].h.tm(8-23)");
  EXPECT_EQ((*sub)->DebugStringShort(), heap->debug_name() + "[64](8-23)");

  DeferredBuffer deferred(&host_local, MemoryType::kDeviceLocal, MemoryAccess::kAll,
                          BufferUsage::kDispatch, 32);
  // An unbound deferred buffer reports [0] as its size, while its range 0-31 covers the 32-byte
  // minimum.
  EXPECT_EQ(deferred.DebugString(), "device_buffer_" + IdOf(deferred) + "[0].D.d(0-31)");
}

// Enum fields are written as raw numbers; allocatedBuffer is a pointer in hex, so only its prefix
// is checked.
TEST(BufferTest, SerializeDebugJson) {
  const uint8_t bytes[] = {1, 2, 3};
  std::shared_ptr<Buffer> constant = Buffer::AllocateCopy(
      BufferUsage::kConstant | BufferUsage::kMapping, bytes, sizeof(bytes));
  std::string json;
  NUVIOx_strings::OStringStream stream(&json);
  constant->SerializeDebugJson(&stream);
  EXPECT_THAT(json, StartsWith("{\"allocatedBuffer\": \"0x"));
  EXPECT_THAT(json, HasSubstr("\"debugName\": \"" + constant->debug_name() +
                              "\", \"memoryType\": 6, \"usage\": 7, \"allocationSize\": 3, "
                              "\"byteOffset\": 0, \"byteLength\": 3, \"value\": [1,2,3]}"));
}

TEST(BufferTest, CalculateRange) {
  uint64_t offset = 99;
  uint64_t length = 99;
  // Offset 64 equals the byte length, and that is allowed because the length is 0; the result is
  // made absolute, 10 + 64 = 74.
  EXPECT_TRUE(Buffer::CalculateRange(10, 64, 64, 0, &offset, &length).ok());
  EXPECT_EQ(offset, 74u);
  EXPECT_EQ(length, 0u);
  // kWholeBuffer takes what remains after the offset, 64 - 16 = 48, starting at the absolute
  // offset 10 + 16 = 26.
  EXPECT_TRUE(Buffer::CalculateRange(10, 64, 16, kWholeBuffer, &offset, &length).ok());
  EXPECT_EQ(offset, 26u);
  EXPECT_EQ(length, 48u);

  EXPECT_THAT(Buffer::CalculateRange(0, 64, 64, 1, &offset, &length),
              StatusIs(absl::StatusCode::kOutOfRange,
                       "Attempted to access an address outside of the valid buffer range "
                       "(offset=64, adjusted_length=1, end=64, buffer byte_length=64)"));
  // A failed call zeroes both outputs instead of leaving the earlier 26 and 48.
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(length, 0u);
  // An offset past the end fails with a different message from a range that runs over the end.
  EXPECT_THAT(Buffer::CalculateRange(0, 64, 65, 0, &offset, &length),
              StatusIs(absl::StatusCode::kOutOfRange,
                       "Attempted to access an address off the end of the valid buffer range "
                       "(offset=65, length=0, buffer byte_length=64)"));
  // A length so large that offset + length wraps around is still out of range.
  EXPECT_THAT(Buffer::CalculateRange(0, 64, 8, ~uint64_t{0} - 4, &offset, &length),
              StatusIs(absl::StatusCode::kOutOfRange, HasSubstr("outside of the valid")));
  // A null length output marks an external pointer range, where kWholeBuffer has no size to
  // resolve to.
  EXPECT_THAT(Buffer::CalculateRange(0, 64, 0, kWholeBuffer, &offset, nullptr),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "kWholeBuffer may only be used with buffer ranges, not external pointer "
                       "ranges"));
}

TEST(BufferTest, WholeBufferIsRefusedForPointerRangesOnly) {
  std::shared_ptr<Buffer> b = HeapBuffer(16);
  uint8_t target[16];
  EXPECT_THAT(b->ReadData(0, target, kWholeBuffer),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("kWholeBuffer may only")));
  EXPECT_THAT(b->WriteData(0, target, kWholeBuffer),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("kWholeBuffer may only")));
  // Fill does accept kWholeBuffer: from offset 4 it covers 12 bytes, while the two bytes before it
  // stay at the zero a new heap buffer reads as.
  EXPECT_TRUE(b->Fill(4, kWholeBuffer, ScalarValue(DataType::kUint8, {}, 7)).ok());
  // Mapping from offset 2 to the end yields 16 - 2 = 14 elements.
  auto mapped = b->MapMemory<uint8_t>(MemoryAccess::kRead, 2);
  ASSERT_TRUE(mapped.ok());
  EXPECT_EQ(mapped->size(), 14u);
  EXPECT_THAT(mapped->contents(),
              ElementsAre(0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7));
}

TEST(BufferTest, SubspansHangOffTheAllocation) {
  std::shared_ptr<Buffer> b = HeapBuffer(64);
  auto whole = Buffer::Subspan(b, 0, kWholeBuffer);
  ASSERT_TRUE(whole.ok());
  // A subspan over the whole buffer gives back the same object, not a new view.
  EXPECT_EQ(whole->get(), b.get());

  auto outer = Buffer::Subspan(b, 16, 32);
  ASSERT_TRUE(outer.ok());
  // Nested subspans flatten: inner refers to the original allocation at 16 + 8 = 24, not to outer.
  auto inner = Buffer::Subspan(*outer, 8, 8);
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ((*inner)->allocated_buffer(), b.get());
  EXPECT_EQ((*inner)->byte_offset(), 24u);
  EXPECT_EQ((*inner)->byte_length(), 8u);

  // Writes through the subspan land in the allocation.
  const uint8_t bytes[] = {9, 8};
  // Offset 1 in inner is absolute 24 + 1 = 25, so the bytes land at 25 and 26 of b.
  ASSERT_TRUE((*inner)->WriteData(1, bytes, 2).ok());
  EXPECT_EQ(Contents(b.get())[25], 9);
  EXPECT_EQ(Contents(b.get())[26], 8);

  // Outer has only 32 bytes and 30 + 4 = 34 passes its end, though it is within b's 64 bytes.
  EXPECT_THAT(Buffer::Subspan(*outer, 30, 4).status(),
              StatusIs(absl::StatusCode::kOutOfRange, HasSubstr("outside of the valid")));
}

TEST(BufferTest, TestOverlap) {
  std::shared_ptr<Buffer> a = HeapBuffer(64);
  std::shared_ptr<Buffer> other = HeapBuffer(64);
  auto sub = Buffer::Subspan(a, 8, 8);
  ASSERT_TRUE(sub.ok());
  // Result 0 means disjoint, 1 partial overlap, and 2 when both name the same bytes: [0,16) and
  // [16,32) only touch, [0,17) shares one byte, and a's 8..15 is exactly sub.
  EXPECT_EQ(Buffer::TestOverlap(a.get(), 0, 16, a.get(), 16, 16), 0);
  EXPECT_EQ(Buffer::TestOverlap(a.get(), 0, 17, a.get(), 16, 16), 1);
  EXPECT_EQ(Buffer::TestOverlap(a.get(), 8, 8, sub->get(), 0, kWholeBuffer), 2);
  // Ranges in different allocations never overlap, and a zero-length range overlaps nothing.
  EXPECT_EQ(Buffer::TestOverlap(a.get(), 0, 64, other.get(), 0, 64), 0);
  EXPECT_EQ(Buffer::TestOverlap(a.get(), 0, 0, a.get(), 0, 64), 0);
  // Sub's offset 7 is absolute 8 + 7 = 15, which lies inside the whole of a.
  EXPECT_TRUE(Buffer::DoesOverlap(a.get(), 0, kWholeBuffer, sub->get(), 7, 1));
}

TEST(BufferTest, CopyWithinOneBuffer) {
  std::shared_ptr<Buffer> b = HeapBuffer(64);
  std::vector<uint8_t> bytes(16);
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(b->WriteData(0, bytes.data(), 16).ok());
  EXPECT_THAT(b->CopyData(16, b.get(), 0, 16),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Source and target ranges overlap within the same buffer"));
  // Target offset 17 leaves byte 16 untouched, so it still reads 0.
  ASSERT_TRUE(b->CopyData(17, b.get(), 0, 16).ok());
  const std::vector<uint8_t> after = Contents(b.get());
  EXPECT_EQ(after[16], 0);
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 17, after.begin() + 33), bytes);
}

TEST(BufferTest, CopyWholeBufferCopiesTheShorterRange) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  std::shared_ptr<Buffer> source = Buffer::AllocateCopy(kTransferMapping, bytes.data(), 8);
  std::shared_ptr<Buffer> target = HeapBuffer(4);
  // The target holds 4 bytes and the source has 8 - 2 = 6 left after offset 2; kWholeBuffer copies
  // the smaller 4, which are 3 through 6.
  ASSERT_TRUE(target->CopyData(0, source.get(), 2, kWholeBuffer).ok());
  EXPECT_THAT(Contents(target.get()), ElementsAre(3, 4, 5, 6));
}

TEST(BufferTest, Fill) {
  std::shared_ptr<Buffer> b = HeapBuffer(16);
  // Fill offsets must be multiples of the value size; 2 is not a multiple of 4.
  EXPECT_THAT(b->Fill(2, 4, ScalarValue(DataType::kInt32, {}, 5)),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Attempting to fill a range with 4 byte values that is not aligned "
                       "(offset=2, length=4)"));
  // Alignment is judged on the absolute offset.
  auto sub = Buffer::Subspan(b, 2, 8);
  ASSERT_TRUE(sub.ok());
  // The subspan's offset 0 is absolute 2, so the same error comes back with offset=2.
  EXPECT_THAT((*sub)->Fill(0, 4, ScalarValue(DataType::kInt32, {}, 5)),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("(offset=2, length=4)")));

  ASSERT_TRUE(b->Fill(0, 16, ScalarValue(DataType::kUint8, {}, 0xff)).ok());
  // Six bytes of int16 zeros are three values, covering bytes 4 through 9.
  ASSERT_TRUE(b->Fill(4, 6, ScalarValue(DataType::kInt16, {}, 0)).ok());
  EXPECT_THAT(Contents(b.get()), ElementsAre(255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255,
                                             255, 255, 255));
  // 0x102 is stored as bytes 2 then 1, so the expectation assumes a little-endian host.
  ASSERT_TRUE(b->Fill(0, 8, ScalarValue(DataType::kInt16, {}, 0x102)).ok());
  EXPECT_THAT(Contents(b.get()), ElementsAre(2, 1, 2, 1, 2, 1, 2, 1, 0, 0, 255, 255, 255, 255,
                                             255, 255));
}

TEST(BufferTest, FlagChecks) {
  std::shared_ptr<Buffer> read_only = Buffer::AllocateCopy(
      BufferUsage::kTransfer, MemoryAccess::kRead, "abcd", 4);
  // Access was limited to kRead at allocation, so a write is refused even though the usage allows
  // transfer.
  EXPECT_THAT(read_only->WriteData(0, "x", 1),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       "The buffer does not support the requested access type; buffer allows "
                       "kRead, operation requires kWrite"));
  // A buffer allocated without kMapping usage cannot be mapped, whatever access is asked for.
  EXPECT_THAT(read_only->MapMemory<uint8_t>(MemoryAccess::kRead).status(),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       "Requested usage was not specified when the buffer was allocated; buffer "
                       "allows kTransfer, operation requires kMapping"));
  // kDiscard alone is not a valid access; it has to come with kRead or kWrite.
  EXPECT_THAT(read_only->ValidateAccess(MemoryAccess::kDiscard),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Memory access must specify one or more of kRead or kWrite"));

  std::shared_ptr<Buffer> b = HeapBuffer(16);
  // Host-local memory is coherent, so invalidation is refused, and flushing needs host-visible
  // cached memory.
  EXPECT_THAT(b->InvalidateMappedMemory(0, 16),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       "Buffer memory type is coherent and invalidation is not required"));
  EXPECT_THAT(b->FlushMappedMemory(0, 16),
              StatusIs(absl::StatusCode::kPermissionDenied,
                       "Buffer memory type is not compatible with the requested operation; "
                       "buffer has kHostLocal, operation requires kHostVisible|kHostCached"));

  uint8_t memory[8] = {};
  // The buffer wraps caller memory, and the array must outlive it; device-visible memory is not
  // host-visible, so ReadData fails despite kAll access.
  std::shared_ptr<Buffer> hidden = Buffer::WrapMutable(
      MemoryType::kDeviceVisible, MemoryAccess::kAll, BufferUsage::kTransfer, memory, 8);
  EXPECT_THAT(hidden->ReadData(0, memory, 1),
              StatusIs(absl::StatusCode::kPermissionDenied, HasSubstr("buffer has kDeviceVisible, "
                                                                      "operation requires "
                                                                      "kHostVisible")));
}

TEST(BufferTest, MappedMemoryUnmapsAndMoves) {
  std::shared_ptr<Buffer> b = HeapBuffer(8);
  // Maps 4 bytes for writing starting at offset 4 of the 8-byte buffer.
  auto mapped = b->MapMemory<uint8_t>(MemoryAccess::kWrite, 4, 4);
  ASSERT_TRUE(mapped.ok());
  EXPECT_EQ(mapped->byte_offset(), 4u);
  (*mapped)[0] = 42;
  MappedMemory<uint8_t> moved = *std::move(mapped);
  EXPECT_EQ(moved.size(), 4u);
  // The mapping holds a shared reference, so the buffer stays alive while it exists.
  EXPECT_EQ(b.use_count(), 2);  // the view keeps the buffer alive
  // reset drops that reference and empties the view; the byte written through it stays in the
  // buffer.
  moved.reset();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(b.use_count(), 1);
  EXPECT_EQ(Contents(b.get())[4], 42);
}

TEST(BufferTest, GetArrayValue) {
  const int16_t values[] = {1, 2, 3};
  const uint8_t* data = nullptr;
  size_t length = 0;
  // Yields a pointer to the caller's own array and its size in bytes: 3 int16 values give 6.
  GetArrayValue(ArrayValue(absl::Span<const int16_t>(values)), &data, &length);
  EXPECT_EQ(data, reinterpret_cast<const uint8_t*>(values));
  EXPECT_EQ(length, 6u);
  // An empty ArrayValue aborts with a message instead of returning a null pointer.
  EXPECT_DEATH(GetArrayValue(ArrayValue(), &data, &length), "empty array value");
}

class DeferredBufferTest : public ::testing::Test {
 protected:
  // Declared before deferred_ so it is built first and destroyed last, outliving the buffer that
  // holds its address.
  HostLocalAllocator allocator_;
  // Minimum size 64; the kDeviceVisible bit matches the allocations that allocator_ hands out.
  std::shared_ptr<DeferredBuffer> deferred_ = std::make_shared<DeferredBuffer>(
      &allocator_, MemoryType::kDeviceVisible | MemoryType::kHostVisible, MemoryAccess::kAll,
      BufferUsage::kTransfer | BufferUsage::kMapping, 64);
};

TEST_F(DeferredBufferTest, MinimumSizeOnlyGrows) {
  // The minimum can only rise: 32 is refused, 64 is accepted unchanged, and 80 becomes the new
  // byte_length.
  EXPECT_THAT(deferred_->GrowByteLength(32),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Attempting to shrink a buffer to 32 when it has a minimum size of 64"));
  EXPECT_TRUE(deferred_->GrowByteLength(64).ok());
  EXPECT_TRUE(deferred_->GrowByteLength(80).ok());
  EXPECT_EQ(deferred_->byte_length(), 80u);
}

TEST_F(DeferredBufferTest, UseBeforeBinding) {
  uint8_t byte;
  // Any data access before binding fails, and the message includes the buffer's debug string.
  EXPECT_THAT(deferred_->ReadData(0, &byte, 1),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Attempting to use a transient buffer prior to allocation: " +
                           deferred_->DebugString()));
}

TEST_F(DeferredBufferTest, BindUseAndReset) {
  auto allocation = allocator_.Allocate(MemoryType::kDeviceVisible, BufferUsage::kTransfer, 128);
  ASSERT_TRUE(allocation.ok());
  // The range 0-31 is 32 bytes, below the 64-byte minimum, so the binding is refused and the
  // buffer stays unbound.
  EXPECT_THAT(deferred_->BindAllocation(*allocation, 0, 32),
              StatusIs(absl::StatusCode::kOutOfRange,
                       "Allocation range is too small; min_allocation_size=64 but the range of "
                       "0-31 (32b) is too small"));
  EXPECT_FALSE(deferred_->is_bound());

  // From offset 64 to the end of the 128-byte allocation leaves exactly the required 64 bytes.
  ASSERT_TRUE(deferred_->BindAllocation(*allocation, 64, kWholeBuffer).ok());
  EXPECT_EQ(deferred_->allocated_buffer(), allocation->get());
  EXPECT_EQ(deferred_->byte_offset(), 64u);
  // The minimum cannot change while the buffer is bound.
  EXPECT_THAT(deferred_->GrowByteLength(100),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Attempting to set min allocation size while bound to an allocation"));
  // Offset 1 in the deferred buffer is 64 + 1 = 65 in the allocation.
  ASSERT_TRUE(deferred_->WriteData(1, "z", 1).ok());
  uint8_t byte = 0;
  ASSERT_TRUE((*allocation)->ReadData(65, &byte, 1).ok());
  EXPECT_EQ(byte, 'z');

  // Unbinding releases the allocation, so the local handle is its only owner again, and the offset
  // goes back to 0.
  deferred_->ResetAllocation();
  EXPECT_FALSE(deferred_->is_bound());
  EXPECT_EQ(deferred_->byte_offset(), 0u);
  EXPECT_EQ(allocation->use_count(), 1);
}

TEST_F(DeferredBufferTest, RefusesAllocationsItsAllocatorCannotUse) {
  std::shared_ptr<Buffer> heap = HeapBuffer(64);
  // A buffer not made by the deferred buffer's allocator is refused.
  EXPECT_THAT(deferred_->BindAllocation(heap, 0, kWholeBuffer),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Allocation is not compatible with the allocator specified for the "
                       "deferred buffer"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
