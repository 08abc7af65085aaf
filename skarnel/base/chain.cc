/*
 * Holds a byte sequence as up to kMaxShortDataSize inline bytes while it has no blocks, or as a
 * list of reference-counted blocks. Internal blocks keep their bytes in the header's own
 * allocation. External blocks wrap another owner (a block range, a flat cord, a moved string, a
 * shared buffer payload, the zero array) through a per-type method table. Block pointers sit in
 * two inline slots or in a heap array whose second half records each block's start offset for
 * binary search. Copying goes through BufferAt, and sharing goes through AddBlocksAtSeam and
 * AddRawBlockAt, which merge tiny or wasteful blocks at the seam.
 */
#include "skarnel/base/chain.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

#include "absl/container/inlined_vector.h"
#include "platform/allocator.h"
#include "skarnel/base/assert.h"
#include "skarnel/base/buffer.h"
#include "skarnel/base/cord_utils.h"
#include "skarnel/base/no_destructor.h"
#include "skarnel/base/string_utils.h"
#include "skarnel/base/zeros.h"

namespace skarnel {
namespace {

// The largest size_t: the result of a saturating sum and the cap on the block array's memory
// estimate.
constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();
// Blocks shorter than this are merged with their neighbours rather than shared at seams, and
// strings, cords and buffers shorter than this are copied rather than referenced.
constexpr size_t kMinShareLength = 256;
// The size of the chain object, the start of its memory estimate.
constexpr size_t kChainObjectSize = 40;
// The smallest allocation of an internal block.
constexpr size_t kMinBlockAllocation = 48;

// Adds without wrapping. When a + b would exceed kSizeMax the result sticks at kSizeMax, so a huge
// capacity request stays huge instead of wrapping to a small one. Example: a = kSizeMax - 5 and b
// = 10 give kSizeMax.
size_t SaturatingAdd(size_t a, size_t b) { return a > kSizeMax - b ? kSizeMax : a + b; }

}  // namespace

// The operations of one kind of external block.
struct Chain::ExternalMethods {
  // Destroys the external object and the block header, then frees the block's single allocation.
  void (*delete_block)(RawBlock* block);
  // Writes the type-specific part of a block's structure dump.
  void (*dump_structure)(const RawBlock& block, std::ostream& out);
  // The bytes RegisterShared counts for the block allocation itself, set per type by the
  // kDynamicSizeof specializations below.
  size_t dynamic_sizeof;
  // Registers memory the external object owns beyond the block allocation, such as a string's heap
  // buffer.
  void (*register_subobjects)(const RawBlock& block, MemoryEstimator& estimator);
};

// Where an external block keeps its method table and object.
namespace {
// NewExternal writes the method table pointer and constructs the object at these offsets from the
// start of the allocation. external_methods and unchecked_external_object read them back there, so
// all three must use the same values.
constexpr size_t kExternalMethodsOffset = 32;
constexpr size_t kExternalObjectOffset = 40;
}  // namespace

// A range of another (never a `BlockRef`) block.
class Chain::BlockRef {
 public:
  // Takes over one reference to `target` that the caller has already added; NewBlockRef, the one
  // place that builds these, calls Ref first and unwraps a BlockRef target.
  explicit BlockRef(RawBlock* target) : target_(target) {}
  // Releases that reference, so the target outlives every block that points into it.
  ~BlockRef() { target_->Unref(); }
  RawBlock* target() const { return target_; }

 private:
  RawBlock* target_;
};

// A cord whose contents are flat.
class Chain::FlatCordRef {
 public:
  // The block's data_ is pointed at this cord's flat bytes after construction, so the held cord
  // must stay unchanged while the block refers to it.
  explicit FlatCordRef(absl::Cord cord) : cord_(std::move(cord)) {}
  const absl::Cord& cord() const { return cord_; }
  // Mutable access lets AddBlockToCord move the cord out when the chain gives up the block's only
  // reference.
  absl::Cord& cord() { return cord_; }

 private:
  absl::Cord cord_;
};

// A moved-in string.
class Chain::StringRef {
 public:
  // Callers read data() and size() from the held string rather than from the argument, because the
  // argument has been moved from by then.
  explicit StringRef(std::string string) : string_(std::move(string)) {}
  std::string& string() { return string_; }
  const std::string& string() const { return string_; }

 private:
  std::string string_;
};

// One reference to a shared buffer's payload.
class Chain::SharedBufferRef {
 public:
  // Adopts one reference to the payload, obtained by the caller through Ref or ReleasePayload.
  explicit SharedBufferRef(const SharedBuffer::Payload* payload) : payload_(payload) {}
  // Drops that reference when the external block is deleted.
  ~SharedBufferRef() { payload_->Unref(); }
  const SharedBuffer::Payload* payload() const { return payload_; }

 private:
  const SharedBuffer::Payload* payload_;
};

// Bytes of the process-wide zero array.
class Chain::ZeroRef {};

// Builds one static method table per external type. The table's address doubles as the type tag
// that checked_external_object compares.
template <typename T>
struct Chain::ExternalMethodsFor {
  // Undoes NewExternal in reverse order: the object at kExternalObjectOffset, then the header,
  // then the memory from ::operator new.
  static void DeleteBlock(RawBlock* block) {
    block->unchecked_external_object<T>().~T();
    block->~RawBlock();
    ::operator delete(block);
  }
  static void DumpStructure(const RawBlock& block, std::ostream& out);
  static void RegisterSubobjects(const RawBlock& block, MemoryEstimator& estimator);
  // Defined per type by the specializations below, while DeleteBlock is shared by all types.
  static const size_t kDynamicSizeof;
  static const ExternalMethods kMethods;
};

// The bytes that each kind of external block accounts for itself.
template <>
const size_t Chain::ExternalMethodsFor<Chain::BlockRef>::kDynamicSizeof = 48;
template <>
const size_t Chain::ExternalMethodsFor<Chain::FlatCordRef>::kDynamicSizeof = 56;
template <>
const size_t Chain::ExternalMethodsFor<Chain::StringRef>::kDynamicSizeof = 64;
template <>
const size_t Chain::ExternalMethodsFor<Chain::SharedBufferRef>::kDynamicSizeof = 48;
template <>
const size_t Chain::ExternalMethodsFor<Chain::ZeroRef>::kDynamicSizeof = 41;

// The initializer order must match the fields of ExternalMethods: delete_block, dump_structure,
// dynamic_sizeof, register_subobjects.
template <typename T>
const Chain::ExternalMethods Chain::ExternalMethodsFor<T>::kMethods = {
    DeleteBlock, DumpStructure, kDynamicSizeof, RegisterSubobjects};

template <>
void Chain::ExternalMethodsFor<Chain::BlockRef>::DumpStructure(const RawBlock& block,
                                                               std::ostream& out) {
  // Prints where this range starts inside its target, then nests the target's own dump inside the
  // braces.
  const RawBlock* target = block.unchecked_external_object<BlockRef>().target();
  out << "[block] { offset: " << (block.data_ - target->data_) << " ";
  target->DumpStructure(out);
  out << " }";
}

template <>
void Chain::ExternalMethodsFor<Chain::BlockRef>::RegisterSubobjects(const RawBlock& block,
                                                                    MemoryEstimator& estimator) {
  // Registers the target as a shared node. A target referenced by several BlockRefs, or also held
  // directly by a chain, is then counted only once per estimator.
  block.unchecked_external_object<BlockRef>().target()->RegisterShared(estimator);
}

template <>
void Chain::ExternalMethodsFor<Chain::FlatCordRef>::DumpStructure(const RawBlock&,
                                                                  std::ostream& out) {
  out << "[cord] { }";
}

template <>
void Chain::ExternalMethodsFor<Chain::FlatCordRef>::RegisterSubobjects(
    const RawBlock& block, MemoryEstimator& estimator) {
  const absl::Cord& cord = block.unchecked_external_object<FlatCordRef>().cord();
  // For each chunk, RegisterNode reports whether its data pointer is new to the estimator.
  // new_bytes sums only those chunks, and total_bytes sums all of them.
  size_t new_bytes = 0;
  size_t total_bytes = 0;
  for (absl::string_view chunk : cord.Chunks()) {
    if (estimator.RegisterNode(chunk.data())) new_bytes += chunk.size();
    total_bytes += chunk.size();
  }
  // An empty cord has nothing to register, and the proration below would divide by zero.
  if (total_bytes == 0) return;
  // The cord's own estimate, prorated by the share of its bytes not seen before.
  const size_t usage = cord.EstimatedMemoryUsage();
  // Example: a 1000-byte cord whose estimated usage is 1200, with 400 of its bytes in chunks not
  // seen before, registers 400 / 1000 * 1200 = 480 bytes.
  estimator.RegisterMemory(static_cast<size_t>(static_cast<double>(new_bytes) /
                                               static_cast<double>(total_bytes) *
                                               static_cast<double>(usage)));
}

template <>
void Chain::ExternalMethodsFor<Chain::StringRef>::DumpStructure(const RawBlock& block,
                                                                std::ostream& out) {
  out << "[string] { capacity: " << block.unchecked_external_object<StringRef>().string().capacity()
      << " }";
}

template <>
void Chain::ExternalMethodsFor<Chain::StringRef>::RegisterSubobjects(
    const RawBlock& block, MemoryEstimator& estimator) {
  const std::string& string = block.unchecked_external_object<StringRef>().string();
  // A default-constructed string's capacity is its inline capacity. A string at or below it keeps
  // its bytes inside the object, which kDynamicSizeof already covers, so only a larger heap buffer
  // is registered, with one extra byte for the terminator.
  static const size_t kInlineCapacity = std::string().capacity();
  if (string.capacity() > kInlineCapacity) {
    estimator.RegisterDynamicMemory(string.data(), string.capacity() + 1);
  }
}

template <>
void Chain::ExternalMethodsFor<Chain::SharedBufferRef>::DumpStructure(const RawBlock& block,
                                                                      std::ostream& out) {
  const SharedBuffer::Payload* payload =
      block.unchecked_external_object<SharedBufferRef>().payload();
  out << "[shared_buffer] {";
  // An empty range shows no spacing. Otherwise space_before appears only when the range does not
  // start at the payload's data, and space_after is the payload capacity left past the range.
  if (block.size_ > 0) {
    if (block.data_ != payload->data()) {
      out << " space_before: " << (block.data_ - payload->data());
    }
    out << " space_after: "
        << (payload->data() + payload->capacity() - (block.data_ + block.size_));
  }
  out << " }";
}

template <>
void Chain::ExternalMethodsFor<Chain::SharedBufferRef>::RegisterSubobjects(
    const RawBlock& block, MemoryEstimator& estimator) {
  const SharedBuffer::Payload* payload =
      block.unchecked_external_object<SharedBufferRef>().payload();
  // The payload is counted once per estimator however many blocks share it: first its object, then
  // its data when it has any.
  if (estimator.RegisterNode(payload)) {
    estimator.RegisterDynamicMemory(payload, sizeof(SharedBuffer::Payload));
    if (payload->data() != nullptr) {
      estimator.RegisterDynamicMemory(payload->data(), payload->capacity());
    }
  }
}

template <>
void Chain::ExternalMethodsFor<Chain::ZeroRef>::DumpStructure(const RawBlock&,
                                                              std::ostream& out) {
  out << "[zero] { }";
}

// The zero array is process-wide, so zero blocks register nothing beyond their own kDynamicSizeof.
template <>
void Chain::ExternalMethodsFor<Chain::ZeroRef>::RegisterSubobjects(const RawBlock&,
                                                                   MemoryEstimator&) {}

// ---------------------------------------------------------------------------------------------
// RawBlock

void Chain::RawBlockUnref::operator()(RawBlock* block) const { block->Unref(); }

// Asks for the header plus min_capacity, raised to at least kMinBlockAllocation and saturated
// instead of wrapped. The allocator may grant more than requested. allocated_end_ records the
// granted end, so the extra bytes become usable storage.
Chain::RawBlock* Chain::RawBlock::NewInternal(size_t min_capacity) {
  const size_t request = std::max(SaturatingAdd(min_capacity, kHeaderSize), kMinBlockAllocation);
  const NUVIOx_sized_ptr_t allocation = NUVIOx_tcmalloc_size_returning_operator_new(request);
  // The header is placement-constructed at the start of the allocation, and storage follows at
  // kHeaderSize.
  RawBlock* block = new (allocation.p) RawBlock();
  block->allocated_end_ = static_cast<char*>(allocation.p) + allocation.n;
  // data_ starts at the beginning of the storage, where appends begin.
  block->data_ = block->storage_begin();
  return block;
}

template <typename T, typename... Args>
Chain::RawBlock* Chain::RawBlock::NewExternal(Args&&... args) {
  // The object sits at a fixed offset inside memory from ::operator new, so only types needing at
  // most 8-byte alignment fit.
  static_assert(alignof(T) <= 8, "external object misaligned");
  void* memory = ::operator new(kExternalObjectOffset + sizeof(T));
  RawBlock* block = new (memory) RawBlock();
  *reinterpret_cast<const ExternalMethods**>(static_cast<char*>(memory) +
                                             kExternalMethodsOffset) =
      &ExternalMethodsFor<T>::kMethods;
  new (static_cast<char*>(memory) + kExternalObjectOffset) T(std::forward<Args>(args)...);
  return block;
}

// Storage begins right after the header in the same allocation.
char* Chain::RawBlock::storage_begin() const {
  return const_cast<char*>(reinterpret_cast<const char*>(this)) + kHeaderSize;
}

// Counts the whole allocation including the header, which wasteful() compares against the bytes in
// use.
size_t Chain::RawBlock::allocated_size() const {
  return static_cast<size_t>(allocated_end_ - reinterpret_cast<const char*>(this));
}

// NewInternal never writes a table. Every caller shown checks is_internal() or goes through
// checked_external_object before reading this.
const Chain::ExternalMethods* Chain::RawBlock::external_methods() const {
  return *reinterpret_cast<const ExternalMethods* const*>(reinterpret_cast<const char*>(this) +
                                                          kExternalMethodsOffset);
}

template <typename T>
T& Chain::RawBlock::unchecked_external_object() const {
  return *std::launder(reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(this)) +
                                            kExternalObjectOffset));
}

