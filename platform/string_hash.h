// Seeded string hashes: a 32-bit and a 64-bit hash of a byte string under a seed.
//
// Stand-in for the seeded string hashes of a shared hashing kit. Stored data depends on them
// (checksums of saved Huffman codes and other files, hashed vocabularies and cluster maps of
// models), so both are pinned to the published algorithms named below, read their input
// little-endian to give the same value on every platform, and are fixed by test vectors: never
// change them. Neither is a cryptographic hash. Both are thread-safe and allocation-free; `data`
// may be null when `length` is 0.
#ifndef PLATFORM_STRING_HASH_H_
#define PLATFORM_STRING_HASH_H_

#include <cstddef>
#include <cstdint>

// MurmurHash3's 32-bit x86 variant (MurmurHash3_x86_32) of the `length` bytes at `data` with
// `seed`; a length of 2^32 or more enters the final mix modulo 2^32. The empty string hashes to 0
// with seed 0 and to 0x514e28b7 with seed 1.
uint32_t NUVIOx_Hash32StringWithSeed(const char* data, size_t length, uint32_t seed);

// MurmurHash64A of the `length` bytes at `data` with `seed`: h = seed ^ (length * m), each 8-byte
// word mixed in, the 1 to 7 trailing bytes taken as one little-endian word, then the final
// shift-multiply-shift (m = 0xc6a4a7935bd1e995). "abc" with seed 0 hashes to 0x9cc9c33498a95efb.
uint64_t NUVIOx_Hash64StringWithSeed(const char* data, size_t length, uint64_t seed);

#endif  // PLATFORM_STRING_HASH_H_
