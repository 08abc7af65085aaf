/*
 * Extends a CRC-32C register over bytes or over runs of zero bytes, with reflected values and no
 * inversion, so results chain across calls. Crc32cExtend chooses between the SSE4.2 instruction
 * path and a byte-table loop, using a processor check that runs once. The instruction path aligns
 * the pointer, runs 3072-byte blocks as three 1024-byte streams joined by multiplication by
 * x^8192, then finishes with 8-byte words and single bytes. A zero run multiplies the register by
 * one precomputed power of x per set bit of its count. All tables are built at compile time.
 */
#include "util/hash/crc32c.h"

#include <array>
#include <cstring>

#include "absl/base/config.h"
#include "absl/base/internal/raw_logging.h"
#include "util/hash/crc_internal.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#define CRC32C_HAVE_X86_INSTRUCTION 1
#endif

namespace crc_internal {
namespace {

// The product of two reflected degree-32 values modulo the CRC-32C polynomial. Bit 31 is x^0.
constexpr uint32_t MultiplyMod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  // Bit 31 of a is x^0, so walking bits 31 down to 0 adds b times x^0, x^1, and so on; each step
  // multiplies b by x, folding in the polynomial when its x^31 term shifts out.
  for (int bit = 31; bit >= 0; --bit) {
    if ((a >> bit) & 1) product ^= b;
    b = (b >> 1) ^ ((b & 1) ? kCrc32cPoly : 0);
  }
  return product;
}

// kZeroPowers[k] is x^(8 * 2^k) modulo the polynomial: the effect of 2^k zero bytes.
constexpr std::array<uint32_t, 64> BuildZeroPowers() {
  std::array<uint32_t, 64> powers{};
  powers[0] = uint32_t{1} << (31 - 8);  // x^8
  // Squaring doubles the exponent: entry 1 is x^16 (two zero bytes) and entry 10 is x^8192 (1024
  // bytes).
  for (size_t k = 1; k < powers.size(); ++k) powers[k] = MultiplyMod(powers[k - 1], powers[k - 1]);
  return powers;
}
constexpr std::array<uint32_t, 64> kZeroPowers = BuildZeroPowers();

constexpr std::array<uint32_t, 256> BuildByteTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int step = 0; step < 8; ++step) value = (value >> 1) ^ ((value & 1) ? kCrc32cPoly : 0);
    table[i] = value;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kByteTable = BuildByteTable();

#ifdef CRC32C_HAVE_X86_INSTRUCTION

// The instruction's latency is three times its issue interval, so long inputs run as three
// independent streams of kStreamBytes each, joined by shifting the earlier streams over the later
// ones' bytes.
constexpr int kStreamBytesLog2 = 10;
constexpr size_t kStreamBytes = size_t{1} << kStreamBytesLog2;

// Multiplication by x^(8 * kStreamBytes) is linear, so it is a lookup per byte of the value:
// kStreamShift[k][b] = (b at byte k) * x^(8 * kStreamBytes).
constexpr std::array<std::array<uint32_t, 256>, 4> BuildStreamShift() {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  const uint32_t shift = kZeroPowers[kStreamBytesLog2];
  for (int k = 0; k < 4; ++k) {
    for (uint32_t b = 0; b < 256; ++b) tables[k][b] = MultiplyMod(b << (8 * k), shift);
  }
  return tables;
}
constexpr std::array<std::array<uint32_t, 256>, 4> kStreamShift = BuildStreamShift();

inline uint32_t ShiftOverStream(uint32_t crc) {
  // This equals MultiplyMod(crc, x^8192) because the product distributes over the XOR of the
  // register's four bytes.
  return kStreamShift[0][crc & 0xFF] ^ kStreamShift[1][(crc >> 8) & 0xFF] ^
         kStreamShift[2][(crc >> 16) & 0xFF] ^ kStreamShift[3][crc >> 24];
}

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;  // x86 is little-endian.
}

#endif  // CRC32C_HAVE_X86_INSTRUCTION

}  // namespace

