// SimpleArray<T> (T = unsigned char or unsigned short): a read-only array of fixed-size elements
// mapped in place from a model image. The label arrays of the 8- and 16-bit LOUDS tries and the
// last-word arrays of the reverse n-gram readers are kept in it.
//
//   SimpleArray<unsigned short> labels;
//   size_t offset = 0;
//   if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, &labels) == 0) ...
//   if (i < labels.size()) use(labels.at(i));
//
// Image: u64 byte length L, the L bytes of the elements (little-endian), zero bytes up to a
// multiple of 8. The array holds L / sizeof(T) elements; a trailing odd byte of a 16-bit array
// is ignored. Load keeps a window of the image; the chunk it came from stays alive with it.
//
// Errors: Load logs "Failed to read edge chunk." and answers 0 when the length or the bytes it
// announces are missing (the array then keeps what it held). The image is outside data: callers
// check indexes against size(); `at` past the end is a programming error that stops the process.
// Thread-safety: once loaded, any number of threads may read.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_ARRAY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_ARRAY_H_

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename T>
class SimpleArray {
  static_assert(std::is_same<T, unsigned char>::value || std::is_same<T, unsigned short>::value,
                "SimpleArray holds 8- or 16-bit unsigned elements");

 public:
  using value_type = T;

  SimpleArray() = default;

  // Maps the image at the start of `chunk`. Returns 8 + L rounded up to a multiple of 8 (the
  // padding need not lie within `chunk`), or 0.
  size_t Load(const MemoryChunk& chunk) {
    size_t offset = 0;
    MemoryChunk elements;
    if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset, &elements)) {
      LOG(ERROR) << "Failed to read edge chunk.";
      return 0;
    }
    elements_ = elements;
    data_ = elements_.GetConstBasePointer();
    return offset;
  }

  size_t size() const { return elements_.GetSize() / sizeof(T); }

  // Element `i`, which must be below size().
  T at(size_t i) const {
    CHECK_LT(i, size());
    // Read with memcpy: a mapped image need not be aligned in memory.
    T value;
    std::memcpy(&value, data_ + i * sizeof(T), sizeof(T));
    return value;
  }
  T operator[](size_t i) const { return at(i); }

 private:
  // The first element's byte, a view into `elements_`.
  const char* data_ = nullptr;
  // The elements: a window of the image the array was loaded from.
  MemoryChunk elements_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_ARRAY_H_
