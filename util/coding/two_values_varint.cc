/*
 * Packs two unsigned integers into one varint by interleaving their hexadecimal digits, and
 * unpacks them again. Encoding spreads each 32-bit half into the even or odd nibbles of a 64-bit
 * word with SpreadDigits and Interleave32. The 32-bit pair, or a 64-bit pair whose high halves are
 * zero, is then written as a 64-bit varint; otherwise a 128-bit varint of up to 19 bytes is
 * written. Decoding reads the varint, choosing an unbounded or limit-checked reader by how many
 * bytes remain, then Split32 or Split64 separates the digits with GatherDigits.
 */
#include "util/coding/two_values_varint.h"

#include <cstdint>
#include <string>

#include "absl/numeric/int128.h"
#include "util/coding/varint.h"

namespace util {
namespace coding {
namespace {

// Moves hexadecimal digit k of `x` to bits 8k to 8k + 3.
uint64_t SpreadDigits(uint32_t x) {
  // Each step halves the block width, moving blocks of 16, then 8, then 4 bits apart; 0x12C
  // becomes 0x01020C.
  uint64_t w = x;
  w = (w | w << 16) & 0x0000FFFF0000FFFFull;
  w = (w | w << 8) & 0x00FF00FF00FF00FFull;
  w = (w | w << 4) & 0x0F0F0F0F0F0F0F0Full;
  return w;
}

// The inverse of SpreadDigits: gathers bits 8k to 8k + 3 of `w` into digit k.
uint32_t GatherDigits(uint64_t w) {
  // Masking first drops the other value's nibbles, which is why Split32 can pass w >> 4 without
  // masking it.
  w &= 0x0F0F0F0F0F0F0F0Full;
  w = (w | w >> 4) & 0x00FF00FF00FF00FFull;
  w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
  w = (w | w >> 16) & 0x00000000FFFFFFFFull;
  return static_cast<uint32_t>(w);
}

// Shifting b's spread digits by 4 puts them in the high nibbles; (300, 5) gives 0x01025C.
uint64_t Interleave32(uint32_t a, uint32_t b) { return SpreadDigits(a) | SpreadDigits(b) << 4; }

void Split32(uint64_t w, uint32_t* a, uint32_t* b) {
  *a = GatherDigits(w);
  *b = GatherDigits(w >> 4);
}

void Split64(absl::uint128 w, uint64_t* a, uint64_t* b) {
  uint32_t a_low, b_low, a_high, b_high;
  // The low 64 bits of w hold the interleaved low 32-bit halves and the high 64 bits hold the high
  // halves, matching how Encode64 builds w.
  Split32(absl::Uint128Low64(w), &a_low, &b_low);
  Split32(absl::Uint128High64(w), &a_high, &b_high);
  *a = uint64_t{a_high} << 32 | a_low;
  *b = uint64_t{b_high} << 32 | b_low;
}

inline uint32_t Byte(const char* p) { return static_cast<unsigned char>(*p); }

// Reads a varint of up to 19 bytes into a 128-bit integer. With `limit` null the reader is
// unbounded; otherwise it never reads at or past `limit`.
const char* ParseWide(const char* p, const char* limit, int max_bytes, uint32_t last_byte_max,
                      absl::uint128* w) {
  absl::uint128 result = 0;
  for (int i = 0; i < max_bytes; ++i, ++p) {
    if (limit != nullptr && p >= limit) return nullptr;
    const uint32_t byte = Byte(p);
    // The final byte is kept whole rather than masked. At 19 bytes, 126 bits are already filled,
    // so last_byte_max 0x03 keeps the result within 128 bits.
    if (i == max_bytes - 1) {
      if (byte > last_byte_max) return nullptr;
      *w = result | absl::uint128(byte) << (7 * i);
      return p + 1;
    }
    result |= absl::uint128(byte & 0x7F) << (7 * i);
    if (byte < 128) {
      *w = result;
      return p + 1;
    }
  }
  return nullptr;
}

}  // namespace

void TwoValuesVarint::Encode32(std::string* s, uint32_t a, uint32_t b) {
  const uint64_t w = Interleave32(a, b);
  // The single-byte push is used only when it cannot reallocate; every other case goes through
  // Append64Slow, which resizes by the varint's exact length.
  if (w < 128 && s->size() < s->capacity()) {
    s->push_back(static_cast<char>(w));
  } else {
    Varint::Append64Slow(s, w);
  }
}

void TwoValuesVarint::Encode64(std::string* s, uint64_t a, uint64_t b) {
  const uint64_t low = Interleave32(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  const uint64_t high =
      Interleave32(static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b >> 32));
  // high is zero only when the upper halves of both values are zero, so the output is identical to
  // Encode32's.
  if (high == 0) {
    if (low < 128 && s->size() < s->capacity()) {
      s->push_back(static_cast<char>(low));
    } else {
      Varint::Append64Slow(s, low);
    }
    return;
  }
  absl::uint128 w = absl::MakeUint128(high, low);
  // Emits 7 bits per byte; two all-ones values need 19 bytes, the last being 0x03.
  while (w >= 128) {
    s->push_back(static_cast<char>(static_cast<uint8_t>(absl::Uint128Low64(w)) | 0x80));
    w >>= 7;
  }
  s->push_back(static_cast<char>(absl::Uint128Low64(w)));
}

const char* TwoValuesVarint::Decode32Slow(const char* p, uint32_t* a, uint32_t* b) {
  uint64_t w;
  p = Varint::Parse64Fallback(p, &w);
  if (p != nullptr) Split32(w, a, b);
  return p;
}

const char* TwoValuesVarint::Decode64Slow(const char* p, uint64_t* a, uint64_t* b) {
  absl::uint128 w;
  // A null limit makes ParseWide skip every bounds check.
  p = ParseWide(p, nullptr, kMax64, 0x03, &w);
  if (p != nullptr) Split64(w, a, b);
  return p;
}

const char* TwoValuesVarint::Decode32WithLimit(const char* p, const char* limit, uint32_t* a,
                                               uint32_t* b) {
  // With at least kMax32 bytes readable, the unbounded reader cannot run past limit. A single byte
  // below 128 splits into a = low nibble and b = the high 3 bits.
  if (limit - p >= kMax32) {
    const uint32_t first = Byte(p);
    if (first < 128) {
      *a = first & 0x0F;
      *b = first >> 4;
      return p + 1;
    }
    return Decode32Slow(p, a, b);
  }
  uint64_t w;
  p = Varint::Parse64WithLimit(p, limit, &w);
  if (p != nullptr) Split32(w, a, b);
  return p;
}

const char* TwoValuesVarint::Decode64WithLimit(const char* p, const char* limit, uint64_t* a,
                                               uint64_t* b) {
  if (limit - p >= kMax64) {
    const uint32_t first = Byte(p);
    if (first < 128) {
      *a = first & 0x0F;
      *b = first >> 4;
      return p + 1;
    }
    return Decode64Slow(p, a, b);
  }
  absl::uint128 w;
  p = ParseWide(p, limit, kMax64, 0x03, &w);
  if (p != nullptr) Split64(w, a, b);
  return p;
}

}  // namespace coding
}  // namespace util
