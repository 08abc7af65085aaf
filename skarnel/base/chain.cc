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

constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();
// Blocks shorter than this are merged with their neighbours rather than shared at seams, and
// strings, cords and buffers shorter than this are copied rather than referenced.
constexpr size_t kMinShareLength = 256;
// The size of the chain object, the start of its memory estimate.
constexpr size_t kChainObjectSize = 40;
// The smallest allocation of an internal block.
constexpr size_t kMinBlockAllocation = 48;

size_t SaturatingAdd(size_t a, size_t b) { return a > kSizeMax - b ? kSizeMax : a + b; }

}  // namespace

// The operations of one kind of external block.
struct Chain::ExternalMethods {
  void (*delete_block)(RawBlock* block);
  void (*dump_structure)(const RawBlock& block, std::ostream& out);
  size_t dynamic_sizeof;
  void (*register_subobjects)(const RawBlock& block, MemoryEstimator& estimator);
};

// Where an external block keeps its method table and object.
namespace {
constexpr size_t kExternalMethodsOffset = 32;
constexpr size_t kExternalObjectOffset = 40;
}  // namespace

// A range of another (never a `BlockRef`) block.
class Chain::BlockRef {
 public:
  explicit BlockRef(RawBlock* target) : target_(target) {}
  ~BlockRef() { target_->Unref(); }
  RawBlock* target() const { return target_; }

 private:
  RawBlock* target_;
};

// A cord whose contents are flat.
class Chain::FlatCordRef {
 public:
  explicit FlatCordRef(absl::Cord cord) : cord_(std::move(cord)) {}
  const absl::Cord& cord() const { return cord_; }
  absl::Cord& cord() { return cord_; }

 private:
  absl::Cord cord_;
};

// A moved-in string.
class Chain::StringRef {
 public:
  explicit StringRef(std::string string) : string_(std::move(string)) {}
  std::string& string() { return string_; }
  const std::string& string() const { return string_; }

 private:
  std::string string_;
};

// One reference to a shared buffer's payload.
class Chain::SharedBufferRef {
 public:
  explicit SharedBufferRef(const SharedBuffer::Payload* payload) : payload_(payload) {}
  ~SharedBufferRef() { payload_->Unref(); }
  const SharedBuffer::Payload* payload() const { return payload_; }

 private:
  const SharedBuffer::Payload* payload_;
};

// Bytes of the process-wide zero array.
class Chain::ZeroRef {};

