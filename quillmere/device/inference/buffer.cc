/*
 * Implements the shared part of every buffer: flag formatting, debug naming, range resolution,
 * flag validation, the public host-side operations and the forwarding subspan kind. Each public
 * operation validates the flags it needs and resolves its range with `CalculateRange` into an
 * offset absolute within the allocation. Only then does it call the matching virtual `...Impl` of
 * the concrete kind. A subspan keeps its parent alive through `parent_buffer_` and points
 * `allocated_buffer_` at it; its Impl calls pass the already absolute offsets straight to the
 * parent. A process-wide atomic counter numbers every buffer's debug name.
 */
#include "quillmere/device/inference/buffer.h"

#include <algorithm>
#include <atomic>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "quillmere/device/base/bitfield.h"
#include "quillmere/device/inference/allocator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Composite names come before the single bits they cover; the header's examples (usage 15 prints
// "kAll|kConstant", type 0x32 prints "kDeviceLocal|kHostVisible") show a matched composite stands
// in for its parts.
constexpr BitfieldValue kMemoryTypeNames[] = {
    {6, "kHostLocal"},   {0x30, "kDeviceLocal"}, {1, "kTransient"},      {2, "kHostVisible"},
    {4, "kHostCoherent"}, {8, "kHostCached"},     {0x10, "kDeviceVisible"},
};
constexpr BitfieldValue kMemoryAccessNames[] = {
    {7, "kAll"}, {6, "kDiscardWrite"}, {1, "kRead"}, {2, "kWrite"}, {4, "kDiscard"},
};
constexpr BitfieldValue kBufferUsageNames[] = {
    {14, "kAll"}, {1, "kConstant"}, {2, "kTransfer"}, {4, "kMapping"}, {8, "kDispatch"},
};

// Every buffer, of any kind, takes the next number for its name.
std::atomic<uint32_t> next_buffer_id{0};

std::string MakeBufferName(MemoryType memory_type) {
  // Relaxed ordering is enough: fetch_add still gives each caller a distinct number, and nothing
  // else is published through the counter.
  const uint32_t id = next_buffer_id.fetch_add(1, std::memory_order_relaxed);
  // kHostLocal is tested first, so a type holding both full host-local and device-local bits gets
  // the host prefix; a type with neither fully set, such as 0x12, gets the bare number.
  if (AllBitsSet(memory_type, MemoryType::kHostLocal)) return absl::StrCat("host_buffer_", id);
  if (AllBitsSet(memory_type, MemoryType::kDeviceLocal)) return absl::StrCat("device_buffer_", id);
  return absl::StrCat(id);
}

std::string MemoryTypeLetters(MemoryType type) {
  std::string letters;
  // Examples: kTransient|kHostLocal (7) gives "Zh", 0x32 gives "vD", 0x12 gives "vV".
  if (AnyBitSet(type, MemoryType::kTransient)) letters += "Z";
  if (AllBitsSet(type, MemoryType::kHostLocal)) {
    letters += "h";
  } else {
    // v, x and c appear only when the full host-local pair is absent, so kHostLocal shows as a
    // single h.
    if (AnyBitSet(type, MemoryType::kHostVisible)) letters += "v";
    if (AnyBitSet(type, MemoryType::kHostCoherent)) letters += "x";
    if (AnyBitSet(type, MemoryType::kHostCached)) letters += "c";
  }
  // D is checked first because device-local already contains the device-visible bit; V would be
  // redundant beside it.
  if (AllBitsSet(type, MemoryType::kDeviceLocal)) {
    letters += "D";
  } else if (AnyBitSet(type, MemoryType::kDeviceVisible)) {
    letters += "V";
  }
  return letters;
}

std::string UsageLetters(BufferUsage usage) {
  std::string letters;
  // Letters follow bit order: kAll (14) gives "tmd" and kAll|kConstant gives "ctmd".
  if (AnyBitSet(usage, BufferUsage::kConstant)) letters += "c";
  if (AnyBitSet(usage, BufferUsage::kTransfer)) letters += "t";
  if (AnyBitSet(usage, BufferUsage::kMapping)) letters += "m";
  if (AnyBitSet(usage, BufferUsage::kDispatch)) letters += "d";
  return letters;
}

}  // namespace

