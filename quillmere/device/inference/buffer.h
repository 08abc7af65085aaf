// `Buffer`: a shared, flag-checked window onto memory that an `Allocator` made.
//
// Every byte the engine computes on lives in a buffer. A buffer records what kind of memory it is
// (`MemoryType`), which accesses it permits (`MemoryAccess`) and what it was allocated for
// (`BufferUsage`); every host-side operation (fill, read, write, copy, map) checks those flags,
// then the byte range, and only then lets the concrete kind do the work. Checks run in a fixed
// order (memory type, access, usage, range) and the first failure is returned; nothing changes
// when a check fails.
//
//   std::shared_ptr<Buffer> b = Buffer::Allocate(MemoryType::kHostLocal,
//                                                BufferUsage::kTransfer | BufferUsage::kMapping, 64);
//   RETURN_IF_ERROR(b->WriteData(0, bytes, 16));
//   ASSIGN_OR_RETURN(auto view, b->MapMemory<uint8_t>(MemoryAccess::kRead));
//
// Kinds: `HostBuffer` (heap memory; the only kind that owns bytes), `SubspanBuffer` (a byte
// range of another buffer; made by `Buffer::Subspan`) and `DeferredBuffer` (storage bound late).
// Every buffer leads to one allocated buffer, the buffer that owns the storage: two buffers share
// bytes exactly when they have the same allocated buffer. Subspans always hang directly off an
// allocated buffer, so their offsets are relative to the allocation.
//
// Buffers always live in a `std::shared_ptr` (mapping takes a shared pointer to the buffer).
// Buffers carry no lock: the shared count and the name counter are thread-safe, concurrent work
// on the same bytes is ordered by queues and fences.
#ifndef QUILLMERE_DEVICE_INFERENCE_BUFFER_H_
#define QUILLMERE_DEVICE_INFERENCE_BUFFER_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "absl/types/variant.h"
#include "quillmere/device/inference/scalar_value.h"

namespace quillmere {
namespace device {
namespace inference {

class Allocator;

// What kind of memory a buffer is (a 32-bit bit set).
enum class MemoryType : uint32_t {
  kTransient = 1,       // placed by the transient allocation pass
  kHostVisible = 2,     // host-accessible; required by host-side operations except copies
  kHostCoherent = 4,    // coherent host memory; needs no invalidation
  kHostLocal = 6,       // kHostVisible | kHostCoherent
  kHostCached = 8,      // host-cached; required for flushing mapped ranges
  kDeviceVisible = 0x10,  // usable by device queues
  kDeviceLocal = 0x30,    // kDeviceVisible and bit 0x20, which has no name of its own
};

// Which accesses a buffer permits (a 32-bit bit set).
enum class MemoryAccess : uint32_t {
  kRead = 1,
  kWrite = 2,
  kDiscard = 4,
  kDiscardWrite = 6,
  kAll = 7,
};

// What a buffer was allocated for (a 32-bit bit set). `kAll` does not include `kConstant`.
enum class BufferUsage : uint32_t {
  kConstant = 1,
  kTransfer = 2,
  kMapping = 4,
  kDispatch = 8,
  kAll = 14,
};

#define QUILLMERE_BUFFER_BITSET_OPERATORS(Type)                                             \
  constexpr Type operator|(Type a, Type b) {                                                \
    return static_cast<Type>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));          \
  }                                                                                         \
  constexpr Type operator&(Type a, Type b) {                                                \
    return static_cast<Type>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));          \
  }                                                                                         \
  constexpr Type operator~(Type a) { return static_cast<Type>(~static_cast<uint32_t>(a)); } \
  inline Type& operator|=(Type& a, Type b) { return a = a | b; }                            \
  inline Type& operator&=(Type& a, Type b) { return a = a & b; }                            \
  /* Whether every bit of `required` is set in `value`. */                                  \
  constexpr bool AllBitsSet(Type value, Type required) { return (value & required) == required; } \
  constexpr bool AnyBitSet(Type value, Type bits) { return static_cast<uint32_t>(value & bits) != 0; }

QUILLMERE_BUFFER_BITSET_OPERATORS(MemoryType)
QUILLMERE_BUFFER_BITSET_OPERATORS(MemoryAccess)
QUILLMERE_BUFFER_BITSET_OPERATORS(BufferUsage)
#undef QUILLMERE_BUFFER_BITSET_OPERATORS

// Flag names joined by "|", any unnamed remainder in hexadecimal with "h"; "" for 0.
// Examples: 0x32 "kDeviceLocal|kHostVisible", 0x20 "20h"; access 5 "kRead|kDiscard"; usage 15
// "kAll|kConstant".
std::string MemoryTypeString(MemoryType type);
std::string MemoryAccessString(MemoryAccess access);
std::string BufferUsageString(BufferUsage usage);

