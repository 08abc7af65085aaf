// BitVector: the succinct trie store's bit vector (constant-time rank and select) kept in the
// engine's aligned chunk format, so that dictionaries can map it from a data file without copying.
//
//   BitVector bits;
//   for (bool bit : flags) bits.push_back(bit);
//   bits.build(/*enables_select0=*/false, /*enables_select1=*/true);
//   bits.Persist(&persister);                  // u64 image length, the image, padding to 8
//   ...
//   BitVector loaded;
//   if (loaded.Load(chunk) == 0) ...           // maps the image in place; chunk stays referenced
//
// The stored image is the store's own bit-vector format. It is made on the first Persist or
// GetSerializedSizeInBytes and kept; any change to the bits (push_back, build, swap) drops it, so
// a vector persisted, changed and persisted again writes its new bits.
//
// Errors: nothing throws. Load answers 0 for a short chunk or an image the store rejects (the
// vector is then unchanged); push_back and build answer false when the store refuses (a mapped
// vector cannot change; a vector holds at most 0xFFFFFFFF bits). Queries check their argument: an
// index past the bits, or a select without its index, answers size() (rank1: num_1s()).
// Thread-safety: const queries may run on several threads at once; Persist and
// GetSerializedSizeInBytes fill the cached image and so are not const in that sense: call them
// from one thread at a time.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_BIT_VECTOR_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_BIT_VECTOR_H_

#include <cstddef>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/marisa/grimoire/vector/bit_vector.h"

namespace i18n_input {
namespace engine {

class BitVector {
 public:
  BitVector() = default;
  BitVector(const BitVector&) = delete;
  BitVector& operator=(const BitVector&) = delete;

  // Appends one bit.
  bool push_back(bool bit);
  // Builds the rank index and the requested select indexes; queries need it.
  bool build(bool enables_select0, bool enables_select1);

  bool operator[](size_t i) const { return i < bits_.size() && bits_[i]; }
  // The number of 1 bits before position `i` (i <= size()).
  size_t rank1(size_t i) const;
  // The position of the i-th (0-based) 0 or 1 bit.
  size_t select0(size_t i) const;
  size_t select1(size_t i) const;

  size_t size() const { return bits_.size(); }
  size_t num_0s() const { return bits_.num_0s(); }
  size_t num_1s() const { return bits_.num_1s(); }
  // Whether select0 works (built with it, or mapped from an image that has it).
  bool has_select0_index() const { return bits_.has_select0_index(); }

  void swap(BitVector& other);

  // Reads a length-prefixed image at the start of `chunk` and maps it in place. Returns the bytes
  // consumed (8 + image length padded to 8), 0 on failure.
  size_t Load(const MemoryChunk& chunk);
  // Appends the length-prefixed image; false when the image cannot be made or an append fails.
  bool Persist(StoragePersisterInterface* persister) const;
  // 8 + the image length padded to 8; 0 when the image cannot be made.
  size_t GetSerializedSizeInBytes() const;
  // Writes the store's image of the bits into `*out` (resized to it).
  bool WriteToMemoryChunk(MemoryChunk* out) const;

 private:
  // Makes the cached image when there is none.
  bool EnsureImage() const;

  marisa::grimoire::vector::BitVector bits_;
  // The image the bits were mapped from, or the one last written; empty when stale.
  mutable MemoryChunk image_;
  // The bits lie in `image_` and cannot change.
  bool mapped_ = false;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_BIT_VECTOR_H_