template <typename T>
struct Chain::ExternalMethodsFor {
  static void DeleteBlock(RawBlock* block) {
    block->unchecked_external_object<T>().~T();
    block->~RawBlock();
    ::operator delete(block);
  }
  static void DumpStructure(const RawBlock& block, std::ostream& out);
  static void RegisterSubobjects(const RawBlock& block, MemoryEstimator& estimator);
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

template <typename T>
const Chain::ExternalMethods Chain::ExternalMethodsFor<T>::kMethods = {
    DeleteBlock, DumpStructure, kDynamicSizeof, RegisterSubobjects};

template <>
void Chain::ExternalMethodsFor<Chain::BlockRef>::DumpStructure(const RawBlock& block,
                                                               std::ostream& out) {
  const RawBlock* target = block.unchecked_external_object<BlockRef>().target();
  out << "[block] { offset: " << (block.data_ - target->data_) << " ";
  target->DumpStructure(out);
  out << " }";
}

template <>
void Chain::ExternalMethodsFor<Chain::BlockRef>::RegisterSubobjects(const RawBlock& block,
                                                                    MemoryEstimator& estimator) {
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
  size_t new_bytes = 0;
  size_t total_bytes = 0;
  for (absl::string_view chunk : cord.Chunks()) {
    if (estimator.RegisterNode(chunk.data())) new_bytes += chunk.size();
    total_bytes += chunk.size();
  }
  if (total_bytes == 0) return;
  // The cord's own estimate, prorated by the share of its bytes not seen before.
  const size_t usage = cord.EstimatedMemoryUsage();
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

template <>
void Chain::ExternalMethodsFor<Chain::ZeroRef>::RegisterSubobjects(const RawBlock&,
                                                                   MemoryEstimator&) {}

// ---------------------------------------------------------------------------------------------
// RawBlock

void Chain::RawBlockUnref::operator()(RawBlock* block) const { block->Unref(); }

Chain::RawBlock* Chain::RawBlock::NewInternal(size_t min_capacity) {
  const size_t request = std::max(SaturatingAdd(min_capacity, kHeaderSize), kMinBlockAllocation);
  const NUVIOx_sized_ptr_t allocation = NUVIOx_tcmalloc_size_returning_operator_new(request);
  RawBlock* block = new (allocation.p) RawBlock();
  block->allocated_end_ = static_cast<char*>(allocation.p) + allocation.n;
  block->data_ = block->storage_begin();
  return block;
}

template <typename T, typename... Args>
Chain::RawBlock* Chain::RawBlock::NewExternal(Args&&... args) {
  static_assert(alignof(T) <= 8, "external object misaligned");
  void* memory = ::operator new(kExternalObjectOffset + sizeof(T));
  RawBlock* block = new (memory) RawBlock();
  *reinterpret_cast<const ExternalMethods**>(static_cast<char*>(memory) +
                                             kExternalMethodsOffset) =
      &ExternalMethodsFor<T>::kMethods;
  new (static_cast<char*>(memory) + kExternalObjectOffset) T(std::forward<Args>(args)...);
  return block;
}

char* Chain::RawBlock::storage_begin() const {
  return const_cast<char*>(reinterpret_cast<const char*>(this)) + kHeaderSize;
}

size_t Chain::RawBlock::allocated_size() const {
  return static_cast<size_t>(allocated_end_ - reinterpret_cast<const char*>(this));
}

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
  if (is_internal() || external_methods() != &ExternalMethodsFor<T>::kMethods) return nullptr;
  return &unchecked_external_object<T>();
}

void Chain::RawBlock::Unref() const {
  if (has_unique_owner() || ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
}

void Chain::RawBlock::Destroy() const {
  RawBlock* self = const_cast<RawBlock*>(this);
  if (is_internal()) {
    self->~RawBlock();
    ::operator delete(self);
  } else {
    external_methods()->delete_block(self);
  }
}

Chain::RawBlock* Chain::RawBlock::Copy() const {
  RawBlock* copy = NewInternal(size_);
  copy->Append(contents());
  return copy;
}

bool Chain::RawBlock::tiny(size_t extra) const { return size_ + extra < kMinShareLength; }

bool Chain::RawBlock::wasteful(size_t extra) const {
  return is_internal() && Wasteful(allocated_size(), size_ + extra);
}

bool Chain::RawBlock::can_append(size_t length) {
  if (!is_mutable()) return false;
  if (empty()) data_ = storage_begin();
  return space_after() >= length;
}

bool Chain::RawBlock::can_prepend(size_t length) {
  if (!is_mutable()) return false;
  if (empty()) data_ = allocated_end_;
  return space_before() >= length;
}

void Chain::RawBlock::Append(absl::string_view src) {
  if (empty()) data_ = storage_begin();
  if (!src.empty()) std::memcpy(const_cast<char*>(data_) + size_, src.data(), src.size());
  size_ += src.size();
}

void Chain::RawBlock::Prepend(absl::string_view src) {
  if (empty()) data_ = allocated_end_;
  data_ -= src.size();
  if (!src.empty()) std::memcpy(const_cast<char*>(data_), src.data(), src.size());
  size_ += src.size();
}

absl::Span<char> Chain::RawBlock::AppendBuffer(size_t max_length) {
  if (empty()) data_ = storage_begin();
  const size_t length = std::min(space_after(), max_length);
  absl::Span<char> room(const_cast<char*>(data_) + size_, length);
  size_ += length;
  return room;
}

absl::Span<char> Chain::RawBlock::PrependBuffer(size_t max_length) {
  if (empty()) data_ = allocated_end_;
  const size_t length = std::min(space_before(), max_length);
  data_ -= length;
  size_ += length;
  return absl::Span<char>(const_cast<char*>(data_), length);
}

void Chain::RawBlock::DumpStructure(std::ostream& out) const {
  out << "block {";
  const uint64_t count = ref_count();
  if (count != 1) out << " ref_count: " << count;
  out << " size: " << size_;
  if (is_internal()) {
    if (data_ != storage_begin()) out << " space_before: " << space_before();
    out << " space_after: " << space_after();
  } else {
    out << " ";
    external_methods()->dump_structure(*this, out);
  }
  out << " }";
}

void Chain::RawBlock::RegisterShared(MemoryEstimator& estimator) const {
  if (!estimator.RegisterNode(this)) return;
  if (is_internal()) {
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
  return ::operator new(2 * capacity * sizeof(void*));
}

}  // namespace

bool Chain::has_here() const {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(begin_);
  const uintptr_t here = reinterpret_cast<uintptr_t>(block_ptrs_.here);
  return begin >= here && begin <= here + sizeof(block_ptrs_.here);
}

size_t Chain::allocated_capacity() const {
  return static_cast<size_t>(block_ptrs_.allocated.end - block_ptrs_.allocated.begin);
}

size_t& Chain::block_offset(BlockPtr* ptr) const {
  return ptr[allocated_capacity()].block_offset;
}

size_t Chain::BlockStart(const BlockPtr* ptr) const {
  if (has_allocated()) {
    return block_offset(const_cast<BlockPtr*>(ptr)) - block_offset(begin_);
  }
  return ptr == begin_ ? 0 : front()->size_;
}

void Chain::PushBack(RawBlock* block) {
  ReserveBack(1);
  if (has_allocated()) {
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
    block_offset(begin_) = begin_ + 1 == end_ ? 0 : block_offset(begin_ + 1) - block->size_;
  }
}

Chain::RawBlock* Chain::PopBack() {
  --end_;
  return end_->block_ptr;
}

Chain::RawBlock* Chain::PopFront() {
  RawBlock* block = begin_->block_ptr;
  ++begin_;
  return block;
}

void Chain::SetFront(RawBlock* block) {
  begin_->block_ptr = block;
  RefreshFront();
}

void Chain::RefreshFront() {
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


void Chain::ReserveBack(size_t extra) {
  const bool here = has_here();
  BlockPtr* const cap_begin = here ? block_ptrs_.here : block_ptrs_.allocated.begin;
  BlockPtr* const cap_end = here ? block_ptrs_.here + 2 : block_ptrs_.allocated.end;
  if (static_cast<size_t>(cap_end - end_) >= extra) return;
  const size_t used = block_count();
  const size_t capacity = static_cast<size_t>(cap_end - cap_begin);
  if (capacity >= 2 * used && capacity >= used + extra) {
    // Enough room in all: slide the used entries to the start.
    std::memmove(cap_begin, begin_, used * sizeof(BlockPtr));
    if (!here) std::memmove(cap_begin + capacity, begin_ + capacity, used * sizeof(BlockPtr));
    begin_ = cap_begin;
    end_ = cap_begin + used;
    return;
  }
  const size_t new_capacity = std::max({capacity + capacity / 2, used + extra, size_t{16}});
  BlockPtr* const new_array = static_cast<BlockPtr*>(AllocateBlockArray(new_capacity));
  std::memcpy(new_array, begin_, used * sizeof(BlockPtr));
  if (here) {
    for (size_t i = 0; i < used; ++i) {
      new_array[new_capacity + i].block_offset = i == 0 ? 0 : new_array[0].block_ptr->size_;
    }
  } else {
    std::memcpy(new_array + new_capacity, begin_ + capacity, used * sizeof(BlockPtr));
    ::operator delete(block_ptrs_.allocated.begin);
  }
  block_ptrs_.allocated.begin = new_array;
  block_ptrs_.allocated.end = new_array + new_capacity;
  begin_ = new_array;
  end_ = new_array + used;
}

void Chain::ReserveFront(size_t extra) {
  const bool here = has_here();
  BlockPtr* const cap_begin = here ? block_ptrs_.here : block_ptrs_.allocated.begin;
  BlockPtr* const cap_end = here ? block_ptrs_.here + 2 : block_ptrs_.allocated.end;
  if (static_cast<size_t>(begin_ - cap_begin) >= extra) return;
  const size_t used = block_count();
  const size_t capacity = static_cast<size_t>(cap_end - cap_begin);
  if (here && capacity - used >= extra) {
    std::memmove(cap_end - used, begin_, used * sizeof(BlockPtr));
    begin_ = cap_end - used;
    end_ = cap_end;
    return;
  }
  if (!here && capacity >= 2 * used && capacity >= used + extra) {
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
  BlockPtr* const new_array = static_cast<BlockPtr*>(AllocateBlockArray(new_capacity));
  BlockPtr* const new_begin = new_array + (new_capacity - room_after - used);
  std::memcpy(new_begin, begin_, used * sizeof(BlockPtr));
  if (here) {
    for (size_t i = 0; i < used; ++i) {
      new_begin[new_capacity + i].block_offset = i == 0 ? 0 : new_begin[0].block_ptr->size_;
    }
  } else {
    std::memcpy(new_begin + new_capacity, begin_ + capacity, used * sizeof(BlockPtr));
    ::operator delete(block_ptrs_.allocated.begin);
  }
  block_ptrs_.allocated.begin = new_array;
  block_ptrs_.allocated.end = new_array + new_capacity;
  begin_ = new_begin;
  end_ = new_begin + used;
}

void Chain::DeleteArrayIfEmpty() {
  if (begin_ == end_ && has_allocated()) {
    ::operator delete(block_ptrs_.allocated.begin);
    block_ptrs_ = BlockPtrStorage();
    begin_ = block_ptrs_.here;
    end_ = block_ptrs_.here;
  }
}

void Chain::UnrefBlocks(BlockPtr* begin, BlockPtr* end) {
  for (; begin != end; ++begin) begin->block_ptr->Unref();
}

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
  return SaturatingAdd(replaced_length, std::max(min_length, wished));
}

void Chain::ShortDataToBlockAtBack() {
  RawBlock* block = RawBlock::NewInternal(kMaxShortDataSize);
  block->Append(short_data_view());
  PushBack(block);
}

void Chain::ShortDataToBlockAtFront() {
  RawBlock* block = RawBlock::NewInternal(kMaxShortDataSize);
  block->Prepend(short_data_view());
  PushFront(block);
}

// ---------------------------------------------------------------------------------------------
// Construction

Chain::Chain(const Chain& that) : size_(that.size_) {
  if (that.begin_ == that.end_) {
    if (that.has_here()) std::memcpy(short_data(), that.short_data(), kMaxShortDataSize);
  } else {
    AppendBlocks<Ownership::kShare>(that.begin_, that.end_);
  }
}

Chain::Chain(Chain&& that) noexcept : block_ptrs_(that.block_ptrs_), size_(that.size_) {
  if (that.has_here()) {
    begin_ = block_ptrs_.here + (that.begin_ - that.block_ptrs_.here);
    end_ = block_ptrs_.here + (that.end_ - that.block_ptrs_.here);
  } else {
    begin_ = that.begin_;
    end_ = that.end_;
  }
  that.block_ptrs_ = BlockPtrStorage();
  that.begin_ = that.block_ptrs_.here;
  that.end_ = that.block_ptrs_.here;
  that.size_ = 0;
}

Chain& Chain::operator=(const Chain& that) {
  if (this == &that) return *this;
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
  DeleteArrayIfEmpty();
  new (this) Chain(std::move(that));
  return *this;
}

Chain::~Chain() {
  UnrefBlocks(begin_, end_);
  if (has_allocated()) ::operator delete(block_ptrs_.allocated.begin);
}

void swap(Chain& a, Chain& b) noexcept {
  Chain tmp(std::move(a));
  a = std::move(b);
  b = std::move(tmp);
}

Chain::Blocks Chain::blocks() const { return Blocks(this); }

// ---------------------------------------------------------------------------------------------
// Buffers

absl::Span<char> Chain::AppendBuffer(size_t min_length, size_t recommended_length,
                                     size_t max_length, const Options& options) {
  SKARNEL_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::AppendBuffer(): Chain size overflow";
  RawBlock* block;
  if (begin_ == end_) {
    const size_t free = kMaxShortDataSize - size_;
    if (min_length <= free && recommended_length <= free &&
        options.size_hint <= kMaxShortDataSize) {
      DeleteArrayIfEmpty();
      const size_t length = std::min(max_length, free);
      absl::Span<char> room(short_data() + size_, length);
      size_ += length;
      return room;
    }
    if (min_length <= free && min_length == 0) return absl::Span<char>();
    if (min_length > static_cast<size_t>(std::numeric_limits<int64_t>::max()) - size_) {
      if (size_ > 0) ShortDataToBlockAtBack();
      block = RawBlock::NewInternal(NewBlockCapacity(0, min_length, recommended_length, options));
    } else {
      block = RawBlock::NewInternal(NewBlockCapacity(
          size_, std::max(min_length, kMaxShortDataSize - size_), recommended_length, options));
      block->Append(short_data_view());
    }
    PushBack(block);
  } else {
    block = back();
    if (block->can_append(min_length)) {
      // The last block has the room.
    } else if (min_length == 0) {
      return absl::Span<char>();
    } else if (block->tiny()) {
      RawBlock* replacement = RawBlock::NewInternal(
          NewBlockCapacity(block->size_, min_length, recommended_length, options));
      replacement->Append(block->contents());
      SetBack(replacement);
      block->Unref();
      block = replacement;
    } else {
      bool reused = false;
      if (block->wasteful()) {
        // Keep a tight copy of the bytes; the big storage may serve the new bytes.
        SetBack(block->Copy());
        if (block->has_unique_owner() && block->capacity() >= min_length) {
          block->SetEmpty();
          PushBack(block);
          reused = true;
        } else {
          block->Unref();
        }
      }
      if (!reused) {
        block = RawBlock::NewInternal(
            NewBlockCapacity(0, min_length, recommended_length, options));
        PushBack(block);
      }
    }
  }
  const absl::Span<char> room =
      block->AppendBuffer(std::min(max_length, std::numeric_limits<size_t>::max() - size_));
  size_ += room.size();
  return room;
}

absl::Span<char> Chain::PrependBuffer(size_t min_length, size_t recommended_length,
                                      size_t max_length, const Options& options) {
  SKARNEL_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::PrependBuffer(): Chain size overflow";
  RawBlock* block;
  if (begin_ == end_) {
    const size_t free = kMaxShortDataSize - size_;
    if (min_length <= free && recommended_length <= free &&
        options.size_hint <= kMaxShortDataSize) {
      DeleteArrayIfEmpty();
      const size_t length = std::min(max_length, free);
      std::memmove(short_data() + length, short_data(), size_);
      size_ += length;
      return absl::Span<char>(short_data(), length);
    }
    if (min_length <= free && min_length == 0) return absl::Span<char>();
    if (min_length > static_cast<size_t>(std::numeric_limits<int64_t>::max()) - size_) {
      if (size_ > 0) ShortDataToBlockAtFront();
      block = RawBlock::NewInternal(NewBlockCapacity(0, min_length, recommended_length, options));
    } else {
      block = RawBlock::NewInternal(
          NewBlockCapacity(size_, min_length, recommended_length, options));
      block->Prepend(short_data_view());
    }
    PushFront(block);
  } else {
    block = front();
    if (block->can_prepend(min_length)) {
      // The first block has the room.
    } else if (min_length == 0) {
      return absl::Span<char>();
    } else if (block->tiny()) {
      RawBlock* replacement = RawBlock::NewInternal(
          NewBlockCapacity(block->size_, min_length, recommended_length, options));
      replacement->Prepend(block->contents());
      SetFront(replacement);
      block->Unref();
      block = replacement;
    } else {
      bool reused = false;
      if (block->wasteful()) {
        SetFront(block->Copy());
        if (block->has_unique_owner() && block->capacity() >= min_length) {
          block->SetEmpty();
          PushFront(block);
          reused = true;
        } else {
          block->Unref();
        }
      }
      if (!reused) {
        block = RawBlock::NewInternal(
            NewBlockCapacity(0, min_length, recommended_length, options));
        PushFront(block);
      }
    }
  }
  const absl::Span<char> room =
      block->PrependBuffer(std::min(max_length, std::numeric_limits<size_t>::max() - size_));
  size_ += room.size();
  RefreshFront();
  return room;
}

// ---------------------------------------------------------------------------------------------
// Joining

void Chain::JoinAtBack(RawBlock* last, RawBlock* x, bool single, const Options& options) {
  if (last->can_append(x->size_) && (single || !last->wasteful(x->size_))) {
    last->Append(x->contents());
    return;
  }
  const size_t capacity = single ? NewBlockCapacity(last->size_, x->size_, 0, options)
                                 : last->size_ + x->size_;
  RawBlock* merged = RawBlock::NewInternal(capacity);
  merged->Append(last->contents());
  merged->Append(x->contents());
  SetBack(merged);
  last->Unref();
}

void Chain::JoinAtFront(RawBlock* first, RawBlock* x, bool single, const Options& options) {
  if (first->can_prepend(x->size_) && (single || !first->wasteful(x->size_))) {
    first->Prepend(x->contents());
    RefreshFront();
    return;
  }
  const size_t capacity = single ? NewBlockCapacity(first->size_, x->size_, 0, options)
                                 : first->size_ + x->size_;
  RawBlock* merged = RawBlock::NewInternal(capacity);
  merged->Prepend(first->contents());
  merged->Prepend(x->contents());
  SetFront(merged);
  first->Unref();
}

template <Chain::Ownership ownership>
void Chain::AppendBlocksAtSeam(BlockPtr* begin, BlockPtr* end, size_t source_size,
                               const Options& options) {
  const bool single = end - begin == 1;
  RawBlock* const x = begin->block_ptr;
  const size_t x_size = x->size_;
  // Whether x's bytes went into another block (or x was empty and dropped).
  bool x_absorbed = false;
  if (begin_ == end_) {
    const size_t short_size = size_;
    bool merge = false;
    if (!x->tiny()) {
      if (!single && x->wasteful()) {
        merge = true;
      } else if (short_size > 0) {
        ShortDataToBlockAtBack();
      }
    } else if (short_size + x_size > 0) {
      merge = true;
    } else {
      x_absorbed = true;
    }
    if (merge) {
      const size_t capacity =
          single ? NewBlockCapacity(short_size,
                                    std::max(x_size, kMaxShortDataSize - short_size), 0, options)
                 : std::max(short_size + x_size, kMaxShortDataSize);
      RawBlock* merged = RawBlock::NewInternal(capacity);
      merged->Append(short_data_view());
      merged->Append(x->contents());
      PushBack(merged);
      x_absorbed = true;
    }
  } else {
    RawBlock* const last = back();
    const size_t last_size = last->size_;
    if (last->tiny() && x->tiny()) {
      if (last_size > 0 || x_size > 0) {
        JoinAtBack(last, x, single, options);
      } else {
        PopBack();
        last->Unref();
      }
      x_absorbed = true;
    } else if (last->empty()) {
      if (!single && x->wasteful()) {
        JoinAtBack(last, x, single, options);
        x_absorbed = true;
      } else {
        PopBack();
        last->Unref();
      }
    } else if (last->wasteful()) {
      if (!single && (x->empty() || x->wasteful())) {
        JoinAtBack(last, x, single, options);
        x_absorbed = true;
      } else if (last->can_append(x_size) && (single || !last->wasteful(x_size)) &&
                 last_size + kMinShareLength >= x_size) {
        last->Append(x->contents());
        x_absorbed = true;
      } else {
        SetBack(last->Copy());
        last->Unref();
      }
    } else if (!single) {
      if (x->empty()) {
        x_absorbed = true;
      } else if (x->wasteful()) {
        if (last->can_append(x_size) && !last->wasteful(x_size)) {
          last->Append(x->contents());
        } else {
          PushBack(x->Copy());
        }
        x_absorbed = true;
      }
    }
  }
  if (x_absorbed) {
    if (ownership == Ownership::kSteal) x->Unref();
    ++begin;
  }
  AppendBlocks<ownership>(begin, end);
  size_ += source_size;
}

template <Chain::Ownership ownership>
void Chain::PrependBlocksAtSeam(BlockPtr* begin, BlockPtr* end, size_t source_size,
                                const Options& options) {
  const bool single = end - begin == 1;
  RawBlock* const x = end[-1].block_ptr;
  const size_t x_size = x->size_;
  bool x_absorbed = false;
  if (begin_ == end_) {
    const size_t short_size = size_;
    bool merge = false;
    if (!x->tiny()) {
      if (!single && x->wasteful()) {
        merge = true;
      } else if (short_size > 0) {
        ShortDataToBlockAtFront();
      }
    } else if (short_size + x_size > 0) {
      merge = true;
    } else {
      x_absorbed = true;
    }
    if (merge) {
      const size_t capacity = single ? NewBlockCapacity(short_size, x_size, 0, options)
                                     : short_size + x_size;
      RawBlock* merged = RawBlock::NewInternal(capacity);
      merged->Prepend(short_data_view());
      merged->Prepend(x->contents());
      PushFront(merged);
      x_absorbed = true;
    }
  } else {
    RawBlock* const first = front();
    const size_t first_size = first->size_;
    if (first->tiny() && x->tiny()) {
      if (first_size > 0 || x_size > 0) {
        JoinAtFront(first, x, single, options);
      } else {
        PopFront();
        first->Unref();
      }
      x_absorbed = true;
    } else if (first->empty()) {
      if (!single && x->wasteful()) {
        JoinAtFront(first, x, single, options);
        x_absorbed = true;
      } else {
        PopFront();
        first->Unref();
      }
    } else if (first->wasteful()) {
      if (!single && (x->empty() || x->wasteful())) {
        JoinAtFront(first, x, single, options);
        x_absorbed = true;
      } else if (first->can_prepend(x_size) && (single || !first->wasteful(x_size)) &&
                 first_size + kMinShareLength >= x_size) {
        first->Prepend(x->contents());
        RefreshFront();
        x_absorbed = true;
      } else {
        SetFront(first->Copy());
        first->Unref();
      }
    } else if (!single) {
      if (x->empty()) {
        x_absorbed = true;
      } else if (x->wasteful()) {
        if (first->can_prepend(x_size) && !first->wasteful(x_size)) {
          first->Prepend(x->contents());
          RefreshFront();
        } else {
          PushFront(x->Copy());
        }
        x_absorbed = true;
      }
    }
  }
  if (x_absorbed) {
    if (ownership == Ownership::kSteal) x->Unref();
    --end;
  }
  PrependBlocks<ownership>(begin, end);
  size_ += source_size;
}

void Chain::AppendOwnedBlock(RawBlock* block, const Options& options) {
  BlockPtr one;
  one.block_ptr = block;
  AppendBlocksAtSeam<Ownership::kSteal>(&one, &one + 1, block->size_, options);
}

void Chain::PrependOwnedBlock(RawBlock* block, const Options& options) {
  BlockPtr one;
  one.block_ptr = block;
  PrependBlocksAtSeam<Ownership::kSteal>(&one, &one + 1, block->size_, options);
}

void Chain::AppendRawBlock(RawBlock* block, const Options& options) {
  const size_t x_size = block->size_;
  if (begin_ == end_) {
    if (size_ == 0) {
      block->Ref();
      PushBack(block);
    } else if (block->tiny()) {
      RawBlock* merged = RawBlock::NewInternal(
          NewBlockCapacity(size_, std::max(x_size, kMaxShortDataSize - size_), 0, options));
      merged->Append(short_data_view());
      merged->Append(block->contents());
      PushBack(merged);
    } else {
      ShortDataToBlockAtBack();
      block->Ref();
      PushBack(block);
    }
  } else {
    RawBlock* const last = back();
    if (last->tiny() && block->tiny()) {
      if (last->can_append(x_size)) {
        last->Append(block->contents());
      } else {
        RawBlock* merged =
            RawBlock::NewInternal(NewBlockCapacity(last->size_, x_size, 0, options));
        merged->Append(last->contents());
        merged->Append(block->contents());
        SetBack(merged);
        last->Unref();
      }
    } else if (last->empty() && !block->tiny()) {
      block->Ref();
      SetBack(block);
      last->Unref();
    } else if (last->wasteful()) {
      if (last->can_append(x_size) && last->size_ + kMinShareLength >= x_size) {
        last->Append(block->contents());
      } else {
        SetBack(last->Copy());
        last->Unref();
        block->Ref();
        PushBack(block);
      }
    } else {
      block->Ref();
      PushBack(block);
    }
  }
  size_ += x_size;
}

void Chain::PrependRawBlock(RawBlock* block, const Options& options) {
  const size_t x_size = block->size_;
  if (begin_ == end_) {
    if (size_ == 0) {
      block->Ref();
      PushFront(block);
    } else if (block->tiny()) {
      RawBlock* merged =
          RawBlock::NewInternal(NewBlockCapacity(size_, x_size, 0, options));
      merged->Prepend(short_data_view());
      merged->Prepend(block->contents());
      PushFront(merged);
    } else {
      ShortDataToBlockAtFront();
      block->Ref();
      PushFront(block);
    }
  } else {
    RawBlock* const first = front();
    if (first->tiny() && block->tiny()) {
      if (first->can_prepend(x_size)) {
        first->Prepend(block->contents());
        RefreshFront();
      } else {
        RawBlock* merged =
            RawBlock::NewInternal(NewBlockCapacity(first->size_, x_size, 0, options));
        merged->Prepend(first->contents());
        merged->Prepend(block->contents());
        SetFront(merged);
        first->Unref();
      }
    } else if (first->empty() && !block->tiny()) {
      block->Ref();
      SetFront(block);
      first->Unref();
    } else if (first->wasteful()) {
      if (first->can_prepend(x_size) && first->size_ + kMinShareLength >= x_size) {
        first->Prepend(block->contents());
        RefreshFront();
      } else {
        SetFront(first->Copy());
        first->Unref();
        block->Ref();
        PushFront(block);
      }
    } else {
      block->Ref();
      PushFront(block);
    }
  }
  size_ += x_size;
}

template <Chain::Ownership ownership>
void Chain::AppendChain(
    std::conditional_t<ownership == Ownership::kShare, const Chain&, Chain&> src,
    const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(Chain): Chain size overflow";
  if (&src == this) {
    // The source's blocks would move while they are read.
    Chain copy(src);
    AppendChain<Ownership::kSteal>(copy, options);
    return;
  }
  if (src.begin_ == src.end_) {
    Append(src.short_data_view(), options);
  } else {
    AppendBlocksAtSeam<ownership>(src.begin_, src.end_, src.size_, options);
    if constexpr (ownership == Ownership::kSteal) src.end_ = src.begin_;
  }
  if constexpr (ownership == Ownership::kSteal) src.size_ = 0;
}

template <Chain::Ownership ownership>
void Chain::PrependChain(
    std::conditional_t<ownership == Ownership::kShare, const Chain&, Chain&> src,
    const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(Chain): Chain size overflow";
  if (&src == this) {
    Chain copy(src);
    PrependChain<Ownership::kSteal>(copy, options);
    return;
  }
  if (src.begin_ == src.end_) {
    Prepend(src.short_data_view(), options);
  } else {
    PrependBlocksAtSeam<ownership>(src.begin_, src.end_, src.size_, options);
    if constexpr (ownership == Ownership::kSteal) src.end_ = src.begin_;
  }
  if constexpr (ownership == Ownership::kSteal) src.size_ = 0;
}

void Chain::Append(const Chain& src, const Options& options) {
  AppendChain<Ownership::kShare>(src, options);
}
void Chain::Append(Chain&& src, const Options& options) {
  AppendChain<Ownership::kSteal>(src, options);
}
void Chain::Prepend(const Chain& src, const Options& options) {
  PrependChain<Ownership::kShare>(src, options);
}
void Chain::Prepend(Chain&& src, const Options& options) {
  PrependChain<Ownership::kSteal>(src, options);
}

// ---------------------------------------------------------------------------------------------
// Strings, cords and shared buffers

void Chain::Append(absl::string_view src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(string_view): Chain size overflow";
  while (!src.empty()) {
    const absl::Span<char> room = AppendBuffer(1, src.size(), src.size(), options);
    std::memcpy(room.data(), src.data(), room.size());
    src.remove_prefix(room.size());
  }
}

void Chain::Prepend(absl::string_view src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(string_view): Chain size overflow";
  while (!src.empty()) {
    const absl::Span<char> room = PrependBuffer(1, src.size(), src.size(), options);
    std::memcpy(room.data(), src.data() + src.size() - room.size(), room.size());
    src.remove_suffix(room.size());
  }
}

namespace {

// Whether a moved string's buffer is worth keeping as a block: a heap buffer of at least 256
// bytes that is not wasteful counting the 64-byte block that would hold it.
bool ShouldKeepString(const std::string& src) {
  static const size_t kInlineCapacity = std::string().capacity();
  return src.capacity() > kInlineCapacity && src.size() >= kMinShareLength &&
         !Wasteful(src.capacity() + 1 + 64, src.size());
}

}  // namespace

void Chain::Append(std::string&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(string&&): Chain size overflow";
  if (!ShouldKeepString(src)) {
    Append(absl::string_view(src), options);
    return;
  }
  RawBlock* block = RawBlock::NewExternal<StringRef>(std::move(src));
  const std::string& string = block->unchecked_external_object<StringRef>().string();
  block->data_ = string.data();
  block->size_ = string.size();
  AppendOwnedBlock(block, options);
}

void Chain::Prepend(std::string&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(string&&): Chain size overflow";
  if (!ShouldKeepString(src)) {
    Prepend(absl::string_view(src), options);
    return;
  }
  RawBlock* block = RawBlock::NewExternal<StringRef>(std::move(src));
  const std::string& string = block->unchecked_external_object<StringRef>().string();
  block->data_ = string.data();
  block->size_ = string.size();
  PrependOwnedBlock(block, options);
}

void Chain::AppendOwnedFlatCord(absl::Cord cord, const Options& options) {
  RawBlock* block = RawBlock::NewExternal<FlatCordRef>(std::move(cord));
  const absl::Cord& held = block->unchecked_external_object<FlatCordRef>().cord();
  const absl::optional<absl::string_view> flat = held.TryFlat();
  if (!flat.has_value()) {
    // Not flat after all: copy its bytes.
    for (absl::string_view chunk : held.Chunks()) Append(chunk, options);
    block->Unref();
    return;
  }
  block->data_ = flat->data();
  block->size_ = flat->size();
  AppendOwnedBlock(block, options);
}

template <typename CordRef>
void Chain::AppendFlatCord(CordRef&& src, const Options& options) {
  AppendOwnedFlatCord(absl::Cord(std::forward<CordRef>(src)), options);
}

void Chain::FlushFragments(absl::Span<const absl::string_view> fragments, size_t total,
                           const Options& options) {
  if (fragments.empty()) return;
  // One exactly sized block for all of them.
  Options hinted = options;
  hinted.size_hint = size_ + total;
  for (absl::string_view fragment : fragments) Append(fragment, hinted);
}

void Chain::AppendCordPieces(const absl::Cord& src, const Options& options) {
  absl::InlinedVector<absl::string_view, 4> fragments;
  size_t fragments_size = 0;
  size_t position = 0;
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
  for (absl::string_view fragment : fragments) Append(fragment, options);
}

template <typename CordRef>
void Chain::AppendCord(CordRef&& src, const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(Cord): Chain size overflow";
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
  const size_t size = src.size();
  Chain chain;
  chain.AppendCord(std::forward<CordRef>(src), Options{size, 256, 65536});
  PrependChain<Ownership::kSteal>(chain, options);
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

template <Chain::Ownership ownership>
void Chain::AppendSizedSharedBuffer(
    std::conditional_t<ownership == Ownership::kShare, const SizedSharedBuffer&,
                       SizedSharedBuffer&>
        src,
    const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size())
      << "Failed precondition of Chain::Append(): Chain size overflow";
  if (src.size() < kMinShareLength ||
      Wasteful(src.capacity() + Buffer::kCordNodeOverhead, src.size())) {
    Append(absl::string_view(src), options);
    return;
  }
  const char* const data = src.data();
  const size_t size = src.size();
  const SharedBuffer::Payload* payload;
  if constexpr (ownership == Ownership::kShare) {
    payload = src.shared_buffer().payload();
    payload->Ref();
  } else {
    if constexpr (ownership == Ownership::kSteal) payload = src.ReleasePayload();
  }
  RawBlock* block = RawBlock::NewExternal<SharedBufferRef>(payload);
  block->data_ = data;
  block->size_ = size;
  AppendOwnedBlock(block, options);
}

template <Chain::Ownership ownership>
void Chain::PrependSizedSharedBuffer(
    std::conditional_t<ownership == Ownership::kShare, const SizedSharedBuffer&,
                       SizedSharedBuffer&>
        src,
    const Options& options) {
  SKARNEL_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size())
      << "Failed precondition of Chain::Prepend(): Chain size overflow";
  if (src.size() < kMinShareLength ||
      Wasteful(src.capacity() + Buffer::kCordNodeOverhead, src.size())) {
    Prepend(absl::string_view(src), options);
    return;
  }
  const char* const data = src.data();
  const size_t size = src.size();
  const SharedBuffer::Payload* payload;
  if constexpr (ownership == Ownership::kShare) {
    payload = src.shared_buffer().payload();
    payload->Ref();
  } else {
    if constexpr (ownership == Ownership::kSteal) payload = src.ReleasePayload();
  }
  RawBlock* block = RawBlock::NewExternal<SharedBufferRef>(payload);
  block->data_ = data;
  block->size_ = size;
  PrependOwnedBlock(block, options);
}

void Chain::Append(const SizedSharedBuffer& src, const Options& options) {
  AppendSizedSharedBuffer<Ownership::kShare>(src, options);
}
void Chain::Append(SizedSharedBuffer&& src, const Options& options) {
  AppendSizedSharedBuffer<Ownership::kSteal>(src, options);
}
void Chain::Prepend(const SizedSharedBuffer& src, const Options& options) {
  PrependSizedSharedBuffer<Ownership::kShare>(src, options);
}
void Chain::Prepend(SizedSharedBuffer&& src, const Options& options) {
  PrependSizedSharedBuffer<Ownership::kSteal>(src, options);
}

// ---------------------------------------------------------------------------------------------
// Removing

Chain::RawBlock* Chain::NewBlockRef(RawBlock* block, const char* data, size_t length) {
  if (const BlockRef* ref = block->checked_external_object<BlockRef>()) block = ref->target();
  block->Ref();
  RawBlock* result = RawBlock::NewExternal<BlockRef>(block);
  result->data_ = data;
  result->size_ = length;
  return result;
}

void Chain::RemoveSuffix(size_t length, const Options& options) {
  if (length == 0) return;
  SKARNEL_CHECK_LE(length, size())
      << "Failed precondition of Chain::RemoveSuffix(): "
         "length to remove greater than current size";
  size_ -= length;
  if (begin_ == end_) return;
  // Whole blocks go only while bytes remain to be removed, so the cut keeps bytes of its block.
  while (length > 0 && back()->size_ <= length) {
    length -= back()->size_;
    PopBack()->Unref();
  }
  if (length == 0) return;
  RawBlock* const block = back();
  if (block->is_mutable()) {
    block->RemoveSuffix(length);
    if (block_count() >= 2 && block->tiny() && end_[-2].block_ptr->tiny()) {
      RawBlock* const previous = end_[-2].block_ptr;
      RawBlock* merged =
          RawBlock::NewInternal(NewBlockCapacity(previous->size_ + block->size_, 0, 0, options));
      merged->Append(previous->contents());
      merged->Append(block->contents());
      PopBack();
      SetBack(merged);
      previous->Unref();
      block->Unref();
    }
    return;
  }
  const size_t kept = block->size_ - length;
  PopBack();
  size_ -= kept;
  if (kept >= kMinShareLength) {
    AppendOwnedBlock(NewBlockRef(block, block->data_, kept), options);
  } else {
    Append(absl::string_view(block->data_, kept), options);
  }
  block->Unref();
}

void Chain::RemovePrefix(size_t length, const Options& options) {
  if (length == 0) return;
  SKARNEL_CHECK_LE(length, size())
      << "Failed precondition of Chain::RemovePrefix(): "
         "length to remove greater than current size";
  size_ -= length;
  if (begin_ == end_) {
    std::memmove(short_data(), short_data() + length, size_);
    return;
  }
  while (length > 0 && front()->size_ <= length) {
    length -= front()->size_;
    PopFront()->Unref();
  }
  if (length == 0) return;
  RawBlock* const block = front();
  if (block->is_mutable()) {
    block->RemovePrefix(length);
    if (block_count() >= 2 && block->tiny() && begin_[1].block_ptr->tiny()) {
      RawBlock* const next = begin_[1].block_ptr;
      RawBlock* merged =
          RawBlock::NewInternal(NewBlockCapacity(block->size_ + next->size_, 0, 0, options));
      merged->Prepend(next->contents());
      merged->Prepend(block->contents());
      PopFront();
      SetFront(merged);
      next->Unref();
      block->Unref();
    } else {
      RefreshFront();
    }
    return;
  }
  const size_t kept = block->size_ - length;
  PopFront();
  size_ -= kept;
  const char* const kept_data = block->data_ + length;
  if (kept >= kMinShareLength) {
    PrependOwnedBlock(NewBlockRef(block, kept_data, kept), options);
  } else {
    Prepend(absl::string_view(kept_data, kept), options);
  }
  block->Unref();
}

void Chain::Clear() {
  size_ = 0;
  if (begin_ != end_) ClearSlow();
}

void Chain::ClearSlow() {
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
  if (begin_ == end_) return short_data_view();
  if (block_count() == 1) return front()->contents();
  return FlattenSlow();
}

absl::string_view Chain::FlattenSlow() {
  RawBlock* block = RawBlock::NewInternal(NewBlockCapacity(0, size_, 0, kDefaultOptions));
  for (BlockPtr* iter = begin_; iter != end_; ++iter) block->Append(iter->block_ptr->contents());
  UnrefBlocks(begin_, end_);
  end_ = begin_;
  PushBack(block);
  return block->contents();
}

void Chain::CopyTo(char* dest) const {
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

template <Chain::Ownership ownership>
void Chain::AppendBlockToCord(RawBlock* block, absl::Cord& dest) {
  if (block->size_ <= MaxBytesToCopyToCord(dest) || block->wasteful()) {
    cord_internal::AppendToBlockyCord(block->contents(), dest);
    if (ownership == Ownership::kSteal) block->Unref();
    return;
  }
  if (FlatCordRef* ref = block->checked_external_object<FlatCordRef>()) {
    if (ownership == Ownership::kSteal && block->has_unique_owner()) {
      dest.Append(std::move(ref->cord()));
    } else {
      dest.Append(ref->cord());
    }
    if (ownership == Ownership::kSteal) block->Unref();
    return;
  }
  if (ownership == Ownership::kShare) block->Ref();
  dest.Append(absl::MakeCordFromExternal(block->contents(), [block] { block->Unref(); }));
}

template <Chain::Ownership ownership>
void Chain::PrependBlockToCord(RawBlock* block, absl::Cord& dest) {
  if (block->size_ <= MaxBytesToCopyToCord(dest) || block->wasteful()) {
    cord_internal::PrependToBlockyCord(block->contents(), dest);
    if (ownership == Ownership::kSteal) block->Unref();
    return;
  }
  if (FlatCordRef* ref = block->checked_external_object<FlatCordRef>()) {
    if (ownership == Ownership::kSteal && block->has_unique_owner()) {
      dest.Prepend(std::move(ref->cord()));
    } else {
      dest.Prepend(ref->cord());
    }
    if (ownership == Ownership::kSteal) block->Unref();
    return;
  }
  if (ownership == Ownership::kShare) block->Ref();
  dest.Prepend(absl::MakeCordFromExternal(block->contents(), [block] { block->Unref(); }));
}

void Chain::AddBlockRangeToCord(RawBlock* block, const char* data, size_t length,
                                absl::Cord& dest, bool prepend) {
  const absl::string_view range(data, length);
  absl::Cord piece;
  if (length <= MaxBytesToCopyToCord(dest) || block->wasteful()) {
    if (prepend) {
      cord_internal::PrependToBlockyCord(range, dest);
    } else {
      cord_internal::AppendToBlockyCord(range, dest);
    }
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
  if (prepend) {
    dest.Prepend(std::move(piece));
  } else {
    dest.Append(std::move(piece));
  }
}

void Chain::AppendTo(std::string& dest) const& {
  const size_t size_before = dest.size();
  SKARNEL_CHECK_LE(size_, dest.max_size() - size_before)
      << "Failed precondition of Chain::AppendTo(string&): string size overflow";
  ResizeStringAmortized(dest, size_before + size_);
  CopyTo(&dest[size_before]);
}

void Chain::AppendTo(std::string& dest) && {
  if (dest.empty() && block_count() == 1 && front()->has_unique_owner()) {
    StringRef* ref = front()->checked_external_object<StringRef>();
    if (ref != nullptr && ref->string().capacity() >= dest.capacity() &&
        front()->data_ == ref->string().data() && front()->size_ == ref->string().size()) {
      dest = std::move(ref->string());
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

void Chain::AppendTo(absl::Cord& dest) const& {
  SKARNEL_CHECK_LE(size_, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::AppendTo(Cord&): Cord size overflow";
  if (begin_ == end_) {
    cord_internal::AppendToBlockyCord(short_data_view(), dest);
    return;
  }
  for (BlockPtr* iter = begin_; iter != end_; ++iter) {
    AppendBlockToCord<Ownership::kShare>(iter->block_ptr, dest);
  }
}

void Chain::AppendTo(absl::Cord& dest) && {
  SKARNEL_CHECK_LE(size_, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::AppendTo(Cord&): Cord size overflow";
  if (begin_ == end_) {
    cord_internal::AppendToBlockyCord(short_data_view(), dest);
  } else {
    for (BlockPtr* iter = begin_; iter != end_; ++iter) {
      AppendBlockToCord<Ownership::kSteal>(iter->block_ptr, dest);
    }
    end_ = begin_;
  }
  size_ = 0;
}

void Chain::PrependTo(absl::Cord& dest) const& {
  SKARNEL_CHECK_LE(size_, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::PrependTo(Cord&): Cord size overflow";
  if (begin_ == end_) {
    cord_internal::PrependToBlockyCord(short_data_view(), dest);
    return;
  }
  for (BlockPtr* iter = end_; iter != begin_;) {
    --iter;
    PrependBlockToCord<Ownership::kShare>(iter->block_ptr, dest);
  }
}

void Chain::PrependTo(absl::Cord& dest) && {
  SKARNEL_CHECK_LE(size_, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::PrependTo(Cord&): Cord size overflow";
  if (begin_ == end_) {
    cord_internal::PrependToBlockyCord(short_data_view(), dest);
  } else {
    for (BlockPtr* iter = end_; iter != begin_;) {
      --iter;
      PrependBlockToCord<Ownership::kSteal>(iter->block_ptr, dest);
    }
    end_ = begin_;
  }
  size_ = 0;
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
  if (chain_->begin_ == chain_->end_) return chain_->size_ > 0 ? 1 : 0;
  return chain_->block_count();
}

bool Chain::BlockIterator::at_short_data() const { return ptr_ == &kShortDataPositions[0]; }

absl::string_view Chain::BlockIterator::operator*() const {
  if (at_short_data()) return chain_->short_data_view();
  return ptr_->block_ptr->contents();
}

Chain::BlockIterator& Chain::BlockIterator::operator++() {
  ++ptr_;
  return *this;
}

Chain::BlockIterator& Chain::BlockIterator::operator--() {
  --ptr_;
  return *this;
}

size_t Chain::BlockIterator::CharIndexInChainInternal() const {
  if (at_short_data()) return 0;
  if (ptr_ == &kShortDataPositions[1] || ptr_ == chain_->end_) return chain_->size_;
  return chain_->BlockStart(ptr_);
}

Chain::RawBlockPtr Chain::BlockIterator::PinImpl() const {
  if (at_short_data()) {
    RawBlock* block = RawBlock::NewInternal(kMaxShortDataSize);
    block->Append(chain_->short_data_view());
    return RawBlockPtr(block);
  }
  ptr_->block_ptr->Ref();
  return RawBlockPtr(ptr_->block_ptr);
}

void Chain::BlockIterator::AppendTo(Chain& dest, const Options& options) const {
  SKARNEL_CHECK_LE(chain_->size(), std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::AppendTo(Chain&): Chain size overflow";
  if (at_short_data()) {
    const std::string short_data(chain_->short_data_view());
    dest.Append(short_data, options);
    return;
  }
  const RawBlockPtr pin = PinImpl();  // keeps the block alive when `dest` is its own chain
  dest.AppendRawBlock(pin.get(), options);
}

void Chain::BlockIterator::PrependTo(Chain& dest, const Options& options) const {
  SKARNEL_CHECK_LE(chain_->size(), std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::PrependTo(Chain&): Chain size overflow";
  if (at_short_data()) {
    const std::string short_data(chain_->short_data_view());
    dest.Prepend(short_data, options);
    return;
  }
  const RawBlockPtr pin = PinImpl();
  dest.PrependRawBlock(pin.get(), options);
}

void Chain::BlockIterator::AppendTo(absl::Cord& dest) const {
  SKARNEL_CHECK_LE(chain_->size(), std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::AppendTo(Cord&): Cord size overflow";
  if (at_short_data()) {
    cord_internal::AppendToBlockyCord(chain_->short_data_view(), dest);
    return;
  }
  AppendBlockToCord<Ownership::kShare>(ptr_->block_ptr, dest);
}

void Chain::BlockIterator::PrependTo(absl::Cord& dest) const {
  SKARNEL_CHECK_LE(chain_->size(), std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::PrependTo(Cord&): Cord size overflow";
  if (at_short_data()) {
    cord_internal::PrependToBlockyCord(chain_->short_data_view(), dest);
    return;
  }
  PrependBlockToCord<Ownership::kShare>(ptr_->block_ptr, dest);
}

void Chain::BlockIterator::AppendSubstrTo(const char* data, size_t length, Chain& dest,
                                          const Options& options) const {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::AppendSubstrTo(Chain&): "
         "Chain size overflow";
  if (length == 0) return;
  if (at_short_data()) {
    const std::string bytes(data, length);
    dest.Append(bytes, options);
    return;
  }
  const RawBlockPtr pin = PinImpl();
  RawBlock* const block = pin.get();
  if (length == block->size_ && !block->wasteful()) {
    dest.AppendRawBlock(block, options);
  } else if (length >= kMinShareLength && !block->wasteful()) {
    dest.AppendOwnedBlock(NewBlockRef(block, data, length), options);
  } else {
    dest.Append(absl::string_view(data, length), options);
  }
}

void Chain::BlockIterator::PrependSubstrTo(const char* data, size_t length, Chain& dest,
                                           const Options& options) const {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::PrependSubstrTo(Chain&): "
         "Chain size overflow";
  if (length == 0) return;
  if (at_short_data()) {
    const std::string bytes(data, length);
    dest.Prepend(bytes, options);
    return;
  }
  const RawBlockPtr pin = PinImpl();
  RawBlock* const block = pin.get();
  if (length == block->size_ && !block->wasteful()) {
    dest.PrependRawBlock(block, options);
  } else if (length >= kMinShareLength && !block->wasteful()) {
    dest.PrependOwnedBlock(NewBlockRef(block, data, length), options);
  } else {
    const std::string bytes(data, length);
    dest.Prepend(bytes, options);
  }
}

void Chain::BlockIterator::AppendSubstrTo(const char* data, size_t length,
                                          absl::Cord& dest) const {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::AppendSubstrTo(Cord&): "
         "Cord size overflow";
  if (length == 0) return;
  if (at_short_data()) {
    cord_internal::AppendToBlockyCord(absl::string_view(data, length), dest);
    return;
  }
  AddBlockRangeToCord(ptr_->block_ptr, data, length, dest, /*prepend=*/false);
}

void Chain::BlockIterator::PrependSubstrTo(const char* data, size_t length,
                                           absl::Cord& dest) const {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::BlockIterator::PrependSubstrTo(Cord&): "
         "Cord size overflow";
  if (length == 0) return;
  if (at_short_data()) {
    cord_internal::PrependToBlockyCord(absl::string_view(data, length), dest);
    return;
  }
  AddBlockRangeToCord(ptr_->block_ptr, data, length, dest, /*prepend=*/true);
}

std::pair<Chain::BlockIterator, size_t> Chain::BlockAndCharIndex(size_t char_index) const {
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
  while (piece.empty() && iter != end) {
    ++iter;
    if (iter != end) piece = *iter;
  }
}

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
  std::ostream::sentry sentry(out);
  if (!sentry) return;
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
  estimator.RegisterMemory(kChainObjectSize);
  RegisterSubobjectsImpl(estimator);
  return estimator.TotalMemory();
}

void Chain::RegisterSubobjectsImpl(MemoryEstimator& estimator) const {
  if (has_allocated()) {
    const size_t capacity = allocated_capacity();
    const size_t bytes = capacity > kSizeMax / (2 * sizeof(BlockPtr))
                             ? kSizeMax
                             : 2 * capacity * sizeof(BlockPtr);
    estimator.RegisterDynamicMemory(block_ptrs_.allocated.begin, bytes);
  }
  for (BlockPtr* iter = begin_; iter != end_; ++iter) iter->block_ptr->RegisterShared(estimator);
}

void Chain::DumpStructure(std::ostream& out) const {
  out << "chain {\n  size: " << size_ << " memory: " << EstimateMemory();
  for (BlockPtr* iter = begin_; iter != end_; ++iter) {
    out << "\n  ";
    iter->block_ptr->DumpStructure(out);
  }
  out << "\n}\n";
}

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
    result.Append(*kChainBlockOfZeros);
  }
  if (length >= kMinShareLength) {
    RawBlock* block = RawBlock::NewExternal<Chain::ZeroRef>();
    block->data_ = ArrayOfZeros().data();
    block->size_ = length;
    result.AppendOwnedBlock(block, Chain::kDefaultOptions);
  } else if (length > 0) {
    const absl::Span<char> room = result.AppendBuffer(length, length, length);
    std::memset(room.data(), 0, room.size());
  }
  return result;
}

}  // namespace skarnel
