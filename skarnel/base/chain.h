// Chain: a rope of bytes held in reference-counted blocks, which chains, cords and strings can
// share without copying.
//
// A chain holds up to 16 bytes inside itself ("short data"); beyond that it holds blocks. A block
// is internal (its bytes follow its header in one allocation) or external (it wraps memory owned
// by something else: a range of another block, a flat cord, a moved-in string, a shared buffer or
// the process-wide zero array). Large pieces are shared at seams rather than copied, unless the
// block wastes more than it holds plus 256 bytes; pieces shorter than 256 bytes are copied and
// tiny neighbouring blocks are merged, so that a chain never turns into a list of tiny blocks.
//
//   Chain chain;
//   chain.Append("header ");
//   chain.Append(std::move(large_string));  // kept, not copied
//   absl::Cord cord = absl::Cord(std::move(chain));  // blocks handed to the cord
//
// Every operation that takes a chain or cord exists in a sharing form (const source: new
// references are taken) and a stealing form (rvalue source: its references move over and it is
// left empty). Size overflows and removing more bytes than there are are programming errors and
// end the process.
//
// Thread-safety: a chain is used by one thread at a time. Blocks shared with other chains and
// cords are only read once shared (a block is written only while this chain owns it alone), so
// chains and cords sharing blocks may be used on different threads.
#ifndef SKARNEL_BASE_CHAIN_H_
#define SKARNEL_BASE_CHAIN_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "skarnel/base/memory_estimator.h"
#include "skarnel/base/sized_shared_buffer.h"

namespace skarnel {
namespace chain_internal {

// How a chain sizes the blocks it allocates for new bytes.
struct ChainOptions {
  // The expected final size of the chain, 0 for none: the first block is made that large.
  uint64_t size_hint = 0;
  // No new block is made smaller than this, nor larger than `max_block_size` (unless a single
  // request needs more).
  uint32_t min_block_size = 256;
  uint32_t max_block_size = 65536;
};

}  // namespace chain_internal

class Chain;
Chain ChainOfZeros(size_t length);

class Chain {
 public:
  using Options = chain_internal::ChainOptions;
  static constexpr Options kDefaultOptions = Options();

  // Whether an operation takes new references on its source or moves them out of it.
  enum class Ownership { kShare, kSteal };

  // The most bytes held inside the chain object.
  static constexpr size_t kMaxShortDataSize = 16;

  class RawBlock;
  class BlockIterator;
  class Blocks;
  struct RawBlockUnref {
    void operator()(RawBlock* block) const;
  };
  // One reference to a block, dropped when this pointer is.
  using RawBlockPtr = std::unique_ptr<RawBlock, RawBlockUnref>;

  Chain() = default;
  Chain(const Chain& that);
  Chain(Chain&& that) noexcept;
  Chain& operator=(const Chain& that);
  Chain& operator=(Chain&& that) noexcept;
  ~Chain();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Blocks blocks() const;

  // Writable room for at least `min_length` bytes (up to `recommended_length` when that costs
  // little, at most `max_length`) at the end (start). The bytes already count in `size()`; give
  // back what stays unfilled with `RemoveSuffix` (`RemovePrefix`). With `min_length` 0 the span
  // may be empty.
  absl::Span<char> AppendBuffer(size_t min_length = 0, size_t recommended_length = 0,
                                size_t max_length = std::numeric_limits<size_t>::max(),
                                const Options& options = kDefaultOptions);
  absl::Span<char> PrependBuffer(size_t min_length = 0, size_t recommended_length = 0,
                                 size_t max_length = std::numeric_limits<size_t>::max(),
                                 const Options& options = kDefaultOptions);

  // Adds bytes at the end (start). A moved string, cord or sized buffer is kept when that pays
  // (256 bytes or more, not wasteful), otherwise copied.
  void Append(absl::string_view src, const Options& options = kDefaultOptions);
  void Append(const char* src, const Options& options = kDefaultOptions) {
    Append(absl::string_view(src), options);
  }
  void Append(std::string&& src, const Options& options = kDefaultOptions);
  void Append(const Chain& src, const Options& options = kDefaultOptions);
  void Append(Chain&& src, const Options& options = kDefaultOptions);
  void Append(const absl::Cord& src, const Options& options = kDefaultOptions);
  void Append(absl::Cord&& src, const Options& options = kDefaultOptions);
  void Append(const SizedSharedBuffer& src, const Options& options = kDefaultOptions);
  void Append(SizedSharedBuffer&& src, const Options& options = kDefaultOptions);
  void Prepend(absl::string_view src, const Options& options = kDefaultOptions);
  void Prepend(const char* src, const Options& options = kDefaultOptions) {
    Prepend(absl::string_view(src), options);
  }
  void Prepend(std::string&& src, const Options& options = kDefaultOptions);
  void Prepend(const Chain& src, const Options& options = kDefaultOptions);
  void Prepend(Chain&& src, const Options& options = kDefaultOptions);
  void Prepend(const absl::Cord& src, const Options& options = kDefaultOptions);
  void Prepend(absl::Cord&& src, const Options& options = kDefaultOptions);
  void Prepend(const SizedSharedBuffer& src, const Options& options = kDefaultOptions);
  void Prepend(SizedSharedBuffer&& src, const Options& options = kDefaultOptions);