template <typename T>
T* Chain::RawBlock::checked_external_object() const {
  // Returns null for internal blocks and for external blocks of another type; the types are told
  // apart by the address of their method table.
  if (is_internal() || external_methods() != &ExternalMethodsFor<T>::kMethods) return nullptr;
  return &unchecked_external_object<T>();
}

void Chain::RawBlock::Unref() const {
  // A block with a unique owner is destroyed without touching the atomic count. Otherwise the
  // count drops, and the caller that removed the last reference destroys the block. acq_rel makes
  // the other owners' earlier writes visible to the thread that destroys it.
  if (has_unique_owner() || ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
}

void Chain::RawBlock::Destroy() const {
  // An internal block is a plain header in one allocation. An external block needs its type's
  // DeleteBlock to destroy the object too.
  RawBlock* self = const_cast<RawBlock*>(this);
  if (is_internal()) {
    self->~RawBlock();
    ::operator delete(self);
  } else {
    external_methods()->delete_block(self);
  }
}

Chain::RawBlock* Chain::RawBlock::Copy() const {
  // Makes an internal block with room for at least size_ bytes and fills it with this block's
  // bytes. It is used to drop wasteful storage or an external owner while keeping the bytes.
  RawBlock* copy = NewInternal(size_);
  copy->Append(contents());
  return copy;
}

// True when the block plus `extra` more bytes stays under kMinShareLength. Example: size_ 200 with
// extra 50 gives 250, which is tiny; extra 56 gives 256, which is not.
bool Chain::RawBlock::tiny(size_t extra) const { return size_ + extra < kMinShareLength; }

bool Chain::RawBlock::wasteful(size_t extra) const {
  // External blocks never count as wasteful here. For internal ones the whole allocation, header
  // included, is compared with the bytes in use. Example: a 4096-byte allocation holding 1000
  // bytes wastes 3096 > 1256, so it is wasteful.
  return is_internal() && Wasteful(allocated_size(), size_ + extra);
}

bool Chain::RawBlock::can_append(size_t length) {
  if (!is_mutable()) return false;
  // An empty block first goes back to the start of its storage, so all of it counts as room after.
  // This repositioning happens even when the answer is false.
  if (empty()) data_ = storage_begin();
  return space_after() >= length;
}

bool Chain::RawBlock::can_prepend(size_t length) {
  if (!is_mutable()) return false;
  // An empty block parks data_ at the allocation's end, so all its storage counts as room before.
  if (empty()) data_ = allocated_end_;
  return space_before() >= length;
}

void Chain::RawBlock::Append(absl::string_view src) {
  // The caller must already know the room is there, through can_append or by having sized the
  // block. memcpy is skipped for an empty view, whose data pointer may be null.
  if (empty()) data_ = storage_begin();
  if (!src.empty()) std::memcpy(const_cast<char*>(data_) + size_, src.data(), src.size());
  size_ += src.size();
}

void Chain::RawBlock::Prepend(absl::string_view src) {
  // data_ moves back by the source length before copying, so the new bytes end where the old ones
  // began.
  if (empty()) data_ = allocated_end_;
  data_ -= src.size();
  if (!src.empty()) std::memcpy(const_cast<char*>(data_), src.data(), src.size());
  size_ += src.size();
}

absl::Span<char> Chain::RawBlock::AppendBuffer(size_t max_length) {
  if (empty()) data_ = storage_begin();
  // The room may be shorter than max_length when space runs out. size_ counts it at once, as
  // though it were already written.
  const size_t length = std::min(space_after(), max_length);
  absl::Span<char> room(const_cast<char*>(data_) + size_, length);
  size_ += length;
  return room;
}

absl::Span<char> Chain::RawBlock::PrependBuffer(size_t max_length) {
  if (empty()) data_ = allocated_end_;
  // Takes room from just before data_. An empty block first moves data_ to the end, so the room
  // can be its whole storage.
  const size_t length = std::min(space_before(), max_length);
  data_ -= length;
  size_ += length;
  return absl::Span<char>(const_cast<char*>(data_), length);
}

void Chain::RawBlock::DumpStructure(std::ostream& out) const {
  out << "block {";
  // A count of 1 is the common case and is left out of the dump.
  const uint64_t count = ref_count();
  if (count != 1) out << " ref_count: " << count;
  out << " size: " << size_;
  if (is_internal()) {
    // space_before appears only when the bytes do not start at the beginning of the storage.
    if (data_ != storage_begin()) out << " space_before: " << space_before();
    out << " space_after: " << space_after();
  } else {
    out << " ";
    external_methods()->dump_structure(*this, out);
  }
  out << " }";
}

void Chain::RawBlock::RegisterShared(MemoryEstimator& estimator) const {
  // RegisterNode returns false for a block this estimator has already seen, so a block shared by
  // several chains or BlockRefs is counted once.
  if (!estimator.RegisterNode(this)) return;
  if (is_internal()) {
    // Internal blocks count their whole allocation. External ones count their per-type fixed size
    // plus whatever the object owns.
    estimator.RegisterDynamicMemory(this, allocated_size());
  } else {
    const ExternalMethods* methods = external_methods();
    estimator.RegisterDynamicMemory(this, methods->dynamic_sizeof);
    methods->register_subobjects(*this, estimator);
  }
}

// ---------------------------------------------------------------------------------------------
// Block array

Chain::BlockPtr Chain::kShortDataPositions[2] = {};

namespace {

// The block array holds `capacity` pointers followed by `capacity` offsets, each one word.
void* AllocateBlockArray(size_t capacity) {
  // Each array holds `capacity` block pointers followed by `capacity` offsets, so entry i's offset
  // sits at index capacity + i. Example: capacity 16 allocates 32 words and keeps entry 3's offset
  // at index 19.
  return ::operator new(2 * capacity * sizeof(void*));
}

}  // namespace

bool Chain::has_here() const {
  // Tells whether begin_ lies within the inline slots rather than in a heap array.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(begin_);
  const uintptr_t here = reinterpret_cast<uintptr_t>(block_ptrs_.here);
  return begin >= here && begin <= here + sizeof(block_ptrs_.here);
}

size_t Chain::allocated_capacity() const {
  // The number of entries the heap array holds; it is meaningful only when has_allocated().
  return static_cast<size_t>(block_ptrs_.allocated.end - block_ptrs_.allocated.begin);
}

size_t& Chain::block_offset(BlockPtr* ptr) const {
  // The offset for entry `ptr` lives allocated_capacity() entries further along in the same array.
  return ptr[allocated_capacity()].block_offset;
}

size_t Chain::BlockStart(const BlockPtr* ptr) const {
  // Offsets are unsigned and may wrap below zero after PushFront, so block starts are measured
  // from the front's offset, and modular arithmetic keeps the difference right. Example: a front
  // at offset 0 gets a 100-byte block pushed before it, stored at 0 - 100 (wrapped). The old front
  // then starts at 0 - (0 - 100) = 100.
  if (has_allocated()) {
    return block_offset(const_cast<BlockPtr*>(ptr)) - block_offset(begin_);
  }
  // Without a heap array there are at most two blocks, and the second starts where the first ends.
  return ptr == begin_ ? 0 : front()->size_;
}

void Chain::PushBack(RawBlock* block) {
  ReserveBack(1);
  if (has_allocated()) {
    // Each new back offset is the previous back's offset plus its size; the first block's offset
    // is 0.
    block_offset(end_) = begin_ == end_ ? 0 : block_offset(end_ - 1) + back()->size_;
  }
  end_->block_ptr = block;
  ++end_;
}

void Chain::PushFront(RawBlock* block) {
  ReserveFront(1);
  --begin_;
  begin_->block_ptr = block;
  if (has_allocated()) {
    // The new front's offset is the old front's offset minus the new block's size, which may wrap
    // below zero (see BlockStart).
    block_offset(begin_) = begin_ + 1 == end_ ? 0 : block_offset(begin_ + 1) - block->size_;
  }
}

Chain::RawBlock* Chain::PopBack() {
  // Only the pointer is removed. The returned block keeps its reference, which the caller must
  // release or hand on.
  --end_;
  return end_->block_ptr;
}

Chain::RawBlock* Chain::PopFront() {
  // The offsets of the remaining blocks stay valid, because BlockStart measures from whichever
  // entry is now the front.
  RawBlock* block = begin_->block_ptr;
  ++begin_;
  return block;
}

void Chain::SetFront(RawBlock* block) {
  // A replacement front may have a different size, and the front's offset is derived from the next
  // block's offset, so it is recomputed.
  begin_->block_ptr = block;
  RefreshFront();
}

void Chain::RefreshFront() {
  // With a single block nothing needs recomputing, because BlockStart of the front is always 0.
  if (has_allocated() && block_count() >= 2) {
    block_offset(begin_) = block_offset(begin_ + 1) - front()->size_;
  }
}

template <Chain::Ownership ownership>
void Chain::AppendBlocks(BlockPtr* begin, BlockPtr* end) {
  if (begin == end) return;
  ReserveBack(static_cast<size_t>(end - begin));
  const bool with_offsets = has_allocated();
  size_t offset = 0;
  // Offsets continue from the end of the current back block, so the appended blocks get
  // consecutive starts.
  if (with_offsets && begin_ != end_) offset = block_offset(end_ - 1) + back()->size_;
  for (; begin != end; ++begin) {
    RawBlock* block = begin->block_ptr;
    if (ownership == Ownership::kShare) block->Ref();
    end_->block_ptr = block;
    if (with_offsets) {
      block_offset(end_) = offset;
      offset += block->size_;
    }
    ++end_;
  }
}

template <Chain::Ownership ownership>
void Chain::PrependBlocks(BlockPtr* begin, BlockPtr* end) {
  if (begin == end) return;
  ReserveFront(static_cast<size_t>(end - begin));
  // Walks the source backwards and pushes each block in front, which keeps the source's order.
  while (end != begin) {
    --end;
    RawBlock* block = end->block_ptr;
    if (ownership == Ownership::kShare) block->Ref();
    --begin_;
    begin_->block_ptr = block;
    if (has_allocated()) {
      block_offset(begin_) = begin_ + 1 == end_ ? 0 : block_offset(begin_ + 1) - block->size_;
    }
  }
}


// Makes room for `extra` entries after end_. It first tries sliding the used entries to the array
// start, which is done only when the array is at least twice the used count and big enough;
// otherwise the entries move to a bigger heap array.
void Chain::ReserveBack(size_t extra) {
  const bool here = has_here();
  BlockPtr* const cap_begin = here ? block_ptrs_.here : block_ptrs_.allocated.begin;
  BlockPtr* const cap_end = here ? block_ptrs_.here + 2 : block_ptrs_.allocated.end;
  if (static_cast<size_t>(cap_end - end_) >= extra) return;
  const size_t used = block_count();
  const size_t capacity = static_cast<size_t>(cap_end - cap_begin);
  // Example: capacity 16 with 5 entries at indexes 11 to 15 and extra 1 passes both tests (16 >=
  // 10 and 16 >= 6), so the entries slide to indexes 0 to 4.
  if (capacity >= 2 * used && capacity >= used + extra) {
    // Enough room in all: slide the used entries to the start.
    std::memmove(cap_begin, begin_, used * sizeof(BlockPtr));
    // In a heap array the offsets in the second half slide along with the pointers; the inline
    // slots have no offsets.
    if (!here) std::memmove(cap_begin + capacity, begin_ + capacity, used * sizeof(BlockPtr));
    begin_ = cap_begin;
    end_ = cap_begin + used;
    return;
  }
  // Grows by half the capacity, or to the exact need, with a floor of 16 entries. The entries
  // start at index 0, so all new room is after them.
  MoveToNewArray(std::max({capacity + capacity / 2, used + extra, size_t{16}}), 0);
}

// Mirrors ReserveBack, making room for `extra` entries before begin_.
void Chain::ReserveFront(size_t extra) {
  const bool here = has_here();
  BlockPtr* const cap_begin = here ? block_ptrs_.here : block_ptrs_.allocated.begin;
  BlockPtr* const cap_end = here ? block_ptrs_.here + 2 : block_ptrs_.allocated.end;
  if (static_cast<size_t>(begin_ - cap_begin) >= extra) return;
  const size_t used = block_count();
  const size_t capacity = static_cast<size_t>(cap_end - cap_begin);
  // The inline slots have no offsets, so the used entries just move to the end of the two slots.
  if (here && capacity - used >= extra) {
    std::memmove(cap_end - used, begin_, used * sizeof(BlockPtr));
    begin_ = cap_end - used;
    end_ = cap_end;
    return;
  }
  if (!here && capacity >= 2 * used && capacity >= used + extra) {
    // Centres the entries in the free space plus `extra`, leaving room on both sides for later
    // pushes. Example: capacity 16 with 4 used and extra 2 starts them at (2 + 16 - 4) / 2 = 7,
    // leaving 7 entries free before and 5 after.
    BlockPtr* const new_begin = cap_begin + (extra + capacity - used) / 2;
    std::memmove(new_begin, begin_, used * sizeof(BlockPtr));
    std::memmove(new_begin + capacity, begin_ + capacity, used * sizeof(BlockPtr));
    begin_ = new_begin;
    end_ = new_begin + used;
    return;
  }
  // The room after the used entries stays as it was; all new room goes before them, and there
  // is always room before for `extra` entries.
  const size_t room_after = static_cast<size_t>(cap_end - end_);
  const size_t new_capacity =
      std::max({capacity + capacity / 2, used + extra + room_after, size_t{16}});
  // Example: capacity 16 with 12 used, 4 free after and extra 8 gives a new capacity of max(24,
  // 24, 16) = 24 and a first index of 24 - 4 - 12 = 8, so 8 entries are free before.
  MoveToNewArray(new_capacity, new_capacity - room_after - used);
}

// Copies the pointers into a new array at index `first` and brings their offsets along, or creates
// offsets for entries leaving the inline slots. It then frees any old heap array and repoints
// begin_ and end_.
void Chain::MoveToNewArray(size_t new_capacity, size_t first) {
  const bool here = has_here();
  const size_t used = block_count();
  BlockPtr* const new_array = static_cast<BlockPtr*>(AllocateBlockArray(new_capacity));
  BlockPtr* const new_begin = new_array + first;
  std::memcpy(new_begin, begin_, used * sizeof(BlockPtr));
  if (here) {
    // The two entries kept in the chain have no offsets; the first block starts at 0.
    for (size_t i = 0; i < used; ++i) {
      new_begin[new_capacity + i].block_offset = i == 0 ? 0 : new_begin[0].block_ptr->size_;
    }
  } else {
    std::memcpy(new_begin + new_capacity, begin_ + allocated_capacity(), used * sizeof(BlockPtr));
    ::operator delete(block_ptrs_.allocated.begin);
  }
  block_ptrs_.allocated.begin = new_array;
  block_ptrs_.allocated.end = new_array + new_capacity;
  begin_ = new_begin;
  end_ = new_begin + used;
}

void Chain::DeleteArrayIfEmpty() {
  // Only an empty chain gives up its heap array and returns to the inline slots. BufferAt and copy
  // assignment call this before writing short data, and the copy constructor copies short data
  // only from a chain using its inline slots.
  if (begin_ == end_ && has_allocated()) {
    ::operator delete(block_ptrs_.allocated.begin);
    block_ptrs_ = BlockPtrStorage();
    begin_ = block_ptrs_.here;
    end_ = block_ptrs_.here;
  }
}

void Chain::UnrefBlocks(BlockPtr* begin, BlockPtr* end) {
  // Drops one reference per block without touching begin_ or end_; callers reset end_ afterwards.
  for (; begin != end; ++begin) begin->block_ptr->Unref();
}

// The new block holds `replaced_length` bytes moved from an old block plus at least `min_length`
// new ones. It is wished larger toward the size hint or, without a hint above size_, toward the
// current chain size, so block sizes grow with the chain; max_block_size caps the wish. Example:
// with bounds 256 and 65536, a 1000-byte chain asking for 10 new bytes with nothing replaced gets
// max(10, min(max(0, max(1000, 256)), 65536)) = 1000.
size_t Chain::NewBlockCapacity(size_t replaced_length, size_t min_length,
                               size_t recommended_length, const Options& options) const {
  const size_t min_block_size = options.min_block_size;
  const size_t max_block_size = options.max_block_size;
  const size_t growth =
      size_ < options.size_hint
          ? static_cast<size_t>(options.size_hint - size_)
          : std::max(size_, min_block_size > replaced_length ? min_block_size - replaced_length
                                                             : size_t{0});
  const size_t wished =
      std::min(std::max(recommended_length, growth),
               max_block_size > replaced_length ? max_block_size - replaced_length : size_t{0});
  // min_length wins over the cap, so a block exceeds max_block_size when more is asked for; the
  // sum saturates.
  return SaturatingAdd(replaced_length, std::max(min_length, wished));
}

// These End-templated helpers let a single body serve appends at the back and prepends at the
// front.
template <Chain::End end>
Chain::RawBlock* Chain::EdgeBlock() const {
  if constexpr (end == End::kBack) {
    return back();
  } else {
    return front();
  }
}

template <Chain::End end>
Chain::RawBlock* Chain::InnerNeighbour() const {
  if constexpr (end == End::kBack) {
    // Requires at least two blocks; the neighbour is the block next to the edge, one step inward.
    return end_[-2].block_ptr;
  } else {
    return begin_[1].block_ptr;
  }
}

template <Chain::End end>
void Chain::PushAt(RawBlock* block) {
  if constexpr (end == End::kBack) {
    PushBack(block);
  } else {
    PushFront(block);
  }
}

template <Chain::End end>
Chain::RawBlock* Chain::PopAt() {
  if constexpr (end == End::kBack) {
    return PopBack();
  } else {
    return PopFront();
  }
}

template <Chain::End end>
void Chain::SetAt(RawBlock* block) {
  if constexpr (end == End::kBack) {
    SetBack(block);
  } else {
    SetFront(block);
  }
}

template <Chain::End end>
void Chain::EdgeResized() {
  // Only the front needs a refresh. Its offset is derived from the next block's offset, while the
  // back's offset depends only on the blocks before it.
  if constexpr (end == End::kFront) RefreshFront();
}

template <Chain::End end>
bool Chain::CanAddToBlock(RawBlock* block, size_t length) {
  if constexpr (end == End::kBack) {
    return block->can_append(length);
  } else {
    return block->can_prepend(length);
  }
}

template <Chain::End end>
void Chain::AddToBlock(RawBlock* block, absl::string_view src) {
  if constexpr (end == End::kBack) {
    block->Append(src);
  } else {
    block->Prepend(src);
  }
}

template <Chain::End end>
size_t Chain::MinLengthWithShortData(size_t short_size, size_t length) {
  if constexpr (end == End::kBack) {
    return std::max(length, kMaxShortDataSize - short_size);
  } else {
    return length;
  }
}

template <Chain::End end>
void Chain::ShortDataToBlockAt() {
  // The short bytes move into a new internal block that is pushed at this end. size_ is unchanged,
  // and the caller must be in the no-blocks state.
  RawBlock* block = RawBlock::NewInternal(kMaxShortDataSize);
  AddToBlock<end>(block, short_data_view());
  PushAt<end>(block);
}

// ---------------------------------------------------------------------------------------------
// Construction

Chain::Chain(const Chain& that) : size_(that.size_) {
  // Sharing blocks copies no bytes: AppendBlocks with kShare adds one reference per block. Short
  // data is copied only when `that` uses its inline slots.
  if (that.begin_ == that.end_) {
    if (that.has_here()) std::memcpy(short_data(), that.short_data(), kMaxShortDataSize);
  } else {
    AppendBlocks<Ownership::kShare>(that.begin_, that.end_);
  }
}

Chain::Chain(Chain&& that) noexcept : block_ptrs_(that.block_ptrs_), size_(that.size_) {
  if (that.has_here()) {
    // Pointers into `that`'s inline slots are rebased onto this object's slots; pointers into a
    // heap array carry over as they are.
    begin_ = block_ptrs_.here + (that.begin_ - that.block_ptrs_.here);
    end_ = block_ptrs_.here + (that.end_ - that.block_ptrs_.here);
  } else {
    begin_ = that.begin_;
    end_ = that.end_;
  }
  // `that` is left empty in its inline slots, so its destructor releases nothing.
  that.block_ptrs_ = BlockPtrStorage();
  that.begin_ = that.block_ptrs_.here;
  that.end_ = that.block_ptrs_.here;
  that.size_ = 0;
}

Chain& Chain::operator=(const Chain& that) {
  if (this == &that) return *this;
  // The old blocks are released first. The array is then reused for the new ones, and AppendBlocks
  // grows it only when needed.
  UnrefBlocks(begin_, end_);
  end_ = begin_;
  if (that.begin_ == that.end_) {
    DeleteArrayIfEmpty();
    if (that.has_here()) std::memcpy(short_data(), that.short_data(), kMaxShortDataSize);
  } else {
    AppendBlocks<Ownership::kShare>(that.begin_, that.end_);
  }
  size_ = that.size_;
  return *this;
}

Chain& Chain::operator=(Chain&& that) noexcept {
  if (this == &that) return *this;
  UnrefBlocks(begin_, end_);
  end_ = begin_;
  // Releases all blocks and any heap array, then builds this object anew from `that` in place.
  DeleteArrayIfEmpty();
  new (this) Chain(std::move(that));
  return *this;
}

Chain::~Chain() {
  // Each block loses one reference, so blocks shared with other chains survive.
  UnrefBlocks(begin_, end_);
  if (has_allocated()) ::operator delete(block_ptrs_.allocated.begin);
}

void swap(Chain& a, Chain& b) noexcept {
  // Three moves through a temporary; each move leaves its source empty.
  Chain tmp(std::move(a));
  a = std::move(b);
  b = std::move(tmp);
}

Chain::Blocks Chain::blocks() const { return Blocks(this); }

// ---------------------------------------------------------------------------------------------
// Buffers

absl::Span<char> Chain::AppendBuffer(size_t min_length, size_t recommended_length,
                                     size_t max_length, const Options& options) {
  // Checks that the request fits in what size_t can still count, before anything is allocated.
  SKARNEL_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::AppendBuffer(): Chain size overflow";
  return BufferAt<End::kBack>(min_length, recommended_length, max_length, options);
}

absl::Span<char> Chain::PrependBuffer(size_t min_length, size_t recommended_length,
                                      size_t max_length, const Options& options) {
  SKARNEL_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::PrependBuffer(): Chain size overflow";
  return BufferAt<End::kFront>(min_length, recommended_length, max_length, options);
}

// Hands out writable room of at least min_length and at most max_length bytes at one end, and
// counts it in size_ at once. With no blocks, a request and hint that fit the short data are
// served inline; otherwise the short data moves into a new block. With blocks, the edge block is
// used when it has room, and a tiny edge is replaced by a bigger copy. Otherwise a new block is
// added, reusing a uniquely owned wasteful edge's storage when it is big enough, after a tight
// copy of its bytes takes its place.
template <Chain::End end>
absl::Span<char> Chain::BufferAt(size_t min_length, size_t recommended_length,
                                 size_t max_length, const Options& options) {
  RawBlock* block;
  if (begin_ == end_) {
    const size_t free = kMaxShortDataSize - size_;
    if (min_length <= free && recommended_length <= free &&
        options.size_hint <= kMaxShortDataSize) {
      DeleteArrayIfEmpty();
      // All free short space up to max_length is handed out, which may be more than
      // recommended_length.
      const size_t length = std::min(max_length, free);
      if constexpr (end == End::kBack) {
        absl::Span<char> room(short_data() + size_, length);
        size_ += length;
        return room;
      } else {
        // Prepending into short data moves the existing bytes up by `length`, so the room is at
        // the start.
        std::memmove(short_data() + length, short_data(), size_);
        size_ += length;
        return absl::Span<char>(short_data(), length);
      }
    }
    // A zero-length request that cannot stay inline gets an empty span instead of a new block.
    if (min_length <= free && min_length == 0) return absl::Span<char>();
    // When min_length lies beyond int64_t's range less size_, the short data is given a block of
    // its own, and the new block is sized for the new bytes alone.
    if (min_length > static_cast<size_t>(std::numeric_limits<int64_t>::max()) - size_) {
      if (size_ > 0) ShortDataToBlockAt<end>();
      block = RawBlock::NewInternal(NewBlockCapacity(0, min_length, recommended_length, options));
    } else {
      // The new block takes the short data first, plus room for min_length beyond it, and replaces
      // the inline bytes.
      block = RawBlock::NewInternal(NewBlockCapacity(
          size_, MinLengthWithShortData<end>(size_, min_length), recommended_length, options));
      AddToBlock<end>(block, short_data_view());
    }
    PushAt<end>(block);
  } else {
    block = EdgeBlock<end>();
    // For an empty edge, can_append and can_prepend also reset data_, so its whole storage becomes
    // room.
    if (CanAddToBlock<end>(block, min_length)) {
      // The block at this end has the room.
    } else if (min_length == 0) {
      return absl::Span<char>();
    } else if (block->tiny()) {
      RawBlock* replacement = RawBlock::NewInternal(
          NewBlockCapacity(block->size_, min_length, recommended_length, options));
      AddToBlock<end>(replacement, block->contents());
      SetAt<end>(replacement);
      block->Unref();
      block = replacement;
    } else {
      bool reused = false;
      if (block->wasteful()) {
        // Keep a tight copy of the bytes; the big storage may serve the new bytes.
        SetAt<end>(block->Copy());
        // Only a block that nobody else refers to may be emptied and reused, and only when its
        // storage alone covers min_length. It then becomes a new edge block with all of its
        // storage free.
        if (block->has_unique_owner() && block->capacity() >= min_length) {
          block->SetEmpty();
          PushAt<end>(block);
          reused = true;
        } else {
          block->Unref();
        }
      }
      if (!reused) {
        // A fresh block sized by NewBlockCapacity with nothing replaced.
        block = RawBlock::NewInternal(
            NewBlockCapacity(0, min_length, recommended_length, options));
        PushAt<end>(block);
      }
    }
  }
  // Caps the room so that adding it to size_ cannot overflow.
  const size_t max_room = std::min(max_length, std::numeric_limits<size_t>::max() - size_);
  absl::Span<char> room;
  if constexpr (end == End::kBack) {
    room = block->AppendBuffer(max_room);
  } else {
    room = block->PrependBuffer(max_room);
  }
  size_ += room.size();
  // A resized front block needs its offset recomputed.
  EdgeResized<end>();
  return room;
}

// ---------------------------------------------------------------------------------------------
// Joining

template <Chain::End end>
void Chain::JoinAt(RawBlock* edge, RawBlock* x, bool single, const Options& options) {
  // Copies x's bytes into the edge when the edge has room and either x is the only source block or
  // the edge would not become wasteful.
  if (CanAddToBlock<end>(edge, x->size_) && (single || !edge->wasteful(x->size_))) {
    AddToBlock<end>(edge, x->contents());
    EdgeResized<end>();
    return;
  }
  // Otherwise a new block takes both. A single source gets growth room from NewBlockCapacity,
  // while several blocks get an exact size because the rest of the source is added right after.
  const size_t capacity = single ? NewBlockCapacity(edge->size_, x->size_, 0, options)
                                 : edge->size_ + x->size_;
  RawBlock* merged = RawBlock::NewInternal(capacity);
  AddToBlock<end>(merged, edge->contents());
  AddToBlock<end>(merged, x->contents());
  SetAt<end>(merged);
  // The edge is released once its bytes are copied. x is left to the caller, which drops it
  // through x_absorbed.
  edge->Unref();
}

// Adds a run of source blocks at one end. Only for the source block that touches the seam does it
// decide whether to copy it into a neighbour, merge it, drop it or share it as is. The other
// blocks are shared or stolen unchanged, and size_ grows by source_size at the end.
template <Chain::End end, Chain::Ownership ownership>
void Chain::AddBlocksAtSeam(BlockPtr* blocks_begin, BlockPtr* blocks_end, size_t source_size,
                            const Options& options) {
  const bool single = blocks_end - blocks_begin == 1;
  // The source block that meets this chain's end.
  RawBlock* const x = end == End::kBack ? blocks_begin->block_ptr : blocks_end[-1].block_ptr;
  const size_t x_size = x->size_;
  // Whether x's bytes went into another block (or x was empty and dropped).
  bool x_absorbed = false;
  if (begin_ == end_) {
    const size_t short_size = size_;
    bool merge = false;
    // A non-tiny x is shared, except that a wasteful x from a multi-block source is merged with
    // the short data into an exactly sized block. When x is shared, any short data first becomes a
    // block of its own.
    if (!x->tiny()) {
      if (!single && x->wasteful()) {
        merge = true;
      } else if (short_size > 0) {
        ShortDataToBlockAt<end>();
      }
    } else if (short_size + x_size > 0) {
      merge = true;
    } else {
      x_absorbed = true;
    }
    if (merge) {
      // Example at the back: 10 short bytes and a 100-byte tiny x give min_length max(100,
      // kMaxShortDataSize - 10). The block then holds the 10 short bytes first and x's 100 bytes
      // after them.
      const size_t min_length = MinLengthWithShortData<end>(short_size, x_size);
      const size_t capacity = single ? NewBlockCapacity(short_size, min_length, 0, options)
                                     : short_size + min_length;
      RawBlock* merged = RawBlock::NewInternal(capacity);
      AddToBlock<end>(merged, short_data_view());
      AddToBlock<end>(merged, x->contents());
      PushAt<end>(merged);
      x_absorbed = true;
    }
  } else {
    RawBlock* const edge = EdgeBlock<end>();
    const size_t edge_size = edge->size_;
    // Two tiny blocks are joined into one. If both are empty, the edge is popped and x is dropped.
    if (edge->tiny() && x->tiny()) {
      if (edge_size > 0 || x_size > 0) {
        JoinAt<end>(edge, x, single, options);
      } else {
        PopAt<end>();
        edge->Unref();
      }
      x_absorbed = true;
    } else if (edge->empty()) {
      if (!single && x->wasteful()) {
        JoinAt<end>(edge, x, single, options);
        x_absorbed = true;
      } else {
        PopAt<end>();
        edge->Unref();
      }
    } else if (edge->wasteful()) {
      if (!single && (x->empty() || x->wasteful())) {
        JoinAt<end>(edge, x, single, options);
        x_absorbed = true;
      } else if (CanAddToBlock<end>(edge, x_size) && (single || !edge->wasteful(x_size)) &&
                 edge_size + kMinShareLength >= x_size) {
        AddToBlock<end>(edge, x->contents());
        EdgeResized<end>();
        x_absorbed = true;
      } else {
        SetAt<end>(edge->Copy());
        edge->Unref();
      }
    } else if (!single) {
      if (x->empty()) {
        x_absorbed = true;
      } else if (x->wasteful()) {
        if (CanAddToBlock<end>(edge, x_size) && !edge->wasteful(x_size)) {
          AddToBlock<end>(edge, x->contents());
          EdgeResized<end>();
        } else {
          PushAt<end>(x->Copy());
        }
        x_absorbed = true;
      }
    }
  }
  if (x_absorbed) {
    // An absorbed x has had its bytes copied. A stolen x's reference is released, a shared x keeps
    // the caller's, and x is skipped in the remaining range.
    if (ownership == Ownership::kSteal) x->Unref();
    if constexpr (end == End::kBack) {
      ++blocks_begin;
    } else {
      --blocks_end;
    }
  }
  if constexpr (end == End::kBack) {
    AppendBlocks<ownership>(blocks_begin, blocks_end);
  } else {
    PrependBlocks<ownership>(blocks_begin, blocks_end);
  }
  // size_ grows once by the whole source, however its blocks were merged or dropped.
  size_ += source_size;
}

template <Chain::End end>
void Chain::AddOwnedBlockAt(RawBlock* block, const Options& options) {
  // Wraps the block as a one-entry range so the single-block seam rules apply. kSteal moves the
  // caller's reference into the chain, or releases it if the block is absorbed.
  BlockPtr one;
  one.block_ptr = block;
  AddBlocksAtSeam<end, Ownership::kSteal>(&one, &one + 1, block->size_, options);
}

template <Chain::End end>
void Chain::AddRawBlockAt(RawBlock* block, const Options& options) {
  // Shares `block` at one end and takes its own reference, so the caller keeps theirs. A tiny
  // block is copied instead when there is short data or a tiny edge to merge with.
  const size_t x_size = block->size_;
  if (begin_ == end_) {
    // A chain with no bytes takes the block as is, even when it is tiny or empty.
    if (size_ == 0) {
      block->Ref();
      PushAt<end>(block);
    } else if (block->tiny()) {
      RawBlock* merged = RawBlock::NewInternal(
          NewBlockCapacity(size_, MinLengthWithShortData<end>(size_, x_size), 0, options));
      AddToBlock<end>(merged, short_data_view());
      AddToBlock<end>(merged, block->contents());
      PushAt<end>(merged);
    } else {
      ShortDataToBlockAt<end>();
      block->Ref();
      PushAt<end>(block);
    }
  } else {
    RawBlock* const edge = EdgeBlock<end>();
    if (edge->tiny() && block->tiny()) {
      // For two tiny blocks, the bytes are copied into the edge if it has room; otherwise both go
      // into a new block with growth room from NewBlockCapacity.
      if (CanAddToBlock<end>(edge, x_size)) {
        AddToBlock<end>(edge, block->contents());
        EdgeResized<end>();
      } else {
        RawBlock* merged =
            RawBlock::NewInternal(NewBlockCapacity(edge->size_, x_size, 0, options));
        AddToBlock<end>(merged, edge->contents());
        AddToBlock<end>(merged, block->contents());
        SetAt<end>(merged);
        edge->Unref();
      }
    } else if (edge->empty() && !block->tiny()) {
      block->Ref();
      SetAt<end>(block);
      edge->Unref();
    } else if (edge->wasteful()) {
      // A wasteful edge takes the block's bytes if they fit and are at most kMinShareLength longer
      // than the edge. Otherwise a tight copy replaces the edge, and the block is shared beside
      // it.
      if (CanAddToBlock<end>(edge, x_size) && edge->size_ + kMinShareLength >= x_size) {
        AddToBlock<end>(edge, block->contents());
        EdgeResized<end>();
      } else {
        SetAt<end>(edge->Copy());
        edge->Unref();
        block->Ref();
        PushAt<end>(block);
      }
    } else {
      block->Ref();
      PushAt<end>(block);
    }
  }
  // size_ grows once by the block's size, whether it was copied or shared.
  size_ += x_size;
}

template <Chain::End end, Chain::Ownership ownership>
void Chain::AddChainAt(SourceRef<ownership, Chain> src, const Options& options) {
  if (&src == this) {
    // The source's blocks would move while they are read.
    Chain copy(src);
    AddChainAt<end, Ownership::kSteal>(copy, options);
    return;
  }
  if (src.begin_ == src.end_) {
    // A source without blocks holds only short data, which is copied.
    AddAt<end>(src.short_data_view(), options);
  } else {
    AddBlocksAtSeam<end, ownership>(src.begin_, src.end_, src.size_, options);
    // The stolen references now belong to this chain, so src forgets its blocks without releasing
    // them; its array is kept.
    if constexpr (ownership == Ownership::kSteal) src.end_ = src.begin_;
  }
  // A stolen source ends empty, even when only its short data was copied.
  if constexpr (ownership == Ownership::kSteal) src.size_ = 0;
}

void Chain::Append(const Chain& src, const Options& options) {
  // Each entry point checks that the resulting size fits in size_t before anything changes.
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(Chain): Chain size overflow";
  AddChainAt<End::kBack, Ownership::kShare>(src, options);
}
void Chain::Append(Chain&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(Chain): Chain size overflow";
  AddChainAt<End::kBack, Ownership::kSteal>(src, options);
}
void Chain::Prepend(const Chain& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(Chain): Chain size overflow";
  AddChainAt<End::kFront, Ownership::kShare>(src, options);
}
void Chain::Prepend(Chain&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(Chain): Chain size overflow";
  AddChainAt<End::kFront, Ownership::kSteal>(src, options);
}

// ---------------------------------------------------------------------------------------------
// Strings, cords and shared buffers

void Chain::Append(absl::string_view src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(string_view): Chain size overflow";
  AddAt<End::kBack>(src, options);
}

void Chain::Prepend(absl::string_view src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(string_view): Chain size overflow";
  AddAt<End::kFront>(src, options);
}

template <Chain::End end>
void Chain::AddAt(absl::string_view src, const Options& options) {
  // Each round asks for at least one byte, so the loop ends. The room may be shorter than what is
  // left when a block fills up.
  while (!src.empty()) {
    const absl::Span<char> room = BufferAt<end>(1, src.size(), src.size(), options);
    if constexpr (end == End::kBack) {
      std::memcpy(room.data(), src.data(), room.size());
      src.remove_prefix(room.size());
    } else {
      // Prepending copies the source's tail first, so the bytes end up in order. Example:
      // prepending "abcdef" with 4 bytes of room copies "cdef", and the next round places "ab"
      // before it.
      std::memcpy(room.data(), src.data() + src.size() - room.size(), room.size());
      src.remove_suffix(room.size());
    }
  }
}

namespace {

// Whether a moved string's buffer is worth keeping as a block: a heap buffer of at least 256
// bytes that is not wasteful counting the 64-byte block that would hold it.
bool ShouldKeepString(const std::string& src) {
  // Example: capacity 1000 holding 300 bytes gives Wasteful(1065, 300), and 765 > 556, so the
  // string is copied. Capacity 500 holding 300 gives 265 <= 556, so the buffer is kept. Strings
  // within the inline capacity are always copied.
  static const size_t kInlineCapacity = std::string().capacity();
  return src.capacity() > kInlineCapacity && src.size() >= kMinShareLength &&
         !Wasteful(src.capacity() + 1 + 64, src.size());
}

}  // namespace

void Chain::Append(std::string&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(string&&): Chain size overflow";
  AddStringAt<End::kBack>(std::move(src), options);
}

void Chain::Prepend(std::string&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(string&&): Chain size overflow";
  AddStringAt<End::kFront>(std::move(src), options);
}

template <Chain::End end>
void Chain::AddStringAt(std::string&& src, const Options& options) {
  // Strings not worth keeping are copied through AddAt.
  if (!ShouldKeepString(src)) {
    AddAt<end>(absl::string_view(src), options);
    return;
  }
  RawBlock* block = RawBlock::NewExternal<StringRef>(std::move(src));
  // data_ and size_ come from the held string, not from src, which has been moved from.
  const std::string& string = block->unchecked_external_object<StringRef>().string();
  block->data_ = string.data();
  block->size_ = string.size();
  // The new block carries a single reference, which AddOwnedBlockAt takes over.
  AddOwnedBlockAt<end>(block, options);
}

void Chain::AppendOwnedFlatCord(absl::Cord cord, const Options& options) {
  // The cord moves into a new external block first, so its flat bytes can be referenced from
  // there.
  RawBlock* block = RawBlock::NewExternal<FlatCordRef>(std::move(cord));
  const absl::Cord& held = block->unchecked_external_object<FlatCordRef>().cord();
  const absl::optional<absl::string_view> flat = held.TryFlat();
  // If the cord is not flat, its chunks are copied, and Unref releases the new block together with
  // its cord.
  if (!flat.has_value()) {
    // Not flat after all: copy its bytes.
    for (absl::string_view chunk : held.Chunks()) Append(chunk, options);
    block->Unref();
    return;
  }
  // data_ points into the held cord's flat bytes.
  block->data_ = flat->data();
  block->size_ = flat->size();
  AppendOwnedBlock(block, options);
}

template <typename CordRef>
void Chain::AppendFlatCord(CordRef&& src, const Options& options) {
  // An rvalue cord is moved into the block; an lvalue one is copied into a new Cord.
  AppendOwnedFlatCord(absl::Cord(std::forward<CordRef>(src)), options);
}

void Chain::FlushFragments(absl::Span<const absl::string_view> fragments, size_t total,
                           const Options& options) {
  if (fragments.empty()) return;
  // One exactly sized block for all of them.
  Options hinted = options;
  // A size hint covering all fragments lets NewBlockCapacity size the first new block for all of
  // them, up to max_block_size.
  hinted.size_hint = size_ + total;
  for (absl::string_view fragment : fragments) Append(fragment, hinted);
}

void Chain::AppendCordPieces(const absl::Cord& src, const Options& options) {
  absl::InlinedVector<absl::string_view, 4> fragments;
  size_t fragments_size = 0;
  size_t position = 0;
  // Chunks shorter than kMinShareLength collect as fragments. A longer chunk first flushes them
  // and is then shared as a Subcord starting at `position`, which tracks each chunk's offset in
  // src.
  for (absl::string_view chunk : src.Chunks()) {
    if (chunk.size() < kMinShareLength) {
      fragments.push_back(chunk);
      fragments_size += chunk.size();
    } else {
      FlushFragments(fragments, fragments_size, options);
      fragments.clear();
      fragments_size = 0;
      AppendOwnedFlatCord(src.Subcord(position, chunk.size()), options);
    }
    position += chunk.size();
  }
  // Trailing fragments are appended with the caller's options, without a combined hint.
  for (absl::string_view fragment : fragments) Append(fragment, options);
}

template <typename CordRef>
void Chain::AppendCord(CordRef&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(Cord): Chain size overflow";
  // A flat cord under kMinShareLength is copied, and a longer flat cord is kept whole as one
  // external block. Other cords go piece by piece.
  if (const absl::optional<absl::string_view> flat = src.TryFlat()) {
    if (flat->size() < kMinShareLength) {
      Append(*flat, options);
      return;
    }
    AppendFlatCord(std::forward<CordRef>(src), options);
    return;
  }
  AppendCordPieces(src, options);
}

template <typename CordRef>
void Chain::PrependCord(CordRef&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(Cord): Chain size overflow";
  if (const absl::optional<absl::string_view> flat = src.TryFlat()) {
    if (flat->size() < kMinShareLength) {
      Prepend(*flat, options);
      return;
    }
  }
  // Longer or non-flat cords are appended to a temporary chain, with options built from their size
  // and the block bounds 256 and 65536. That chain is then stolen into the front, so the
  // append-side sharing rules apply.
  const size_t size = src.size();
  Chain chain;
  chain.AppendCord(std::forward<CordRef>(src), Options{size, 256, 65536});
  AddChainAt<End::kFront, Ownership::kSteal>(chain, options);
}

void Chain::Append(const absl::Cord& src, const Options& options) { AppendCord(src, options); }
void Chain::Append(absl::Cord&& src, const Options& options) {
  AppendCord(std::move(src), options);
}
void Chain::Prepend(const absl::Cord& src, const Options& options) { PrependCord(src, options); }
void Chain::Prepend(absl::Cord&& src, const Options& options) {
  PrependCord(std::move(src), options);
}

void Chain::AppendFrom(absl::Cord::CharIterator& iter, size_t length, const Options& options) {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::AppendFrom(): Chain size overflow";
  // Reads `length` bytes from iter. Chunk prefixes shorter than kMinShareLength collect as
  // fragments, and longer ones are shared as cords read from the iterator; flushing fragments
  // first keeps the bytes in order.
  absl::InlinedVector<absl::string_view, 4> fragments;
  size_t fragments_size = 0;
  while (length > 0) {
    const absl::string_view chunk = absl::Cord::ChunkRemaining(iter);
    const size_t piece = std::min(chunk.size(), length);
    if (piece < kMinShareLength) {
      fragments.push_back(chunk.substr(0, piece));
      fragments_size += piece;
      absl::Cord::Advance(&iter, piece);
    } else {
      FlushFragments(fragments, fragments_size, options);
      fragments.clear();
      fragments_size = 0;
      AppendOwnedFlatCord(absl::Cord::AdvanceAndRead(&iter, piece), options);
    }
    length -= piece;
  }
  for (absl::string_view fragment : fragments) Append(fragment, options);
}

template <Chain::End end, Chain::Ownership ownership>
void Chain::AddSizedSharedBufferAt(SourceRef<ownership, SizedSharedBuffer> src,
                                   const Options& options) {
  // A shared buffer is copied when it is short, or when its capacity plus a cord node's overhead
  // wastes more than its size plus 256. Example: 300 bytes in a 2000-byte buffer give
  // Wasteful(2048, 300), and 1748 > 556, so they are copied.
  if (src.size() < kMinShareLength ||
      Wasteful(src.capacity() + Buffer::kCordNodeOverhead, src.size())) {
    AddAt<end>(absl::string_view(src), options);
    return;
  }
  const char* const data = src.data();
  const size_t size = src.size();
  const SharedBuffer::Payload* payload;
  // Sharing adds a payload reference, while stealing takes over src's. Either way the new block's
  // SharedBufferRef owns exactly one.
  if constexpr (ownership == Ownership::kShare) {
    payload = src.shared_buffer().payload();
    payload->Ref();
  } else {
    payload = src.ReleasePayload();
  }
  RawBlock* block = RawBlock::NewExternal<SharedBufferRef>(payload);
  // The block covers only src's range, which may sit inside a larger payload.
  block->data_ = data;
  block->size_ = size;
  AddOwnedBlockAt<end>(block, options);
}

void Chain::Append(const SizedSharedBuffer& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size())
      << "Failed precondition of Chain::Append(): Chain size overflow";
  AddSizedSharedBufferAt<End::kBack, Ownership::kShare>(src, options);
}
void Chain::Append(SizedSharedBuffer&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size())
      << "Failed precondition of Chain::Append(): Chain size overflow";
  AddSizedSharedBufferAt<End::kBack, Ownership::kSteal>(src, options);
}
void Chain::Prepend(const SizedSharedBuffer& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size())
      << "Failed precondition of Chain::Prepend(): Chain size overflow";
  AddSizedSharedBufferAt<End::kFront, Ownership::kShare>(src, options);
}
void Chain::Prepend(SizedSharedBuffer&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size())
      << "Failed precondition of Chain::Prepend(): Chain size overflow";
  AddSizedSharedBufferAt<End::kFront, Ownership::kSteal>(src, options);
}

