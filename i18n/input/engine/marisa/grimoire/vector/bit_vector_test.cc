#include "i18n/input/engine/marisa/grimoire/vector/bit_vector.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace grimoire {
namespace vector {
namespace {

using marisa_testing::FailsWith;
using marisa_testing::FailsWithCode;
using marisa_testing::PlacedBytes;
using marisa_testing::Serialize;

std::vector<bool> RandomBits(std::size_t size, double density, unsigned seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution bit(density);
  std::vector<bool> bits(size);
  for (std::size_t i = 0; i < size; ++i) {
    bits[i] = bit(rng);
  }
  return bits;
}

void Fill(const std::vector<bool>& bits, BitVector* bv) {
  for (bool bit : bits) {
    bv->push_back(bit);
  }
  bv->build(true, true);
}

// Checks every rank and select answer of `bv` against the plain bits.
void ExpectMatchesBits(const BitVector& bv, const std::vector<bool>& bits) {
  ASSERT_EQ(bv.size(), bits.size());
  std::size_t ones = 0;
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    ASSERT_EQ(bv[i], bits[i]) << "bit " << i;
    ASSERT_EQ(bv.rank1(i), ones) << "rank1(" << i << ")";
    if (bits[i]) {
      ASSERT_EQ(bv.select1(ones), i) << "select1(" << ones << ")";
      ++ones;
    } else {
      ASSERT_EQ(bv.select0(zeros), i) << "select0(" << zeros << ")";
      ++zeros;
    }
  }
  EXPECT_EQ(bv.rank1(bits.size()), ones);
  EXPECT_EQ(bv.num_1s(), ones);
  EXPECT_EQ(bv.num_0s(), zeros);
}

struct Pattern {
  std::size_t size;
  double density;
};

// Sizes around unit (64) and block (512) boundaries; densities that put the select samples
// close together (dense), far apart (sparse, so select searches between samples) or nowhere.
const Pattern kPatterns[] = {{0, 0.5},    {1, 1.0},     {63, 0.5},    {64, 1.0},
                             {65, 0.5},   {511, 0.5},   {512, 0.5},   {513, 0.5},
                             {1024, 1.0}, {1024, 0.0},  {5000, 0.5},  {5000, 0.02},
                             {20000, 0.003}, {20000, 0.997}, {70000, 0.5}};

TEST(BitVectorTest, RankAndSelectMatchTheBitsWhenBuiltMappedAndRead) {
  unsigned seed = 1;
  for (const Pattern& p : kPatterns) {
    SCOPED_TRACE(testing::Message() << "size " << p.size << " density " << p.density);
    const std::vector<bool> bits = RandomBits(p.size, p.density, seed++);
    BitVector built;
    Fill(bits, &built);
    ExpectMatchesBits(built, bits);

    const std::string image = Serialize(built);
    EXPECT_EQ(image.size(), built.io_size());

    // Mapped at an address that is only 4-byte aligned, as inside a FlatBuffers vector.
    const PlacedBytes placed(image, 4);
    io::Mapper mapper;
    mapper.open(placed.data(), placed.size());
    BitVector mapped;
    mapped.map(mapper);
    ExpectMatchesBits(mapped, bits);

    std::istringstream stream(image);
    io::Reader reader;
    reader.open(stream);
    BitVector read;
    read.read(reader);
    ExpectMatchesBits(read, bits);
  }
}

// Reads the 32-bit word at `offset` of an image.
std::uint32_t Word32(const std::string& image, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, image.data() + offset, sizeof(value));
  return value;
}

