/*
 * Computes a 64-bit Murmur hash of a byte string, a 128-bit variant and an incremental form,
 * MurmurCat. All three share the same per-word fold, tail fold and finish, which is why feeding
 * pieces to MurmurCat gives the one-shot result. Words are read as little-endian values on every
 * host, so stored hashes stay valid across platforms.
 */
#include "util/hash/murmur.h"

#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/base/config.h"

namespace NUVIOx_util_hash {
namespace {

constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr uint64_t kGolden = 0x9e3779b97f4a7835ULL;
constexpr int kShift = 47;

// memcpy allows unaligned reads; the swap on big-endian hosts keeps the word value equal to a
// little-endian load.
inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
#ifdef ABSL_IS_BIG_ENDIAN
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The 1 to 7 bytes at `p`, little-endian.
inline uint64_t LoadTail(const char* p, size_t length) {
  uint64_t tail = 0;
  for (size_t i = 0; i < length; ++i) {
    // Casting to unsigned char stops bytes of 0x80 and above from sign-extending into the higher
    // bytes; "ab" gives 0x6261.
    tail |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return tail;
}

inline uint64_t MixWord(uint64_t k) {
  k *= kMul;
  k ^= k >> kShift;
  return k * kMul;
}

inline uint64_t FoldWord(uint64_t h, uint64_t k) { return (h ^ MixWord(k)) * kMul; }

// The tail is folded raw, without MixWord, so it must never be passed to FoldWord.
inline uint64_t FoldTail(uint64_t h, uint64_t tail) { return (h ^ tail) * kMul; }

inline uint64_t Finish(uint64_t h) {
  h ^= h >> kShift;
  h *= kMul;
  return h ^ (h >> kShift);
}

}  // namespace

uint64_t MurmurHash64WithSeed(const char* data, size_t length, uint64_t seed) {
  // The length enters the starting state, which is why MurmurCat::Init needs the total length
  // before any byte.
  uint64_t h = seed ^ (length * kMul);
  // Length rounded down to a multiple of 8: 13 gives 8 whole bytes and a 5-byte tail. Empty input
  // with seed 0 finishes 0 and returns 0.
  const size_t whole = length & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) h = FoldWord(h, LoadWord(data + i));
  if (length > whole) h = FoldTail(h, LoadTail(data + whole, length - whole));
  return Finish(h);
}

absl::uint128 MurmurHash128WithSeed(const char* data, size_t length, absl::uint128 seed) {
  uint64_t h = absl::Uint128High64(seed) ^ (length * kMul);
  uint64_t g = absl::Uint128Low64(seed);
  const size_t whole = length & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) {
    h = FoldWord(h, LoadWord(data + i));
    // g collects the XOR of every intermediate state.
    g ^= h;
  }
  if (length > whole) {
    h = FoldTail(h, LoadTail(data + whole, length - whole));
    g ^= h;
  }
  const uint64_t mixed = (h ^ (h >> kShift)) * kMul;
  // Same steps as Finish, so the low half equals the 64-bit hash under the seed's high half.
  const uint64_t low = mixed ^ (mixed >> kShift);
  const uint64_t t = (mixed ^ g) * kGolden;
  const uint64_t high = (t ^ (t >> kShift)) * kGolden;
  return absl::MakeUint128(high, low);
}

// Must come first: it sets the length-dependent start and clears any bytes left from a previous
// text.
void MurmurCat::Init(uint64_t seed, size_t total_length) {
  hash_ = seed ^ (total_length * kMul);
  pending_ = 0;
  pending_bytes_ = 0;
}

void MurmurCat::Append(const char* data, size_t length) {
  if (pending_bytes_ + length < 8) {
    // Shifting by 8 * pending_bytes_ puts the new bytes after the buffered ones; with 3 pending, 2
    // new bytes fill bits 24 to 39.
    pending_ |= LoadTail(data, length) << (8 * pending_bytes_);
    pending_bytes_ += static_cast<int>(length);
    return;
  }
  if (pending_bytes_ > 0) {
    // Because pending plus length reaches 8, data holds at least top_up bytes to complete the
    // word.
    const size_t top_up = 8 - pending_bytes_;
    hash_ = FoldWord(hash_, pending_ | (LoadTail(data, top_up) << (8 * pending_bytes_)));
    data += top_up;
    length -= top_up;
  }
  const size_t whole = length & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) hash_ = FoldWord(hash_, LoadWord(data + i));
  // The 0 to 7 leftover bytes become the new pending word.
  pending_bytes_ = static_cast<int>(length - whole);
  pending_ = pending_bytes_ > 0 ? LoadTail(data + whole, pending_bytes_) : 0;
}

void MurmurCat::AppendAligned(const uint64_t* words, size_t count) {
  ABSL_RAW_CHECK(pending_bytes_ == 0, "AppendAligned with bytes pending");
  for (size_t i = 0; i < count; ++i) hash_ = FoldWord(hash_, words[i]);
}

uint64_t MurmurCat::GetHash() const {
  uint64_t h = hash_;
  // Works on a copy, so later Appends continue; it matches the one-shot hash only once the bytes
  // fed total Init's length.
  if (pending_bytes_ > 0) h = FoldTail(h, pending_);
  return Finish(h);
}

}  // namespace NUVIOx_util_hash
