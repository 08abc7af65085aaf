// Murmur hashes: MurmurHash64A of a byte string under a 64-bit seed, its 128-bit variant, and
// MurmurCat, which computes the 64-bit hash of a text fed in pieces.
//
// The values are stored in data files (the minimal perfect hash of the input engine keys on
// MurmurHash64WithSeed), so they are fixed forever and equal on every platform.
#ifndef UTIL_HASH_MURMUR_H_
#define UTIL_HASH_MURMUR_H_

#include <cstddef>
#include <cstdint>

#include "absl/numeric/int128.h"
#include "absl/strings/string_view.h"

namespace NUVIOx_util_hash {

// MurmurHash64A of the `length` bytes at `data` under `seed`.
uint64_t MurmurHash64WithSeed(const char* data, size_t length, uint64_t seed);
inline uint64_t MurmurHash64WithSeed(absl::string_view data, uint64_t seed) {
  return MurmurHash64WithSeed(data.data(), data.size(), seed);
}

// The 128-bit variant: the low half of the result equals MurmurHash64WithSeed under the seed's
// high half.
absl::uint128 MurmurHash128WithSeed(const char* data, size_t length, absl::uint128 seed);
inline absl::uint128 MurmurHash128WithSeed(absl::string_view data, absl::uint128 seed) {
  return MurmurHash128WithSeed(data.data(), data.size(), seed);
}

// Incremental MurmurHash64A. The total length must be known up front:
//
//   MurmurCat cat;
//   cat.Init(seed, a.size() + b.size());
//   cat.Append(a.data(), a.size());
//   cat.Append(b.data(), b.size());
//   cat.GetHash() == MurmurHash64WithSeed(a + b, seed)
//
// Not thread-safe; a plain value that may be copied.
class MurmurCat {
 public:
  // Starts a hash under `seed` of a text that will be `total_length` bytes long in all.
  void Init(uint64_t seed, size_t total_length);

  // Feeds `length` bytes.
  void Append(const char* data, size_t length);

  // Feeds `count` whole little-endian words. Only allowed while no bytes are pending, that is
  // when every earlier Append fed a multiple of 8 bytes.
  void AppendAligned(const uint64_t* words, size_t count);

  // The hash of everything fed so far, as if the text ended here. Does not change the state.
  uint64_t GetHash() const;

 private:
  uint64_t hash_ = 0;
  uint64_t pending_ = 0;       // Up to 7 bytes, first byte lowest.
  int pending_bytes_ = 0;
};

}  // namespace NUVIOx_util_hash

#endif  // UTIL_HASH_MURMUR_H_
