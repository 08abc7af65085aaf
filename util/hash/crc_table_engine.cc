// The table-driven CRC engines. See crc_internal.h for the layout of the tables.

#include <cstring>
#include <type_traits>

#include "absl/base/config.h"
#include "absl/base/internal/raw_logging.h"
#include "util/hash/crc_internal.h"

namespace crc_internal {
namespace {

template <typename Value>
inline constexpr bool kIsWide = std::is_same<Value, absl::uint128>::value;

template <typename Value>
inline uint8_t LowByte(Value value) {
  return static_cast<uint8_t>(value & 0xFF);
}

template <typename Value>
inline bool LowBit(Value value) {
  return static_cast<uint8_t>(value & 1) != 0;
}

template <typename Word>
inline Word LoadWord(const uint8_t* p) {
  Word word;
  std::memcpy(&word, p, sizeof(word));
#ifdef ABSL_IS_BIG_ENDIAN
  word = sizeof(Word) == 8 ? __builtin_bswap64(word) : __builtin_bswap32(word);
#endif
  return word;
}

// Zero bytes for the part of ExtendByZeroes below 256 bytes.
constexpr uint8_t kZeroBytes[256] = {};

// Counts in ExtendByZeroes beyond the low byte are taken one hexadecimal digit at a time.
constexpr int kZeroDigits = 14;  // Enough for a 64-bit count shifted right by 8.
constexpr int kZeroDigitValues = 15;

}  // namespace

template <typename Value, typename Word, int kStreams>
Value CRCTableEngine<Value, Word, kStreams>::Load(const uint64_t* lo, const uint64_t* hi) const {
  if constexpr (kIsWide<Value>) {
    return absl::MakeUint128(*hi, *lo) & mask_;
  } else {
    return static_cast<Value>(*lo) & mask_;
  }
}

template <typename Value, typename Word, int kStreams>
void CRCTableEngine<Value, Word, kStreams>::Store(Value value, uint64_t* lo, uint64_t* hi) const {
  if constexpr (kIsWide<Value>) {
    *lo = absl::Uint128Low64(value);
    *hi = absl::Uint128High64(value);
  } else {
    *lo = value;
    static_cast<void>(hi);
  }
}

template <typename Value, typename Word, int kStreams>
Value CRCTableEngine<Value, Word, kStreams>::MultiplyByX(Value value) const {
  return LowBit(value) ? (value >> 1) ^ poly_ : value >> 1;
}

template <typename Value, typename Word, int kStreams>
Value CRCTableEngine<Value, Word, kStreams>::MultiplyMod(Value value, Value other) const {
  // Bit degree - 1 holds the x^0 coefficient, bit 0 the x^(degree - 1) one.
  Value product = 0;
  for (int bit = degree() - 1; bit >= 0; --bit) {
    if (LowBit(value >> bit)) product ^= other;
    other = MultiplyByX(other);
  }
  return product;
}

template <typename Value, typename Word, int kStreams>
Value CRCTableEngine<Value, Word, kStreams>::ExtendByte(Value value, uint8_t byte) const {
  return byte_table_[LowByte(value) ^ byte] ^ (value >> 8);
}

template <typename Value, typename Word, int kStreams>
Value CRCTableEngine<Value, Word, kStreams>::ExtendByBytes(Value value, const uint8_t* p,
                                                           size_t length) const {
  for (size_t i = 0; i < length; ++i) value = ExtendByte(value, p[i]);
  return value;
}

template <typename Value, typename Word, int kStreams>
Value CRCTableEngine<Value, Word, kStreams>::ExtendByZeroBytesSlowly(Value value,
                                                                     size_t length) const {
  for (size_t i = 0; i < length; ++i) value = ExtendByte(value, 0);
  return value;
}

template <typename Value, typename Word, int kStreams>
Value CRCTableEngine<Value, Word, kStreams>::ExtendByStride(Value value, Word word) const {
  // The value's low word meets the word's bytes; a wider value's remaining bits move down.
  const Word mixed = static_cast<Word>(value) ^ word;
  Value result = 0;
  if constexpr (sizeof(Value) > sizeof(Word)) result = value >> (8 * kWordBytes);
  for (int k = 0; k < kWordBytes; ++k) {
    result ^= word_tables_[kWordBytes - 1 - k][static_cast<uint8_t>(mixed >> (8 * k))];
  }
  return result;
}

template <typename Value, typename Word, int kStreams>
Value CRCTableEngine<Value, Word, kStreams>::ExtendInterleaved(Value value, const uint8_t* p,
                                                               size_t strides) const {
  // Stream s starts at word s; stream 0 carries the incoming value. After all but the last
  // stride each stream stands at its own word of the last stride.
  Value streams[kStreams] = {value};
  for (size_t stride = 1; stride < strides; ++stride, p += kStrideBytes) {
    for (int s = 0; s < kStreams; ++s) {
      streams[s] = ExtendByStride(streams[s], LoadWord<Word>(p + s * kWordBytes));
    }
  }
  // The last word of each stream is followed only by the words of the later streams, which the
  // join below accounts for.
  Value result = 0;
  for (int s = 0; s < kStreams; ++s) {
    result = ExtendByZeroBytesSlowly(result, kWordBytes) ^
             ExtendByBytes(streams[s], p + s * kWordBytes, kWordBytes);
  }
  return result;
}

template <typename Value, typename Word, int kStreams>
void CRCTableEngine<Value, Word, kStreams>::Extend(uint64_t* lo, uint64_t* hi, const void* bytes,
                                                   int64_t length) const {
  ABSL_RAW_CHECK(length >= 0, "precondition");
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint8_t* const end = p + length;
  Value value = Load(lo, hi);
  while (p != end && (reinterpret_cast<uintptr_t>(p) & 3) != 0) value = ExtendByte(value, *p++);
  if constexpr (kStreams == 1) {
    for (; end - p >= kWordBytes; p += kWordBytes) {
      value = ExtendByStride(value, LoadWord<Word>(p));
    }
  } else {
    const size_t strides = static_cast<size_t>(end - p) / kStrideBytes;
    if (strides > 0) {
      value = ExtendInterleaved(value, p, strides);
      p += strides * kStrideBytes;
    }
  }
  value = ExtendByBytes(value, p, static_cast<size_t>(end - p));
  Store(value, lo, hi);
}

template <typename Value, typename Word, int kStreams>
void CRCTableEngine<Value, Word, kStreams>::ExtendByZeroes(uint64_t* lo, uint64_t* hi,
                                                           int64_t length) const {
  ABSL_RAW_CHECK(length >= 0, "precondition");
  Extend(lo, hi, kZeroBytes, length & 0xFF);
  Value value = Load(lo, hi);
  uint64_t blocks = static_cast<uint64_t>(length) >> 8;  // Runs of 256 zero bytes.
  for (int digit = 0; blocks != 0; ++digit, blocks >>= 4) {
    const int j = static_cast<int>(blocks & 0xF);
    if (j != 0) value = MultiplyMod(value, zeroes_[kZeroDigitValues * digit + j - 1]);
  }
  Store(value, lo, hi);
}

template <typename Value, typename Word, int kStreams>
void CRCTableEngine<Value, Word, kStreams>::Roll(uint64_t* lo, uint64_t* hi, uint8_t byte_out,
                                                 uint8_t byte_in) const {
  Store(ExtendByte(Load(lo, hi), byte_in) ^ roll_table_[byte_out], lo, hi);
}

template <typename Value, typename Word, int kStreams>
void CRCTableEngine<Value, Word, kStreams>::FillByteTable(Value top, Value* table) const {
  table[0] = 0;
  table[128] = top;
  for (int b = 64; b > 0; b >>= 1) table[b] = MultiplyByX(table[2 * b]);
  for (int i = 3; i < 256; ++i) {
    const int lowest = i & -i;
    if (lowest != i) table[i] = table[i - lowest] ^ table[lowest];
  }
}

template <typename Value, typename Word, int kStreams>
void CRCTableEngine<Value, Word, kStreams>::InitTables() {
  if constexpr (kIsWide<Value>) {
    poly_ = absl::MakeUint128(poly_hi(), poly_lo());
  } else {
    poly_ = static_cast<Value>(poly_lo());
  }
  mask_ = degree() == 8 * static_cast<int>(sizeof(Value)) ? ~Value(0)
                                                          : (Value(1) << degree()) - 1;
  FillByteTable(poly_, byte_table_);

  // Word tables: the last byte of a word is followed by the other streams' words; each earlier
  // byte by one zero byte more.
  Value top = ExtendByZeroBytesSlowly(poly_, (kStreams - 1) * kWordBytes);
  for (int j = 0; j < kWordBytes; ++j) {
    FillByteTable(top, word_tables_[j]);
    top = MultiplyByX(word_tables_[j][1]);
  }

  // Zero tables: y = x^2048 (256 zero bytes), then powers y^1 .. y^15 per hexadecimal digit.
  Value y = Value(1) << (degree() - 2);  // x^1
  for (int i = 0; i < 11; ++i) y = MultiplyMod(y, y);
  for (int digit = 0; digit < kZeroDigits; ++digit) {
    Value power = y;
    for (int j = 1; j <= kZeroDigitValues; ++j) {
      zeroes_[kZeroDigitValues * digit + j - 1] = power;
      power = MultiplyMod(power, y);
    }
    y = power;  // y^16
  }

  // Roll table: removing the outgoing byte from the front of the window takes away its
  // contribution (byte table times x^(8 roll)) and the start value's extra shift.
  uint64_t lo, hi;
  Empty(&lo, &hi);
  ExtendByZeroes(&lo, &hi, static_cast<int64_t>(roll_length()));
  FillByteTable(Load(&lo, &hi), roll_table_);
  Empty(&lo, &hi);
  const uint8_t high_bit = 0x80;
  Extend(&lo, &hi, &high_bit, 1);
  ExtendByZeroes(&lo, &hi, static_cast<int64_t>(roll_length()));
  const Value start_shift = Load(&lo, &hi);
  for (Value& entry : roll_table_) entry ^= start_shift;
}

template class CRCTableEngine<uint32_t, uint32_t, 4>;
template class CRCTableEngine<uint64_t, uint64_t, 4>;
template class CRCTableEngine<absl::uint128, uint32_t, 1>;

}  // namespace crc_internal
