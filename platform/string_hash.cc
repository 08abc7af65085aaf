/*
 * Implements two seeded hashes whose reads are fixed little-endian, so their values match across
 * platforms. The 32-bit hash mixes 4-byte blocks and the 64-bit hash mixes 8-byte words. Each
 * folds its short tail into one little-endian value before a final avalanche mix.
 */
#include "platform/string_hash.h"

#include <cstring>

#include "absl/base/internal/endian.h"

namespace {

uint32_t LoadLittle32(const char* p) { return absl::little_endian::Load32(p); }

uint64_t LoadLittle64(const char* p) { return absl::little_endian::Load64(p); }

// The 1 to 7 bytes at `p`, first byte lowest.
uint64_t LoadLittleTail(const char* p, size_t count) {
  uint64_t value = 0;
  // Walking from the last byte down puts the first byte lowest, so the bytes 21 43 65 give
  // 0x654321.
  for (size_t i = count; i > 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(p[i - 1]);
  }
  return value;
}

uint32_t RotateLeft32(uint32_t value, int shift) {
  // shift must be between 1 and 31, because 0 would shift by 32, which is undefined for a 32-bit
  // value. Only 15 and 13 are passed.
  return (value << shift) | (value >> (32 - shift));
}

constexpr uint32_t kMurmur3C1 = 0xcc9e2d51;
constexpr uint32_t kMurmur3C2 = 0x1b873593;

uint32_t Murmur3ScrambleBlock(uint32_t k) {
  k *= kMurmur3C1;
  k = RotateLeft32(k, 15);
  return k * kMurmur3C2;
}

uint32_t Murmur3FinalMix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

constexpr uint64_t kMurmur64Mul = 0xc6a4a7935bd1e995ULL;

}  // namespace

uint32_t NUVIOx_Hash32StringWithSeed(const char* data, size_t length, uint32_t seed) {
  uint32_t h = seed;
  const size_t whole_blocks = length / 4;
  for (size_t i = 0; i < whole_blocks; ++i) {
    h ^= Murmur3ScrambleBlock(LoadLittle32(data + 4 * i));
    h = RotateLeft32(h, 13);
    h = h * 5 + 0xe6546b64;
  }
  // length & 3 equals length % 4. The tail is scrambled but skips the rotate-multiply-add round
  // that whole blocks get.
  const size_t tail_length = length & 3;
  if (tail_length > 0) {
    h ^= Murmur3ScrambleBlock(
        static_cast<uint32_t>(LoadLittleTail(data + 4 * whole_blocks, tail_length)));
  }
  // The length is truncated to 32 bits here.
  h ^= static_cast<uint32_t>(length);
  return Murmur3FinalMix(h);
}

uint64_t NUVIOx_Hash64StringWithSeed(const char* data, size_t length, uint64_t seed) {
  // The length enters through the starting value, before any data is mixed in.
  uint64_t h = seed ^ (length * kMurmur64Mul);
  const size_t whole_words = length / 8;
  for (size_t i = 0; i < whole_words; ++i) {
    uint64_t k = LoadLittle64(data + 8 * i) * kMurmur64Mul;
    k ^= k >> 47;
    k *= kMurmur64Mul;
    h = (h ^ k) * kMurmur64Mul;
  }
  const size_t tail_length = length & 7;
  if (tail_length > 0) {
    // Unlike whole words, the tail is XORed in raw, without the multiply-shift-multiply scramble.
    h = (h ^ LoadLittleTail(data + 8 * whole_words, tail_length)) * kMurmur64Mul;
  }
  h ^= h >> 47;
  h *= kMurmur64Mul;
  h ^= h >> 47;
  return h;
}
