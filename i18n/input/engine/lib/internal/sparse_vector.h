// SparseVector<T>: values for some of the ids 0..n-1, stored densely: a presence bit vector with
// rank support and the present elements one after another, the element of id i at position
// rank1(i). Built from (id, value) pairs by the dictionary builders, or loaded in place from a
// model image (the chunk stays referenced); read-only once made.
//
//   std::unique_ptr<SparseVector<uint16_t>> built =
//       SparseVector<uint16_t>::Build({{5, fingerprint}, {0, other}});
//   built->Persist(&persister);
//
//   SparseVector<MemoryChunk> payloads;            // elements of a stored size, as windows
//   if (payloads.Load(chunk) == 0) ...
//   MemoryChunk payload;
//   if (payloads.Get(node_id, &payload)) ...
//
// T is uint16_t (2-byte elements) or MemoryChunk (elements of the common size of the chunks
// given to Build, 0 when there are none).
//
// Image: the BitVector (bit_vector.h) padded to 8; a u64 length V, the V element bytes padded to
// 8; a u32 element size (not padded). For a scalar T the element size must be sizeof(T).
//
// Errors: Build logs and answers null for ids given twice, chunks of unequal sizes, an id past
// the bit vector's limit, or a failed allocation. Load answers 0 for an image that is cut short,
// whose elements do not fill one element per set bit, or whose element size does not fit T;
// lookups of absent ids answer false. Nothing reads outside the image. Thread-safety: once made,
// any number of threads may read.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_SPARSE_VECTOR_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_SPARSE_VECTOR_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/log/log.h"

#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {

template <typename T>
class SparseVector {
 public:
  // One (id, value) pair given to Build.
  using Pair = std::pair<uint64_t, T>;

  SparseVector() = default;
  // A loaded vector over built parts: takes `presence` (rank index built), shares `values`
  // (one element of `element_size` bytes per set bit, in id order).
  SparseVector(uint32_t element_size, std::unique_ptr<BitVector> presence,
               const MemoryChunk& values)
      : loaded_(presence != nullptr),
        element_size_(element_size),
        presence_(std::move(presence)),
        values_chunk_(values) {}
  SparseVector(const SparseVector&) = delete;
  SparseVector& operator=(const SparseVector&) = delete;

  // A new vector holding `pairs` (any order), or null after an error log: an id given twice,
  // MemoryChunk values of unequal sizes, an id the bit vector cannot reach, or no memory.
  static std::unique_ptr<SparseVector> Build(std::vector<Pair> pairs);

  // Appends the image (see the file comment); false when not loaded or a write fails, in which
  // case the bytes already written stay.
  bool Persist(StoragePersisterInterface* persister) const {
    if (!loaded_ || persister == nullptr) return false;
    return presence_->Persist(persister) &&
           buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(values_chunk_, 8,
                                                                         persister) &&
           persister->Append(&element_size_, sizeof(element_size_));
  }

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
  // The presence bits (null before the vector is made).
  const BitVector* presence() const { return presence_.get(); }

 private:
  // The element size of the values and their bytes back to back; false when the values cannot
  // be packed.
  static bool PackValues(const std::vector<Pair>& sorted, uint32_t* element_size,
                         MemoryChunk* values);

  bool loaded_ = false;
  uint32_t element_size_ = 0;
  std::unique_ptr<BitVector> presence_;
  MemoryChunk values_chunk_;
};

template <typename T>
std::unique_ptr<SparseVector<T>> SparseVector<T>::Build(std::vector<Pair> pairs) {
  static_assert(std::is_same<T, uint16_t>::value || std::is_same<T, MemoryChunk>::value,
                "SparseVector is built for uint16_t and MemoryChunk values");
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.first < b.first; });
  for (size_t i = 1; i < pairs.size(); ++i) {
    if (pairs[i].first == pairs[i - 1].first) {
      LOG(ERROR) << "Index " << pairs[i].first << " is given more than once.";
      return nullptr;
    }
  }
  // A bit vector holds at most 2^32 - 1 bits, so the largest id is 2^32 - 2.
  if (!pairs.empty() && pairs.back().first >= uint64_t{0xFFFFFFFF}) {
    LOG(ERROR) << "Index " << pairs.back().first << " is out of the bit vector's range.";
    return nullptr;
  }
  auto presence = std::make_unique<BitVector>();
  uint64_t next_id = 0;
  for (const Pair& pair : pairs) {
    for (; next_id < pair.first; ++next_id) {
      if (!presence->push_back(false)) return nullptr;
    }
    if (!presence->push_back(true)) return nullptr;
    ++next_id;
  }
  if (!presence->build(/*enables_select0=*/false, /*enables_select1=*/false)) return nullptr;
  uint32_t element_size = 0;
  MemoryChunk values;
  if (!PackValues(pairs, &element_size, &values)) return nullptr;
  return std::make_unique<SparseVector>(element_size, std::move(presence), values);
}

template <typename T>
bool SparseVector<T>::PackValues(const std::vector<Pair>& sorted, uint32_t* element_size,
                                 MemoryChunk* values) {
  if constexpr (std::is_same<T, MemoryChunk>::value) {
    const size_t size = sorted.empty() ? 0 : sorted.front().second.GetSize();
    for (const Pair& pair : sorted) {
      if (pair.second.GetSize() != size) {
        LOG(ERROR) << "The size of all memory chunk objects must be identical";
        return false;
      }
    }
    if (size > UINT32_MAX || !values->Resize(size * sorted.size())) return false;
    char* out = size * sorted.size() == 0 ? nullptr : values->GetBasePointer();
    if (size * sorted.size() != 0 && out == nullptr) return false;
    for (size_t i = 0; i < sorted.size() && size != 0; ++i) {
      std::memcpy(out + i * size, sorted[i].second.GetConstBasePointer(), size);
    }
    *element_size = static_cast<uint32_t>(size);
  } else {
    const size_t bytes = sizeof(T) * sorted.size();
    if (!values->Resize(bytes)) return false;
    char* out = bytes == 0 ? nullptr : values->GetBasePointer();
    if (bytes != 0 && out == nullptr) return false;
    for (size_t i = 0; i < sorted.size(); ++i) {
      std::memcpy(out + i * sizeof(T), &sorted[i].second, sizeof(T));
    }
    *element_size = sizeof(T);
  }
  return true;
}

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_SPARSE_VECTOR_H_
