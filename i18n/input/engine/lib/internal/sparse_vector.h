// SparseVector<T>: values for some of the ids 0..n-1, stored densely: a presence bit vector with
// rank support and the present elements one after another, the element of id i at position
// rank1(i). Loaded in place from a model image (the chunk stays referenced); read-only.
//
//   SparseVector<MemoryChunk> payloads;            // elements of a stored size, as windows
//   if (payloads.Load(chunk) == 0) ...
//   MemoryChunk payload;
//   if (payloads.Get(node_id, &payload)) ...
//
// Image: the BitVector (bit_vector.h) padded to 8; a u64 length V, the V element bytes padded to
// 8; a u32 element size (not padded). For a scalar T the element size must be sizeof(T).
//
// Errors: Load answers 0 for an image that is cut short, whose elements do not fill one element
// per set bit, or whose element size does not fit T; lookups of absent ids answer false. Nothing
// reads outside the image. Thread-safety: once loaded, any number of threads may read.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_SPARSE_VECTOR_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_SPARSE_VECTOR_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {

template <typename T>
class SparseVector {
 public:
  SparseVector() = default;
  SparseVector(const SparseVector&) = delete;
  SparseVector& operator=(const SparseVector&) = delete;

  // Reads the image at the start of `chunk`; the bytes consumed, or 0 (the vector then unloaded).
  size_t Load(const MemoryChunk& chunk) {
    loaded_ = false;
    auto presence = std::make_unique<BitVector>();
    size_t offset = 0;
    MemoryChunk values;
    uint32_t element_size = 0;
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, presence.get()) == 0 ||
        !buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset, &values) ||
        !buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), 4, &offset,
                                   &element_size)) {
      return 0;
    }
    if (!std::is_same<T, MemoryChunk>::value && element_size != sizeof(T)) return 0;
    if (uint64_t{presence->num_1s()} * element_size > values.GetSize()) return 0;
    presence_ = std::move(presence);
    values_chunk_ = values;
    element_size_ = element_size;
    loaded_ = true;
    return offset;
  }

  // Whether id `id` has an element.
  bool Has(size_t id) const { return loaded_ && id < presence_->size() && (*presence_)[id]; }

  // The element of `id`: a copy for a scalar T, a window of the image for MemoryChunk. False
  // when the id has none; a null `value` only tests.
  bool Get(size_t id, T* value) const {
    if (!Has(id)) return false;
    if (value == nullptr) return true;
    const size_t position = presence_->rank1(id) * size_t{element_size_};
    if constexpr (std::is_same<T, MemoryChunk>::value) {
      if (element_size_ == 0) {
        *value = MemoryChunk();
        return true;
      }
      return values_chunk_.GetSubChunk(position, element_size_, value);
    } else {
      std::memcpy(value, values_chunk_.GetConstBasePointer() + position, sizeof(T));
      return true;
    }
  }

  uint32_t element_size() const { return element_size_; }

 private:
  bool loaded_ = false;
  uint32_t element_size_ = 0;
  std::unique_ptr<BitVector> presence_;
  MemoryChunk values_chunk_;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_SPARSE_VECTOR_H_
