/*
 * Implements byte operations for a buffer whose storage is a plain host allocation held as a byte
 * pointer. Fill, read, write and copy act on that pointer with memset, memcpy and memmove at the
 * given byte offset. Mapping returns a pointer into the same bytes, so unmapping, invalidating and
 * flushing have no work to do. The ownership flag chosen at construction decides whether the
 * destructor releases the memory.
 */
#include "quillmere/device/inference/host_buffer.h"

#include <cstdlib>
#include <cstring>

#include "absl/log/check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

HostBuffer::HostBuffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
                       BufferUsage usage, uint64_t size, void* data, bool owns_data)
    : Buffer(allocator, memory_type, allowed_access, usage, size, 0, size),
      data_(static_cast<uint8_t*>(data)),
      owns_data_(owns_data) {}

HostBuffer::~HostBuffer() {
  // Wrapped memory (owns_data false) is left to the caller. Owned memory is released with free, so
  // it must have come from the malloc family.
  if (owns_data_) std::free(data_);
}

// No error path exists here; the status always carries the stored pointer.
absl::StatusOr<uint8_t*> HostBuffer::GetDataPtr() { return data_; }

absl::Status HostBuffer::FillImpl(uint64_t offset, uint64_t length, const ScalarValue& value) {
  const absl::Span<const uint8_t> bytes = value.GetSpan();
  const size_t size = bytes.size();
  // A one-byte value becomes a single memset over the whole length, with no element alignment
  // involved.
  if (size == 1) {
    std::memset(data_ + offset, bytes[0], length);
    return absl::OkStatus();
  }
  // Only 1, 2 and 4 byte scalars can be filled; any other width, such as 8, returns
  // InvalidArgument before any byte is written.
  if (size != 2 && size != 4) {
    return util::InvalidArgumentErrorBuilder() << "Unsupported scalar data size: " << size;
  }
  // Wider values are written whole, one per element index i at byte i * size. For a 4-byte value
  // with offset 8 and length 12, i runs 2, 3, 4 and fills bytes 8 to 19.
  for (uint64_t i = offset / size; i < (offset + length) / size; ++i) {
    std::memcpy(data_ + i * size, bytes.data(), size);
  }
  return absl::OkStatus();
}

absl::Status HostBuffer::ReadDataImpl(uint64_t offset, void* target, uint64_t length) {
  std::memcpy(target, data_ + offset, length);
  return absl::OkStatus();
}

absl::Status HostBuffer::WriteDataImpl(uint64_t offset, const void* source, uint64_t length) {
  std::memcpy(data_ + offset, source, length);
  return absl::OkStatus();
}

absl::Status HostBuffer::CopyDataImpl(uint64_t target_offset, Buffer* source,
                                      uint64_t source_offset, uint64_t length) {
  // The source is mapped read-only over exactly the requested range, so any buffer type can serve
  // as the source.
  ASSIGN_OR_RETURN(MappedMemory<uint8_t> source_data,
                   source->MapMemory<uint8_t>(MemoryAccess::kRead, source_offset, length));
  const uint64_t data_length = length;
  // A mismatch between the mapped size and length aborts the process rather than returning a
  // status.
  CHECK(data_length == source_data.size());
  // memmove: the same allocation may be reached through two different buffer objects.
  std::memmove(data_ + target_offset, source_data.data(), length);
  return absl::OkStatus();
}

absl::Status HostBuffer::MapMemoryImpl(MappingMode /*mode*/, MemoryAccess /*access*/,
                                       uint64_t offset, uint64_t /*length*/, void** data) {
  *data = data_ + offset;
  return absl::OkStatus();
}

// Nothing to undo or synchronise, because the mapped pointer is the buffer's own memory.
absl::Status HostBuffer::UnmapMemoryImpl(uint64_t, uint64_t, void*) { return absl::OkStatus(); }
absl::Status HostBuffer::InvalidateMappedMemoryImpl(uint64_t, uint64_t) {
  return absl::OkStatus();
}
absl::Status HostBuffer::FlushMappedMemoryImpl(uint64_t, uint64_t) { return absl::OkStatus(); }

}  // namespace inference
}  // namespace device
}  // namespace quillmere
