/*
 * Pins both overloads: fixed 64-bit values for the empty input and a three-byte input, and
 * equality with Fingerprint2011 for 1000 bytes.
 */
#include "platform/fingerprint_interleaved.h"

#include <string>

#include "gtest/gtest.h"
#include "util/hash/fingerprint2011.h"

namespace {

TEST(FingerprintInterleavedImplementationTest, PinnedToFingerprint2011) {
  EXPECT_EQ(FingerprintInterleavedImplementation(""), 0x176e3bc8de21ae68ULL);
  EXPECT_EQ(FingerprintInterleavedImplementation("abc"), 0xe146234512ba711bULL);
  const std::string long_text(1000, 'x');
  EXPECT_EQ(FingerprintInterleavedImplementation(long_text.data(), long_text.size()),
            Fingerprint2011(long_text));
}

}  // namespace
