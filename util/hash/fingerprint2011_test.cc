/*
 * Pins Fingerprint2011 and FingerprintCat2011 to fixed outputs and checks that the Cord overload
 * matches the flat overloads however the Cord is split. Known values cover the string_view and
 * pointer-and-length overloads alike. A second table walks every length branch of the flat
 * function, and the Cord test then uses each flat result as the reference for many chunkings.
 * Together these pin stored values against any change to the rounds or the branch limits.
 */
#include "util/hash/fingerprint2011.h"

#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "gtest/gtest.h"

namespace {

TEST(Fingerprint2011Test, KnownValues) {
  struct Case {
    std::string text;
    uint64_t want;
  };
  // Lengths 0 and 3 take the path below 8 bytes, 40 the 33-to-64 path and 100 the path fed in
  // blocks.
  for (const Case& c : std::vector<Case>{{"", 0x176e3bc8de21ae68ULL},
                                         {"abc", 0xe146234512ba711bULL},
                                         {std::string(40, 'a'), 0x1e20391e3d5be8abULL},
                                         {std::string(100, 'a'), 0x2f03f4bf87b028abULL}}) {
    EXPECT_EQ(Fingerprint2011(c.text), c.want) << "length " << c.text.size();
    EXPECT_EQ(Fingerprint2011(c.text.data(), c.text.size()), c.want);
  }
}

// A text whose bytes all differ, so that a misplaced word shows.
std::string Text(size_t length) {
  std::string text(length, '\0');
  // Example: byte 0 is 7 and byte 1 is 138; since 251 is prime and 131 is not a multiple of it,
  // any 251 consecutive bytes all differ.
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 131 + 7) % 251);
  return text;
}

// `text` as a Cord of one chunk per `chunk` bytes.
absl::Cord ChunkedCord(const std::string& text, size_t chunk) {
  std::vector<absl::string_view> pieces;
  for (size_t i = 0; i < text.size(); i += chunk) {
    // substr clamps at the end, so the last piece may be shorter than `chunk`.
    pieces.push_back(absl::string_view(text).substr(i, chunk));
  }
  absl::Cord cord = absl::MakeFragmentedCord(pieces);
  size_t chunks = 0;
  // Counting non-empty chunks confirms the Cord kept one chunk per piece and did not merge them,
  // so the chunk-walking code is really exercised.
  for (absl::string_view piece : cord.Chunks()) chunks += piece.empty() ? 0 : 1;
  EXPECT_EQ(chunks, pieces.size());
  return cord;
}

// Each length takes a different branch (short, one word, Murmur, medium, long with and without a
// partial last block); the values come from an independent model of the algorithm.
TEST(Fingerprint2011Test, EveryLengthBranch) {
  struct Case {
    size_t length;
    uint64_t want;
  };
  // For the block path, BlockLimit gives 64 for 65 and 128 (one block fed), 128 for 129 (two) and
  // 960 for 1000 (fifteen); the rest enters through the last 64 bytes.
  for (const Case& c : std::vector<Case>{{7, 0xce22703223e7ef48ULL},
                                         {8, 0x3ff55851c0e7ecf8ULL},
                                         {9, 0x6f40d74bbb69edcdULL},
                                         {32, 0xc9a22b6dc896dc15ULL},
                                         {33, 0x646539c5886540bfULL},
                                         {64, 0xefa798c9ce0289beULL},
                                         {65, 0xeab37b80a6bc6ddaULL},
                                         {128, 0xb8e9ff3a780ba631ULL},
                                         {129, 0x8964f603d7c90b42ULL},
                                         {1000, 0xf5d0d7482589b7a8ULL}}) {
    EXPECT_EQ(Fingerprint2011(Text(c.length)), c.want) << "length " << c.length;
  }
}

TEST(Fingerprint2011Test, CordEqualsFlatBytesForAnyChunking) {
  for (size_t length : {0, 1, 8, 33, 64, 65, 127, 128, 129, 200, 1000, 5000}) {
    const std::string text = Text(length);
    const uint64_t want = Fingerprint2011(text);
    EXPECT_EQ(Fingerprint2011(absl::Cord(text)), want) << "length " << length;
    // Chunks of 63, 64 and 65 bytes make blocks that straddle chunks, start exactly on a chunk, or
    // are fed straight from a larger chunk.
    for (size_t chunk : {1, 3, 7, 63, 64, 65, 100, 4096}) {
      EXPECT_EQ(Fingerprint2011(ChunkedCord(text, chunk)), want)
          << "length " << length << " chunk " << chunk;
    }
  }
}

TEST(FingerprintCat2011Test, KnownValues) {
  // With both inputs 0, c is 0 and ~c >> 47 is 2^17 - 1, that is 0x1ffff.
  EXPECT_EQ(FingerprintCat2011(0, 0), 0x1ffffULL);
  EXPECT_EQ(FingerprintCat2011(1, 2), 0xcaf5b6683f03c22fULL);
}

}  // namespace