  // Appends the next `length` bytes of a cord from `iter` and moves `iter` past them.
  void AppendFrom(absl::Cord::CharIterator& iter, size_t length,
                  const Options& options = kDefaultOptions);

  // Removes `length` (at most `size()`) bytes from the end (start).
  void RemoveSuffix(size_t length, const Options& options = kDefaultOptions);
  void RemovePrefix(size_t length, const Options& options = kDefaultOptions);

  // Empties the chain; a first block owned by this chain alone is kept for the next bytes.
  void Clear();
  // Makes the bytes contiguous (one block at most) and returns them.
  absl::string_view Flatten();
  // Copies the bytes to `dest`, which has room for `size()` bytes.
  void CopyTo(char* dest) const;

  // Appends the bytes to a string. The consuming forms hand back a moved-in string whole when the
  // chain is exactly that string.
  void AppendTo(std::string& dest) const&;
  void AppendTo(std::string& dest) &&;
  explicit operator std::string() const&;
  explicit operator std::string() &&;
  // Appends (prepends) the bytes to a cord, sharing blocks where that pays. The consuming forms
  // leave the chain empty.
  void AppendTo(absl::Cord& dest) const&;
  void AppendTo(absl::Cord& dest) &&;
  void PrependTo(absl::Cord& dest) const&;
  void PrependTo(absl::Cord& dest) &&;
  explicit operator absl::Cord() const&;
  explicit operator absl::Cord() &&;

  // The block holding byte `char_index` and the index within it; for `size()`, the end and 0.
  std::pair<BlockIterator, size_t> BlockAndCharIndex(size_t char_index) const;

  // The heap memory this chain holds, counting the chain object (40 bytes) and blocks once.
  size_t EstimateMemory() const;
  // Adds this chain's blocks and array to `estimator`.
  void RegisterSubobjectsImpl(MemoryEstimator& estimator) const;
  // Writes the block structure, for debugging and tests.
  void DumpStructure(std::ostream& out) const;
  void VerifyInvariants() const {}

  friend void swap(Chain& a, Chain& b) noexcept;

  // Three-way comparison of the bytes: -1, 0 or 1.
  static int CompareImpl(const Chain& a, const Chain& b);
  static int CompareImpl(const Chain& a, absl::string_view b);

  friend bool operator==(const Chain& a, const Chain& b) { return CompareImpl(a, b) == 0; }
  friend bool operator!=(const Chain& a, const Chain& b) { return CompareImpl(a, b) != 0; }
  friend bool operator<(const Chain& a, const Chain& b) { return CompareImpl(a, b) < 0; }
  friend bool operator>(const Chain& a, const Chain& b) { return CompareImpl(a, b) > 0; }
  friend bool operator<=(const Chain& a, const Chain& b) { return CompareImpl(a, b) <= 0; }
  friend bool operator>=(const Chain& a, const Chain& b) { return CompareImpl(a, b) >= 0; }
  friend bool operator==(const Chain& a, absl::string_view b) { return CompareImpl(a, b) == 0; }
  friend bool operator!=(const Chain& a, absl::string_view b) { return CompareImpl(a, b) != 0; }
  friend bool operator<(const Chain& a, absl::string_view b) { return CompareImpl(a, b) < 0; }
  friend bool operator>(const Chain& a, absl::string_view b) { return CompareImpl(a, b) > 0; }

  // Writes the bytes, padded to the stream's width by its fill character; resets the width.
  friend std::ostream& operator<<(std::ostream& out, const Chain& chain) {
    chain.OutputImpl(out);
    return out;
  }

 private:
  class BlockRef;
  class FlatCordRef;
  class StringRef;
  class SharedBufferRef;
  class ZeroRef;
  struct ExternalMethods;
  template <typename T>
  struct ExternalMethodsFor;
  friend class RawBlock;
  friend Chain ChainOfZeros(size_t length);