// ---------------------------------------------------------------------------------------------
// Removing

Chain::RawBlock* Chain::NewBlockRef(RawBlock* block, const char* data, size_t length) {
  // A BlockRef is unwrapped to its target, so references never stack: a range of a range points at
  // the original block.
  if (const BlockRef* ref = block->checked_external_object<BlockRef>()) block = ref->target();
  // The new reference belongs to the BlockRef; the caller keeps its own reference to `block`.
  block->Ref();
  RawBlock* result = RawBlock::NewExternal<BlockRef>(block);
  result->data_ = data;
  result->size_ = length;
  return result;
}

void Chain::RemoveSuffix(size_t length, const Options& options) {
  // A length of zero does nothing and skips the size check.
  if (length == 0) return;
  SKARNEL_CHECK_LE(length, size())
      << "Failed precondition of Chain::RemoveSuffix(): "
         "length to remove greater than current size";
  RemoveAt<End::kBack>(length, options);
}

void Chain::RemovePrefix(size_t length, const Options& options) {
  if (length == 0) return;
  SKARNEL_CHECK_LE(length, size())
      << "Failed precondition of Chain::RemovePrefix(): "
         "length to remove greater than current size";
  RemoveAt<End::kFront>(length, options);
}

template <Chain::End end>
void Chain::RemoveAt(size_t length, const Options& options) {
  // size_ drops first. The paths that re-add kept bytes subtract them again before adding them
  // back.
  size_ -= length;
  if (begin_ == end_) {
    // In short data, removing from the front shifts the rest down, while removing from the back
    // only shrinks size_.
    if constexpr (end == End::kFront) {
      std::memmove(short_data(), short_data() + length, size_);
    }
    return;
  }
  // Whole blocks go only while bytes remain to be removed, so the cut keeps bytes of its block.
  while (length > 0 && EdgeBlock<end>()->size_ <= length) {
    length -= EdgeBlock<end>()->size_;
    // Whole blocks are released while they fit within what remains to remove.
    PopAt<end>()->Unref();
  }
  if (length == 0) return;
  RawBlock* const block = EdgeBlock<end>();
  // A mutable edge is trimmed in place. If it and its inner neighbour are then both tiny, they are
  // merged into one new block, so cutting does not leave small blocks side by side.
  if (block->is_mutable()) {
    if constexpr (end == End::kBack) {
      block->RemoveSuffix(length);
    } else {
      block->RemovePrefix(length);
    }
    if (block_count() >= 2 && block->tiny() && InnerNeighbour<end>()->tiny()) {
      RawBlock* const neighbour = InnerNeighbour<end>();
      RawBlock* merged = RawBlock::NewInternal(
          NewBlockCapacity(neighbour->size_ + block->size_, 0, 0, options));
      AddToBlock<end>(merged, neighbour->contents());
      AddToBlock<end>(merged, block->contents());
      PopAt<end>();
      SetAt<end>(merged);
      neighbour->Unref();
      block->Unref();
    } else {
      EdgeResized<end>();
    }
    return;
  }
  // An immutable edge is popped and its kept part re-added, as a BlockRef when it has at least
  // kMinShareLength bytes and as a copy when shorter. size_ is lowered by the kept bytes because
  // those calls add them back. Example: a 1000-byte immutable edge losing a 300-byte suffix is
  // re-added as a BlockRef over its first 700 bytes.
  const size_t kept = block->size_ - length;
  PopAt<end>();
  size_ -= kept;
  const char* const kept_data = end == End::kBack ? block->data_ : block->data_ + length;
  if (kept >= kMinShareLength) {
    AddOwnedBlockAt<end>(NewBlockRef(block, kept_data, kept), options);
  } else {
    AddAt<end>(absl::string_view(kept_data, kept), options);
  }
  // The block is released only after its kept bytes have been copied or referenced.
  block->Unref();
}

