// Bit streams packed least significant bit first, and Elias gamma codes over them.
//
//   BitEncoder writer;
//   writer.PutBits(3, 0b101);
//   writer.PutGamma(300);
//   writer.Finish();                        // pads the last byte with zero bits
//   BitDecoder reader(writer.encoder().base(), writer.encoder().length());
//   uint32_t bits, value;
//   reader.GetBits(3, &bits);               // 5
//   reader.GetGamma(&value);                // 300
//
// The first bit written is bit 0 of the first byte; a field of n bits is written with its bit 0
// first. Readers report running out of data by returning false and never read past their data;
// after a failed read the position is unspecified and the caller stops reading. Writers and
// readers belong to one thread at a time; the static tables are filled once when the library is
// loaded and only read afterwards.
#ifndef UTIL_CODING_BITCODER_H_
#define UTIL_CODING_BITCODER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "util/coding/coder.h"

namespace bitcoder_internal {

constexpr std::array<uint64_t, 65> MakeMaskTable() {
  std::array<uint64_t, 65> table{};
  for (int n = 0; n < 64; ++n) table[n] = (uint64_t{1} << n) - 1;
  table[64] = ~uint64_t{0};
  return table;
}

constexpr std::array<uint8_t, 256> MakeLog2Table() {
  std::array<uint8_t, 256> table{};
  for (int i = 2; i < 256; ++i) table[i] = static_cast<uint8_t>(table[i / 2] + 1);
  return table;
}

constexpr std::array<uint8_t, 256> MakeUnaryDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int ones = 0;
    while (ones < 8 && ((b >> ones) & 1)) ++ones;
    table[b] = static_cast<uint8_t>(ones + 1);
  }
  return table;
}

}  // namespace bitcoder_internal

class BitEncoder {
 public:
  // Longest gamma code (values of 2^31 and above).
  static constexpr int kMaxGammaBits = 63;
  // Longest bit-level varints of 32- and 64-bit values.
  static constexpr int kMaxVarIntBits = 64;
  static constexpr int kMaxVarInt64Bits = 128;

  // Writes into an owned, growing buffer.
  BitEncoder() = default;
  // Writes into the caller's `n` bytes at `p`; overflowing them stops the process.
  BitEncoder(void* p, size_t n) : encoder_(p, n) {}
  BitEncoder(const BitEncoder&) = delete;
  BitEncoder& operator=(const BitEncoder&) = delete;

  // Appends the low `n` bits of `v`, 0 <= n <= 32 (`PutBits64`: 0 <= n <= 64).
  void PutBits(int n, uint32_t v) { PutBits64(n, v & mask_[n]); }
  void PutBits64(int n, uint64_t v);
  // Appends the gamma code of `v` >= 1: ⌊log2 v⌋ one-bits, a zero-bit, then the low ⌊log2 v⌋
  // bits of `v`.
  void PutGamma(uint32_t v);
  // Pads to a whole byte with zero bits and writes what is held. Write nothing afterwards.
  void Finish();

  // The bytes written so far (complete after `Finish`).
  const Encoder& encoder() const { return encoder_; }
  Encoder* mutable_encoder() { return &encoder_; }

  // The low `n` bits of `v` in reverse order (bit 0 becomes bit n − 1); 0 when n is 0. n <= 32.
  static uint32_t ReverseBits(int n, uint32_t v);
  // Writes n characters '0' or '1' for bits 0 .. n − 1 of `v` and a NUL (n + 1 bytes). n <= 32.
  static void UnparseLSBFirst(char* out, uint32_t v, int n);

  // Fills `gamma_` and checks it against a reader; run once when the library is loaded.
  static void Initialize();

  // Entry n is 2^n − 1.
  static constexpr std::array<uint64_t, 65> mask_ = bitcoder_internal::MakeMaskTable();
  // Entry i is ⌊log2 i⌋ (entry 0 is 0).
  static constexpr std::array<uint8_t, 256> log2_table_ = bitcoder_internal::MakeLog2Table();
  // Entry v (1-255): the gamma code of v in bits 0-23, its length in bits 24-31.
  static uint32_t gamma_[256];

 private:
  // Appends the gamma code of `v` computed from the rule, not the table.
  void PutGammaByRule(uint32_t v);

  Encoder encoder_;
  uint64_t bits_ = 0;  // held bits, the oldest in bit 0
  int count_ = 0;      // number of held bits, below 64 between calls
};

class BitDecoder {
 public:
  // Reads the `n` bytes at `data`, which must outlive the reader.
  BitDecoder(const char* data, size_t n)
      : start_(data), next_(data), end_(data + n) {}

  // The next `n` bits (first bit in bit 0), n <= 32 (`GetBits64`: n <= 64); false when the data
  // ends first.
  bool GetBits(int n, uint32_t* v) {
    if (n <= count_) {
      *v = static_cast<uint32_t>(buffer_ & BitEncoder::mask_[n]);
      Drop(n);
      return true;
    }
    return GetBitsNoInline(n, v);
  }
  bool GetBits64(int n, uint64_t* v) {
    if (n <= count_) {
      *v = buffer_ & BitEncoder::mask_[n];
      Drop(n);
      return true;
    }
    return GetBits64NoInline(n, v);
  }
  // Drops the next `n` bits; skipping past the end leaves the reader at the end.
  void SkipBits(int64_t n) {
    if (n < count_) {
      Drop(static_cast<int>(n));
      return;
    }
    SkipBitsNoInline(n);
  }
  // The next gamma-coded value; false when the data ends first or the code has more than 31
  // leading one-bits.
  bool GetGamma(uint32_t* v);

  // Bits not yet read.
  int64_t bits_left() const { return 8 * (end_ - next_) + count_; }

  // Entry b: the number of consecutive one-bits of b from bit 0, plus 1 (entry 255 is 9).
  static constexpr std::array<uint8_t, 256> unary_decode_table =
      bitcoder_internal::MakeUnaryDecodeTable();

 private:
  bool GetBitsNoInline(int n, uint32_t* v);
  bool GetBits64NoInline(int n, uint64_t* v);
  void SkipBitsNoInline(int64_t n);
  // Loads the next 8 bytes, or all that remain; false when none remain.
  bool Refill();
  void Drop(int n) {
    buffer_ = n >= 64 ? 0 : buffer_ >> n;
    count_ -= n;
  }

  const char* start_;
  const char* next_;
  const char* end_;
  uint64_t buffer_ = 0;  // unread bits, the next in bit 0; bits above count_ are 0
  int32_t count_ = 0;
};

#endif  // UTIL_CODING_BITCODER_H_
