// The imported 64-bit fingerprint of a byte string. Stored model data (exception lists, record
// bodies, token fingerprints) is computed with it, so its values never change: it is pinned to
// Fingerprint2011.
#ifndef PLATFORM_FINGERPRINT_INTERLEAVED_H_
#define PLATFORM_FINGERPRINT_INTERLEAVED_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"

// The fingerprint of the `length` bytes at `data`; equal to Fingerprint2011 of the same bytes.
uint64_t FingerprintInterleavedImplementation(const char* data, size_t length);

inline uint64_t FingerprintInterleavedImplementation(absl::string_view data) {
  return FingerprintInterleavedImplementation(data.data(), data.size());
}

#endif  // PLATFORM_FINGERPRINT_INTERLEAVED_H_
