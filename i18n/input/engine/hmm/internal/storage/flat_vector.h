// FlatVector<N> (N = 32 or 64): a read-only array of unsigned integers packed at one fixed bit
// width, mapped in place from a model image or built from values. Id and offset tables of the
// engine's models keep their entries in it at the fewest bits their largest value needs.
//
//   FlatVector<64> ids;
//   size_t offset = 0;
//   if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, &ids) == 0) ...
//   uint64_t first = ids.at(0);
//
// Image: u32 element count, u32 bit width w, then the packed words (the elements' bits one after
// another, least significant first, in ceil(count * w / N) little-endian N-bit words), padded to
// 8 bytes. Load keeps a window of the image; the chunk it came from stays alive with it.
//
// Errors: Load answers 0 for an image that is cut short, whose width exceeds N, or whose
// count x width reaches 2^32 bits (the format's products are 32-bit; such tables could not be
// addressed). Build answers false when memory runs out. `at` past the end is a programming error
// that stops the process: callers check indexes against size() first.
// Thread-safety: once built or loaded, any number of threads may read.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "absl/log/check.h"
#include "absl/types/span.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

template <int N>
class FlatVector {
  static_assert(N == 32 || N == 64, "FlatVector packs into 32- or 64-bit words");

 public:
  using value_type = typename std::conditional<N == 32, uint32_t, uint64_t>::type;

  FlatVector() = default;
  explicit FlatVector(absl::Span<const value_type> values) { Build(values); }

  // Replaces the contents with `values` packed at the width their largest value needs.
  bool Build(absl::Span<const value_type> values) {
    if (values.size() > UINT32_MAX) return false;
    value_type largest = 0;
    for (value_type v : values) largest = v > largest ? v : largest;
    const uint32_t width = WidthOf(largest);
    const uint64_t bits = static_cast<uint64_t>(values.size()) * width;
    if (bits >= (uint64_t{1} << 32)) return false;
    MemoryChunk data;
    const size_t bytes = DataBytes(bits);
    if (bytes > 0 && !data.Resize(bytes)) return false;
    data.SetZeroMemory();
    char* words = data.GetBasePointer();
    for (size_t i = 0; width != 0 && i < values.size(); ++i) {
      const uint64_t bit = static_cast<uint64_t>(i) * width;
      const size_t k = bit / N;
      const uint32_t s = bit % N;
      OrWord(words, k, values[i] << s);
      if (s + width > N) OrWord(words, k + 1, values[i] >> (N - s));
    }
    Assign(static_cast<uint32_t>(values.size()), width, data);
    return true;
  }

  // Maps the image at the start of `chunk`; the bytes it occupies with its padding, or 0 (the
  // vector unchanged).
  size_t Load(const MemoryChunk& chunk) {
    const char* base = chunk.GetConstBasePointer();
    size_t offset = 0;
    uint32_t count = 0;
    uint32_t width = 0;
    if (!buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, &offset, &count) ||
        !buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, &offset, &width) || width > N) {
      return 0;
    }
    const uint64_t bits = static_cast<uint64_t>(count) * width;
    if (bits >= (uint64_t{1} << 32)) return 0;
    MemoryChunk data;
    if (!buffer_utils::GetSubMemoryChunkAligned(chunk, DataBytes(bits), 8, &offset, &data)) {
      return 0;
    }
    Assign(count, width, data);
    return GetSerializedSizeInBytes();
  }

  // Element `i`, which must be below size().
  value_type at(size_t i) const {
    CHECK_LT(i, vector_size_);
    if (width_ == 0) return 0;
    const uint64_t bit = static_cast<uint64_t>(i) * width_;
    const size_t k = bit / N;
    const uint32_t s = bit % N;
    value_type v = ReadWord(k) >> s;
    if (s + width_ > N) v |= (ReadWord(k + 1) << 1) << (N - 1 - s);
    return v & mask_;
  }

  size_t size() const { return vector_size_; }
  uint32_t width() const { return width_; }

  bool Persist(StoragePersisterInterface* persister) const {
    return persister != nullptr && persister->Append(&vector_size_, 4) &&
           persister->Append(&width_, 4) &&
           buffer_utils::PersistMemoryChunkAligned(data_, 8, persister);
  }

  // 8 + the packed words rounded up to a multiple of 8.
  size_t GetSerializedSizeInBytes() const {
    const size_t bytes = DataBytes(static_cast<uint64_t>(vector_size_) * width_);
    return 8 + bytes + buffer_utils::PaddingSize(bytes, 8);
  }

 private:
  static uint32_t WidthOf(value_type largest) {
    uint32_t width = 0;
    while (width < N && (largest >> width) != 0) ++width;
    return width;
  }

  static size_t DataBytes(uint64_t bits) { return (bits + N - 1) / N * (N / 8); }

  static void OrWord(char* words, size_t k, value_type v) {
    value_type word;
    std::memcpy(&word, words + k * sizeof(value_type), sizeof(word));
    word |= v;
    std::memcpy(words + k * sizeof(value_type), &word, sizeof(word));
  }

  // Words are read with memcpy: a mapped image need not be aligned in memory.
  value_type ReadWord(size_t k) const {
    value_type word;
    std::memcpy(&word, data_.GetConstBasePointer() + k * sizeof(value_type), sizeof(word));
    return word;
  }

  void Assign(uint32_t count, uint32_t width, const MemoryChunk& data) {
    vector_size_ = count;
    width_ = width;
    mask_ = width == N ? ~value_type{0} : (value_type{1} << width) - 1;
    data_ = data;
  }

  uint32_t vector_size_ = 0;
  uint32_t width_ = 0;
  value_type mask_ = 0;
  // The packed words: private after Build, a window of the image after Load.
  MemoryChunk data_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_H_
