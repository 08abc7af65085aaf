// Fingerprint2011: the system's stable 64-bit fingerprint of a byte string, and
// FingerprintCat2011, which combines two fingerprints.
//
// The values are stored in data files (Bloom filters of the input engine, transliterator IDs) and
// compared across processes, so they are fixed forever and equal on every platform. A fingerprint
// is never 0 or 1, so callers may use those two values as markers.
#ifndef UTIL_HASH_FINGERPRINT2011_H_
#define UTIL_HASH_FINGERPRINT2011_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"

// The fingerprint of the `length` bytes at `data`.
uint64_t Fingerprint2011(const char* data, size_t length);

inline uint64_t Fingerprint2011(absl::string_view data) {
  return Fingerprint2011(data.data(), data.size());
}

// The fingerprint of the Cord's bytes, equal to the flat form's. A Cord longer than 64 bytes is
// read chunk by chunk in place and never flattened.
uint64_t Fingerprint2011(const absl::Cord& cord);

// The fingerprint of the combination of two fingerprints (order matters).
uint64_t FingerprintCat2011(uint64_t first, uint64_t second);

#endif  // UTIL_HASH_FINGERPRINT2011_H_