// A length standing for "the rest of the range after the offset", where a length may be one.
inline constexpr uint64_t kWholeBuffer = ~uint64_t{0};

// Anything a `ResourceSet` keeps alive until its fence has been waited on.
class Resource {
 public:
  virtual ~Resource() = default;
};

template <typename T>
class MappedMemory;

// Read-only element spans that `GetArrayValue` views as bytes.
using ArrayValue = absl::variant<absl::monostate, absl::Span<const bool>, absl::Span<const uint8_t>,
                                 absl::Span<const int16_t>, absl::Span<const uint16_t>,
                                 absl::Span<const int32_t>, absl::Span<const float>>;

// The data pointer and byte length of the span in `array`. An empty variant is a programming
// error (fatal).
void GetArrayValue(const ArrayValue& array, const uint8_t** data, size_t* byte_length);

class Buffer : public Resource, public std::enable_shared_from_this<Buffer> {
 public:
  // Handed through to `MapMemoryImpl` unchanged; no buffer kind here looks at it.
  enum class MappingMode : uint32_t {
    kScoped = 0,
  };

  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() override = default;

  // Helpers over `Allocator::host_local()`; a failure is fatal (they are for memory the caller
  // knows the heap allocator makes). `AllocateCopy` makes `kHostLocal` memory.
  static std::shared_ptr<Buffer> Allocate(MemoryType memory_type, BufferUsage usage,
                                          uint64_t allocation_size);
  static std::shared_ptr<Buffer> AllocateCopy(BufferUsage usage, const void* data, uint64_t size);
  static std::shared_ptr<Buffer> AllocateCopy(BufferUsage usage, MemoryAccess access,
                                              const void* data, uint64_t size);
  // Non-owning buffers over caller memory, which must outlive them. `Wrap` allows reading only.
  static std::shared_ptr<Buffer> Wrap(MemoryType memory_type, BufferUsage usage, const void* data,
                                      uint64_t size);
  static std::shared_ptr<Buffer> WrapMutable(MemoryType memory_type, MemoryAccess access,
                                             BufferUsage usage, void* data, uint64_t size);

  // A view of [offset, offset + length) of `buffer` (`kWholeBuffer` allowed). The whole range
  // gives `buffer` itself; otherwise the view hangs off the allocated buffer. Range failures as
  // for `CalculateRange`.
  static absl::StatusOr<std::shared_ptr<Buffer>> Subspan(const std::shared_ptr<Buffer>& buffer,
                                                         uint64_t offset, uint64_t length);

  // Resolves (offset, length) within a range of `byte_length` bytes starting at `base_offset`:
  // `*out_offset` becomes base_offset + offset, `*out_length` the length with `kWholeBuffer`
  // resolved. `out_length` null refuses `kWholeBuffer` (InvalidArgument). OutOfRange when the
  // offset lies beyond the end or a non-empty range runs past it; an empty range at the end is
  // fine. On failure the outputs are 0.
  static absl::Status CalculateRange(uint64_t base_offset, uint64_t byte_length, uint64_t offset,
                                     uint64_t length, uint64_t* out_offset, uint64_t* out_length);
  // The same within this buffer's own range.
  absl::Status CalculateRange(uint64_t offset, uint64_t length, uint64_t* out_offset,
                              uint64_t* out_length) const;
  // The same with base 0.
  static absl::Status CalculateLocalRange(uint64_t byte_length, uint64_t offset, uint64_t length,
                                          uint64_t* out_offset, uint64_t* out_length);

  // 0 when the ranges are disjoint (or in different allocations, or either is empty), 2 when they
  // are exactly the same bytes, 1 when they overlap otherwise. Lengths may be `kWholeBuffer`.
  static int TestOverlap(Buffer* buffer_a, uint64_t offset_a, uint64_t length_a, Buffer* buffer_b,
                         uint64_t offset_b, uint64_t length_b);
  static bool DoesOverlap(Buffer* buffer_a, uint64_t offset_a, uint64_t length_a, Buffer* buffer_b,
                          uint64_t offset_b, uint64_t length_b) {
    return TestOverlap(buffer_a, offset_a, length_a, buffer_b, offset_b, length_b) != 0;
  }

