/*
 * Computes Thumbprint. Each four-byte word is read in little-endian order, whatever the platform
 * or alignment, then mixed and folded into one of two 32-bit lanes in turn. The last one to three
 * bytes go into the second lane. A final cross-mix makes the first lane the high half of the
 * result and the second lane the low half.
 */
#include "nlp/varok/base/hash.h"

namespace varok {
namespace base {
namespace {

uint32_t LoadLittleEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// A 64-bit hash built from two 32-bit multiply-xor lanes fed alternately with the input words.
uint64_t Thumbprint(const void* data, size_t length, int seed) {
  constexpr uint32_t m = 0x5bd1e995;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // With seed 0 and no bytes, both lanes stay 0 through the final mix, so the empty input hashes
  // to 0.
  uint32_t h1 = static_cast<uint32_t>(seed) ^ static_cast<uint32_t>(length);
  uint32_t h2 = 0;
  const size_t words = length / 4;
  for (size_t i = 0; i < words; ++i) {
    uint32_t k = LoadLittleEndian32(bytes + 4 * i);
    k *= m;
    k ^= k >> 24;
    k *= m;
    // Even-numbered words feed h1 and odd-numbered words feed h2; an 11-byte input gives one word
    // to each lane and a 3-byte tail.
    if (i % 2 == 0) {
      h1 = (h1 * m) ^ k;
    } else {
      h2 = (h2 * m) ^ k;
    }
  }
  const unsigned char* tail = bytes + 4 * words;
  // The cases fall through, so a 3-byte tail sets three bytes of h2 before the single multiply.
  switch (length % 4) {
    case 3:
      h2 ^= static_cast<uint32_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      h2 ^= static_cast<uint32_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      h2 ^= tail[0];
      h2 *= m;
  }
  h1 ^= h2 >> 18;
  h1 *= m;
  h2 ^= h1 >> 22;
  h2 *= m;
  h1 ^= h2 >> 17;
  h1 *= m;
  return static_cast<uint64_t>(h1) << 32 | h2;
}

}  // namespace base
}  // namespace varok