std::string MemoryTypeString(MemoryType type) {
  return FormatBitfieldValue(static_cast<uint32_t>(type), kMemoryTypeNames);
}
std::string MemoryAccessString(MemoryAccess access) {
  return FormatBitfieldValue(static_cast<uint32_t>(access), kMemoryAccessNames);
}
std::string BufferUsageString(BufferUsage usage) {
  return FormatBitfieldValue(static_cast<uint32_t>(usage), kBufferUsageNames);
}

void GetArrayValue(const ArrayValue& array, const uint8_t** data, size_t* byte_length) {
  // An empty variant is fatal here; the branch below skips monostate only so that the lambda
  // compiles for every alternative, since monostate has no data().
  CHECK(!absl::holds_alternative<absl::monostate>(array)) << "empty array value";
  absl::visit(
      [&](const auto& span) {
        using Span = std::decay_t<decltype(span)>;
        if constexpr (!std::is_same_v<Span, absl::monostate>) {
          *data = reinterpret_cast<const uint8_t*>(span.data());
          *byte_length = span.size() * sizeof(typename Span::value_type);
        }
      },
      array);
}

// Every buffer starts as its own allocation (`allocated_buffer_` is `this`) until a subspan
// constructor repoints it. The debug name is drawn here, so subspans also take numbers from the
// counter.
Buffer::Buffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
               BufferUsage usage, uint64_t allocation_size, uint64_t byte_offset,
               uint64_t byte_length)
    : allocator_(allocator),
      memory_type_(memory_type),
      allowed_access_(allowed_access),
      usage_(usage),
      allocation_size_(allocation_size),
      byte_offset_(byte_offset),
      byte_length_(byte_length),
      debug_name_(MakeBufferName(memory_type)),
      allocated_buffer_(this) {}

std::shared_ptr<Buffer> Buffer::Allocate(MemoryType memory_type, BufferUsage usage,
                                         uint64_t allocation_size) {
  // Failure aborts through CHECK_OK instead of being returned.
  auto buffer = Allocator::host_local()->Allocate(memory_type, usage, allocation_size);
  CHECK_OK(buffer.status());
  return *std::move(buffer);
}

// Full access unless the caller asks for less.
std::shared_ptr<Buffer> Buffer::AllocateCopy(BufferUsage usage, const void* data, uint64_t size) {
  return AllocateCopy(usage, MemoryAccess::kAll, data, size);
}

std::shared_ptr<Buffer> Buffer::AllocateCopy(BufferUsage usage, MemoryAccess access,
                                             const void* data, uint64_t size) {
  auto buffer =
      Allocator::host_local()->AllocateCopy(MemoryType::kHostLocal, usage, access, data, size);
  CHECK_OK(buffer.status());
  return *std::move(buffer);
}

std::shared_ptr<Buffer> Buffer::Wrap(MemoryType memory_type, BufferUsage usage, const void* data,
                                     uint64_t size) {
  // The wrap helpers forward to the heap allocator and likewise abort on failure.
  auto buffer = Allocator::host_local()->Wrap(memory_type, usage, data, size);
  CHECK_OK(buffer.status());
  return *std::move(buffer);
}

std::shared_ptr<Buffer> Buffer::WrapMutable(MemoryType memory_type, MemoryAccess access,
                                            BufferUsage usage, void* data, uint64_t size) {
  auto buffer = Allocator::host_local()->WrapMutable(memory_type, access, usage, data, size);
  CHECK_OK(buffer.status());
  return *std::move(buffer);
}

