/*
 * Tests FlatVector's packing width, its image layout, and round trips through Persist and Load,
 * including elements that span two words. It also checks that rejected images leave the vector
 * unchanged, covers FindInSortedFlatVector's hits and misses, and checks that an index past the
 * end stops the process.
 */
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector_search.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::token_dictionary_testing::ChunkOf;

template <int N>
std::string ImageOf(const FlatVector<N>& vector) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(vector.Persist(&persister));
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// Copies the count and width in host byte order to make hand-built images.
std::string Header(uint32_t count, uint32_t width) {
  std::string header(8, '\0');
  std::memcpy(&header[0], &count, 4);
  std::memcpy(&header[4], &width, 4);
  return header;
}

TEST(FlatVectorTest, PacksAtTheWidthOfTheLargestValue) {
  const std::vector<uint32_t> values = {5, 0, 7};
  FlatVector<32> vector(values);
  EXPECT_EQ(vector.width(), 3u);
  const std::string image = ImageOf(vector);
  // 3 values x 3 bits = 9 bits, one 4-byte word; the header's 8 bytes plus 4 padding bytes give
  // 16.
  ASSERT_EQ(image.size(), 16u);  // 8 + one word, padded with 4 zero bytes
  uint32_t word = 0;
  std::memcpy(&word, image.data() + 8, 4);
  // 5 | 0 << 3 | 7 << 6 = 5 + 448 = 453.
  EXPECT_EQ(word, 453u);
  EXPECT_EQ(image.substr(12), std::string(4, '\0'));
  EXPECT_EQ(vector.at(2), 7u);

  FlatVector<32> loaded;
  EXPECT_EQ(loaded.Load(ChunkOf(image)), 16u);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(loaded.at(i), values[i]) << i;
}

TEST(FlatVectorTest, ValuesRoundTripAcrossWordBoundaries) {
  struct Case {
    std::vector<uint64_t> values;
    uint32_t width;
  };
  // All-zero and empty inputs get width 0 and no data bytes; 2^32 needs 33 bits; ~0 needs all 64,
  // which takes the full-width mask branch.
  const std::vector<Case> cases = {
      {{0, 0, 0}, 0},
      {{}, 0},
      {{31, 1, 2, 3, 4, 5, 17, 30}, 5},  // element 6 spans bits 30 to 34 of a 32-bit table
      {{uint64_t{1} << 32, 3, 0}, 33},
      {{~uint64_t{0}, 1, 12345}, 64},
  };
  for (const Case& c : cases) {
    FlatVector<64> vector(c.values);
    EXPECT_EQ(vector.width(), c.width);
    FlatVector<64> loaded;
    const std::string image = ImageOf(vector);
    EXPECT_EQ(loaded.Load(ChunkOf(image)), image.size());
    ASSERT_EQ(loaded.size(), c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(loaded.at(i), c.values[i]) << i;
  }
  // 0xFFFFFFFF forces width 32, the branch where the mask is all ones.
  const std::vector<uint32_t> narrow = {31, 1, 2, 3, 4, 5, 17, 30, 0xFFFFFFFF};
  FlatVector<32> wide(narrow);
  EXPECT_EQ(wide.width(), 32u);
  for (size_t i = 0; i < narrow.size(); ++i) EXPECT_EQ(wide.at(i), narrow[i]) << i;
  const std::vector<uint32_t> five_bits = {31, 1, 2, 3, 4, 5, 17, 30};
  FlatVector<32> crossing(five_bits);
  // Element 6 starts at bit 30: its low 2 bits sit in word 0 and its high 3 bits in word 1, so
  // at() joins two reads.
  EXPECT_EQ(crossing.at(6), 17u);
}

TEST(FlatVectorTest, LoadRefusesImagesItCannotAddress) {
  struct Case {
    std::string image;
    const char* why;
  };
  // These are, in order: the count read fails, the width read fails, 9 bits need 4 data bytes that
  // are absent, 33 exceeds N, and 2^31 x 2 reaches exactly 2^32 bits.
  const std::vector<Case> cases = {
      {"", "empty"},
      {Header(1, 3).substr(0, 6), "header cut short"},
      {Header(3, 3), "words missing"},
      {Header(1, 33) + std::string(8, '\0'), "width above N"},
      {Header(0x80000000u, 2) + std::string(64, '\0'), "count x width reaches 2^32 bits"},
  };
  for (const Case& c : cases) {
    // Building a vector first lets each case check that a failed Load leaves the earlier contents
    // in place.
    FlatVector<32> vector(std::vector<uint32_t>{1, 2});
    EXPECT_EQ(vector.Load(ChunkOf(c.image)), 0u) << c.why;
    EXPECT_EQ(vector.size(), 2u) << c.why << ": a failed load changes nothing";
    EXPECT_EQ(vector.at(1), 2u) << c.why;
  }
}

TEST(FindInSortedFlatVectorTest, FindsEachValueAndNothingBetween) {
  // 2^40 makes the width 41, so the search runs over multi-bit packed reads.
  const FlatVector<64> vector(std::vector<uint64_t>{3, 8, 9, 40, uint64_t{1} << 40});
  struct Case {
    uint64_t value;
    int32_t want;
  };
  for (const Case& c : std::vector<Case>{{3, 0},
                                         {8, 1},
                                         {9, 2},
                                         {40, 3},
                                         {uint64_t{1} << 40, 4},
                                         {0, -1},
                                         {5, -1},
                                         {41, -1},
                                         {~uint64_t{0}, -1}}) {
    EXPECT_EQ(FindInSortedFlatVector(vector, c.value), c.want) << "value " << c.value;
  }
  // On an empty vector the loop never runs and low == size() returns -1 without calling at().
  EXPECT_EQ(FindInSortedFlatVector(FlatVector<64>(), 0), -1) << "an empty vector holds nothing";
}

TEST(FlatVectorDeathTest, IndexPastTheEndStops) {
  FlatVector<32> vector(std::vector<uint32_t>{1});
  // The pattern accepts either variable name in the CHECK_LT failure message.
  EXPECT_DEATH(vector.at(1), "idx < vector_size_|i < vector_size_");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