bool Crc32cInstructionAvailable() {
#ifdef CRC32C_HAVE_X86_INSTRUCTION
  // __builtin_cpu_init fills the feature data that __builtin_cpu_supports reads, and the static
  // makes the query run only once.
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

uint32_t Crc32cExtendPortable(uint32_t crc, const uint8_t* data, size_t length) {
  // The register's low byte meets the input byte to pick a table entry, and the rest of the
  // register moves down eight bits.
  for (size_t i = 0; i < length; ++i) crc = kByteTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef CRC32C_HAVE_X86_INSTRUCTION

__attribute__((target("sse4.2"))) uint32_t Crc32cExtendWithInstruction(uint32_t crc,
                                                                        const uint8_t* data,
                                                                        size_t length) {
  // At most seven single bytes bring data to an 8-byte boundary before the 64-bit loads.
  while (length > 0 && (reinterpret_cast<uintptr_t>(data) & 7) != 0) {
    crc = _mm_crc32_u8(crc, *data++);
    --length;
  }
  uint64_t crc0 = crc;
  while (length >= 3 * kStreamBytes) {
    // With no inversion, CRC(c, A then B) is CRC(c, A) shifted across B, XOR CRC(0, B), so the
    // later streams start from zero.
    uint64_t crc1 = 0;
    uint64_t crc2 = 0;
    for (size_t i = 0; i < kStreamBytes; i += 8) {
      crc0 = _mm_crc32_u64(crc0, LoadLittleEndian64(data + i));
      crc1 = _mm_crc32_u64(crc1, LoadLittleEndian64(data + kStreamBytes + i));
      crc2 = _mm_crc32_u64(crc2, LoadLittleEndian64(data + 2 * kStreamBytes + i));
    }
    // Shifting across 1024 bytes and adding stream 1 covers 2048 bytes, and stream 2 then
    // completes 3072. For 10000 aligned bytes this gives three blocks (9216 bytes), then 98 words,
    // and no single bytes.
    crc0 = ShiftOverStream(static_cast<uint32_t>(crc0)) ^ crc1;
    crc0 = ShiftOverStream(static_cast<uint32_t>(crc0)) ^ crc2;
    data += 3 * kStreamBytes;
    length -= 3 * kStreamBytes;
  }
  while (length >= 8) {
    crc0 = _mm_crc32_u64(crc0, LoadLittleEndian64(data));
    data += 8;
    length -= 8;
  }
  crc = static_cast<uint32_t>(crc0);
  while (length > 0) {
    crc = _mm_crc32_u8(crc, *data++);
    --length;
  }
  return crc;
}

#else

uint32_t Crc32cExtendWithInstruction(uint32_t crc, const uint8_t* data, size_t length) {
  // Reaching this on a processor without the instruction is fatal.
  ABSL_RAW_CHECK(false, "no CRC-32C instruction on this processor");
  return Crc32cExtendPortable(crc, data, length);
}

#endif  // CRC32C_HAVE_X86_INSTRUCTION

uint32_t Crc32cExtend(uint32_t crc, const uint8_t* data, size_t length) {
  if (Crc32cInstructionAvailable()) return Crc32cExtendWithInstruction(crc, data, length);
  return Crc32cExtendPortable(crc, data, length);
}

uint32_t Crc32cExtendByZeroes(uint32_t crc, uint64_t length) {
  for (int k = 0; length != 0; ++k, length >>= 1) {
    // Bit k of the count selects x^(8 * 2^k), so 5 zero bytes multiply by x^8 and x^32. A 64-bit
    // count needs at most 64 products.
    if (length & 1) crc = MultiplyMod(crc, kZeroPowers[k]);
  }
  return crc;
}

void CRC32AcceleratedX86ARMCombined::Extend(uint64_t* lo, uint64_t* /*hi*/, const void* bytes,
                                            int64_t length) const {
  // The register lives in the low 32 bits of *lo, and hi is unused. A negative length is fatal
  // before the cast to size_t.
  ABSL_RAW_CHECK(length >= 0, "precondition");
  *lo = Crc32cExtend(static_cast<uint32_t>(*lo), static_cast<const uint8_t*>(bytes),
                     static_cast<size_t>(length));
}

void CRC32AcceleratedX86ARMCombined::ExtendByZeroes(uint64_t* lo, uint64_t* /*hi*/,
                                                    int64_t length) const {
  ABSL_RAW_CHECK(length >= 0, "precondition");
  *lo = Crc32cExtendByZeroes(static_cast<uint32_t>(*lo), static_cast<uint64_t>(length));
}

}  // namespace crc_internal