  // An entry of the block array: a block pointer, or (in the second half) a block offset.
  union BlockPtr {
    RawBlock* block_ptr;
    size_t block_offset;
  };
  struct AllocatedBlockPtrs {
    BlockPtr* begin;
    BlockPtr* end;
  };
  union BlockPtrStorage {
    constexpr BlockPtrStorage() : short_data{} {}
    char short_data[kMaxShortDataSize];
    BlockPtr here[2];
    AllocatedBlockPtrs allocated;
  };

  // The end of the chain an operation adds at or removes from. Appending and prepending run the
  // same code, parameterised by the end; the primitives below say what each end means.
  enum class End { kBack, kFront };
  template <Ownership ownership, typename T>
  using SourceRef = std::conditional_t<ownership == Ownership::kShare, const T&, T&>;

  // Room for at least `min_length` bytes at `end` (see AppendBuffer).
  template <End end>
  absl::Span<char> BufferAt(size_t min_length, size_t recommended_length, size_t max_length,
                            const Options& options);
  // Copies bytes in at `end`.
  template <End end>
  void AddAt(absl::string_view src, const Options& options);
  template <End end>
  void AddStringAt(std::string&& src, const Options& options);
  template <End end, Ownership ownership>
  void AddChainAt(SourceRef<ownership, Chain> src, const Options& options);
  template <typename CordRef>
  void AppendCord(CordRef&& src, const Options& options);
  template <typename CordRef>
  void PrependCord(CordRef&& src, const Options& options);
  template <End end, Ownership ownership>
  void AddSizedSharedBufferAt(SourceRef<ownership, SizedSharedBuffer> src,
                              const Options& options);
  // Appends bytes of cord pieces: large pieces as cord blocks, small ones copied together.
  void AppendCordPieces(const absl::Cord& src, const Options& options);
  void FlushFragments(absl::Span<const absl::string_view> fragments, size_t total,
                      const Options& options);
  template <typename CordRef>
  void AppendFlatCord(CordRef&& src, const Options& options);
  // Removes `length` (at most `size()`) bytes at `end`.
  template <End end>
  void RemoveAt(size_t length, const Options& options);

  // Seam rules of joining: [begin, end) are the source's blocks (at least one) whose references
  // are shared or stolen; `source_size` is the sum of their sizes.
  template <End end, Ownership ownership>
  void AddBlocksAtSeam(BlockPtr* begin, BlockPtr* end_ptr, size_t source_size,
                       const Options& options);
  // Adds one block that this chain now owns, as a one-block chain stolen.
  template <End end>
  void AddOwnedBlockAt(RawBlock* block, const Options& options);
  void AppendOwnedBlock(RawBlock* block, const Options& options) {
    AddOwnedBlockAt<End::kBack>(block, options);
  }
  // Adds one block of another chain, taking a reference when it is kept.
  template <End end>
  void AddRawBlockAt(RawBlock* block, const Options& options);

  bool has_here() const;
  bool has_allocated() const { return !has_here(); }
  char* short_data() { return block_ptrs_.short_data; }
  const char* short_data() const { return block_ptrs_.short_data; }
  absl::string_view short_data_view() const { return absl::string_view(short_data(), size_); }
  size_t block_count() const { return static_cast<size_t>(end_ - begin_); }
  RawBlock* front() const { return begin_->block_ptr; }
  RawBlock* back() const { return end_[-1].block_ptr; }
  size_t allocated_capacity() const;
  size_t& block_offset(BlockPtr* ptr) const;
  // The position of the block at `ptr` relative to the first block.
  size_t BlockStart(const BlockPtr* ptr) const;

  void PushBack(RawBlock* block);
  void PushFront(RawBlock* block);
  RawBlock* PopBack();
  RawBlock* PopFront();
  void SetBack(RawBlock* block) { end_[-1].block_ptr = block; }
  void SetFront(RawBlock* block);
  void RefreshFront();
  void ReserveBack(size_t extra);
  void ReserveFront(size_t extra);
  // Moves the block array into a new one of `new_capacity` entries, the used entries starting at
  // entry `first`.
  void MoveToNewArray(size_t new_capacity, size_t first);
  template <Ownership ownership>
  void AppendBlocks(BlockPtr* begin, BlockPtr* end);
  template <Ownership ownership>
  void PrependBlocks(BlockPtr* begin, BlockPtr* end);
  void DeleteArrayIfEmpty();
  static void UnrefBlocks(BlockPtr* begin, BlockPtr* end);

