/*
 * Implements a byte buffer held as a singly linked chain of blocks. A block is heap memory that
 * the buffer allocated, memory lent by a caller with a release callback, or a view into another
 * block that shares its memory through a reference count. A position walks the chain by block,
 * pointer and offset; tracking positions sit on a circular list in their buffer, and each method
 * that appends, prepends, removes, moves or swaps blocks ends by fixing them up. Copies between
 * buffers and into sinks share pieces that fill at least the threshold percentage of a block's
 * capacity and copy smaller ones. Freed block records are kept on a bounded free list for reuse.
 */
#include "iobuffer/databuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "platform/allocator.h"
#include "util/coding/varint.h"

// The flag is read on each share decision, so changing it affects later copies.
ABSL_FLAG(int32_t, databuffer_copy_threshold_percent, 75,
          "A piece of a data-buffer block at least this percentage of the block's capacity is "
          "shared rather than copied.");
ABSL_RETIRED_FLAG(bool, databuffer_expensive_check, false, "Retired.");

namespace {

// Whole-buffer moves and position copies below this many bytes are copied, never linked.
constexpr int64_t kCopyBelowBytes = 1000;
// Raw blocks up to this size are copied rather than referenced.
constexpr int64_t kMaxCopiedRawBlock = 64;
// Accounted size of a block record or buffer header in SpaceUsed.
constexpr int64_t kRecordOverhead = 64;

int64_t ThresholdPercent() { return absl::GetFlag(FLAGS_databuffer_copy_threshold_percent); }

// True when a piece of `n` bytes of `block` is better copied than shared.
bool ShouldCopyPiece(const DataBufferBlock& block, int64_t n) { return !block.ShouldShare(n); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// DataBufferBlock

void DataBufferBlock::BlockReference::Ref(const BlockReference& source) {
  // The counter pointer is null while the memory has a single holder; the first Ref installs a
  // counter of 2 into the source.
  std::atomic<int64_t>* counter = source.counter_.load(std::memory_order_acquire);
  if (counter == nullptr) {
    // Two holders from now on: the source and this slot.
    auto* fresh = new std::atomic<int64_t>(2);
    // If two threads share an unshared source at once, only one counter is installed, and the
    // other thread joins it.
    if (source.counter_.compare_exchange_strong(counter, fresh, std::memory_order_acq_rel)) {
      counter = fresh;
    } else {
      // Another thread shared the source first; `counter` now holds its counter.
      delete fresh;
      counter->fetch_add(1, std::memory_order_relaxed);
    }
  } else {
    counter->fetch_add(1, std::memory_order_relaxed);
  }
  counter_.store(counter, std::memory_order_release);
}

bool DataBufferBlock::BlockReference::Unref() {
  // Returns true when the caller was the last holder and must release the memory: either there was
  // no counter or the count fell from 1 to 0, in which case the counter is deleted too.
  std::atomic<int64_t>* counter = counter_.exchange(nullptr, std::memory_order_acq_rel);
  if (counter == nullptr) return true;
  if (counter->fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete counter;
    return true;
  }
  return false;
}

void DataBufferBlock::InitAlias(const DataBufferBlock* source, const char* data, int64_t n) {
  mem_start = source->mem_start;
  mem_end = source->mem_end;
  // begin and end mark the piece, while mem_start and mem_end stay those of the source, so
  // capacity and release see the whole allocation.
  begin = const_cast<char*>(data);
  end = begin + n;
  release = source->release;
  // Heap memory released through a record names the record; a view names itself, since it has
  // the same mem_start and may outlive the source's record.
  release_arg = source->release == &ReleaseMemory ? this : source->release_arg;
  // The shared counter means the memory is released only when the last of the source and its views
  // is freed.
  shared.Ref(source->shared);
  next = nullptr;
}

bool DataBufferBlock::ShouldShare(int64_t n) const {
  // Raw blocks are always copied. Otherwise, at the default 75%, a 1024-byte block shares pieces
  // of 768 bytes or more; the multiplication comes before the division.
  if (IsRaw()) return false;
  return n >= capacity() * ThresholdPercent() / 100;
}

std::string DataBufferBlock::DebugString() const {
  return absl::StrCat("[Length: ", length(), " Real length: ", capacity(), "]");
}

// The release used for heap-memory views: the record passed in holds the allocation's mem_start.
void DataBufferBlock::ReleaseMemory(void* block) {
  ::operator delete(static_cast<DataBufferBlock*>(block)->mem_start);
}

// The release for lent memory: there is nothing to free.
void DataBufferBlock::ReleaseRaw(void*) {}

// ---------------------------------------------------------------------------------------------
// DataPositionBase

size_t DataPositionBase::Available() const {
  // Offsets count from the buffer's first byte, so the bytes left are the length minus the offset;
  // a position with no buffer has none.
  return buffer_ == nullptr ? 0 : static_cast<size_t>(buffer_->length() - offset_);
}

void DataPositionBase::AssignCursor(const DataPositionBase& other) {
  buffer_ = other.buffer_;
  block_ = other.block_;
  ptr_ = other.ptr_;
  offset_ = other.offset_;
}

// An empty buffer leaves the position detached (null block) at offset 0 until blocks exist and it
// is attached.
void DataPositionBase::SetToStart(const DataBuffer* buffer) {
  buffer_ = buffer;
  block_ = buffer == nullptr ? nullptr : buffer->head_;
  ptr_ = block_ == nullptr ? nullptr : block_->begin;
  offset_ = 0;
}

void DataPositionBase::AttachIfDetached() {
  // A position made before the first block was appended has a null block; it attaches to the
  // head's start, which is offset 0.
  if (block_ == nullptr && buffer_ != nullptr && buffer_->head_ != nullptr) {
    block_ = buffer_->head_;
    ptr_ = block_->begin;
  }
}

void DataPositionBase::SkipEmptyBlockEnds() {
  AttachIfDetached();
  // Stops on the last block even at its end, so the position never leaves the chain and later
  // appends to that block stay reachable.
  while (block_ != nullptr && ptr_ == block_->end && block_->next != nullptr) {
    block_ = block_->next;
    ptr_ = block_->begin;
  }
}

absl::string_view DataPositionBase::Peek() {
  SkipEmptyBlockEnds();
  return PeekFast();
}

// Walks copies of the cursor past exhausted or empty blocks without moving the position; returns
// empty at the end.
absl::string_view DataPositionBase::PeekFast() const {
  const DataBufferBlock* block = block_;
  const char* ptr = ptr_;
  if (block == nullptr && buffer_ != nullptr && buffer_->head_ != nullptr) {
    block = buffer_->head_;
    ptr = block->begin;
  }
  while (block != nullptr) {
    if (ptr < block->end) return absl::string_view(ptr, block->end - ptr);
    block = block->next;
    if (block != nullptr) ptr = block->begin;
  }
  return absl::string_view();
}

void DataPositionBase::Skip(size_t n) { InternalAdvanceFallback(static_cast<int64_t>(n)); }

// Advances block by block and stops at the end of the last block, so offset grows only by the
// bytes actually passed; a debug build flags an overrun.
void DataPositionBase::InternalAdvanceFallback(int64_t n) {
  AttachIfDetached();
  int64_t left = n;
  while (left > 0 && block_ != nullptr) {
    const int64_t in_block = block_->end - ptr_;
    if (in_block >= left) {
      ptr_ += left;
      left = 0;
      break;
    }
    left -= in_block;
    ptr_ = block_->end;
    if (block_->next == nullptr) break;
    block_ = block_->next;
    ptr_ = block_->begin;
  }
  DCHECK_EQ(left, 0) << "skipped past the end of the buffer";
  offset_ += n - left;
}

// Copies n bytes from the position without moving it; a chain shorter than n fails the CHECK.
void DataPositionBase::Gather(char* dst, int64_t n) const {
  const DataBufferBlock* block = block_;
  const char* ptr = ptr_;
  if (block == nullptr && buffer_ != nullptr) {
    block = buffer_->head_;
    ptr = block == nullptr ? nullptr : block->begin;
  }
  while (n > 0) {
    CHECK(block != nullptr) << "buffer shorter than its length";
    const int64_t take = std::min<int64_t>(n, block->end - ptr);
    std::memcpy(dst, ptr, take);
    dst += take;
    n -= take;
    block = block->next;
    if (block != nullptr) ptr = block->begin;
  }
}

const char* DataPositionBase::PeekFallback(int64_t n, char* dst, std::string* scratch) const {
  // Returns null, without copying, when fewer than n bytes remain.
  if (n < 0 || static_cast<int64_t>(Available()) < n) return nullptr;
  if (scratch != nullptr) {
    constexpr size_t kKeepSlack = 8 << 20;
    // A scratch string more than 8 MiB larger than needed is replaced by an empty one, so an
    // earlier large read does not keep its memory.
    if (scratch->capacity() > static_cast<size_t>(n) + kKeepSlack) {
      std::string().swap(*scratch);
    } else {
      scratch->clear();
    }
    scratch->resize(n);
    Gather(&(*scratch)[0], n);
    return scratch->data();
  }
  Gather(dst, n);
  return dst;
}

void DataPositionBase::CopyTo(NUVIOx_strings::ByteSink* sink, size_t n) {
  // A DataBuffer sink uses the buffer's own CopyFrom, which can link views directly.
  if (sink->GetTypeId() == &DataBuffer::kTypeId) {
    static_cast<DataBuffer*>(sink)->CopyFrom(this, static_cast<int64_t>(n));
    return;
  }
  const size_t min_external = sink->MinAppendExternalMemoryLength();
  // Below the sink's external-memory minimum, the generic ByteSource path copies everything.
  if (n < min_external) {
    ByteSource::CopyTo(sink, n);
    return;
  }
  int64_t left = static_cast<int64_t>(n);
  while (left > 0) {
    SkipEmptyBlockEnds();
    const absl::string_view piece = PeekFast();
    if (piece.empty()) {
      LOG(ERROR) << "DataPosition::CopyTo() overran input";
      return;
    }
    const int64_t take = std::min<int64_t>(left, piece.size());
    // A piece is copied when it is too small a share of its block or below the sink's minimum.
    // Otherwise a new view record shares the block's memory, and the sink frees it through
    // DeleteBlock, which drops the shared reference.
    if (ShouldCopyPiece(*block_, take) || static_cast<size_t>(take) < min_external) {
      sink->Append(piece.data(), take);
    } else {
      auto* view = new DataBufferBlock;
      view->InitAlias(block_, piece.data(), take);
      sink->AppendExternalMemory(absl::string_view(piece.data(), take), view, &DeleteBlock);
    }
    InternalAdvanceFallback(take);
    left -= take;
  }
}

int DataPositionBase::ReadVarint32Helper(uint32_t* value) {
  // A 32-bit varint takes at most five bytes of seven value bits each. Only the bytes available
  // are gathered, so a varint cut off by the end gives 0 without moving.
  constexpr int kMaxBytes = 5;
  char bytes[kMaxBytes];
  const int available = static_cast<int>(std::min<size_t>(kMaxBytes, Available()));
  Gather(bytes, available);
  uint32_t result = 0;
  for (int i = 0; i < available; ++i) {
    const uint32_t byte = static_cast<uint8_t>(bytes[i]);
    if (i == kMaxBytes - 1) {
      // The fifth byte holds only bits 28 to 31.
      if (byte > 0x0F) return 0;
    }
    // For example, the bytes 0xAC 0x02 give 0x2C | (0x02 << 7) = 300, read in 2 bytes.
    result |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      *value = result;
      InternalAdvanceFallback(i + 1);
      return i + 1;
    }
  }
  // A fifth continuation byte, or running out of bytes, is a failure: 0 and no advance.
  return 0;
}

int DataPositionBase::ReadVarint64Helper(uint64_t* value) {
  char bytes[Varint::kMax64];
  const int available = static_cast<int>(std::min<size_t>(Varint::kMax64, Available()));
  Gather(bytes, available);
  // Parse64WithLimit stops at the end of the gathered bytes, so a truncated varint gives null and
  // the result is 0.
  const char* end = Varint::Parse64WithLimit(bytes, bytes + available, value);
  if (end == nullptr) return 0;
  const int used = static_cast<int>(end - bytes);
  InternalAdvanceFallback(used);
  return used;
}

bool DataPositionBase::ReadToString(std::string* out, int64_t n) {
  // Fails without reading when n is negative or more than remain; the bytes are appended to what
  // out already holds.
  if (n < 0 || n > static_cast<int64_t>(Available())) return false;
  if (n == 0) return true;
  const size_t size = out->size();
  const size_t capacity = out->capacity();
  if (capacity < size + n) {
    constexpr size_t kDoubleBelow = 1 << 20;
    // Grows by doubling below 1 MiB and by a fifth above, but at least to the needed size; for
    // example, size 10, capacity 16 and n 20 reserve max(30, 32) = 32.
    const size_t grown = capacity < kDoubleBelow ? 2 * capacity : capacity + capacity / 5;
    const size_t reserve = std::max(size + n, grown);
    constexpr size_t kBigAlloc = 100 << 20;
    // Needed sizes over 100 MiB are logged before and after reserving.
    const bool big = size + n > kBigAlloc;
    if (big) {
      LOG(INFO) << "  Big Alloc: DataPositionBase::ReadToString: start_length=" << size
                << "  N=" << n << "  Capacity=" << capacity;
    }
    out->reserve(reserve);
    if (big) LOG(INFO) << "  Big Alloc: DataPositionBase::ReadToString: reserve() successful.";
  }
  out->resize(size + n);
  Gather(&(*out)[size], n);
  InternalAdvanceFallback(n);
  return true;
}

bool DataPositionBase::ReadToBuffer(char* dst, int64_t n) {
  if (n < 0 || n > static_cast<int64_t>(Available())) return false;
  Gather(dst, n);
  InternalAdvanceFallback(n);
  return true;
}

std::string DataPositionBase::DebugString() const {
  return block_ == nullptr ? "Empty!" : block_->DebugString();
}

void DataPositionBase::DeleteBlock(void* block) {
  // The release callback for view records handed to sinks; with no owner, the record is deleted
  // rather than kept on a free list.
  DataBuffer::FreeBlock(static_cast<DataBufferBlock*>(block), nullptr);
}

// ---------------------------------------------------------------------------------------------
// DataPosition and TrackingDataPosition

void DataPosition::Swap(DataPosition* other) {
  std::swap(buffer_, other->buffer_);
  std::swap(block_, other->block_);
  std::swap(ptr_, other->ptr_);
  std::swap(offset_, other->offset_);
}

TrackingDataPosition::TrackingDataPosition(const DataBuffer* buffer) { Reset(buffer); }

TrackingDataPosition::TrackingDataPosition(const DataPositionBase& at) { SetPosition(at); }

TrackingDataPosition::~TrackingDataPosition() {
  // Unregistering keeps the buffer from touching a destroyed position when it fixes up positions
  // later.
  if (buffer_ != nullptr) buffer_->RemovePosition(this);
}

void TrackingDataPosition::Clear() {
  if (buffer_ != nullptr) buffer_->RemovePosition(this);
  DataPositionBase::Clear();
}

void TrackingDataPosition::SetPosition(const DataPositionBase& at) {
  if (&at == this) return;
  // Registration changes only with the buffer; a move within the same buffer just copies the
  // cursor.
  if (buffer_ != at.buffer()) {
    if (buffer_ != nullptr) buffer_->RemovePosition(this);
    if (at.buffer() != nullptr) at.buffer()->AddPosition(this);
  }
  AssignCursor(at);
}

void TrackingDataPosition::Reset(const DataBuffer* buffer) {
  if (buffer_ != buffer) {
    if (buffer_ != nullptr) buffer_->RemovePosition(this);
    if (buffer != nullptr) buffer->AddPosition(this);
  }
  SetToStart(buffer);
}

void TrackingDataPosition::Swap(TrackingDataPosition* other) {
  if (other == this) return;
  const DataBuffer* mine = buffer_;
  const DataBuffer* theirs = other->buffer_;
  // The lists link the position objects themselves, so each one leaves its old buffer's list and
  // joins the list of the buffer it now points at.
  if (mine != nullptr) mine->RemovePosition(this);
  if (theirs != nullptr) theirs->RemovePosition(other);
  std::swap(buffer_, other->buffer_);
  std::swap(block_, other->block_);
  std::swap(ptr_, other->ptr_);
  std::swap(offset_, other->offset_);
  if (buffer_ != nullptr) buffer_->AddPosition(this);
  if (other->buffer_ != nullptr) other->buffer_->AddPosition(other);
}

absl::Span<char> TrackingDataPosition::MutablePeek() {
  const absl::string_view piece = Peek();
  // A block that is not writable gives an empty span, as does the end of the buffer.
  if (piece.empty() || !block_->IsWritable()) return absl::Span<char>();
  return absl::Span<char>(ptr_, piece.size());
}

void DataPositionBase::Clear() {
  buffer_ = nullptr;
  block_ = nullptr;
  ptr_ = nullptr;
  offset_ = 0;
}

// ---------------------------------------------------------------------------------------------
// DataBuffer: construction, blocks and positions

const NUVIOx_strings::TypeId DataBuffer::kTypeId;

// A non-positive initial size, or one not below the maximum, starts at the maximum; negative
// headroom becomes 0.
DataBuffer::DataBuffer(int max_block_size, int headroom, int initial_block_size)
    : max_block_size_(std::max(max_block_size, kMinBlockSize)),
      block_size_(initial_block_size > 0 && initial_block_size < max_block_size_
                      ? initial_block_size
                      : max_block_size_),
      headroom_(std::max(headroom, 0)) {}

DataBuffer::~DataBuffer() {
  // Registered positions are detached first, so they hold no pointers into freed blocks.
  while (positions_ != nullptr) {
    TrackingDataPosition* position = positions_;
    RemovePosition(position);
    position->DataPositionBase::Clear();
  }
  while (head_ != nullptr) {
    DataBufferBlock* next = head_->next;
    // Blocks are freed with no owner, so their records are deleted rather than added to the free
    // list that is emptied next.
    FreeBlock(head_, nullptr);
    head_ = next;
  }
  while (free_list_ != nullptr) {
    DataBufferBlock* next = free_list_->next;
    delete free_list_;
    free_list_ = next;
  }
}

void DataBuffer::set_max_block_size(int size) {
  size = std::max(size, kMinBlockSize);
  if (size == max_block_size_) return;
  max_block_size_ = size;
  // A block size above the new maximum is cut to it.
  block_size_ = std::min(block_size_, size);
}

void DataBuffer::set_block_size(int size) {
  size = std::max(size, kMinBlockSize);
  if (size == max_block_size_) return;
  max_block_size_ = size;
  block_size_ = size;
}

DataBufferBlock* DataBuffer::NewRecord() {
  // FreeBlock reset records from the free list, and only next, used as the list link, needs
  // clearing.
  if (free_list_ == nullptr) return new DataBufferBlock;
  DataBufferBlock* record = free_list_;
  free_list_ = record->next;
  --free_count_;
  record->next = nullptr;
  return record;
}

DataBufferBlock* DataBuffer::NewBlock(int64_t size, int64_t headroom) {
  // The allocator may return more than asked; mem_end uses the returned size, so the extra is
  // usable room. A null release marks the buffer's own heap memory.
  const NUVIOx_sized_ptr_t memory = NUVIOx_tcmalloc_size_returning_operator_new(size);
  DataBufferBlock* block = NewRecord();
  block->mem_start = static_cast<char*>(memory.p);
  block->mem_end = block->mem_start + memory.n;
  block->begin = block->end = block->mem_start + headroom;
  block->release = nullptr;
  block->release_arg = nullptr;
  return block;
}

void DataBuffer::LinkAtTail(DataBufferBlock* block) {
  block->next = nullptr;
  if (tail_ == nullptr) {
    head_ = tail_ = block;
  } else {
    tail_->next = block;
    tail_ = block;
  }
}

void DataBuffer::FreeBlock(DataBufferBlock* block, DataBuffer* owner) {
  // Only the last holder releases the memory. The record is then reset and kept if the owner's
  // free list has room, and deleted otherwise.
  if (block->shared.Unref()) {
    if (block->release == nullptr) {
      ::operator delete(block->mem_start);
    } else {
      block->release(block->release_arg);
    }
  }
  if (owner != nullptr && owner->free_count_ < kMaxFreeRecords) {
    block->begin = block->end = block->mem_start = block->mem_end = nullptr;
    block->release = nullptr;
    block->release_arg = nullptr;
    block->next = owner->free_list_;
    owner->free_list_ = block;
    ++owner->free_count_;
  } else {
    delete block;
  }
}

int64_t DataBuffer::WritableTailRoom() const {
  // Only a writable tail offers room; otherwise appends start a new block.
  if (tail_ == nullptr || !tail_->IsWritable()) return 0;
  return tail_->mem_end - tail_->end;
}

template <typename Fn>
void DataBuffer::ForEachPosition(Fn fn) const {
  TrackingDataPosition* position = positions_;
  if (position == nullptr) return;
  // The list is circular, so the walk ends on returning to the first position; next is read before
  // fn runs.
  do {
    TrackingDataPosition* next = position->next_;
    fn(position);
    position = next;
  } while (position != positions_);
}

void DataBuffer::AttachPositions() {
  if (head_ == nullptr) return;
  // Detached positions, made while the buffer was empty, attach to the head's start.
  ForEachPosition([this](TrackingDataPosition* p) {
    if (p->block_ == nullptr) {
      p->block_ = head_;
      p->ptr_ = head_->begin;
    }
  });
}

void DataBuffer::AddPosition(TrackingDataPosition* position) const {
  if (positions_ == nullptr) {
    position->next_ = position->prev_ = position;
  } else {
    position->next_ = positions_;
    position->prev_ = positions_->prev_;
    positions_->prev_->next_ = position;
    positions_->prev_ = position;
  }
  // A new position becomes the head of the circular list; the method is const, so the list head
  // must be a mutable member.
  positions_ = position;
}

void DataBuffer::RemovePosition(TrackingDataPosition* position) const {
  if (position->next_ == position) {
    positions_ = nullptr;
  } else {
    position->prev_->next_ = position->next_;
    position->next_->prev_ = position->prev_;
    // Moving the list head forward keeps positions_ valid when the head itself is removed.
    if (positions_ == position) positions_ = position->next_;
  }
  position->next_ = position->prev_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// DataBuffer: appending

void DataBuffer::Append(const char* data, size_t n) {
  if (n == 0) return;
  if (static_cast<int64_t>(n) <= WritableTailRoom()) {
    // After GetAppendBuffer the producer has already written the bytes in place.
    if (data != tail_->end && n > 0) std::memcpy(tail_->end, data, n);
    tail_->end += n;
    length_ += n;
    AttachPositions();
    return;
  }
  // Otherwise the tail's room is filled and new blocks take the rest. Length and positions are
  // updated here, not in AppendByCopying.
  AppendByCopying(data, static_cast<int64_t>(n));
  length_ += n;
  AttachPositions();
}

void DataBuffer::AppendByCopying(const char* data, int64_t n) {
  const int64_t room = WritableTailRoom();
  if (room > 0) {
    const int64_t take = std::min(room, n);
    std::memcpy(tail_->end, data, take);
    tail_->end += take;
    data += take;
    n -= take;
  }
  while (n > 0) {
    DataBufferBlock* block;
    if (head_ == nullptr) {
      // Only the first block carries headroom, so a later Prepend can write in front of the data.
      block = NewBlock(headroom_ + block_size_, headroom_);
    } else {
      // Each later block may double the block size, up to the maximum.
      GrowBlockSizeAfterFullTail();
      block = NewBlock(block_size_, 0);
    }
    LinkAtTail(block);
    const int64_t take = std::min<int64_t>(n, block->mem_end - block->end);
    std::memcpy(block->end, data, take);
    block->end += take;
    data += take;
    n -= take;
  }
}

void DataBuffer::GrowBlockSizeAfterFullTail() {
  // Doubles only after a writable tail, so non-writable tails leave the size alone; for example,
  // 256 becomes 512, capped at the maximum.
  if (tail_ != nullptr && block_size_ < max_block_size_ && tail_->IsWritable()) {
    block_size_ = std::min(max_block_size_, 2 * block_size_);
  }
}

void DataBuffer::AppendEmptyBlock() {
  GrowBlockSizeAfterFullTail();
  LinkAtTail(NewBlock(block_size_, 0));
  AttachPositions();
}

void DataBuffer::AppendPieces(std::initializer_list<absl::string_view> pieces) {
  int64_t total = 0;
  for (absl::string_view piece : pieces) {
    if (piece.empty()) continue;
    const int64_t n = static_cast<int64_t>(piece.size());
    if (n <= WritableTailRoom()) {
      std::memcpy(tail_->end, piece.data(), n);
      tail_->end += n;
    } else {
      AppendByCopying(piece.data(), n);
    }
    total += n;
  }
  // Length and positions are updated once for all pieces.
  length_ += total;
  AttachPositions();
}

size_t DataBuffer::MinAppendExternalMemoryLength() const {
  // External memory is only worth taking when it is larger than the room the tail could copy it
  // into.
  return static_cast<size_t>(WritableTailRoom()) + 1;
}

char* DataBuffer::GetAppendBuffer(size_t min_capacity, size_t desired_capacity, char* scratch,
                                  size_t scratch_capacity, size_t* allocated) {
  CHECK_GE(min_capacity, 1u);
  CHECK_GE(scratch_capacity, min_capacity);
  const int64_t room = WritableTailRoom();
  // With enough room in the tail, the room is handed out in place, and Append then recognises the
  // pointer.
  if (room >= static_cast<int64_t>(min_capacity)) {
    *allocated = room;
    return tail_->end;
  }
  // A request that no block could hold uses the caller's scratch.
  if (static_cast<size_t>(max_block_size_) < min_capacity) {
    *allocated = scratch_capacity;
    return scratch;
  }
  const size_t wanted = std::max(min_capacity, desired_capacity);
  // When the wanted capacity exceeds the current block size, a maximum-size block is allocated.
  // The block is linked now, but the length grows only on Append.
  const int64_t size =
      static_cast<size_t>(block_size_) < wanted ? max_block_size_ : block_size_;
  DataBufferBlock* block = NewBlock(size, 0);
  LinkAtTail(block);
  AttachPositions();
  *allocated = block->capacity();
  return block->begin;
}

void DataBuffer::AppendExternalMemory(absl::string_view data, void* arg,
                                      void (*release)(void*)) {
  // An empty piece is released at once and adds no block.
  if (data.empty()) {
    if (release != nullptr) release(arg);
    return;
  }
  DataBufferBlock* block = NewRecord();
  block->mem_start = block->begin = const_cast<char*>(data.data());
  block->mem_end = block->end = block->begin + data.size();
  // A null release would read as the buffer's own heap memory; it means lent memory here.
  block->release = release == nullptr ? &DataBufferBlock::ReleaseRaw : release;
  block->release_arg = arg;
  LinkAtTail(block);
  length_ += data.size();
  AttachPositions();
}

void DataBuffer::AppendRawBlock(const char* data, int64_t n) {
  // Up to 64 bytes are copied; larger ones refer to the caller's memory, which must outlive the
  // buffer.
  if (n <= kMaxCopiedRawBlock) {
    DataBuffer::Append(data, n);
    return;
  }
  DataBuffer::AppendExternalMemory(absl::string_view(data, n), nullptr,
                                   &DataBufferBlock::ReleaseRaw);
}

char* DataBuffer::AppendN(int64_t n) {
  CHECK_GE(n, 0);
  if (head_ == nullptr) {
    // AppendN(0) on an empty buffer adds no block.
    if (n < 1) return nullptr;
    LinkAtTail(NewBlock(headroom_ + block_size_, headroom_));
  }
  if (n > WritableTailRoom()) {
    // A request larger than the block size gets its own block of at least the maximum size; the
    // reserved bytes count as data at once.
    const int64_t size = n > block_size_ ? std::max<int64_t>(max_block_size_, n) : block_size_;
    LinkAtTail(NewBlock(size, 0));
  }
  char* reserved = tail_->end;
  tail_->end += n;
  length_ += n;
  AttachPositions();
  return reserved;
}

void DataBuffer::AppendView(const DataBufferBlock* source, const char* data, int64_t n) {
  DataBufferBlock* view = NewRecord();
  view->InitAlias(source, data, n);
  // A view leaves length_ alone, so callers add the bytes themselves.
  LinkAtTail(view);
}

void DataBuffer::AppendBuffer(DataBuffer* other) {
  if (other->length_ == 0) return;
  // A small source that fits in the tail's room is copied and then cleared; otherwise its whole
  // chain is linked on.
  if (other->length_ < kCopyBelowBytes && WritableTailRoom() >= other->length_) {
    for (const DataBufferBlock* b = other->head_; b != nullptr; b = b->next) {
      std::memcpy(tail_->end, b->begin, b->length());
      tail_->end += b->length();
    }
    length_ += other->length_;
    other->Clear();
    AttachPositions();
    return;
  }
  if (tail_ == nullptr) {
    head_ = other->head_;
  } else {
    tail_->next = other->head_;
  }
  tail_ = other->tail_;
  length_ += other->length_;
  other->head_ = other->tail_ = nullptr;
  other->length_ = 0;
  // The source is empty now, so its positions detach at offset 0.
  other->ForEachPosition([](TrackingDataPosition* p) {
    p->block_ = nullptr;
    p->ptr_ = nullptr;
    p->offset_ = 0;
  });
  AttachPositions();
}

void DataBuffer::AppendBufferN(DataBuffer* other, int64_t n) {
  if (n <= 0) return;
  DataBufferBlock* empty_first = nullptr;
  // An empty first block of the source is set aside so that whole-block moves start at data; it is
  // freed at the end.
  if (other->head_ != nullptr && other->head_->length() == 0) {
    empty_first = other->head_;
    other->head_ = empty_first->next;
    if (other->head_ == nullptr) other->tail_ = nullptr;
    empty_first->next = nullptr;
  }

  int64_t left = n;
  // Whole blocks that fit within n move over without copying.
  while (left > 0 && other->head_ != nullptr && other->head_->length() <= left) {
    DataBufferBlock* block = other->head_;
    other->head_ = block->next;
    if (other->head_ == nullptr) other->tail_ = nullptr;
    left -= block->length();
    LinkAtTail(block);
  }

  if (left > 0) {
    CHECK(other->head_ != nullptr) << "AppendBufferN beyond the source's length";
    DataBufferBlock* source = other->head_;
    // The split block's first left bytes are copied when it is raw, or when its length is below
    // the share threshold and the tail has room or the two buffers differ in block size. Otherwise
    // a view shares them. Either way the source block then starts after them.
    const bool copy =
        source->IsRaw() ||
        (source->length() < source->capacity() * ThresholdPercent() / 100 &&
         (WritableTailRoom() >= left || block_size_ != other->max_block_size_));
    if (copy) {
      AppendByCopying(source->begin, left);
    } else {
      AppendView(source, source->begin, left);
    }
    source->begin += left;
  }

  other->length_ -= n;
  length_ += n;
  other->ForEachPosition([other, n](TrackingDataPosition* p) {
    // Source positions past the moved bytes shift back by n; those inside them go to the source's
    // new start.
    if (p->offset_ > n) {
      p->offset_ -= n;
    } else {
      p->block_ = other->head_;
      p->ptr_ = other->head_ == nullptr ? nullptr : other->head_->begin;
      p->offset_ = 0;
    }
  });
  AttachPositions();
  if (empty_first != nullptr) FreeBlock(empty_first, this);
}

void DataBuffer::CopyBuffer(const DataBuffer* other) {
  // Collect the pieces first: `other` may be this buffer.
  const int64_t total = other->length_;
  std::string copy;
  if (other == this) {
    copy.resize(total);
    DataPosition(this).Gather(&copy[0], total);
    DataBuffer::Append(copy.data(), copy.size());
    return;
  }
  for (const DataBufferBlock* b = other->head_; b != nullptr; b = b->next) {
    if (b->length() > 0) DataBuffer::Append(b->begin, b->length());
  }
}

void DataBuffer::CopyFrom(DataPositionBase* from, int64_t n) {
  if (n <= 0) return;
  // Below 1000 bytes, every piece is copied.
  if (n < kCopyBelowBytes) {
    int64_t left = n;
    while (left > 0) {
      const absl::string_view piece = from->PeekFast();
      if (piece.empty()) break;
      const int64_t take = std::min<int64_t>(left, piece.size());
      DataBuffer::Append(piece.data(), take);
      from->InternalAdvanceFallback(take);
      left -= take;
    }
    if (left > 0) LOG(ERROR) << "DataBuffer::CopyFrom() overran input";
    return;
  }
  int64_t left = n;
  while (left > 0) {
    from->SkipEmptyBlockEnds();
    const absl::string_view piece = from->PeekFast();
    if (piece.empty()) {
      LOG(ERROR) << "DataBuffer::CopyFrom() overran input";
      break;
    }
    const int64_t take = std::min<int64_t>(left, piece.size());
    if (ShouldCopyPiece(*from->block_, take)) {
      AppendByCopying(piece.data(), take);
    } else {
      AppendView(from->block_, piece.data(), take);
    }
    // AppendByCopying and AppendView leave length_ alone, so each piece is added here.
    length_ += take;
    from->InternalAdvanceFallback(take);
    left -= take;
  }
  AttachPositions();
}

void DataBuffer::Prepend(const char* data, int64_t n) {
  if (n <= 0) return;
  const bool head_writable = head_ != nullptr && head_->IsWritable();
  const int64_t front_room = head_writable ? head_->begin - head_->mem_start : 0;
  // With enough headroom in a writable head, the bytes go just before begin.
  if (front_room >= n) {
    head_->begin -= n;
    std::memcpy(head_->begin, data, n);
  } else {
    int64_t remaining = n;
    if (front_room > 0) {
      // The front room takes the last bytes of data.
      std::memcpy(head_->mem_start, data + n - front_room, front_room);
      head_->begin = head_->mem_start;
      remaining -= front_room;
    }
    const int64_t size = std::max<int64_t>(block_size_ + headroom_, remaining);
    // The new block is at least the block size plus headroom and ends exactly at its data, leaving
    // the rest as front room; for example, 10 bytes with 1024 + 16 give a 1040-byte block with
    // begin at 1030.
    DataBufferBlock* block = NewBlock(size, size - remaining);
    std::memcpy(block->begin, data, remaining);
    block->end = block->begin + remaining;
    block->next = head_;
    head_ = block;
    if (tail_ == nullptr) tail_ = block;
  }
  length_ += n;
  // Every new byte sits before each position, so offsets grow by n; positions detached while the
  // buffer was empty go to the end.
  ForEachPosition([this, n](TrackingDataPosition* p) {
    if (p->block_ == nullptr) {
      p->block_ = tail_;
      p->ptr_ = tail_->end;
    }
    p->offset_ += n;
  });
}

// ---------------------------------------------------------------------------------------------
// DataBuffer: removing

void DataBuffer::RemoveLast(int64_t n) {
  if (n <= 0) return;
  // Fast path when the cut lies in the tail and leaves data. Otherwise the buffer is cut at length
  // - n from the start, or at 0 when n exceeds the length.
  if (n < length_ && tail_->length() >= n) {
    tail_->end -= n;
    length_ -= n;
    AdjustPositionsAfterTailRemoval();
    return;
  }
  DataPosition cut(this);
  cut.InternalAdvanceFallback(std::max<int64_t>(length_ - n, 0));
  RemoveAfter(cut);
}

void DataBuffer::RemoveAfter(const DataPositionBase& pos) {
  DataBufferBlock* block = pos.block_;
  char* ptr = pos.ptr_;
  const int64_t offset = pos.offset_;
  if (block == nullptr) {
    if (offset == 0 && head_ != nullptr) {
      block = head_;
      ptr = head_->begin;
    } else {
      return;
    }
  }
  // Frees every block after the cut and truncates the cut's block at its pointer.
  for (DataBufferBlock* b = block->next; b != nullptr;) {
    DataBufferBlock* next = b->next;
    FreeBlock(b, this);
    b = next;
  }
  block->next = nullptr;
  block->end = ptr;
  tail_ = block;
  // A head emptied by the cut is freed, leaving the buffer with no blocks.
  if (head_ == block && block->length() == 0) {
    FreeBlock(block, this);
    head_ = tail_ = nullptr;
  }
  length_ = offset;
  AdjustPositionsAfterTailRemoval();
}

void DataBuffer::AdjustPositionsAfterTailRemoval() {
  AttachPositions();
  ForEachPosition([this](TrackingDataPosition* p) {
    // Positions at or past the new end move to the tail's end.
    if (p->offset_ >= length_) {
      p->block_ = tail_;
      p->ptr_ = tail_ == nullptr ? nullptr : tail_->end;
      p->offset_ = length_;
    }
  });
}

void DataBuffer::RemoveBefore(const DataPositionBase& pos) {
  DataBufferBlock* block = pos.block_;
  char* ptr = pos.ptr_;
  const int64_t k = pos.offset_;
  // A detached position removes nothing.
  if (block == nullptr) return;
  while (head_ != block) {
    CHECK(head_ != nullptr) << "RemoveBefore: the position is not in this buffer";
    DataBufferBlock* next = head_->next;
    FreeBlock(head_, this);
    head_ = next;
  }
  block->begin = ptr;
  // A block emptied by the cut is freed as well, so no empty head remains.
  if (block->length() == 0) {
    head_ = block->next;
    if (tail_ == block) tail_ = nullptr;
    FreeBlock(block, this);
  }
  AdjustPositionsAfterHeadRemoval(k);
}

void DataBuffer::AdjustPositionsAfterHeadRemoval(int64_t k) {
  length_ -= k;
  AttachPositions();
  ForEachPosition([this, k](TrackingDataPosition* p) {
    // Offsets shift back by k; positions inside the removed part go to the new head's start.
    if (p->offset_ > k) {
      p->offset_ -= k;
    } else {
      p->block_ = head_;
      p->ptr_ = head_ == nullptr ? nullptr : head_->begin;
      p->offset_ = 0;
    }
  });
}

void DataBuffer::Clear() {
  while (head_ != nullptr) {
    DataBufferBlock* next = head_->next;
    FreeBlock(head_, this);
    head_ = next;
  }
  tail_ = nullptr;
  length_ = 0;
  ForEachPosition([](TrackingDataPosition* p) {
    p->block_ = nullptr;
    p->ptr_ = nullptr;
    p->offset_ = 0;
  });
}

// ---------------------------------------------------------------------------------------------
// DataBuffer: whole-buffer operations

void DataBuffer::Swap(DataBuffer* other) {
  if (other == this) return;
  std::swap(head_, other->head_);
  std::swap(tail_, other->tail_);
  std::swap(length_, other->length_);
  std::swap(block_size_, other->block_size_);
  std::swap(max_block_size_, other->max_block_size_);
  std::swap(headroom_, other->headroom_);
  std::swap(positions_, other->positions_);
  // The position lists moved with the swap, so each position must be pointed at its new buffer.
  ForEachPosition([this](TrackingDataPosition* p) { p->buffer_ = this; });
  other->ForEachPosition([other](TrackingDataPosition* p) { p->buffer_ = other; });
}

bool DataBuffer::Equals(const DataBuffer& other) const {
  if (&other == this) return true;
  if (other.length_ != length_) return false;
  DataPosition mine(this);
  DataPosition theirs(&other);
  int64_t left = length_;
  while (left > 0) {
    const absl::string_view a = mine.Peek();
    const absl::string_view b = theirs.Peek();
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return false;  // a chain shorter than its length
    if (std::memcmp(a.data(), b.data(), n) != 0) return false;
    mine.InternalAdvanceFallback(n);
    theirs.InternalAdvanceFallback(n);
    left -= n;
  }
  return true;
}

int64_t DataBuffer::SpaceUsed() const {
  // An estimate: the header and each record, kept or in use, count as 64 bytes, plus each block's
  // capacity.
  int64_t used = kRecordOverhead + kRecordOverhead * free_count_;
  for (const DataBufferBlock* b = head_; b != nullptr; b = b->next) {
    used += b->capacity() + kRecordOverhead;
  }
  return used;
}

int64_t DataBuffer::SlowLength() const {
  int64_t total = 0;
  for (const DataBufferBlock* b = head_; b != nullptr; b = b->next) total += b->length();
  return total;
}

int64_t DataBuffer::SlowDiff(const DataBufferBlock* block_a, const char* ptr_a,
                             const DataBufferBlock* block_b, const char* ptr_b) {
  // In the same block, the result is the pointer difference. Otherwise it is the rest of block_a,
  // the whole blocks between, and block_b up to ptr_b.
  if (block_a == block_b) return ptr_b - ptr_a;
  int64_t diff = block_a->end - ptr_a;
  for (const DataBufferBlock* b = block_a->next; b != block_b; b = b->next) {
    CHECK(b != nullptr) << "SlowDiff: the second position is not after the first";
    diff += b->length();
  }
  return diff + (ptr_b - block_b->begin);
}

std::string DataBuffer::DebugString() const {
  if (head_ == nullptr) return "";
  std::string text = "DataBuffer blocks:\n";
  for (const DataBufferBlock* b = head_; b != nullptr; b = b->next) {
    absl::StrAppend(&text, "  ", b->DebugString(), "\n");
  }
  return text;
}