  // The buffer that owns this buffer's storage (this buffer itself for an allocation).
  Buffer* allocated_buffer() const;
  // The allocator that made the storage; not owned.
  Allocator* allocator() const { return allocator_; }
  MemoryType memory_type() const { return memory_type_; }
  MemoryAccess allowed_access() const { return allowed_access_; }
  // Narrows or widens what later operations may do (the allocators' copy operations).
  void set_allowed_access(MemoryAccess access) { allowed_access_ = access; }
  BufferUsage usage() const { return usage_; }
  // Size of the whole allocation; `kWholeBuffer` when unknown.
  uint64_t allocation_size() const { return allocation_size_; }
  uint64_t byte_offset() const { return byte_offset_; }
  uint64_t byte_length() const { return byte_length_; }
  const std::string& debug_name() const { return debug_name_; }
  // Renames the buffer in debug texts (sessions name their tensors' buffers after the tensors).
  void set_debug_name(std::string name) { debug_name_ = std::move(name); }

  // PermissionDenied unless every bit of `required` is in the memory type.
  absl::Status ValidateCompatibleMemoryType(MemoryType required) const;
  // InvalidArgument unless `requested` names kRead or kWrite; PermissionDenied unless every
  // requested bit is allowed.
  absl::Status ValidateAccess(MemoryAccess requested) const;
  // PermissionDenied unless every requested bit is in the usage.
  absl::Status ValidateUsage(BufferUsage requested) const;

  // Host-side operations. Offsets are relative to this buffer's range.
  // Fills with `value` (needs kHostVisible, kWrite, kTransfer); `kWholeBuffer` allowed; the
  // resolved absolute offset and length must be multiples of the value's size.
  absl::Status Fill(uint64_t offset, uint64_t length, const ScalarValue& value);
  // Copies out to / in from caller memory (kHostVisible, kRead or kWrite, kTransfer); the length
  // must be explicit.
  absl::Status ReadData(uint64_t offset, void* target, uint64_t length);
  absl::Status WriteData(uint64_t offset, const void* source, uint64_t length);
  // Copies from `source` (this kWrite, source kRead, both kTransfer; no memory type needed).
  // `kWholeBuffer` copies the shorter of the two ranges. Within one buffer object the ranges
  // must neither overlap nor touch.
  absl::Status CopyData(uint64_t target_offset, Buffer* source, uint64_t source_offset,
                        uint64_t length);
  // Maps a range (kHostVisible, `access`, kMapping): `*offset` becomes absolute, `*length`
  // resolved, `*data` the mapped pointer.
  absl::Status MapMemory(MappingMode mode, MemoryAccess access, uint64_t* offset,
                         uint64_t* length, void** data);
  // `offset` is the absolute offset `MapMemory` gave back.
  absl::Status UnmapMemory(uint64_t offset, uint64_t length, void* data);
  // Refused for coherent memory, which needs no invalidation.
  absl::Status InvalidateMappedMemory(uint64_t offset, uint64_t length);
  // Needs kHostVisible and kHostCached.
  absl::Status FlushMappedMemory(uint64_t offset, uint64_t length);

  // A mapped view that unmaps when destroyed; it keeps this buffer alive.
  template <typename T>
  absl::StatusOr<MappedMemory<T>> MapMemory(MemoryAccess access, uint64_t offset = 0,
                                            uint64_t length = kWholeBuffer);

  // "<name>[<allocation size or ?>].<memory letters>.<usage letters>", then "(first-last)" when
  // this buffer is not the whole allocation. Example: "host_buffer_7[64].h.tm".
  std::string DebugString() const;
  // "<name>[<allocation size or ?>]" and the same range suffix.
  std::string DebugStringShort() const;
  // One JSON object with the buffer's fields; constant buffers add their first 128 bytes.
  void SerializeDebugJson(std::ostream* stream);

 protected:
  Buffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
         BufferUsage usage, uint64_t allocation_size, uint64_t byte_offset, uint64_t byte_length);

  // The work of the public operations, after validation: offsets are absolute within the
  // allocation (except `source_offset`, which is relative to `source`) and lengths resolved.
  virtual absl::Status FillImpl(uint64_t offset, uint64_t length, const ScalarValue& value) = 0;
  virtual absl::Status ReadDataImpl(uint64_t offset, void* target, uint64_t length) = 0;
  virtual absl::Status WriteDataImpl(uint64_t offset, const void* source, uint64_t length) = 0;
  virtual absl::Status CopyDataImpl(uint64_t target_offset, Buffer* source,
                                    uint64_t source_offset, uint64_t length) = 0;
  virtual absl::Status MapMemoryImpl(MappingMode mode, MemoryAccess access, uint64_t offset,
                                     uint64_t length, void** data) = 0;
  virtual absl::Status UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) = 0;
  virtual absl::Status InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) = 0;
  virtual absl::Status FlushMappedMemoryImpl(uint64_t offset, uint64_t length) = 0;

  Allocator* allocator_;
  MemoryType memory_type_;
  MemoryAccess allowed_access_;
  BufferUsage usage_;
  uint64_t allocation_size_;
  uint64_t byte_offset_;
  uint64_t byte_length_;
  std::string debug_name_;
  // This buffer for an allocation; the viewed buffer for a subspan or a bound deferred buffer.
  Buffer* allocated_buffer_;
  std::shared_ptr<Buffer> parent_buffer_;

 private:
  // Subspans and deferred buffers forward their work to another buffer's Impl operations.
  friend class SubspanBuffer;
  friend class DeferredBuffer;
};