void Chain::Clear() {
  // A chain without blocks needs only size_ reset.
  size_ = 0;
  if (begin_ != end_) ClearSlow();
}

void Chain::ClearSlow() {
  // A mutable front block is kept, emptied, for reuse, and all other blocks are released. The heap
  // array is kept either way.
  if (front()->is_mutable()) {
    UnrefBlocks(begin_ + 1, end_);
    end_ = begin_ + 1;
    front()->SetEmpty();
    return;
  }
  UnrefBlocks(begin_, end_);
  end_ = begin_;
}

absl::string_view Chain::Flatten() {
  // Short data and a single block are returned without copying.
  if (begin_ == end_) return short_data_view();
  if (block_count() == 1) return front()->contents();
  return FlattenSlow();
}

absl::string_view Chain::FlattenSlow() {
  // Copies every block into one new block sized for size_, then replaces all blocks with it.
  RawBlock* block = RawBlock::NewInternal(NewBlockCapacity(0, size_, 0, kDefaultOptions));
  for (BlockPtr* iter = begin_; iter != end_; ++iter) block->Append(iter->block_ptr->contents());
  UnrefBlocks(begin_, end_);
  end_ = begin_;
  PushBack(block);
  return block->contents();
}

void Chain::CopyTo(char* dest) const {
  // `dest` must have room for size_ bytes; empty blocks are skipped by memcpy.
  if (begin_ == end_) {
    if (size_ > 0) std::memcpy(dest, short_data(), size_);
    return;
  }
  for (BlockPtr* iter = begin_; iter != end_; ++iter) {
    const absl::string_view contents = iter->block_ptr->contents();
    if (!contents.empty()) std::memcpy(dest, contents.data(), contents.size());
    dest += contents.size();
  }
}