TEST(BitVectorTest, EmptyVectorHasOneZeroRankEntryAndClosingSamples) {
  BitVector bv;
  bv.build(true, true);
  EXPECT_EQ(bv.rank1(0), 0u);
  // units (8), size and count (8), ranks: count 12 + one entry + 4 padding (24),
  // select0s: count 4 + the closing sample 0 + padding (16), select1s likewise (16).
  const std::string image = Serialize(bv);
  ASSERT_EQ(image.size(), 72u);
  EXPECT_EQ(Word32(image, 16), 12u);
  EXPECT_EQ(Word32(image, 24), 0u);
  EXPECT_EQ(Word32(image, 40), 4u);
  EXPECT_EQ(Word32(image, 48), 0u);
  EXPECT_EQ(Word32(image, 56), 4u);
  EXPECT_EQ(Word32(image, 64), 0u);
}

TEST(BitVectorTest, FullBlockHasSecondRankEntryCountingAllOnes) {
  BitVector bv;
  for (int i = 0; i < 512; ++i) {
    bv.push_back(i % 3 == 0);
  }
  bv.build(false, false);
  // units: count + 8 units (72), size and count (8), then ranks: count 24, two entries.
  const std::string image = Serialize(bv);
  const std::size_t ranks = 72 + 8;
  ASSERT_EQ(Word32(image, ranks), 24u);
  EXPECT_EQ(Word32(image, ranks + 8), 0u);        // abs of block 0
  EXPECT_EQ(Word32(image, ranks + 8 + 12), 171u);  // abs of the closing entry
}

std::string SerializedWithOnes(std::size_t size) {
  BitVector bv;
  for (std::size_t i = 0; i < size; ++i) {
    bv.push_back(i % 2 == 0);
  }
  bv.build(true, true);
  return Serialize(bv);
}

void MapImage(const std::string& image) {
  io::Mapper mapper;
  mapper.open(image.data(), image.size());
  BitVector bv;
  bv.map(mapper);
}

TEST(BitVectorTest, MoreOnesThanBitsIsFormatError) {
  std::string image = SerializedWithOnes(100);
  const std::size_t counts = 8 + 16;  // after the two units
  const std::uint32_t too_many = 101;
  std::memcpy(&image[counts + 4], &too_many, sizeof(too_many));
  EXPECT_TRUE(FailsWith([&] { MapImage(image); }, MARISA_FORMAT_ERROR, "temp_num_1s > size_"));
}

TEST(BitVectorTest, IndexThatDisagreesWithTheBitsIsFormatError) {
  // 2500 bits: 40 units, 6 rank entries and 4 samples of each kind, so no padding bytes.
  const std::string image = SerializedWithOnes(2500);
  // Every byte of the units, counts, rank index and samples is covered by the checks: flipping
  // any one bit of them makes the vector malformed.
  for (std::size_t byte = 8; byte < image.size(); byte += 7) {
    std::string corrupted = image;
    corrupted[byte] ^= 0x10;
    SCOPED_TRACE(testing::Message() << "byte " << byte);
    try {
      MapImage(corrupted);
      ADD_FAILURE() << "a corrupted vector mapped";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.error_code() == MARISA_FORMAT_ERROR || e.error_code() == MARISA_IO_ERROR)
          << e.what();
    }
  }
}

TEST(BitVectorTest, TruncatedImageIsIoError) {
  const std::string image = SerializedWithOnes(700);
  for (std::size_t size = 0; size < image.size(); ++size) {
    EXPECT_TRUE(FailsWith([&] { MapImage(image.substr(0, size)); }, MARISA_IO_ERROR,
                          "size > avail_"))
        << "size " << size;
  }
}

TEST(BitVectorTest, FailedMapKeepsPreviousContent) {
  const std::vector<bool> bits = RandomBits(600, 0.5, 7);
  BitVector bv;
  Fill(bits, &bv);
  const std::string image = SerializedWithOnes(700);
  io::Mapper mapper;
  mapper.open(image.data(), image.size() - 1);
  EXPECT_TRUE(FailsWithCode([&] { bv.map(mapper); }, MARISA_IO_ERROR));
  ExpectMatchesBits(bv, bits);
}

}  // namespace
}  // namespace vector
}  // namespace grimoire
}  // namespace marisa