absl::StatusOr<std::shared_ptr<Buffer>> Buffer::Subspan(const std::shared_ptr<Buffer>& buffer,
                                                        uint64_t offset, uint64_t length) {
  uint64_t absolute_offset = 0;
  uint64_t resolved_length = 0;
  // The resolved offset includes this buffer's byte_offset, so it is absolute within the
  // allocation.
  RETURN_IF_ERROR(buffer->CalculateRange(offset, length, &absolute_offset, &resolved_length));
  // A request covering all of a buffer that starts at allocation offset 0 hands back the same
  // shared pointer instead of a new view.
  if (absolute_offset == 0 && resolved_length == buffer->byte_length()) return buffer;
  // A buffer pointing to itself is an allocation, and the view is hung directly off it.
  if (buffer->allocated_buffer_ == buffer.get()) {
    return std::shared_ptr<Buffer>(
        std::make_shared<SubspanBuffer>(buffer, absolute_offset, resolved_length));
  }
  // Otherwise the request is repeated on the parent with the absolute offset, so views never nest.
  // Example, for an allocation starting at 0: subspan (4, 8) of 16 bytes, subspanned again at (2,
  // 3), resolves to 6 and becomes bytes 6 to 8 of the allocation itself. A non-allocation without
  // a parent is fatal.
  CHECK(buffer->parent_buffer_);
  return Subspan(buffer->parent_buffer_, absolute_offset, resolved_length);
}

absl::Status Buffer::CalculateRange(uint64_t base_offset, uint64_t byte_length, uint64_t offset,
                                    uint64_t length, uint64_t* out_offset,
                                    uint64_t* out_length) {
  // Clears the outputs on failure; out_length may be null.
  auto fail = [&]() {
    *out_offset = 0;
    if (out_length != nullptr) *out_length = 0;
  };
  // An offset equal to byte_length is allowed and names the empty range at the end; checking this
  // first keeps byte_length - offset below from underflowing.
  if (offset > byte_length) {
    fail();
    return util::OutOfRangeErrorBuilder()
           << "Attempted to access an address off the end of the valid buffer range (offset="
           << offset << ", length=" << length << ", buffer byte_length=" << byte_length << ")";
  }
  // With a null out_length the resolved length could not be handed back, so kWholeBuffer is
  // refused; out_offset is cleared.
  if (length == kWholeBuffer && out_length == nullptr) {
    *out_offset = 0;
    return util::InvalidArgumentErrorBuilder()
           << "kWholeBuffer may only be used with buffer ranges, not external pointer ranges";
  }
  // Example with byte_length 16 and offset 10: kWholeBuffer resolves to 6; an explicit 6 passes, 7
  // fails as more than the 6 bytes left; offset 16 with length 0 passes.
  const uint64_t adjusted = length == kWholeBuffer ? byte_length - offset : length;
  // Written so that a huge length cannot wrap around: the range ends past the buffer exactly
  // when it is longer than the bytes left after the offset.
  if (adjusted != 0 && adjusted > byte_length - offset) {
    fail();
    return util::OutOfRangeErrorBuilder()
           << "Attempted to access an address outside of the valid buffer range (offset="
           << offset << ", adjusted_length=" << adjusted << ", end=" << offset + adjusted - 1
           << ", buffer byte_length=" << byte_length << ")";
  }
  *out_offset = base_offset + offset;
  // out_offset was set just above; only the length output is optional.
  if (out_length != nullptr) *out_length = adjusted;
  return absl::OkStatus();
}

absl::Status Buffer::CalculateRange(uint64_t offset, uint64_t length, uint64_t* out_offset,
                                    uint64_t* out_length) const {
  // This buffer's window start is the base, so results are absolute within the allocation.
  return CalculateRange(byte_offset_, byte_length_, offset, length, out_offset, out_length);
}

absl::Status Buffer::CalculateLocalRange(uint64_t byte_length, uint64_t offset, uint64_t length,
                                         uint64_t* out_offset, uint64_t* out_length) {
  // Base 0 keeps offsets relative to a plain range of byte_length bytes.
  return CalculateRange(0, byte_length, offset, length, out_offset, out_length);
}

