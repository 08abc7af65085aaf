// CityHash64: a fast 64-bit hash of a byte string, computing the same values as the published
// CityHash version 1.1 64-bit function.
//
// Stand-in for the string hash of a shared hashing kit; hash tables key on it (the alias table of
// the class registries). Its values are pinned by tests and must never change, since values may be
// kept across processes. It is not a cryptographic hash. Thread-safe, allocation-free.
#ifndef PLATFORM_CITY_HASH_H_
#define PLATFORM_CITY_HASH_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"

namespace NUVIOx_util_hash {

// The CityHash v1.1 64-bit hash of the `length` bytes at `data` (may be null when `length` is 0).
// Words are read little-endian, so the value is the same on every platform. The empty string
// hashes to 0x9ae16a3b2f90404f.
uint64_t CityHash64(const char* data, size_t length);

// Hash functor over string bytes (std::string, string_view, C strings) built on CityHash64.
struct StringHash {
  using is_transparent = void;
  size_t operator()(absl::string_view text) const {
    return static_cast<size_t>(CityHash64(text.data(), text.size()));
  }
};

}  // namespace NUVIOx_util_hash

#endif  // PLATFORM_CITY_HASH_H_
