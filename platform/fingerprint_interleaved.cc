/*
 * Forwards to Fingerprint2011 so stored fingerprints keep their values.
 */
#include "platform/fingerprint_interleaved.h"

#include "util/hash/fingerprint2011.h"

uint64_t FingerprintInterleavedImplementation(const char* data, size_t length) {
  return Fingerprint2011(data, length);
}