// A move-only view of a mapped range of a buffer; unmaps when destroyed or reset.
template <typename T>
class MappedMemory {
 public:
  MappedMemory() = default;
  MappedMemory(MemoryAccess access, std::shared_ptr<Buffer> buffer, uint64_t byte_offset,
               uint64_t byte_length, T* data)
      : access_(access),
        buffer_(std::move(buffer)),
        byte_offset_(byte_offset),
        byte_length_(byte_length),
        element_size_(byte_length / sizeof(T)),
        data_(data) {}
  MappedMemory(MappedMemory&& other) noexcept { *this = std::move(other); }
  MappedMemory& operator=(MappedMemory&& other) noexcept {
    if (this != &other) {
      reset();
      access_ = other.access_;
      buffer_ = std::move(other.buffer_);
      byte_offset_ = other.byte_offset_;
      byte_length_ = other.byte_length_;
      element_size_ = other.element_size_;
      data_ = other.data_;
      other.byte_offset_ = other.byte_length_ = other.element_size_ = 0;
      other.data_ = nullptr;
    }
    return *this;
  }
  MappedMemory(const MappedMemory&) = delete;
  MappedMemory& operator=(const MappedMemory&) = delete;
  ~MappedMemory() { reset(); }

  // Unmaps and drops the buffer; the view becomes empty.
  void reset() {
    if (buffer_ == nullptr) return;
    CHECK_OK(buffer_->UnmapMemory(byte_offset_, byte_length_, data_));
    buffer_.reset();
    byte_offset_ = byte_length_ = element_size_ = 0;
    data_ = nullptr;
  }

  MemoryAccess access() const { return access_; }
  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
  uint64_t byte_offset() const { return byte_offset_; }
  uint64_t byte_length() const { return byte_length_; }
  // The number of elements in the view.
  uint64_t size() const { return element_size_; }
  bool empty() const { return element_size_ == 0; }
  T* data() const { return data_; }
  T& operator[](uint64_t i) const { return data_[i]; }
  T* begin() const { return data_; }
  T* end() const { return data_ + element_size_; }
  absl::Span<T> contents() const { return absl::Span<T>(data_, element_size_); }

 private:
  MemoryAccess access_ = MemoryAccess::kRead;
  std::shared_ptr<Buffer> buffer_;
  uint64_t byte_offset_ = 0;  // absolute within the allocation
  uint64_t byte_length_ = 0;
  uint64_t element_size_ = 0;
  T* data_ = nullptr;
};

template <typename T>
absl::StatusOr<MappedMemory<T>> Buffer::MapMemory(MemoryAccess access, uint64_t offset,
                                                  uint64_t length) {
  void* data = nullptr;
  absl::Status status = MapMemory(MappingMode::kScoped, access, &offset, &length, &data);
  if (!status.ok()) return status;
  return MappedMemory<T>(access, shared_from_this(), offset, length, static_cast<T*>(data));
}

// A byte range of another buffer, sharing its storage, flags and allocator. Made by
// `Buffer::Subspan`; keeps the viewed buffer alive.
class SubspanBuffer : public Buffer {
 public:
  // `byte_offset` is absolute within the allocation of `parent`.
  SubspanBuffer(std::shared_ptr<Buffer> parent, uint64_t byte_offset, uint64_t byte_length);

 protected:
  absl::Status FillImpl(uint64_t offset, uint64_t length, const ScalarValue& value) override;
  absl::Status ReadDataImpl(uint64_t offset, void* target, uint64_t length) override;
  absl::Status WriteDataImpl(uint64_t offset, const void* source, uint64_t length) override;
  absl::Status CopyDataImpl(uint64_t target_offset, Buffer* source, uint64_t source_offset,
                            uint64_t length) override;
  absl::Status MapMemoryImpl(MappingMode mode, MemoryAccess access, uint64_t offset,
                             uint64_t length, void** data) override;
  absl::Status UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) override;
  absl::Status InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) override;
  absl::Status FlushMappedMemoryImpl(uint64_t offset, uint64_t length) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_BUFFER_H_