int Buffer::TestOverlap(Buffer* buffer_a, uint64_t offset_a, uint64_t length_a, Buffer* buffer_b,
                        uint64_t offset_b, uint64_t length_b) {
  // Different allocations never share bytes, whatever their offsets.
  if (buffer_a->allocated_buffer() != buffer_b->allocated_buffer()) return 0;
  // kWholeBuffer resolves against each buffer's own window, not the whole allocation.
  if (length_a == kWholeBuffer) length_a = buffer_a->byte_length() - offset_a;
  if (length_b == kWholeBuffer) length_b = buffer_b->byte_length() - offset_b;
  if (length_a == 0 || length_b == 0) return 0;
  // Adding each window's start puts both ranges in allocation coordinates.
  const uint64_t start_a = offset_a + buffer_a->byte_offset();
  const uint64_t start_b = offset_b + buffer_b->byte_offset();
  if (start_a == start_b && length_a == length_b) return 2;
  // Half-open intervals: [4, 8) and [6, 10) give 1; [4, 8) and [8, 12) only touch and give 0.
  return start_b < start_a + length_a && start_a < start_b + length_b ? 1 : 0;
}

Buffer* Buffer::allocated_buffer() const {
  Buffer* buffer = allocated_buffer_;
  while (buffer->allocated_buffer_ != buffer) buffer = buffer->allocated_buffer_;
  return buffer;
}

absl::Status Buffer::ValidateCompatibleMemoryType(MemoryType required) const {
  // Containment, not equality: kHostLocal (6) satisfies a kHostVisible (2) requirement.
  if (AllBitsSet(memory_type_, required)) return absl::OkStatus();
  return util::PermissionDeniedErrorBuilder()
         << "Buffer memory type is not compatible with the requested operation; buffer has "
         << MemoryTypeString(memory_type_) << ", operation requires "
         << MemoryTypeString(required);
}

absl::Status Buffer::ValidateAccess(MemoryAccess requested) const {
  // A request naming neither kRead nor kWrite, such as kDiscard alone, is InvalidArgument before
  // permissions are looked at.
  if (!AnyBitSet(requested, MemoryAccess::kRead | MemoryAccess::kWrite)) {
    return util::InvalidArgumentErrorBuilder()
           << "Memory access must specify one or more of kRead or kWrite";
  }
  // Example: kDiscardWrite (6) on a buffer allowing kRead|kWrite (3) is denied for the missing
  // discard bit.
  if (AllBitsSet(allowed_access_, requested)) return absl::OkStatus();
  return util::PermissionDeniedErrorBuilder()
         << "The buffer does not support the requested access type; buffer allows "
         << MemoryAccessString(allowed_access_) << ", operation requires "
         << MemoryAccessString(requested);
}

absl::Status Buffer::ValidateUsage(BufferUsage requested) const {
  // Every requested bit must have been given at allocation; kTransfer|kMapping fails on a buffer
  // made for transfer only.
  if (AllBitsSet(usage_, requested)) return absl::OkStatus();
  return util::PermissionDeniedErrorBuilder()
         << "Requested usage was not specified when the buffer was allocated; buffer allows "
         << BufferUsageString(usage_) << ", operation requires " << BufferUsageString(requested);
}

absl::Status Buffer::Fill(uint64_t offset, uint64_t length, const ScalarValue& value) {
  // Checks run in the order memory type, access, usage, range; the first failure is returned and
  // nothing is written.
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  RETURN_IF_ERROR(ValidateAccess(MemoryAccess::kWrite));
  RETURN_IF_ERROR(ValidateUsage(BufferUsage::kTransfer));
  uint64_t absolute_offset = 0;
  uint64_t resolved_length = 0;
  RETURN_IF_ERROR(CalculateRange(offset, length, &absolute_offset, &resolved_length));
  // Alignment is judged on the absolute offset: in a subspan starting at allocation byte 2, a
  // 4-byte fill at relative offset 0 is refused.
  const uint64_t element_size = value.GetSpan().size();
  // A value of an unused type has no bytes: `FillImpl` refuses its size, so skip the alignment
  // test rather than divide by zero.
  if (element_size != 0 &&
      (absolute_offset % element_size != 0 || resolved_length % element_size != 0)) {
    return util::InvalidArgumentErrorBuilder()
           << "Attempting to fill a range with " << element_size
           << " byte values that is not aligned (offset=" << absolute_offset
           << ", length=" << resolved_length << ")";
  }
  // An empty range succeeds only after the range and alignment checks have passed.
  if (resolved_length == 0) return absl::OkStatus();
  // A multi-byte value whose bits are all zero writes the same bytes as a repeated zero byte, so
  // it is passed on as a one-byte zero.
  if (element_size > 1 && value.is_binary_zero()) {
    RETURN_IF_ERROR(FillImpl(absolute_offset, resolved_length,
                             ScalarValue(DataType::kUint8, QuantizationParams(), 0.0f)));
    return absl::OkStatus();
  }
  RETURN_IF_ERROR(FillImpl(absolute_offset, resolved_length, value));
  return absl::OkStatus();
}