  // The block array at `end`: the block there, pushing, popping and replacing it.
  template <End end>
  RawBlock* EdgeBlock() const;
  // The block next to the one at `end`; the chain has two blocks at least.
  template <End end>
  RawBlock* InnerNeighbour() const;
  template <End end>
  void PushAt(RawBlock* block);
  template <End end>
  RawBlock* PopAt();
  template <End end>
  void SetAt(RawBlock* block);
  // Called after the block at `end` grew or shrank in place: a first block's offset follows
  // its start, a last block's needs nothing.
  template <End end>
  void EdgeResized();
  // Writes into a mutable block at `end` of its contents.
  template <End end>
  static bool CanAddToBlock(RawBlock* block, size_t length);
  template <End end>
  static void AddToBlock(RawBlock* block, absl::string_view src);
  // The least room a new block taking over the short data asks for `length` more bytes: at the
  // back it keeps at least the short data's capacity, at the front just `length`.
  template <End end>
  static size_t MinLengthWithShortData(size_t short_size, size_t length);

  // The capacity of a new block by the sizing rule (see chain.cc).
  size_t NewBlockCapacity(size_t replaced_length, size_t min_length, size_t recommended_length,
                          const Options& options) const;
  // Moves the short data into a new 48-byte block, pushed at `end`.
  template <End end>
  void ShortDataToBlockAt();

  // A `BlockRef` over [data, data + length) of `block`, or of the block it refers to.
  static RawBlock* NewBlockRef(RawBlock* block, const char* data, size_t length);
  // Adds a block's bytes to a cord by the cord rules: copied when small or wasteful, otherwise
  // shared (with a new reference, or the chain's own when stealing).
  template <End end, Ownership ownership>
  static void AddBlockToCord(RawBlock* block, absl::Cord& dest);
  // The same for a range of a block, sharing with a new reference.
  template <End end>
  static void AddBlockRangeToCord(RawBlock* block, const char* data, size_t length,
                                  absl::Cord& dest);
  // Adds all bytes to `dest` at `end`, sharing or stealing the blocks.
  template <End end, Ownership ownership>
  static void AddToCord(SourceRef<ownership, Chain> src, absl::Cord& dest);
  // Joins the source block `x` to the block `edge` at `end`, in place when it has room,
  // otherwise into a new block; `x` is not kept.
  template <End end>
  void JoinAt(RawBlock* edge, RawBlock* x, bool single, const Options& options);
  // Adds a cord (flat) as one block.
  void AppendOwnedFlatCord(absl::Cord cord, const Options& options);
  void ClearSlow();
  absl::string_view FlattenSlow();
  void OutputImpl(std::ostream& out) const;

  // The two positions of a chain without blocks: at its short data and past it.
  static BlockPtr kShortDataPositions[2];

  BlockPtrStorage block_ptrs_;
  BlockPtr* begin_ = block_ptrs_.here;
  BlockPtr* end_ = block_ptrs_.here;
  size_t size_ = 0;
};

// A position among a chain's blocks. A chain without blocks has two positions: at its short data
// (where a non-empty chain begins) and past it (the end).
class Chain::BlockIterator {
 public:
  BlockIterator() = default;

  // The bytes of the block (or the short data).
  absl::string_view operator*() const;
  BlockIterator& operator++();
  BlockIterator& operator--();
  friend bool operator==(BlockIterator a, BlockIterator b) { return a.ptr_ == b.ptr_; }
  friend bool operator!=(BlockIterator a, BlockIterator b) { return a.ptr_ != b.ptr_; }

  // The position of the block's first byte in the chain.
  size_t CharIndexInChainInternal() const;
  // The block with one reference for the caller; the short data is copied into a new block.
  RawBlockPtr PinImpl() const;

  // Adds the block (or `length` bytes of it at `data`) to `dest`, sharing it when that pays.
  void AppendTo(Chain& dest, const Options& options = kDefaultOptions) const;
  void AppendTo(absl::Cord& dest) const;
  void AppendSubstrTo(const char* data, size_t length, Chain& dest,
                      const Options& options = kDefaultOptions) const;
  void AppendSubstrTo(const char* data, size_t length, absl::Cord& dest) const;
  void PrependTo(Chain& dest, const Options& options = kDefaultOptions) const;
  void PrependTo(absl::Cord& dest) const;
  void PrependSubstrTo(const char* data, size_t length, Chain& dest,
                       const Options& options = kDefaultOptions) const;
  void PrependSubstrTo(const char* data, size_t length, absl::Cord& dest) const;

