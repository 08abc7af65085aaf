#include "util/hash/fingerprint2011.h"

#include <algorithm>
#include <cstring>

#include "absl/base/config.h"
#include "util/hash/murmur.h"

namespace {

constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr uint64_t kK0 = 0xa5b85c5e198ed849ULL;
constexpr uint64_t kK1 = 0x8d58ac26afe12e47ULL;
constexpr uint64_t kK3 = 0xc47b6e9e3a970ed3ULL;
constexpr uint64_t kKMul = 0x9ddfea08eb382d69ULL;
constexpr uint64_t kSeed = 0xec9b9ee68cf8f8ddULL;
constexpr uint64_t kCatMul = 0x0228876a7198b743ULL;

constexpr size_t kBlockSize = 64;
constexpr size_t kWordsPerBlock = kBlockSize / 8;

// The little-endian word at `p`.
inline uint64_t Word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
#ifdef ABSL_IS_BIG_ENDIAN
  word = __builtin_bswap64(word);
#endif
  return word;
}

inline uint64_t RotateRight(uint64_t x, int r) { return (x >> r) | (x << (64 - r)); }

inline uint64_t ShiftMix(uint64_t x) { return x ^ (x >> 47); }

// The final mix G(u, v).
inline uint64_t Mix(uint64_t u, uint64_t v) {
  const uint64_t x = (u + v) * kKMul;
  const uint64_t f = (u ^ (x >> 46) ^ x) * kKMul;
  return f ^ (f >> 47);
}

struct Pair {
  uint64_t first;
  uint64_t second;
};

// The 32-byte step P(w, x, y, z, a, b).
inline Pair Step32(uint64_t w, uint64_t x, uint64_t y, uint64_t z, uint64_t a, uint64_t b) {
  const uint64_t a1 = a + w;
  const uint64_t r = RotateRight(b + a1 + z, 51);
  const uint64_t a2 = a1 + x + y;
  return {RotateRight(a2, 23) + a1 + r, a2 + z};
}

// The middle value b for 33 to 64 bytes.
uint64_t MediumHash(const char* s, size_t n, uint64_t a, uint64_t c) {
  const uint64_t z = c + (Word(s + n - 16) + n) * kK0;
  const uint64_t a1 = z + Word(s + 8);
  const uint64_t a2 = a1 + Word(s + 16);
  const uint64_t e1 = RotateRight(z, 37) + RotateRight(a1, 7) +
                      RotateRight(z + Word(s + 24), 52) + RotateRight(a2, 31);
  const uint64_t w1 = Word(s + n - 32) + Word(s + 16);
  const uint64_t w2 = Word(s + n - 24) + w1;
  const uint64_t w3 = w2 + Word(s + n - 16);
  const uint64_t e2 = RotateRight(w1, 37) + RotateRight(w1 + a, 52) + RotateRight(w2, 7) +
                      RotateRight(w3, 31);
  uint64_t t = (e2 + a2 + Word(s + 24)) * kK3 + (w3 + a + e1) * kK0;
  t = ShiftMix(t) * kK0 + e1;
  return ShiftMix(t) * kK3;
}

// The middle value b for more than 64 bytes, fed one 64-byte block at a time. Only the blocks at
// offsets below BlockLimit(n) are fed; the bytes after them enter through the final 64 bytes,
// which the constructor takes.
class LongHash {
 public:
  // `tail` is the last 64 bytes of the text, `n` its length and `c` its first word.
  LongHash(const char* tail, uint64_t n, uint64_t c) {
    const Pair v = Step32(Word(tail), Word(tail + 8), Word(tail + 16), Word(tail + 24), n,
                          Word(tail + 48) ^ kK1);
    const Pair w = Step32(Word(tail + 32), Word(tail + 40), Word(tail + 48), Word(tail + 56),
                          n * kK1, kK0);
    va_ = v.first;
    vb_ = v.second;
    wa_ = w.first;
    wb_ = w.second;
    z_ = ShiftMix(va_) * kK1 + (Word(tail + 8) ^ kK0);
    x_ = RotateRight(c + z_, 39) * kK1;
    y_ = RotateRight(Word(tail + 48) ^ kK1, 33) * kK1;
  }

  // The end of the blocks that are fed: n - 1 rounded down to a multiple of 64.
  static size_t BlockLimit(size_t n) { return (n - 1) & ~(kBlockSize - 1); }

