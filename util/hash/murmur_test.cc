/*
 * Pins Murmur hashes to known values and checks the identities the header promises. These are that
 * the 128-bit low half equals the 64-bit hash under the seed's high half, that MurmurCat gives the
 * one-shot hash for any split, and that AppendAligned mixes with Append. A death test covers the
 * pending-bytes check.
 */
#include "util/hash/murmur.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace NUVIOx_util_hash {
namespace {

TEST(MurmurHash64WithSeedTest, KnownValues) {
  // Empty input under seed 0 finishes a zero state, so the hash is 0.
  EXPECT_EQ(MurmurHash64WithSeed("", 0), 0u);
  EXPECT_EQ(MurmurHash64WithSeed("abc", 0), 0x9cc9c33498a95efbULL);
  EXPECT_EQ(MurmurHash64WithSeed("abc", 3, 0), 0x9cc9c33498a95efbULL);
  EXPECT_NE(MurmurHash64WithSeed("abc", 1), MurmurHash64WithSeed("abc", 0));
}

TEST(MurmurHash128WithSeedTest, KnownValue) {
  const absl::uint128 hash = MurmurHash128WithSeed("abc", 0);
  EXPECT_EQ(absl::Uint128Low64(hash), 0x9cc9c33498a95efbULL);
  EXPECT_EQ(absl::Uint128High64(hash), 0x1c169a389f677ad8ULL);
}

TEST(MurmurHash128WithSeedTest, LowHalfIsTheSixtyFourBitHashUnderTheHighSeed) {
  const std::string text = "a somewhat longer text of several words";
  for (size_t n = 0; n <= text.size(); ++n) {
    // Every prefix length up to 39 is tried, covering whole-word lengths and each tail size.
    const absl::uint128 hash = MurmurHash128WithSeed(text.data(), n, absl::MakeUint128(7, 9));
    EXPECT_EQ(absl::Uint128Low64(hash), MurmurHash64WithSeed(text.data(), n, 7)) << "n=" << n;
  }
}

TEST(MurmurCatTest, PiecesGiveTheWholeHash) {
  MurmurCat cat;
  cat.Init(0, 3);
  cat.Append("a", 1);
  cat.Append("bc", 2);
  EXPECT_EQ(cat.GetHash(), MurmurHash64WithSeed("abc", 0));
}

TEST(MurmurCatTest, EverySplitOfALongerText) {
  // 37 bytes: four whole words and a 5-byte tail.
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz!";
  const uint64_t seed = 0x1234567890abcdefULL;
  // Split points include equal and zero ones, so empty Appends are also fed.
  for (size_t first = 0; first <= text.size(); ++first) {
    for (size_t second = first; second <= text.size(); ++second) {
      MurmurCat cat;
      cat.Init(seed, text.size());
      cat.Append(text.data(), first);
      cat.Append(text.data() + first, second - first);
      cat.GetHash();  // Must leave the state alone.
      cat.Append(text.data() + second, text.size() - second);
      ASSERT_EQ(cat.GetHash(), MurmurHash64WithSeed(text, seed))
          << "split at " << first << " and " << second;
    }
  }
}

TEST(MurmurCatTest, AppendAlignedFeedsWholeWords) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz!";
  uint64_t words[2];
  std::memcpy(words, text.data(), 16);  // The test host is little-endian.
  MurmurCat cat;
  cat.Init(5, text.size());
  // Eight bytes leave nothing pending, which is what lets AppendAligned take the second word next.
  cat.Append(text.data(), 8);
  cat.AppendAligned(words + 1, 1);
  cat.Append(text.data() + 16, text.size() - 16);
  EXPECT_EQ(cat.GetHash(), MurmurHash64WithSeed(text, 5));
}

TEST(MurmurCatDeathTest, AppendAlignedWithBytesPending) {
  MurmurCat cat;
  cat.Init(0, 9);
  // One byte stays pending, so the raw check fires.
  cat.Append("a", 1);
  const uint64_t word = 0;
  EXPECT_DEATH(cat.AppendAligned(&word, 1), "AppendAligned with bytes pending");
}

}  // namespace
}  // namespace NUVIOx_util_hash