// ---------------------------------------------------------------------------------------------
// Conversions

namespace {

// Adds bytes, or a cord, to `dest` at the back or the front.
template <bool at_back>
void AddToBlockyCord(absl::string_view src, absl::Cord& dest) {
  if constexpr (at_back) {
    cord_internal::AppendToBlockyCord(src, dest);
  } else {
    cord_internal::PrependToBlockyCord(src, dest);
  }
}

template <bool at_back, typename CordRef>
void AddCord(CordRef&& src, absl::Cord& dest) {
  if constexpr (at_back) {
    dest.Append(std::forward<CordRef>(src));
  } else {
    dest.Prepend(std::forward<CordRef>(src));
  }
}

}  // namespace

// Adds one whole block to `dest`. Blocks of at most MaxBytesToCopyToCord(dest) bytes, and wasteful
// ones, are copied. A FlatCordRef block gives its cord, moved when stolen and uniquely owned. Any
// other block becomes an external cord whose releaser drops one block reference: kShare adds that
// reference, while kSteal hands over the chain's. Example: into an empty cord a 15-byte block is
// copied, while a 16-byte one is not copied unless it is wasteful.
template <Chain::End end, Chain::Ownership ownership>
void Chain::AddBlockToCord(RawBlock* block, absl::Cord& dest) {
  constexpr bool at_back = end == End::kBack;
  if (block->size_ <= MaxBytesToCopyToCord(dest) || block->wasteful()) {
    AddToBlockyCord<at_back>(block->contents(), dest);
    // A stolen block whose bytes were copied releases the chain's reference here.
    if (ownership == Ownership::kSteal) block->Unref();
    return;
  }
  if (FlatCordRef* ref = block->checked_external_object<FlatCordRef>()) {
    if (ownership == Ownership::kSteal && block->has_unique_owner()) {
      AddCord<at_back>(std::move(ref->cord()), dest);
    } else {
      AddCord<at_back>(ref->cord(), dest);
    }
    if (ownership == Ownership::kSteal) block->Unref();
    return;
  }
  if (ownership == Ownership::kShare) block->Ref();
  AddCord<at_back>(absl::MakeCordFromExternal(block->contents(), [block] { block->Unref(); }),
                   dest);
}

