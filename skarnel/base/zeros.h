// Zero bytes without allocating them again: one process-wide block of 64 KiB zeros, and cords
// whose whole 64 KiB pieces all share it.
#ifndef SKARNEL_BASE_ZEROS_H_
#define SKARNEL_BASE_ZEROS_H_

#include <cstddef>

#include "absl/strings/cord.h"
#include "absl/types/span.h"

namespace skarnel {

// The size of the shared zero block.
inline constexpr size_t kArrayOfZerosSize = size_t{64} << 10;

// The process-wide block of 65,536 zero bytes, made on first use and never freed. Thread-safe.
absl::Span<const char> ArrayOfZeros();

// A cord of `length` zero bytes. Every whole 64 KiB piece shares the zero block; the rest is
// shared too when it is above the cord's copy threshold, otherwise copied.
absl::Cord CordOfZeros(size_t length);

}  // namespace skarnel

#endif  // SKARNEL_BASE_ZEROS_H_