absl::Status Buffer::ReadData(uint64_t offset, void* target, uint64_t length) {
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  RETURN_IF_ERROR(ValidateAccess(MemoryAccess::kRead));
  RETURN_IF_ERROR(ValidateUsage(BufferUsage::kTransfer));
  uint64_t absolute_offset = 0;
  // A null out_length refuses kWholeBuffer, since the caller's memory has an explicit size.
  RETURN_IF_ERROR(CalculateRange(offset, length, &absolute_offset, nullptr));
  // A zero length still passes through the range check, so offset byte_length + 1 fails even for
  // zero bytes.
  if (length == 0) return absl::OkStatus();
  RETURN_IF_ERROR(ReadDataImpl(absolute_offset, target, length));
  return absl::OkStatus();
}

absl::Status Buffer::WriteData(uint64_t offset, const void* source, uint64_t length) {
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  RETURN_IF_ERROR(ValidateAccess(MemoryAccess::kWrite));
  RETURN_IF_ERROR(ValidateUsage(BufferUsage::kTransfer));
  uint64_t absolute_offset = 0;
  RETURN_IF_ERROR(CalculateRange(offset, length, &absolute_offset, nullptr));
  // Same zero-length rule as ReadData.
  if (length == 0) return absl::OkStatus();
  RETURN_IF_ERROR(WriteDataImpl(absolute_offset, source, length));
  return absl::OkStatus();
}

absl::Status Buffer::CopyData(uint64_t target_offset, Buffer* source, uint64_t source_offset,
                              uint64_t length) {
  // No memory-type check: copying is the one host-side operation that does not need host-visible
  // memory.
  RETURN_IF_ERROR(ValidateAccess(MemoryAccess::kWrite));
  RETURN_IF_ERROR(source->ValidateAccess(MemoryAccess::kRead));
  RETURN_IF_ERROR(ValidateUsage(BufferUsage::kTransfer));
  RETURN_IF_ERROR(source->ValidateUsage(BufferUsage::kTransfer));
  uint64_t absolute_target = 0;
  uint64_t target_length = 0;
  // Each range is resolved against its own buffer's window.
  RETURN_IF_ERROR(CalculateRange(target_offset, length, &absolute_target, &target_length));
  uint64_t absolute_source = 0;
  uint64_t source_length = 0;
  RETURN_IF_ERROR(
      source->CalculateRange(source_offset, length, &absolute_source, &source_length));
  // With kWholeBuffer the shorter remainder wins: 10 bytes left in the target and 6 in the source
  // copy 6.
  const uint64_t copy_length =
      length == kWholeBuffer ? std::min(source_length, target_length) : length;
  // Touching ranges count as overlapping.
  if (source == this && absolute_target <= absolute_source + copy_length &&
      absolute_source <= absolute_target + copy_length) {
    // Only the same buffer object is compared, in absolute offsets. Target 0 and source 4 with
    // length 4 touch and are refused; target 0 and source 5 pass. The test runs before the
    // zero-length return, so a zero-length copy at equal offsets is refused too.
    return util::InvalidArgumentErrorBuilder()
           << "Source and target ranges overlap within the same buffer";
  }
  if (copy_length == 0) return absl::OkStatus();
  // source_offset goes on relative to source, unlike the absolute target offset.
  RETURN_IF_ERROR(CopyDataImpl(absolute_target, source, source_offset, copy_length));
  return absl::OkStatus();
}