// Adds part of a block to `dest` by the same rules as AddBlockToCord, always taking new references
// because the chain keeps the block. A FlatCordRef range becomes a Subcord at the range's offset
// from data_.
template <Chain::End end>
void Chain::AddBlockRangeToCord(RawBlock* block, const char* data, size_t length,
                                absl::Cord& dest) {
  constexpr bool at_back = end == End::kBack;
  const absl::string_view range(data, length);
  absl::Cord piece;
  if (length <= MaxBytesToCopyToCord(dest) || block->wasteful()) {
    AddToBlockyCord<at_back>(range, dest);
    return;
  }
  if (const FlatCordRef* ref = block->checked_external_object<FlatCordRef>()) {
    piece = length == block->size_
                ? ref->cord()
                : ref->cord().Subcord(static_cast<size_t>(data - block->data_), length);
  } else {
    block->Ref();
    piece = absl::MakeCordFromExternal(range, [block] { block->Unref(); });
  }
  AddCord<at_back>(std::move(piece), dest);
}

// Grows the string once to its final size, then copies every block into the new tail.
void Chain::AppendTo(std::string& dest) const& {
  const size_t size_before = dest.size();
  SKARNEL_CHECK_LE(size_, dest.max_size() - size_before)
      << "Failed precondition of Chain::AppendTo(string&): string size overflow";
  ResizeStringAmortized(dest, size_before + size_);
  CopyTo(&dest[size_before]);
}

