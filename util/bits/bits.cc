/*
 * Implements the out-of-line Bits helpers: population counts over a byte range, a capped bit
 * difference between two ranges, and ceiling base-2 logarithms built on the inline floor
 * functions.
 */
#include "util/bits/bits.h"

#include <cstring>

int Bits::Count(const void* m, int num_bytes) {
  if (num_bytes <= 0) return 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(m);
  int count = 0;
  int i = 0;
  for (; i + 8 <= num_bytes; i += 8) {
    uint64_t word;
    // memcpy reads the eight bytes at any alignment; the byte loop below counts the remaining
    // num_bytes % 8 bytes.
    memcpy(&word, bytes + i, sizeof(word));
    count += __builtin_popcountll(word);
  }
  for (; i < num_bytes; ++i) count += __builtin_popcount(bytes[i]);
  return count;
}

int Bits::CappedDifference(const void* m1, const void* m2, int num_bytes, int cap) {
  if (num_bytes < 1 || cap < 0) return 0;
  const unsigned char* a = static_cast<const unsigned char*>(m1);
  const unsigned char* b = static_cast<const unsigned char*>(m2);
  int total = 0;
  // The cap is checked before each byte, so the byte that lifts the total above cap is still
  // counted: with 3 differing bits per byte and cap 4, the total goes 3, then 6, and stops at 6.
  for (int i = 0; i < num_bytes && total <= cap; ++i) {
    total += __builtin_popcount(a[i] ^ b[i]);
  }
  return total;
}

int Bits::Log2Ceiling(uint32_t n) {
  int floor = Log2Floor(n);
  if (floor < 0) return -1;
  // n & (n - 1) is zero only for powers of two, where ceiling equals floor; for 5, floor 2 gives
  // 3.
  return (n & (n - 1)) == 0 ? floor : floor + 1;
}

int Bits::Log2Ceiling64(uint64_t n) {
  int floor = Log2Floor64(n);
  if (floor < 0) return -1;
  return (n & (n - 1)) == 0 ? floor : floor + 1;
}

int Bits::Log2Ceiling128(absl::uint128 n) {
  uint64_t high = absl::Uint128High64(n);
  if (high == 0) return Log2Ceiling64(absl::Uint128Low64(n));
  // With a nonzero high half the floor is 64 plus the high half's floor: MakeUint128(1, 1) has
  // floor 64, is not a power of two, and so gives 65.
  int floor = Log2Floor64(high) + 64;
  return (n & (n - 1)) == 0 ? floor : floor + 1;
}
