/*
 * Serves zero bytes from one 64 KiB array, built on first use and never freed, which cords share
 * without copying.
 */
#include "skarnel/base/zeros.h"

#include "skarnel/base/buffer.h"
#include "skarnel/base/cord_utils.h"

namespace skarnel {

absl::Span<const char> ArrayOfZeros() {
  static const char* const kArrayOfZeros = new char[kArrayOfZerosSize]();
  return absl::Span<const char>(kArrayOfZeros, kArrayOfZerosSize);
}

absl::Cord CordOfZeros(size_t length) {
  absl::Cord result;
  if (length >= kArrayOfZerosSize) {
    static const absl::Cord* const kCordOfZeros = new absl::Cord(absl::MakeCordFromExternal(
        absl::string_view(ArrayOfZeros().data(), kArrayOfZerosSize), [] {}));
    // Each whole piece appends the same cord, whose external release does nothing because the
    // array is never freed.
    for (; length >= kArrayOfZerosSize; length -= kArrayOfZerosSize) result.Append(*kCordOfZeros);
  }
  if (length == 0) return result;
  const absl::string_view zeros(ArrayOfZeros().data(), length);
  // A short tail is copied rather than shared when the cord's copy threshold allows it.
  if (length > MaxBytesToCopyToCord(result)) {
    result.Append(absl::MakeCordFromExternal(zeros, [] {}));
  } else {
    cord_internal::AppendToBlockyCord(zeros, result);
  }
  return result;
}

}  // namespace skarnel