void Chain::AppendTo(std::string& dest) && {
  // An rvalue chain made of one uniquely owned string block that covers its whole string gives
  // that string to an empty `dest`, provided it has at least `dest`'s capacity. Otherwise the
  // bytes are copied.
  if (dest.empty() && block_count() == 1 && front()->has_unique_owner()) {
    StringRef* ref = front()->checked_external_object<StringRef>();
    if (ref != nullptr && ref->string().capacity() >= dest.capacity() &&
        front()->data_ == ref->string().data() && front()->size_ == ref->string().size()) {
      dest = std::move(ref->string());
      // The moved-from string stays in the block, which is then released, leaving the chain empty.
      UnrefBlocks(begin_, end_);
      end_ = begin_;
      size_ = 0;
      return;
    }
  }
  AppendTo(dest);
}

Chain::operator std::string() const& {
  std::string dest;
  AppendTo(dest);
  return dest;
}

Chain::operator std::string() && {
  std::string dest;
  std::move(*this).AppendTo(dest);
  return dest;
}


// Adds a whole chain to `dest`: short data is copied, and blocks go one by one through
// AddBlockToCord.
template <Chain::End end, Chain::Ownership ownership>
void Chain::AddToCord(SourceRef<ownership, Chain> src, absl::Cord& dest) {
  SKARNEL_CHECK_LE(src.size_, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::" << (end == End::kBack ? "AppendTo" : "PrependTo")
      << "(Cord&): Cord size overflow";
  if (src.begin_ == src.end_) {
    AddToBlockyCord<end == End::kBack>(src.short_data_view(), dest);
  } else {
    // Prepending goes from the last block to the first, so the blocks keep their order.
    if constexpr (end == End::kBack) {
      for (BlockPtr* iter = src.begin_; iter != src.end_; ++iter) {
        AddBlockToCord<end, ownership>(iter->block_ptr, dest);
      }
    } else {
      for (BlockPtr* iter = src.end_; iter != src.begin_;) {
        --iter;
        AddBlockToCord<end, ownership>(iter->block_ptr, dest);
      }
    }
    // The stolen references now belong to the cord, so the source forgets its blocks without
    // releasing them.
    if constexpr (ownership == Ownership::kSteal) src.end_ = src.begin_;
  }
  if constexpr (ownership == Ownership::kSteal) src.size_ = 0;
}

void Chain::AppendTo(absl::Cord& dest) const& {
  AddToCord<End::kBack, Ownership::kShare>(*this, dest);
}

void Chain::AppendTo(absl::Cord& dest) && {
  AddToCord<End::kBack, Ownership::kSteal>(*this, dest);
}

void Chain::PrependTo(absl::Cord& dest) const& {
  AddToCord<End::kFront, Ownership::kShare>(*this, dest);
}

void Chain::PrependTo(absl::Cord& dest) && {
  AddToCord<End::kFront, Ownership::kSteal>(*this, dest);
}

Chain::operator absl::Cord() const& {
  absl::Cord dest;
  AppendTo(dest);
  return dest;
}

Chain::operator absl::Cord() && {
  absl::Cord dest;
  std::move(*this).AppendTo(dest);
  return dest;
}


// ---------------------------------------------------------------------------------------------
// Blocks and positions

Chain::BlockIterator Chain::Blocks::begin() const {
  // Short data appears as one pseudo-block at kShortDataPositions[0], with kShortDataPositions[1]
  // as its end. An empty chain begins at the end, so iteration yields no blocks.
  if (chain_->begin_ == chain_->end_) {
    return BlockIterator(chain_, chain_->size_ > 0 ? &kShortDataPositions[0]
                                                   : &kShortDataPositions[1]);
  }
  return BlockIterator(chain_, chain_->begin_);
}

Chain::BlockIterator Chain::Blocks::end() const {
  if (chain_->begin_ == chain_->end_) return BlockIterator(chain_, &kShortDataPositions[1]);
  return BlockIterator(chain_, chain_->end_);
}

size_t Chain::Blocks::size() const {
  // Short data counts as one block when it has bytes.
  if (chain_->begin_ == chain_->end_) return chain_->size_ > 0 ? 1 : 0;
  return chain_->block_count();
}

// Only the first static position marks short data; the second is an end marker.
bool Chain::BlockIterator::at_short_data() const { return ptr_ == &kShortDataPositions[0]; }

absl::string_view Chain::BlockIterator::operator*() const {
  if (at_short_data()) return chain_->short_data_view();
  return ptr_->block_ptr->contents();
}

Chain::BlockIterator& Chain::BlockIterator::operator++() {
  // From short data, ++ reaches kShortDataPositions[1], the end.
  ++ptr_;
  return *this;
}

Chain::BlockIterator& Chain::BlockIterator::operator--() {
  --ptr_;
  return *this;
}

size_t Chain::BlockIterator::CharIndexInChainInternal() const {
  // Short data starts at 0, and both end markers stand for size_.
  if (at_short_data()) return 0;
  if (ptr_ == &kShortDataPositions[1] || ptr_ == chain_->end_) return chain_->size_;
  return chain_->BlockStart(ptr_);
}

Chain::RawBlockPtr Chain::BlockIterator::PinImpl() const {
  // Short data has no block, so a new block gets a copy of it; otherwise the block gets one more
  // reference. Either way the returned pointer owns exactly one reference.
  if (at_short_data()) {
    RawBlock* block = RawBlock::NewInternal(kMaxShortDataSize);
    block->Append(chain_->short_data_view());
    return RawBlockPtr(block);
  }
  ptr_->block_ptr->Ref();
  return RawBlockPtr(ptr_->block_ptr);
}

template <Chain::End end>
void Chain::BlockIterator::AddTo(Chain& dest, const Options& options) const {
  if (at_short_data()) {
    // A copy: `dest` may be this chain, whose short data moves as it grows.
    const std::string short_data(chain_->short_data_view());
    dest.AddAt<end>(short_data, options);
    return;
  }
  const RawBlockPtr pin = PinImpl();  // keeps the block alive when `dest` is its own chain
  dest.AddRawBlockAt<end>(pin.get(), options);
}

void Chain::BlockIterator::AppendTo(Chain& dest, const Options& options) const {
  SKARNEL_CHECK_LE(chain_->size(), std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::AppendTo(Chain&): Chain size overflow";
  AddTo<End::kBack>(dest, options);
}

void Chain::BlockIterator::PrependTo(Chain& dest, const Options& options) const {
  SKARNEL_CHECK_LE(chain_->size(), std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::PrependTo(Chain&): Chain size overflow";
  AddTo<End::kFront>(dest, options);
}

template <Chain::End end>
void Chain::BlockIterator::AddTo(absl::Cord& dest) const {
  if (at_short_data()) {
    AddToBlockyCord<end == End::kBack>(chain_->short_data_view(), dest);
    return;
  }
  AddBlockToCord<end, Ownership::kShare>(ptr_->block_ptr, dest);
}

void Chain::BlockIterator::AppendTo(absl::Cord& dest) const {
  SKARNEL_CHECK_LE(chain_->size(), std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::AppendTo(Cord&): Cord size overflow";
  AddTo<End::kBack>(dest);
}

void Chain::BlockIterator::PrependTo(absl::Cord& dest) const {
  SKARNEL_CHECK_LE(chain_->size(), std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::PrependTo(Cord&): Cord size overflow";
  AddTo<End::kFront>(dest);
}

template <Chain::End end>
void Chain::BlockIterator::AddSubstrTo(const char* data, size_t length, Chain& dest,
                                       const Options& options) const {
  // The whole block is shared when the range covers all of it and the block is not wasteful. A
  // range of at least kMinShareLength bytes is shared as a BlockRef, and anything else is copied.
  if (length == 0) return;
  if (at_short_data()) {
    // Copied first, as in AddTo, because `dest` may be this very chain.
    const std::string bytes(data, length);
    dest.AddAt<end>(bytes, options);
    return;
  }
  // The pin also keeps the block shared, so nothing `dest` does writes over `data`.
  const RawBlockPtr pin = PinImpl();
  RawBlock* const block = pin.get();
  if (length == block->size_ && !block->wasteful()) {
    dest.AddRawBlockAt<end>(block, options);
  } else if (length >= kMinShareLength && !block->wasteful()) {
    dest.AddOwnedBlockAt<end>(NewBlockRef(block, data, length), options);
  } else {
    dest.AddAt<end>(absl::string_view(data, length), options);
  }
}

void Chain::BlockIterator::AppendSubstrTo(const char* data, size_t length, Chain& dest,
                                          const Options& options) const {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::AppendSubstrTo(Chain&): "
         "Chain size overflow";
  AddSubstrTo<End::kBack>(data, length, dest, options);
}

void Chain::BlockIterator::PrependSubstrTo(const char* data, size_t length, Chain& dest,
                                           const Options& options) const {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::PrependSubstrTo(Chain&): "
         "Chain size overflow";
  AddSubstrTo<End::kFront>(data, length, dest, options);
}

template <Chain::End end>
void Chain::BlockIterator::AddSubstrTo(const char* data, size_t length, absl::Cord& dest) const {
  // Empty ranges add nothing. Short data is copied, and block ranges go through
  // AddBlockRangeToCord.
  if (length == 0) return;
  if (at_short_data()) {
    AddToBlockyCord<end == End::kBack>(absl::string_view(data, length), dest);
    return;
  }
  AddBlockRangeToCord<end>(ptr_->block_ptr, data, length, dest);
}

void Chain::BlockIterator::AppendSubstrTo(const char* data, size_t length,
                                          absl::Cord& dest) const {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::AppendSubstrTo(Cord&): "
         "Cord size overflow";
  AddSubstrTo<End::kBack>(data, length, dest);
}

void Chain::BlockIterator::PrependSubstrTo(const char* data, size_t length,
                                           absl::Cord& dest) const {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::PrependSubstrTo(Cord&): "
         "Cord size overflow";
  AddSubstrTo<End::kFront>(data, length, dest);
}

std::pair<Chain::BlockIterator, size_t> Chain::BlockAndCharIndex(size_t char_index) const {
  // Returns the block holding char_index and the index inside that block; index size_ maps to the
  // end iterator with 0.
  if (char_index == size_) return {blocks().end(), 0};
  if (begin_ == end_) return {BlockIterator(this, &kShortDataPositions[0]), char_index};
  if (has_allocated()) {
    // The last block whose start is at most char_index.
    BlockPtr* const found =
        std::upper_bound(begin_ + 1, end_, char_index, [this](size_t index, const BlockPtr& ptr) {
          return index < BlockStart(&ptr);
        });
    return {BlockIterator(this, found - 1), char_index - BlockStart(found - 1)};
  }
  // Without a heap array there are at most two blocks, told apart by the first block's size.
  const size_t first_size = front()->size_;
  if (char_index < first_size) return {BlockIterator(this, begin_), char_index};
  return {BlockIterator(this, begin_ + 1), char_index - first_size};
}

// ---------------------------------------------------------------------------------------------
// Comparison, output, memory and structure

namespace {

// Skips exhausted pieces; `piece` is empty afterwards only at the end.
void NextPiece(Chain::BlockIterator& iter, const Chain::BlockIterator& end,
               absl::string_view& piece) {
  // Steps to the next piece while the current one is used up.
  while (piece.empty() && iter != end) {
    ++iter;
    if (iter != end) piece = *iter;
  }
}

// Compares byte sequences across block boundaries with memcmp and returns -1, 0 or 1; a proper
// prefix compares less. Example: pieces "ab" and "c" against "abd": "ab" matches, then "c" < "d"
// gives -1.
int ComparePieces(Chain::BlockIterator a_iter, Chain::BlockIterator a_end,
                  Chain::BlockIterator b_iter, Chain::BlockIterator b_end) {
  absl::string_view a_piece = a_iter != a_end ? *a_iter : absl::string_view();
  absl::string_view b_piece = b_iter != b_end ? *b_iter : absl::string_view();
  for (;;) {
    NextPiece(a_iter, a_end, a_piece);
    NextPiece(b_iter, b_end, b_piece);
    if (a_piece.empty()) return b_piece.empty() ? 0 : -1;
    if (b_piece.empty()) return 1;
    const size_t length = std::min(a_piece.size(), b_piece.size());
    const int result = std::memcmp(a_piece.data(), b_piece.data(), length);
    if (result != 0) return result < 0 ? -1 : 1;
    a_piece.remove_prefix(length);
    b_piece.remove_prefix(length);
  }
}

void WritePadding(std::ostream& out, size_t length) {
  // Writes `length` fill characters in pieces of at most 64.
  char padding[64];
  std::memset(padding, out.fill(), sizeof(padding));
  while (length > 0) {
    const size_t piece = std::min(length, sizeof(padding));
    out.write(padding, static_cast<std::streamsize>(piece));
    length -= piece;
  }
}

}  // namespace

int Chain::CompareImpl(const Chain& a, const Chain& b) {
  return ComparePieces(a.blocks().begin(), a.blocks().end(), b.blocks().begin(),
                       b.blocks().end());
}

int Chain::CompareImpl(const Chain& a, absl::string_view b) {
  // The same walk as ComparePieces, against a single flat view.
  Chain::BlockIterator a_iter = a.blocks().begin();
  const Chain::BlockIterator a_end = a.blocks().end();
  absl::string_view a_piece = a_iter != a_end ? *a_iter : absl::string_view();
  for (;;) {
    NextPiece(a_iter, a_end, a_piece);
    if (a_piece.empty()) return b.empty() ? 0 : -1;
    if (b.empty()) return 1;
    const size_t length = std::min(a_piece.size(), b.size());
    const int result = std::memcmp(a_piece.data(), b.data(), length);
    if (result != 0) return result < 0 ? -1 : 1;
    a_piece.remove_prefix(length);
    b.remove_prefix(length);
  }
}

void Chain::OutputImpl(std::ostream& out) const {
  // Follows formatted-output conventions: a sentry guards the stream, padding to the width goes
  // before the bytes unless the stream is left-adjusted, and the width is reset to 0 afterwards.
  std::ostream::sentry sentry(out);
  if (!sentry) return;
  // A size that streamsize cannot hold marks the stream bad and writes nothing.
  if (size_ > static_cast<size_t>(std::numeric_limits<std::streamsize>::max())) {
    out.setstate(std::ios::badbit);
    return;
  }
  size_t padding = 0;
  if (out.width() > 0 && static_cast<size_t>(out.width()) > size_) {
    padding = static_cast<size_t>(out.width()) - size_;
  }
  const bool left = (out.flags() & std::ios::adjustfield) == std::ios::left;
  if (!left) WritePadding(out, padding);
  for (BlockIterator iter = blocks().begin(); iter != blocks().end(); ++iter) {
    const absl::string_view piece = *iter;
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  if (left) WritePadding(out, padding);
  out.width(0);
}

size_t Chain::EstimateMemory() const {
  MemoryEstimator estimator;
  // Starts with the chain object's own size, then adds the block array and every block.
  estimator.RegisterMemory(kChainObjectSize);
  RegisterSubobjectsImpl(estimator);
  return estimator.TotalMemory();
}

void Chain::RegisterSubobjectsImpl(MemoryEstimator& estimator) const {
  if (has_allocated()) {
    const size_t capacity = allocated_capacity();
    // Clamps the array's byte count at kSizeMax instead of letting it overflow.
    const size_t bytes = capacity > kSizeMax / (2 * sizeof(BlockPtr))
                             ? kSizeMax
                             : 2 * capacity * sizeof(BlockPtr);
    estimator.RegisterDynamicMemory(block_ptrs_.allocated.begin, bytes);
  }
  // Through RegisterNode, a shared block counts once per estimator.
  for (BlockPtr* iter = begin_; iter != end_; ++iter) iter->block_ptr->RegisterShared(estimator);
}

void Chain::DumpStructure(std::ostream& out) const {
  // Prints the size and the memory estimate, then one line per block.
  out << "chain {\n  size: " << size_ << " memory: " << EstimateMemory();
  for (BlockPtr* iter = begin_; iter != end_; ++iter) {
    out << "\n  ";
    iter->block_ptr->DumpStructure(out);
  }
  out << "\n}\n";
}

// Builds a chain of `length` zero bytes without writing most of them. Whole zero arrays come from
// one static chain, a remainder of at least kMinShareLength becomes a zero block over the array's
// prefix, and a shorter remainder is written as zeros. Example: 2 * kArrayOfZerosSize + 300 bytes
// give two rounds of the static chain and one 300-byte zero block.
Chain ChainOfZeros(size_t length) {
  using RawBlock = Chain::RawBlock;
  // One block of zeros over the whole zero array, shared by every chain of zeros.
  static const NoDestructor<Chain> kChainBlockOfZeros([] {
    Chain chain;
    RawBlock* block = RawBlock::NewExternal<Chain::ZeroRef>();
    block->data_ = ArrayOfZeros().data();
    block->size_ = kArrayOfZerosSize;
    chain.AppendOwnedBlock(block, Chain::kDefaultOptions);
    return chain;
  }());
  Chain result;
  for (; length >= kArrayOfZerosSize; length -= kArrayOfZerosSize) {
    // Each round appends the static chain through the sharing path of Append(const Chain&).
    result.Append(*kChainBlockOfZeros);
  }
  if (length >= kMinShareLength) {
    RawBlock* block = RawBlock::NewExternal<Chain::ZeroRef>();
    block->data_ = ArrayOfZeros().data();
    block->size_ = length;
    result.AppendOwnedBlock(block, Chain::kDefaultOptions);
  } else if (length > 0) {
    // The minimum, recommended and maximum lengths all equal `length`, so exactly `length` bytes
    // of room come back to be zeroed.
    const absl::Span<char> room = result.AppendBuffer(length, length, length);
    std::memset(room.data(), 0, room.size());
  }
  return result;
}

}  // namespace skarnel
