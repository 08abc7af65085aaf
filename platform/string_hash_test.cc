/*
 * Pins both hashes to fixed expected values. The 32-bit hash is checked against listed strings,
 * both hashes are checked across lengths around their block and word edges using generated input,
 * and both are checked on misaligned copies of the same bytes. Any change to either algorithm, its
 * byte order or its tail handling fails these tests.
 */
#include "platform/string_hash.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/hash_test_input.h"

namespace {

using platform_testing::HashTestInput;

// Published MurmurHash3_x86_32 values; they tie the 32-bit hash to its algorithm.
TEST(Hash32StringWithSeedTest, MatchesPublishedValues) {
  struct Case {
    std::string in;
    uint32_t seed;
    uint32_t want;
  };
  // The cases cover the empty string under three seeds, zero bytes of length 1 and 4, all-ones
  // bytes, a 3-byte tail, and ASCII text of lengths 1, 3, 4, 13 and 43 under one seed.
  // std::string(1, '\0') is used because the literal "\0" would give a 0-length string.
  for (const Case& c : std::vector<Case>{
           {"", 0, 0},
           {"", 1, 0x514e28b7},
           {"", 0xffffffff, 0x81f16f39},
           {std::string(1, '\0'), 0, 0x514e28b7},
           {std::string(4, '\0'), 0, 0x2362f9de},
           {"\xff\xff\xff\xff", 0, 0x76293b50},
           {"\x21\x43\x65\x87", 0x5082edee, 0x2362f9de},
           {"\x21\x43\x65", 0, 0x7e4a8634},
           {"a", 0x9747b28c, 0x7fa09ea6},
           {"abc", 0x9747b28c, 0xc84a62dd},
           {"abcd", 0x9747b28c, 0xf0478627},
           {"Hello, world!", 0x9747b28c, 0x24884cba},
           {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2fa826cd},
       }) {
    // c.in.size() is passed rather than a C-string length, so embedded NUL bytes count toward the
    // length.
    EXPECT_EQ(NUVIOx_Hash32StringWithSeed(c.in.data(), c.in.size(), c.seed), c.want)
        << "in: " << c.in << " seed: " << c.seed;
  }
}

// Pinned values over every tail length around the 4-byte block, with bytes above 0x7f.
TEST(Hash32StringWithSeedTest, PinnedValues) {
  struct Case {
    size_t length;
    uint32_t seed;
    uint32_t want;
  };
  // Lengths 0 to 5 reach every tail length from 0 to 3 plus one whole block with and without a
  // tail. Lengths 8 and 9 give two blocks, and 100 gives many. Each length runs under the seeds
  // 314159265, 0 and all ones.
  for (const Case& c : std::vector<Case>{
      {0, 314159265, 0xd25c4bf5},
      {1, 314159265, 0x31b5fece},
      {2, 314159265, 0xcd7dc0c9},
      {3, 314159265, 0x646750a9},
      {4, 314159265, 0xd56ca5f8},
      {5, 314159265, 0x92eb73d5},
      {8, 314159265, 0xafab7ed9},
      {9, 314159265, 0x03d0f1d9},
      {100, 314159265, 0xb0c9a409},
      {0, 0, 0x00000000},
      {1, 0, 0x6882f382},
      {2, 0, 0xce204136},
      {3, 0, 0x64953856},
      {4, 0, 0x66cfd3f1},
      {5, 0, 0xe63c389d},
      {8, 0, 0x6b5d129f},
      {9, 0, 0x1f73414c},
      {100, 0, 0x23fcaef6},
      {0, 0xffffffff, 0x81f16f39},
      {1, 0xffffffff, 0xf261df19},
      {2, 0xffffffff, 0xed085db6},
      {3, 0xffffffff, 0x208f6ea4},
      {4, 0xffffffff, 0x410bfbab},
      {5, 0xffffffff, 0x933eea01},
      {8, 0xffffffff, 0x8f21396b},
      {9, 0xffffffff, 0xdc971036},
      {100, 0xffffffff, 0x06b4508a}}) {
    // The expected values are tied to the bytes HashTestInput produces for each length, so
    // changing that helper changes every value here.
    const std::string in = HashTestInput(c.length);
    EXPECT_EQ(NUVIOx_Hash32StringWithSeed(in.data(), in.size(), c.seed), c.want)
        << "length: " << c.length << " seed: " << c.seed;
  }
}

TEST(Hash64StringWithSeedTest, MatchesMurmurHash64A) {
  // This repeats the example documented in the header.
  EXPECT_EQ(NUVIOx_Hash64StringWithSeed("abc", 3, 0), 0x9cc9c33498a95efbULL);
  // A null pointer with length 0 reads no bytes. With seed 0, h starts at 0 and stays 0 through
  // the final shift-multiply-shift.
  EXPECT_EQ(NUVIOx_Hash64StringWithSeed(nullptr, 0, 0), 0u);
}

// Pinned values over every tail length around the 8-byte word, with bytes above 0x7f.
TEST(Hash64StringWithSeedTest, PinnedValues) {
  // One of the three seeds under test, alongside 0 and all ones.
  constexpr uint64_t kVocabularySeed = 0x2b992ddfa23249d6;
  struct Case {
    size_t length;
    uint64_t seed;
    uint64_t want;
  };
  // Lengths 0, 1, 7, 8, 9, 15, 16, 17, 128 and 129 cover empty input, the shortest and longest
  // tail, exact word multiples and one byte past each.
  for (const Case& c : std::vector<Case>{
      {0, kVocabularySeed, 0xb421f29b496c16f7},
      {1, kVocabularySeed, 0xe304b4a7d9f0b2f4},
      {7, kVocabularySeed, 0x14015ff7abc99fa2},
      {8, kVocabularySeed, 0x85b1866328232450},
      {9, kVocabularySeed, 0x73d000031c2a57bd},
      {15, kVocabularySeed, 0x6892a8f4d59990ab},
      {16, kVocabularySeed, 0xec0da992280d8b04},
      {17, kVocabularySeed, 0x66a0cf80b1579a4a},
      {128, kVocabularySeed, 0xfca611bb2517c843},
      {129, kVocabularySeed, 0x2c20a7dbd79c16a3},
      {0, 0, 0x0000000000000000},
      {1, 0, 0x876d6099e0cef9cb},
      {7, 0, 0x5df02f478aa58148},
      {8, 0, 0x8e0ce1579c4f5baa},
      {9, 0, 0xfbe8312de0ed89e6},
      {15, 0, 0xfa0830c4e7b227c3},
      {16, 0, 0x05e75553f0ce3e92},
      {17, 0, 0x3e65670c38cda4d2},
      {128, 0, 0x07d384823bd3c804},
      {129, 0, 0x2685eb60f029ef87},
      {0, ~uint64_t{0}, 0xb0d9485c2cd761b2},
      {1, ~uint64_t{0}, 0xbe28586b8c606036},
      {7, ~uint64_t{0}, 0x71cf9693c7f872ce},
      {8, ~uint64_t{0}, 0x04fda7d7c07a3161},
      {9, ~uint64_t{0}, 0xa13ca08e75f21b6e},
      {15, ~uint64_t{0}, 0xe807c30b195fb150},
      {16, ~uint64_t{0}, 0x50fbd632a4350888},
      {17, ~uint64_t{0}, 0xb7db6e90c513da5d},
      {128, ~uint64_t{0}, 0xd15840fbec25f479},
      {129, ~uint64_t{0}, 0x7ac4905fc9499790}}) {
    const std::string in = HashTestInput(c.length);
    EXPECT_EQ(NUVIOx_Hash64StringWithSeed(in.data(), in.size(), c.seed), c.want)
        << "length: " << c.length << " seed: " << c.seed;
  }
}

TEST(StringHashTest, ValueDoesNotDependOnAlignment) {
  const std::string in = HashTestInput(40);
  for (size_t offset = 1; offset < 8; ++offset) {
    // Prefixing offset filler bytes and hashing from data() + offset moves the same bytes to seven
    // different offsets, which checks that the loads give the same result at any alignment.
    const std::string shifted = std::string(offset, 'x') + in;
    // The 40-byte input makes ten 4-byte blocks and five 8-byte words with no tail, and seed 7 is
    // used for both hashes.
    EXPECT_EQ(NUVIOx_Hash32StringWithSeed(shifted.data() + offset, in.size(), 7),
              NUVIOx_Hash32StringWithSeed(in.data(), in.size(), 7));
    EXPECT_EQ(NUVIOx_Hash64StringWithSeed(shifted.data() + offset, in.size(), 7),
              NUVIOx_Hash64StringWithSeed(in.data(), in.size(), 7));
  }
}

}  // namespace
