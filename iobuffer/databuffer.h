// Byte buffers held as chains of blocks, and cursors into them.
//
// A `DataBuffer` keeps its bytes in a singly linked chain of `DataBufferBlock`s. A block is
// memory the buffer allocated, memory a caller lends (with a release function, or for the
// buffer's whole life with none), or a shared view of another block's memory. Small appends are
// copied into the free room of the last block; large amounts are linked by reference, so moving
// data between buffers, files and messages costs few copies. A `DataBuffer` is a
// `NUVIOx_strings::ByteSink`, so any producer that writes to a sink can fill one.
//
// Data is read through positions:
//   - `DataPosition`: a plain cursor (block, pointer, offset). It is invalidated by any change
//     that removes the bytes it points into.
//   - `TrackingDataPosition`: a cursor registered with its buffer, which moves it whenever bytes
//     in front of it are removed, bytes behind it are cut off, bytes are prepended, or the buffer
//     is cleared or swapped, so that it stays valid.
//
//   DataBuffer buffer(1024, 16, 0);
//   buffer.Append("header", 6);
//   TrackingDataPosition reader(&buffer);
//   reader.Skip(2);
//   buffer.RemoveBefore(reader);  // reader is now at offset 0, on the byte 'a'
//
// Thread-safety: a buffer and its positions are used by one thread at a time. Views of one
// block's memory may live in buffers used by different threads; the count of their holders is
// atomic.
#ifndef IOBUFFER_DATABUFFER_H_
#define IOBUFFER_DATABUFFER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "strings/bytestream.h"

// A piece of a block is shared as a view rather than copied when it is at least this percentage
// of the block's capacity.
ABSL_DECLARE_FLAG(int32_t, databuffer_copy_threshold_percent);

class DataBuffer;
class DataPositionBase;
namespace proto2 {
namespace bridge {
class DataBufferOutputStream;
}  // namespace bridge
}  // namespace proto2
class TrackingDataPosition;

// One block of a chain. The data is [begin, end) inside the memory [mem_start, mem_end).
//
// The release function says who owns the memory:
//   - none: heap memory of the buffer, freed with `operator delete` on mem_start;
//   - `ReleaseMemory`: heap memory of the buffer; release_arg is the block record whose
//     mem_start is freed;
//   - `ReleaseRaw`: memory the caller lends for the buffer's whole life; nothing is freed;
//   - any other function: external memory, released by calling it with release_arg.
// A block is writable when it is the buffer's own heap memory and has never been shared. Only
// the free room [end, mem_end) of a writable last block is ever written to.
struct DataBufferBlock {
  // The count of holders of a block's memory: null while there is one holder, else a heap
  // counter that every holder shares.
  class BlockReference {
   public:
    BlockReference() = default;
    BlockReference(const BlockReference&) = delete;
    BlockReference& operator=(const BlockReference&) = delete;

    // True while the memory has never been shared.
    bool empty() const { return counter_.load(std::memory_order_acquire) == nullptr; }
    // Makes this slot another holder of `source`'s memory, installing the shared counter in
    // `source` on first sharing. Safe against another thread sharing `source` at the same time.
    void Ref(const BlockReference& source);
    // Drops this slot's hold and clears it. True when it was the last holder of the memory.
    bool Unref();

   private:
    mutable std::atomic<std::atomic<int64_t>*> counter_{nullptr};
  };

  char* begin = nullptr;
  char* end = nullptr;
  char* mem_start = nullptr;
  char* mem_end = nullptr;
  void (*release)(void*) = nullptr;
  void* release_arg = nullptr;
  BlockReference shared;
  DataBufferBlock* next = nullptr;

  int64_t length() const { return end - begin; }
  int64_t capacity() const { return mem_end - mem_start; }
  bool IsRaw() const { return release == &ReleaseRaw; }
  bool IsWritable() const {
    return (release == nullptr || release == &ReleaseMemory) && shared.empty();
  }