absl::Status Buffer::MapMemory(MappingMode mode, MemoryAccess access, uint64_t* offset,
                               uint64_t* length, void** data) {
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  RETURN_IF_ERROR(ValidateAccess(access));
  RETURN_IF_ERROR(ValidateUsage(BufferUsage::kMapping));
  // The in-out values are overwritten with the absolute offset and resolved length, which the
  // caller later hands to UnmapMemory.
  RETURN_IF_ERROR(CalculateRange(*offset, *length, offset, length));
  *data = nullptr;
  // *data is cleared first, so an impl that fails without writing it leaves null.
  RETURN_IF_ERROR(MapMemoryImpl(mode, access, *offset, *length, data));
  return absl::OkStatus();
}

absl::Status Buffer::UnmapMemory(uint64_t offset, uint64_t length, void* data) {
  // No access or range check: the arguments are the ones MapMemory produced.
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  RETURN_IF_ERROR(ValidateUsage(BufferUsage::kMapping));
  RETURN_IF_ERROR(UnmapMemoryImpl(offset, length, data));
  return absl::OkStatus();
}

absl::Status Buffer::InvalidateMappedMemory(uint64_t offset, uint64_t length) {
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  // kHostLocal contains kHostCoherent, so host-local buffers always refuse invalidation; this
  // refusal comes before the usage check.
  if (AnyBitSet(memory_type_, MemoryType::kHostCoherent)) {
    return util::PermissionDeniedErrorBuilder()
           << "Buffer memory type is coherent and invalidation is not required";
  }
  RETURN_IF_ERROR(ValidateUsage(BufferUsage::kMapping));
  RETURN_IF_ERROR(InvalidateMappedMemoryImpl(offset, length));
  return absl::OkStatus();
}

absl::Status Buffer::FlushMappedMemory(uint64_t offset, uint64_t length) {
  // kHostLocal (6) lacks kHostCached (8), so host-local buffers are refused here.
  RETURN_IF_ERROR(
      ValidateCompatibleMemoryType(MemoryType::kHostVisible | MemoryType::kHostCached));
  RETURN_IF_ERROR(ValidateUsage(BufferUsage::kMapping));
  RETURN_IF_ERROR(FlushMappedMemoryImpl(offset, length));
  return absl::OkStatus();
}

namespace {

std::string SizeText(uint64_t size) {
  // kWholeBuffer stands for an unknown allocation size.
  return size == kWholeBuffer ? std::string("?") : absl::StrCat(size);
}

}  // namespace

std::string Buffer::DebugStringShort() const {
  // Name and size come from the allocation, so every view of one allocation shows the same name.
  const Buffer* allocation = allocated_buffer();
  std::string text =
      absl::StrCat(allocation->debug_name_, "[", SizeText(allocation->allocation_size_), "]");
  // The suffix appears for a view and is inclusive: bytes 4 to 7 of a 16-byte allocation give
  // "host_buffer_3[16](4-7)".
  if (byte_offset_ != 0 || byte_length_ != allocation_size_) {
    absl::StrAppend(&text, "(", byte_offset_, "-", byte_offset_ + byte_length_ - 1, ")");
  }
  return text;
}

std::string Buffer::DebugString() const {
  const Buffer* allocation = allocated_buffer();
  // Unlike the short form, the letters come from this buffer's own type and usage.
  std::string text =
      absl::StrCat(allocation->debug_name_, "[", SizeText(allocation->allocation_size_), "].",
                   MemoryTypeLetters(memory_type_), ".", UsageLetters(usage_));
  if (byte_offset_ != 0 || byte_length_ != allocation_size_) {
    absl::StrAppend(&text, "(", byte_offset_, "-", byte_offset_ + byte_length_ - 1, ")");
  }
  return text;
}

