/*
 * Encodes numbers as fixed-width big-endian keys whose byte order matches numeric order, and
 * decodes them back. Signed integers flip the sign bit so that negatives sort first, and reverse
 * keys encode the bitwise complement, which inverts the order. Floating values first pass their
 * IEEE bits through FloatKeyBits and then share the same big-endian writer and reader.
 */
#include "strings/serialize.h"

#include <cstring>

#include "absl/log/check.h"

namespace NUVIOx_strings {
namespace {

using ui32 = uint32_t;
using ui64 = uint64_t;

template <typename Unsigned>
void PutBigEndian(Unsigned bits, std::string* key) {
  // Resizing, rather than appending, replaces any old contents, so `*key` always ends up exactly
  // sizeof(Unsigned) bytes long.
  key->resize(sizeof(Unsigned));
  // Fills from the last byte back, low byte first; for example 0x01020304 becomes
  // "\x01\x02\x03\x04".
  for (size_t i = sizeof(Unsigned); i-- > 0;) {
    (*key)[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}

// Reads up to sizeof(Unsigned) bytes; missing bytes count as zero.
template <typename Unsigned>
Unsigned GetBigEndian(absl::string_view key) {
  Unsigned bits = 0;
  for (size_t i = 0; i < sizeof(Unsigned); ++i) {
    bits <<= 8;
    // The shift still runs for absent bytes, so they become low zero bytes; a one-byte key "\x40"
    // read as 32 bits gives 0x40000000.
    if (i < key.size()) bits |= static_cast<unsigned char>(key[i]);
  }
  return bits;
}

constexpr ui32 kSign32 = ui32{1} << 31;
constexpr ui64 kSign64 = ui64{1} << 63;

ui32 Bits(int32_t v) { return static_cast<ui32>(v); }
ui64 Bits(int64_t v) { return static_cast<ui64>(v); }

// IEEE bits b read as signed: positive values (and +0) flip the sign bit; negative ones become
// −b, which reverses their order and lands below every positive key.
template <typename Unsigned, typename Float>
Unsigned FloatKeyBits(Float value) {
  Unsigned bits;
  std::memcpy(&bits, &value, sizeof(bits));
  constexpr Unsigned kSign = Unsigned{1} << (sizeof(Unsigned) * 8 - 1);
  // Example: +1.0 has bits 0x3FF0000000000000 and maps to 0xBFF0000000000000, while -1.0 has bits
  // 0xBFF0000000000000 and maps to 0x4010000000000000, below every positive key. The bits of -0.0
  // (0x8000000000000000) negate to themselves, which is also the key of +0.0.
  return (bits & kSign) == 0 ? (bits ^ kSign) : (Unsigned{0} - bits);
}

template <typename Unsigned, typename Float>
Float FloatFromKeyBits(Unsigned key) {
  constexpr Unsigned kSign = Unsigned{1} << (sizeof(Unsigned) * 8 - 1);
  // Keys at or above the sign bit came from the non-negative branch, so they flip back; the rest
  // negate back. Key 0x8000000000000000 therefore decodes to +0.0.
  const Unsigned bits = key >= kSign ? (key ^ kSign) : (Unsigned{0} - key);
  Float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

void OrderedStringFromInt32(int32_t value, std::string* key) {
  // Example: -1 is 0xFFFFFFFF, and flipping the sign bit gives 0x7FFFFFFF, just below the key
  // 0x80000000 of 0.
  PutBigEndian<ui32>(Bits(value) ^ kSign32, key);
}

std::string Int32ToOrderedString(int32_t value) {
  std::string key;
  OrderedStringFromInt32(value, &key);
  return key;
}

int32_t OrderedStringToInt32(absl::string_view key) {
  // A key of any length other than 4 bytes stops the process.
  CHECK(key.size() == sizeof(ui32));
  return static_cast<int32_t>(GetBigEndian<ui32>(key) ^ kSign32);
}

void OrderedStringFromInt64(int64_t value, std::string* key) {
  PutBigEndian<ui64>(Bits(value) ^ kSign64, key);
}

std::string Int64ToOrderedString(int64_t value) {
  std::string key;
  OrderedStringFromInt64(value, &key);
  return key;
}

int64_t OrderedStringToInt64(absl::string_view key) {
  CHECK(key.size() == sizeof(ui64));
  return static_cast<int64_t>(GetBigEndian<ui64>(key) ^ kSign64);
}

void ReverseOrderedStringFromInt32(int32_t value, std::string* key) {
  // ~v equals -v-1, which strictly decreases as v grows, so ascending keys of ~v mean descending
  // v: 0 gives key 0x7FFFFFFF and 1 gives 0x7FFFFFFE.
  OrderedStringFromInt32(~value, key);
}

std::string Int32ToReverseOrderedString(int32_t value) {
  return Int32ToOrderedString(~value);
}

int32_t ReverseOrderedStringToInt32(absl::string_view key) {
  return ~OrderedStringToInt32(key);
}

void ReverseOrderedStringFromInt64(int64_t value, std::string* key) {
  OrderedStringFromInt64(~value, key);
}

std::string Int64ToReverseOrderedString(int64_t value) {
  return Int64ToOrderedString(~value);
}

int64_t ReverseOrderedStringToInt64(absl::string_view key) {
  return ~OrderedStringToInt64(key);
}

void KeyFromDouble(double value, std::string* key) {
  PutBigEndian<ui64>(FloatKeyBits<ui64>(value), key);
}

std::string DoubleToKey(double value) {
  std::string key;
  KeyFromDouble(value, &key);
  return key;
}

double KeyToDouble(absl::string_view key) {
  // No length check: a short key is read as zero-padded, and extra bytes past eight are ignored.
  return FloatFromKeyBits<ui64, double>(GetBigEndian<ui64>(key));
}

void KeyFromFloat(float value, std::string* key) {
  PutBigEndian<ui32>(FloatKeyBits<ui32>(value), key);
}

std::string FloatToKey(float value) {
  std::string key;
  KeyFromFloat(value, &key);
  return key;
}

float KeyToFloat(absl::string_view key) {
  return FloatFromKeyBits<ui32, float>(GetBigEndian<ui32>(key));
}

}  // namespace NUVIOx_strings
