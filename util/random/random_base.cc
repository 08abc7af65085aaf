/*
 * Derives RandomBase's integer, float, string and exponential draws from a generator's Rand8,
 * Rand32 and Rand64, and builds weak seeds. WeakSeed packs a process-wide counter, the cycle
 * counter, the time and the host name into a buffer, taking each part only if it fits. WeakSeed32
 * hashes those bytes into one word with JenkinsMix.
 */
#include "util/random/random_base.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "absl/base/internal/cycleclock.h"
#include "absl/log/check.h"
#include "absl/time/clock.h"
#include "util/hash/jenkins_mix.h"

namespace {

// Relaxed order suffices: only the distinct values of fetch_add matter, not ordering with other
// memory.
std::atomic<uint32_t> weak_seed_counter{0};

// Assembled from bytes so the result does not depend on host byte order or alignment.
uint32_t LoadLittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLittleEndian64(uint64_t value, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Rejection sampling shared by the 32- and 64-bit forms: words at or below the largest multiple
// of n that fits are taken modulo n.
template <typename Word, typename Draw>
Word Unbiased(Word n, Draw draw) {
  if (n == 0) {
    draw();
    return 0;
  }
  // For a power of two every low-bit pattern is equally likely, so no word is rejected: n = 8
  // gives draw() & 7.
  if ((n & (n - 1)) == 0) return draw() & (n - 1);
  // Rejecting words up to max % n leaves a multiple of n candidates: for 32-bit n = 10, limit =
  // 4294967295 % 10 = 5, and 6..4294967295 are 4294967290 words.
  const Word limit = std::numeric_limits<Word>::max() % n;
  Word word;
  do {
    word = draw();
  } while (word <= limit);
  return word % n;
}

}  // namespace

std::string RandomBase::RandString(int desired_len) {
  CHECK(desired_len >= 0);
  std::string out(static_cast<size_t>(desired_len), '\0');
  // Each character consumes one Rand8, so four characters use one Rand32 word.
  for (char& c : out) c = static_cast<char>(Rand8());
  return out;
}

int32_t RandomBase::UnbiasedUniform(int32_t n) {
  // Checked before the cast, since a negative n would turn into a huge unsigned bound.
  CHECK(0 <= n);
  return static_cast<int32_t>(
      Unbiased<uint32_t>(static_cast<uint32_t>(n), [this] { return Rand32(); }));
}

uint64_t RandomBase::UnbiasedUniform64(uint64_t n) {
  return Unbiased<uint64_t>(n, [this] { return Rand64(); });
}

float RandomBase::RandFloat() {
  // The exponent bits of 1.0 plus 23 random mantissa bits give a float in [1, 2); subtracting 1
  // yields [0, 1) in steps of 2^-23, and a zero mantissa gives exactly 0.
  const uint32_t bits = 0x3f800000u | (Rand32() & 0x7fffffu);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value - 1.0f;
}

double RandomBase::RandDouble() {
  // 20 bits from the first word and 32 from the second give the 52 mantissa bits.
  const uint64_t high = Rand32() & 0xfffffu;
  const uint64_t low = Rand32();
  const uint64_t bits = 0x3ff0000000000000ull | high << 32 | low;
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value - 1.0;
}

int32_t RandomBase::Uniform(int32_t n) {
  // The word is drawn before n is tested, so n = 0 still advances the stream.
  const uint32_t word = Rand32();
  return n == 0 ? 0 : static_cast<int32_t>(word % static_cast<uint32_t>(n));
}

// RandDouble is in [0, 1), so log1p gets (-1, 0] and the result is at least 0, with exactly 0 for
// a zero draw.
double RandomBase::RandExponential() { return -std::log1p(-RandDouble()); }

int RandomBase::WeakSeed(uint8_t* buf, int len) {
  int pos = 0;
  // The counter's low two bytes are stored only when both fit.
  if (len >= 2) {
    const uint32_t count = weak_seed_counter.fetch_add(1, std::memory_order_relaxed);
    buf[0] = static_cast<uint8_t>(count);
    buf[1] = static_cast<uint8_t>(count >> 8);
    pos = 2;
  }
  // pos is 0 or 2 here, so pos | 8 equals pos + 8.
  if ((pos | 8) <= len) {
    const int64_t cycles = absl::base_internal::CycleClock::Now();
    std::memcpy(buf + pos, &cycles, sizeof(cycles));
    pos |= 8;
  }
  if (pos < len) {
    const int count = len - pos < 8 ? len - pos : 8;
    // The time is truncated to the room left, lowest bytes first.
    StoreLittleEndian64(static_cast<uint64_t>(absl::GetCurrentTimeNanos()), buf + pos, count);
    pos += count;
  }
  if (pos < len) {
    char* name = reinterpret_cast<char*>(buf + pos);
    const size_t room = static_cast<size_t>(len - pos);
    // strnlen bounds the length because a truncated host name may lack a terminator.
    if (gethostname(name, room) == 0) pos += static_cast<int>(strnlen(name, room));
  }
  return pos;
}

std::string RandomBase::WeakSeed(int len) {
  std::string out(static_cast<size_t>(len), '\0');
  const int written = WeakSeed(reinterpret_cast<uint8_t*>(&out[0]), len);
  out.resize(static_cast<size_t>(written));
  return out;
}

uint32_t RandomBase::WeakSeed32() {
  // Twelve spare bytes let the zeroed tail and the last 12-byte block read stay in bounds when n
  // reaches 1024.
  uint8_t buf[1036];
  const int n = WeakSeed(buf, 1024);
  std::memset(buf + n, 0, 12);
  uint32_t a = LoadLittleEndian32(buf);
  uint32_t b = LoadLittleEndian32(buf + 4);
  uint32_t c = 0;
  // After the first 8 bytes seed a and b, the rest are taken in 12-byte blocks, each mixed before
  // it is added.
  for (int block = 8; block < n; block += 12) {
    util_hash::JenkinsMix(a, b, c);
    a += LoadLittleEndian32(buf + block);
    b += LoadLittleEndian32(buf + block + 4);
    c += LoadLittleEndian32(buf + block + 8);
  }
  // Folding in the length makes seeds of different lengths differ even when their bytes agree.
  c += static_cast<uint32_t>(n);
  util_hash::JenkinsMix(a, b, c);
  return c;
}