  // Makes this record a view of the `n` bytes at `data` inside `source`'s memory, sharing it.
  void InitAlias(const DataBufferBlock* source, const char* data, int64_t n);
  // True when a piece of `n` bytes of this block is better shared than copied: never for a raw
  // block, else when `n` reaches the threshold percentage of the capacity.
  bool ShouldShare(int64_t n) const;
  // "[Length: <data bytes> Real length: <capacity>]".
  std::string DebugString() const;

  // Frees the memory of the block record `block`.
  static void ReleaseMemory(void* block);
  // Frees nothing.
  static void ReleaseRaw(void* unused);
};

// A cursor into one buffer: the block, the pointer inside its data (possibly at its end, reading
// then continues with the next block) and the offset from the start of the buffer's data.
class DataPositionBase : public NUVIOx_strings::ByteSource {
 public:
  ~DataPositionBase() override = default;

  // Bytes from the position to the end of the buffer.
  size_t Available() const override;
  // The next contiguous bytes, passing over empty block ends; empty at the end. Does not move the
  // position.
  absl::string_view Peek() override;
  // The same without normalising the cursor.
  absl::string_view PeekFast() const;
  // Advances `n` bytes (`n` <= Available()).
  void Skip(size_t n) override;
  // Appends the next `n` bytes to `sink` and advances. A `DataBuffer` sink receives them through
  // `DataBuffer::CopyFrom`; other sinks receive large pieces as views of the blocks (released by
  // `DeleteBlock`) when they accept external memory of that size.
  void CopyTo(NUVIOx_strings::ByteSink* sink, size_t n) override;
  // Detaches the cursor: no buffer, block or pointer, offset 0.
  virtual void Clear();

  // The next `n` bytes without moving: null when fewer are available. With `scratch`, the bytes
  // are gathered there (its memory is released first when it is more than 8 MiB larger than
  // needed) and its data is returned; otherwise they are gathered into `dst`.
  const char* PeekFallback(int64_t n, char* dst, std::string* scratch) const;
  // Advances `n` bytes across blocks.
  void InternalAdvanceFallback(int64_t n);

  // Decode a base-128 varint at the position. Return the bytes consumed, or 0 (position
  // unchanged) when the data ends inside the varint or the value overflows.
  int ReadVarint32Helper(uint32_t* value);
  int ReadVarint64Helper(uint64_t* value);

  // Append / copy the next `n` bytes and advance. False, with nothing changed, when `n` < 0 or
  // more than Available().
  bool ReadToString(std::string* out, int64_t n);
  bool ReadToBuffer(char* dst, int64_t n);

  // The current block's text, or "Empty!".
  std::string DebugString() const;

  // Release function of the views that `CopyTo` hands to other sinks: frees a view record.
  static void DeleteBlock(void* block);

  const DataBuffer* buffer() const { return buffer_; }
  DataBufferBlock* block() const { return block_; }
  char* ptr() const { return ptr_; }
  int64_t offset() const { return offset_; }

 protected:
  DataPositionBase() = default;
  // Copies the four cursor fields of `other`.
  void AssignCursor(const DataPositionBase& other);
  // Puts the cursor at the start of `buffer` (no block when it has none).
  void SetToStart(const DataBuffer* buffer);
  // Moves a cursor that was placed while the buffer had no block onto its first block.
  void AttachIfDetached();

  const DataBuffer* buffer_ = nullptr;
  DataBufferBlock* block_ = nullptr;
  char* ptr_ = nullptr;
  int64_t offset_ = 0;

 private:
  friend class DataBuffer;
  // Moves block_/ptr_ past empty block ends, without changing the offset.
  void SkipEmptyBlockEnds();
  // Copies the next `n` bytes (all available) to `dst` without moving.
  void Gather(char* dst, int64_t n) const;
};

// A plain cursor, not registered with its buffer.
class DataPosition : public DataPositionBase {
 public:
  DataPosition() = default;
  // At the start of `buffer`.
  explicit DataPosition(const DataBuffer* buffer) { SetToStart(buffer); }
  // At the same place as `other` (of any kind).
  explicit DataPosition(const DataPositionBase& other) { AssignCursor(other); }
  DataPosition(const DataPosition& other) : DataPositionBase() { AssignCursor(other); }
  DataPosition& operator=(const DataPosition& other) {
    AssignCursor(other);
    return *this;
  }

