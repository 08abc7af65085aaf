/*
 * Tests `Vector<T>`: the serialized form and its padding, mapping in place at unaligned offsets,
 * and the rejection of byte counts that are not a multiple of the element size or that the stream
 * cannot supply. It also checks that a read vector is exactly sized, that a fixed vector refuses
 * changes, and the growth rule of `reserve`. VectorImage builds raw images by hand so that tests
 * can give byte counts that Serialize would never write.
 */
#include "i18n/input/engine/marisa/grimoire/vector/vector.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/vector/rank_index.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace grimoire {
namespace vector {
namespace {

using marisa_testing::FailsWith;
using marisa_testing::PlacedBytes;
using marisa_testing::Serialize;

// A serialized vector: the 64-bit byte count, then `payload` and padding to a multiple of 8.
std::string VectorImage(unsigned long long byte_count, const std::string& payload) {
  // Writes the byte count's in-memory representation as the first 8 bytes.
  std::string image(reinterpret_cast<const char*>(&byte_count), 8);
  image += payload;
  // Pads the payload up to a multiple of 8. A 13-byte payload becomes 16, which makes a 24-byte
  // image.
  image.resize(8 + ((payload.size() + 7) / 8) * 8, '\0');
  return image;
}

TEST(VectorTest, SerializedFormIsPaddedToEightBytes) {
  Vector<std::uint32_t> three;
  three.push_back(1);
  three.push_back(2);
  three.push_back(3);
  EXPECT_EQ(Serialize(three).size(), 8u + 16u);  // 12 bytes and 4 of padding
  EXPECT_EQ(three.io_size(), 24u);

  // A RankIndex is 12 bytes. One entry is padded by 4 to 16 bytes, while two entries take exactly
  // 24 with no padding.
  Vector<RankIndex> one;
  one.resize(1);
  EXPECT_EQ(Serialize(one).size(), 8u + 16u);
  Vector<RankIndex> two;
  two.resize(2);
  EXPECT_EQ(Serialize(two).size(), 8u + 24u);
}

TEST(VectorTest, MapsInPlaceAtAnyAlignment) {
  Vector<unsigned long long> units;
  for (unsigned long long i = 0; i < 5; ++i) {
    // Each element has a different byte pattern, so a read from the wrong offset shows up.
    units.push_back(0x0102030405060708ULL * (i + 1));
  }
  const std::string image = Serialize(units);
  // At offsets 1 and 4 the 8-byte elements are misaligned, and they can only be read correctly
  // because the const `operator[]` copies them out with memcpy.
  for (std::size_t offset : {0, 1, 4}) {
    const PlacedBytes placed(image, offset);
    io::Mapper mapper;
    mapper.open(placed.data(), placed.size());
    Vector<unsigned long long> temp;
    temp.map(mapper);
    // The const reference selects the copying `operator[]`. The mutable overload asserts that
    // `objs_` is non-null, and `map_` sets only `const_objs_`.
    const Vector<unsigned long long>& mapped = temp;
    ASSERT_EQ(mapped.size(), 5u);
    EXPECT_TRUE(mapped.fixed());
    // The elements start right after the 8-byte byte count.
    EXPECT_EQ(mapped.bytes(), placed.data() + 8) << "mapping copies nothing";
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(mapped[i], 0x0102030405060708ULL * (i + 1)) << "offset " << offset << " element " << i;
    }
  }
}

TEST(VectorTest, ByteCountNotAMultipleOfTheElementSizeIsFormatError) {
  // 13 is not a multiple of `sizeof(std::uint32_t)`, which is 4.
  const std::string image = VectorImage(13, std::string(13, 'x'));
  io::Mapper mapper;
  mapper.open(image.data(), image.size());
  Vector<std::uint32_t> mapped;
  EXPECT_TRUE(FailsWith([&] { mapped.map(mapper); }, MARISA_FORMAT_ERROR,
                        "(total_size % sizeof(T)) != 0"));

  // The read path checks the same condition before reading any element.
  std::istringstream stream(image);
  io::Reader reader;
  reader.open(stream);
  Vector<std::uint32_t> read;
  EXPECT_TRUE(FailsWith([&] { read.read(reader); }, MARISA_FORMAT_ERROR,
                        "(total_size % sizeof(T)) != 0"));
}

TEST(VectorTest, ReadOfAByteCountThatLiesFailsWithoutAllocatingIt) {
  // Claims an exabyte; the stream holds 16 bytes.
  const std::string image = VectorImage(1ULL << 60, std::string(16, 'x'));
  std::istringstream stream(image);
  io::Reader reader;
  reader.open(stream);
  Vector<char> read;
  EXPECT_TRUE(FailsWith(
      [&] { read.read(reader); }, MARISA_IO_ERROR,
      "!stream_->read(static_cast<char *>(buf), static_cast<std::streamsize>(size))"));
}

TEST(VectorTest, ReadGivesAnOwnedVectorOfExactlyTheSize) {
  Vector<char> bytes;
  // 1,200,000 bytes take two read rounds, one of 1,048,576 and one of 151,424. The second resize
  // doubles the capacity to 2,097,152.
  for (int i = 0; i < 1200000; ++i) {  // larger than one read chunk
    bytes.push_back(static_cast<char>(i * 7));
  }
  std::istringstream stream(Serialize(bytes));
  io::Reader reader;
  reader.open(stream);
  Vector<char> read;
  read.read(reader);
  ASSERT_EQ(read.size(), bytes.size());
  // `shrink` in `read_` brings the 2,097,152-byte capacity back down to 1,200,000.
  EXPECT_EQ(read.capacity(), read.size());
  // Unlike a mapped vector, a read one is owned and stays growable.
  EXPECT_FALSE(read.fixed());
  EXPECT_EQ(std::memcmp(read.bytes(), bytes.bytes(), bytes.size()), 0);
}

TEST(VectorTest, FixedVectorRefusesToChange) {
  Vector<int> v;
  v.push_back(1);
  v.fix();
  EXPECT_TRUE(FailsWith([&] { v.fix(); }, MARISA_STATE_ERROR, "fixed_"));
  EXPECT_TRUE(FailsWith([&] { v.shrink(); }, MARISA_STATE_ERROR, "fixed_"));
  EXPECT_TRUE(FailsWith([&] { v.push_back(2); }, MARISA_STATE_ERROR, "fixed_"));
  // The refused `push_back` left the size unchanged.
  EXPECT_EQ(v.size(), 1u);
}

TEST(VectorTest, GrowthDoublesOrTakesTheRequest) {
  Vector<int> v;
  // From capacity 0, the request is more than twice the old capacity, so it is taken exactly.
  v.reserve(3);
  EXPECT_EQ(v.capacity(), 3u);
  v.reserve(4);  // half of 4 is below 3: twice the old capacity
  EXPECT_EQ(v.capacity(), 6u);
  v.reserve(20);  // half of 20 is at least 6: exactly the request
  EXPECT_EQ(v.capacity(), 20u);
}

}  // namespace
}  // namespace vector
}  // namespace grimoire
}  // namespace marisa
