// Bit counting and ceiling logarithms, used to size hash and coding tables to powers of two.
#ifndef UTIL_BITS_BITS_H_
#define UTIL_BITS_BITS_H_

#include <cstdint>

#include "absl/numeric/int128.h"

class Bits {
 public:
  Bits() = delete;

  // Number of set bits in the first `num_bytes` bytes at `m`; 0 when `num_bytes` <= 0.
  static int Count(const void* m, int num_bytes);

  // Number of differing bits between the two ranges, counted byte by byte and stopping after the
  // first byte that takes the total above `cap`; 0 when `num_bytes` < 1 or `cap` < 0.
  static int CappedDifference(const void* m1, const void* m2, int num_bytes, int cap);

  // ceil(log2(n)): 0 for 1, 1 for 2, 2 for 3 and 4; -1 for 0.
  static int Log2Ceiling(uint32_t n);
  static int Log2Ceiling64(uint64_t n);
  static int Log2Ceiling128(absl::uint128 n);

  // floor(log2(n)); -1 for 0.
  static int Log2Floor(uint32_t n) { return n == 0 ? -1 : 31 - __builtin_clz(n); }
  static int Log2Floor64(uint64_t n) { return n == 0 ? -1 : 63 - __builtin_clzll(n); }
};

#endif  // UTIL_BITS_BITS_H_