  // Exchanges the cursors.
  void Swap(DataPosition* other);
};

// A cursor registered with its buffer, which keeps it valid across changes (see the file
// comment). A copy is another registered position at the same place.
class TrackingDataPosition : public DataPositionBase {
 public:
  TrackingDataPosition() = default;
  // At the start of `buffer`, registered with it.
  explicit TrackingDataPosition(const DataBuffer* buffer);
  // At the same place as `at`, registered with its buffer (when it has one).
  explicit TrackingDataPosition(const DataPositionBase& at);
  TrackingDataPosition(const TrackingDataPosition& other)
      : TrackingDataPosition(static_cast<const DataPositionBase&>(other)) {}
  TrackingDataPosition& operator=(const TrackingDataPosition&) = delete;
  // Unregisters from the buffer.
  ~TrackingDataPosition() override;

  // Unregisters, then detaches the cursor.
  void Clear() override;
  // Moves to the place of `at`, registered with its buffer.
  void SetPosition(const DataPositionBase& at);
  // Moves to the start of `buffer`, registered with it.
  void Reset(const DataBuffer* buffer);
  // Exchanges the cursors; each ends registered with the buffer it now points into.
  void Swap(TrackingDataPosition* other);
  // The next piece when its block is writable, else an empty span.
  absl::Span<char> MutablePeek();

 private:
  friend class DataBuffer;
  TrackingDataPosition* next_ = nullptr;
  TrackingDataPosition* prev_ = nullptr;
};

class DataBuffer : public NUVIOx_strings::ByteSink {
 public:
  // Blocks for copied data start at `initial_block_size` (when 0 < it < the maximum) and double
  // up to `max_block_size` (raised to 128). The first block keeps `headroom` bytes free in front
  // of the data for cheap prepending.
  DataBuffer(int max_block_size, int headroom, int initial_block_size);
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;
  // Detaches every registered position and frees all blocks.
  ~DataBuffer() override;

