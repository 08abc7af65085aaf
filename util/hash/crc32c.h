// CRC-32C register arithmetic for the CRC-32C engine: the processor's CRC-32C instruction when
// it has one, portable code otherwise. Values follow the CRC library's convention (reflected, no
// inversion before or after), so every function here equals the byte-at-a-time table rule over
// the CRC-32C polynomial.
#ifndef UTIL_HASH_CRC32C_H_
#define UTIL_HASH_CRC32C_H_

#include <cstddef>
#include <cstdint>

namespace crc_internal {

// The CRC-32C polynomial 0x1EDC6F41 in reflected form.
inline constexpr uint32_t kCrc32cPoly = 0x82F63B78;

// Whether this processor has the CRC-32C instruction (SSE4.2 on x86). Decided once.
bool Crc32cInstructionAvailable();

// `crc` extended by the `length` bytes at `data`: on the instruction when available.
uint32_t Crc32cExtend(uint32_t crc, const uint8_t* data, size_t length);

// The same, always in portable code.
uint32_t Crc32cExtendPortable(uint32_t crc, const uint8_t* data, size_t length);

// The same, always on the instruction. Only callable when Crc32cInstructionAvailable().
uint32_t Crc32cExtendWithInstruction(uint32_t crc, const uint8_t* data, size_t length);

// `crc` extended by `length` zero bytes, in time logarithmic in `length`.
uint32_t Crc32cExtendByZeroes(uint32_t crc, uint64_t length);

}  // namespace crc_internal

#endif  // UTIL_HASH_CRC32C_H_