 private:
  friend class Chain;
  BlockIterator(const Chain* chain, BlockPtr* ptr) : chain_(chain), ptr_(ptr) {}
  bool at_short_data() const;
  // The forms above, at either end of `dest`.
  template <End end>
  void AddTo(Chain& dest, const Options& options) const;
  template <End end>
  void AddTo(absl::Cord& dest) const;
  template <End end>
  void AddSubstrTo(const char* data, size_t length, Chain& dest, const Options& options) const;
  template <End end>
  void AddSubstrTo(const char* data, size_t length, absl::Cord& dest) const;

  const Chain* chain_ = nullptr;
  BlockPtr* ptr_ = nullptr;
};

// The blocks of a chain as a range.
class Chain::Blocks {
 public:
  BlockIterator begin() const;
  BlockIterator end() const;
  // The number of blocks; 1 for a chain of short data, 0 for an empty chain without blocks.
  size_t size() const;
  bool empty() const { return size() == 0; }

 private:
  friend class Chain;
  explicit Blocks(const Chain* chain) : chain_(chain) {}
  const Chain* chain_;
};

// The block itself: a reference count, the bytes, and for an internal block its storage.
class Chain::RawBlock {
 public:
  absl::string_view contents() const { return absl::string_view(data_, size_); }
  const char* data_begin() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint64_t ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

  RawBlock(const RawBlock&) = delete;
  RawBlock& operator=(const RawBlock&) = delete;

 private:
  friend class Chain;
  friend Chain ChainOfZeros(size_t length);
  RawBlock() = default;

  // The header of every block; an internal block's storage follows it.
  static constexpr size_t kHeaderSize = 32;

  static RawBlock* NewInternal(size_t min_capacity);
  template <typename T, typename... Args>
  static RawBlock* NewExternal(Args&&... args);
  // A new internal block holding a copy of the bytes, as small as the allocator allows.
  RawBlock* Copy() const;

  void Ref() const { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Unref() const;
  bool has_unique_owner() const { return ref_count_.load(std::memory_order_acquire) == 1; }
  bool is_internal() const { return allocated_end_ != nullptr; }
  bool is_external() const { return allocated_end_ == nullptr; }
  // Bytes may be written only into a block this chain owns alone.
  bool is_mutable() const { return is_internal() && has_unique_owner(); }

  char* storage_begin() const;
  size_t capacity() const { return static_cast<size_t>(allocated_end_ - storage_begin()); }
  size_t allocated_size() const;
  size_t space_before() const { return static_cast<size_t>(data_ - storage_begin()); }
  size_t space_after() const { return static_cast<size_t>(allocated_end_ - (data_ + size_)); }
  // Shorter than 256 bytes (after `extra` more).
  bool tiny(size_t extra = 0) const;
  // An internal block whose storage wastes more than it holds (after `extra` more) plus 256.
  bool wasteful(size_t extra = 0) const;

  // Whether a mutable block has room for `length` more bytes after (before) its contents; an
  // empty block first moves its data pointer to the start (end) of its storage.
  bool can_append(size_t length);
  bool can_prepend(size_t length);
  void Append(absl::string_view src);
  void Prepend(absl::string_view src);
  absl::Span<char> AppendBuffer(size_t max_length);
  absl::Span<char> PrependBuffer(size_t max_length);
  void RemoveSuffix(size_t length) { size_ -= length; }
  void RemovePrefix(size_t length) {
    data_ += length;
    size_ -= length;
  }
  void SetEmpty() { size_ = 0; }

  const ExternalMethods* external_methods() const;
  template <typename T>
  T& unchecked_external_object() const;
  // The object of an external block of kind T, or null for another kind.
  template <typename T>
  T* checked_external_object() const;

  void DumpStructure(std::ostream& out) const;
  // Adds this block's memory and what it refers to, unless `estimator` has seen it.
  void RegisterShared(MemoryEstimator& estimator) const;
  void Destroy() const;

  mutable std::atomic<uint64_t> ref_count_{1};
  const char* data_ = nullptr;
  size_t size_ = 0;
  // The end of an internal block's storage; null for an external block.
  char* allocated_end_ = nullptr;
};

// A chain of `length` zero bytes: whole 64 KiB pieces share the process-wide zero block.
Chain ChainOfZeros(size_t length);

}  // namespace skarnel

#endif  // SKARNEL_BASE_CHAIN_H_