  // Sink interface.
  void Append(const char* data, size_t n) override;
  // Links `data` as a block released by `release(arg)` once no buffer refers to it. Empty data
  // is released at once. A null `release` lends the memory for the buffer's life.
  void AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*)) override;
  // External memory shorter than this is better copied.
  size_t MinAppendExternalMemoryLength() const override;
  // Room for at least `min_capacity` bytes (`scratch` when no block could hold them); the bytes
  // count as data only once `Append` is called with the returned pointer.
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity, char* scratch,
                        size_t scratch_capacity, size_t* allocated) override;
  const NUVIOx_strings::TypeId* GetTypeId() const override { return &kTypeId; }
  // The type token of `DataBuffer` sinks.
  static const NUVIOx_strings::TypeId kTypeId;

  // Appending.
  void AppendPieces(std::initializer_list<absl::string_view> pieces);
  // Refers to the caller's `n` bytes (which must outlive every block referring to them, views in
  // other buffers included) when `n` > 64; copies shorter ones.
  void AppendRawBlock(const char* data, int64_t n);
  // Reserves `n` contiguous bytes at the end, counts them as data and returns them. Null for
  // `n` < 1 on a buffer without blocks.
  char* AppendN(int64_t n);
  // Moves all of `other`'s data to the end of this buffer, leaving `other` empty.
  void AppendBuffer(DataBuffer* other);
  // Moves the first `n` bytes of `other` (`n` <= its length) to the end of this buffer.
  void AppendBufferN(DataBuffer* other, int64_t n);
  // Copies all of `other`'s bytes (never shares).
  void CopyBuffer(const DataBuffer* other);
  // Appends `n` bytes read at `from`, advancing it; large pieces are shared as views.
  void CopyFrom(DataPositionBase* from, int64_t n);
  // Puts `n` bytes in front of the data. Every position keeps pointing at the same byte.
  void Prepend(const char* data, int64_t n);

  // Removing. Registered positions in the removed range move to its edge.
  void RemoveLast(int64_t n);
  void RemoveAfter(const DataPositionBase& pos);
  void RemoveBefore(const DataPositionBase& pos);
  // Frees all blocks; registered positions stay registered, detached at offset 0.
  void Clear();

  // Exchanges contents and block settings; registered positions follow their data.
  void Swap(DataBuffer* other);
  // True when both hold the same bytes, however they are split into blocks.
  bool Equals(const DataBuffer& other) const;
  // An estimate of the memory held: blocks, records and the free list.
  int64_t SpaceUsed() const;
  // The length counted block by block.
  int64_t SlowLength() const;
  // Bytes from (block_a, ptr_a) to (block_b, ptr_b) along the chain.
  static int64_t SlowDiff(const DataBufferBlock* block_a, const char* ptr_a,
                          const DataBufferBlock* block_b, const char* ptr_b);
  bool HasTrackingPositions() const { return positions_ != nullptr; }
  // "" without blocks, else "DataBuffer blocks:\n" and "  <block text>\n" per block.
  std::string DebugString() const;

  // Register and unregister a tracking position (its own constructors and destructor do).
  void AddPosition(TrackingDataPosition* position) const;
  void RemovePosition(TrackingDataPosition* position) const;
  static bool CheckBlock(const DataBufferBlock*) { return true; }

  void set_max_block_size(int size);
  void set_block_size(int size);

  int64_t length() const { return length_; }
  const DataBufferBlock* head() const { return head_; }
  int max_block_size() const { return max_block_size_; }
  int block_size() const { return block_size_; }
  int headroom() const { return headroom_; }

 protected:
  // The room of the last block when it is writable, else 0.
  int64_t WritableTailRoom() const;
  // Links an empty block for data to come: `block_size_` bytes, doubling the size first when the
  // full last block is writable, with no headroom.
  void AppendEmptyBlock();

 private:
  friend class DataPositionBase;
  // The message bridge claims the free room of the last block, or of a new one, directly.
  friend class proto2::bridge::DataBufferOutputStream;

  static constexpr int kMinBlockSize = 128;
  static constexpr int kMaxFreeRecords = 8;

  // A block record from the free list, or a new one.
  DataBufferBlock* NewRecord();
  // A record over `size` fresh bytes (or more, as the allocator grants), data after `headroom`.
  DataBufferBlock* NewBlock(int64_t size, int64_t headroom);
  void LinkAtTail(DataBufferBlock* block);
  // Drops `block`'s hold on its memory (releasing it when last) and recycles the record into
  // `owner`'s free list when there is room, else deletes it.
  static void FreeBlock(DataBufferBlock* block, DataBuffer* owner);
  // Doubles `block_size_` (up to the maximum) when the last block is writable: called when that
  // block is full and another is needed.
  void GrowBlockSizeAfterFullTail();
  // Copies into the room of the last block, then into new blocks.
  void AppendByCopying(const char* data, int64_t n);
  // Links a view of the `n` bytes at `data` inside `source`.
  void AppendView(const DataBufferBlock* source, const char* data, int64_t n);
  // Places registered positions that have no block on the first block.
  void AttachPositions();
  // After removing bytes at the end: moves positions beyond the new length to the end.
  void AdjustPositionsAfterTailRemoval();
  // After removing `k` bytes at the front: moves positions back by `k`, or to the start.
  void AdjustPositionsAfterHeadRemoval(int64_t k);
  // Calls `fn` on every registered position.
  template <typename Fn>
  void ForEachPosition(Fn fn) const;

  DataBufferBlock* head_ = nullptr;
  DataBufferBlock* tail_ = nullptr;
  int64_t length_ = 0;
  int max_block_size_;
  int block_size_;
  int headroom_;
  int free_count_ = 0;
  DataBufferBlock* free_list_ = nullptr;
  mutable TrackingDataPosition* positions_ = nullptr;
};

#endif  // IOBUFFER_DATABUFFER_H_