// The allocation's address is written as allocatedBuffer, so entries with the same value share
// bytes.
void Buffer::SerializeDebugJson(std::ostream* stream) {
  *stream << "{\"allocatedBuffer\": \""
          << absl::StrFormat("%p", static_cast<const void*>(allocated_buffer()))
          << "\", \"debugName\": \"" << allocated_buffer()->debug_name_
          << "\", \"memoryType\": " << static_cast<uint32_t>(memory_type_)
          << ", \"usage\": " << static_cast<uint32_t>(usage_)
          << ", \"allocationSize\": " << allocation_size_ << ", \"byteOffset\": " << byte_offset_
          << ", \"byteLength\": " << byte_length_;
  if (AnyBitSet(usage_, BufferUsage::kConstant)) {
    // Constant buffers are mapped for reading; when mapping fails the value field is left out
    // instead of reported.
    auto mapped = MapMemory<uint8_t>(MemoryAccess::kRead);
    if (mapped.ok()) {
      *stream << ", \"value\": [";
      // At most 128 bytes are printed, each cast to int so it appears as a number rather than a
      // character; the mapping is released when `mapped` leaves scope.
      const uint64_t count = std::min<uint64_t>(mapped->size(), 128);
      for (uint64_t i = 0; i < count; ++i) {
        if (i != 0) *stream << ",";
        *stream << static_cast<int>((*mapped)[i]);
      }
      *stream << "]";
    }
  }
  *stream << "}";
}

// Allocator and allocation size come from the allocation, the three flag sets from the immediate
// parent; `byte_offset` must already be absolute within the allocation.
SubspanBuffer::SubspanBuffer(std::shared_ptr<Buffer> parent, uint64_t byte_offset,
                             uint64_t byte_length)
    : Buffer(parent->allocated_buffer()->allocator(), parent->memory_type(),
             parent->allowed_access(), parent->usage(),
             parent->allocated_buffer()->allocation_size(), byte_offset, byte_length) {
  // Repointing `allocated_buffer_` makes `allocated_buffer()` reach the parent's storage, and
  // `parent_buffer_` keeps the parent alive as long as the view.
  allocated_buffer_ = parent.get();
  parent_buffer_ = std::move(parent);
}

// Offsets reaching an Impl are already absolute within the allocation, so each forward passes them
// unchanged.
absl::Status SubspanBuffer::FillImpl(uint64_t offset, uint64_t length, const ScalarValue& value) {
  return parent_buffer_->FillImpl(offset, length, value);
}
absl::Status SubspanBuffer::ReadDataImpl(uint64_t offset, void* target, uint64_t length) {
  return parent_buffer_->ReadDataImpl(offset, target, length);
}
absl::Status SubspanBuffer::WriteDataImpl(uint64_t offset, const void* source, uint64_t length) {
  return parent_buffer_->WriteDataImpl(offset, source, length);
}
absl::Status SubspanBuffer::CopyDataImpl(uint64_t target_offset, Buffer* source,
                                         uint64_t source_offset, uint64_t length) {
  // The source buffer and its relative offset go through untouched.
  return parent_buffer_->CopyDataImpl(target_offset, source, source_offset, length);
}
absl::Status SubspanBuffer::MapMemoryImpl(MappingMode mode, MemoryAccess access, uint64_t offset,
                                          uint64_t length, void** data) {
  return parent_buffer_->MapMemoryImpl(mode, access, offset, length, data);
}
absl::Status SubspanBuffer::UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) {
  return parent_buffer_->UnmapMemoryImpl(offset, length, data);
}
absl::Status SubspanBuffer::InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) {
  return parent_buffer_->InvalidateMappedMemoryImpl(offset, length);
}
absl::Status SubspanBuffer::FlushMappedMemoryImpl(uint64_t offset, uint64_t length) {
  // The flag checks already ran on the view, whose flags were copied from the parent, so the
  // parent does the work directly.
  return parent_buffer_->FlushMappedMemoryImpl(offset, length);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