  void AddBlock(const char* block) {
    uint64_t b[kWordsPerBlock];
    for (size_t i = 0; i < kWordsPerBlock; ++i) b[i] = Word(block + 8 * i);
    const uint64_t nx = (RotateRight(y_ + x_ + vb_ + b[2], 37) * kK1) ^ wa_;
    const uint64_t ny = (RotateRight(va_ + y_ + b[6], 42) * kK1) ^ vb_;
    const uint64_t nxx = RotateRight(wb_ ^ z_, 33);
    const Pair v = Step32(b[0], b[1], b[2], b[3], va_ * kK1, nx + wb_);
    const Pair w = Step32(b[4], b[5], b[6], b[7], nxx + wa_, ny);
    va_ = v.first;
    vb_ = v.second;
    wa_ = w.first;
    wb_ = w.second;
    x_ = nxx;
    y_ = ny;
    z_ = nx;
  }

  uint64_t Finish() const {
    const uint64_t t1 = Mix(vb_, wb_);
    const uint64_t g = ShiftMix(y_) * kK1 + z_ + t1 * kKMul;
    const uint64_t t2 = Mix(va_, wa_);
    return Mix(g, t2 * kKMul + x_) * kKMul;
  }

 private:
  uint64_t va_, vb_, wa_, wb_, x_, y_, z_;
};

// Copies the `length` bytes of `cord` that start at `offset` to `out`, walking the chunks.
void CopyCordRange(const absl::Cord& cord, size_t offset, size_t length, char* out) {
  for (absl::string_view chunk : cord.Chunks()) {
    if (length == 0) break;
    if (offset >= chunk.size()) {
      offset -= chunk.size();
      continue;
    }
    chunk.remove_prefix(offset);
    offset = 0;
    const size_t take = std::min(length, chunk.size());
    std::memcpy(out, chunk.data(), take);
    out += take;
    length -= take;
  }
}

// Steps 2 and 3: the final mix and the exclusion of 0 and 1.
uint64_t FinalFingerprint(uint64_t a, uint64_t b, uint64_t c) {
  const uint64_t r = Mix(b + a, c) * kKMul;
  return r < 2 ? r - 2 : r;
}

}  // namespace

uint64_t Fingerprint2011(const char* s, size_t n) {
  if (n < 8) {
    return FinalFingerprint(kK0, NUVIOx_util_hash::MurmurHash64WithSeed(s, n, kSeed), kK0);
  }
  const uint64_t c = Word(s);
  if (n == 8) {
    return FinalFingerprint(kK0, NUVIOx_util_hash::MurmurHash64WithSeed(s, n, kSeed), c);
  }
  const uint64_t a = Word(s + n - 8);
  if (n <= 32) {
    return FinalFingerprint(a, NUVIOx_util_hash::MurmurHash64WithSeed(s, n, kSeed), c);
  }
  if (n <= 64) return FinalFingerprint(a, MediumHash(s, n, a, c), c);
  LongHash hash(s + n - kBlockSize, n, c);
  const size_t limit = LongHash::BlockLimit(n);
  for (size_t offset = 0; offset < limit; offset += kBlockSize) hash.AddBlock(s + offset);
  return FinalFingerprint(a, hash.Finish(), c);
}

uint64_t Fingerprint2011(const absl::Cord& cord) {
  const size_t n = cord.size();
  char tail[kBlockSize];
  if (n <= kBlockSize) {
    CopyCordRange(cord, 0, n, tail);
    return Fingerprint2011(tail, n);
  }
  CopyCordRange(cord, n - kBlockSize, kBlockSize, tail);
  char head[8];
  CopyCordRange(cord, 0, sizeof(head), head);
  const uint64_t c = Word(head);
  LongHash hash(tail, n, c);
  // Whole blocks are fed straight from the chunks; a block that straddles chunks is gathered in
  // `straddling` first.
  const size_t limit = LongHash::BlockLimit(n);
  size_t fed = 0;
  char straddling[kBlockSize];
  size_t gathered = 0;
  for (absl::string_view chunk : cord.Chunks()) {
    while (!chunk.empty() && fed < limit) {
      if (gathered == 0 && chunk.size() >= kBlockSize) {
        hash.AddBlock(chunk.data());
        chunk.remove_prefix(kBlockSize);
        fed += kBlockSize;
        continue;
      }
      const size_t take = std::min(kBlockSize - gathered, chunk.size());
      std::memcpy(straddling + gathered, chunk.data(), take);
      gathered += take;
      chunk.remove_prefix(take);
      if (gathered == kBlockSize) {
        hash.AddBlock(straddling);
        gathered = 0;
        fed += kBlockSize;
      }
    }
    if (fed >= limit) break;
  }
  return FinalFingerprint(Word(tail + kBlockSize - 8), hash.Finish(), c);
}

uint64_t FingerprintCat2011(uint64_t first, uint64_t second) {
  const uint64_t c = first * kMul + second * kCatMul;
  return c + ((~c) >> 47);
}
