/*
 * Tests the wrapper's storage round trip and its edge cases. Stored persists a vector into a chunk
 * and checks that the persisted size matches GetSerializedSizeInBytes. A loaded vector must then
 * answer every rank and select query the same way the built one does. Other tests cover the cached
 * image after changes, out-of-range queries, and damaged images that Load must refuse while
 * leaving the vector unchanged.
 */
#include "i18n/input/engine/lib/internal/bit_vector.h"

#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace {

// Each call checks that the bytes written equal the size reported, so every test that stores a
// vector also tests GetSerializedSizeInBytes.
MemoryChunk Stored(const BitVector& bits) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(bits.Persist(&persister));
  EXPECT_EQ(chunk.GetSize(), bits.GetSerializedSizeInBytes());
  return chunk;
}

std::vector<bool> RandomBits(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<bool> bits;
  // About one bit in three is set, so both select0 and select1 get many positions to check.
  for (size_t i = 0; i < n; ++i) bits.push_back(random() % 3 == 0);
  return bits;
}

void Fill(const std::vector<bool>& values, BitVector* bits) {
  // ASSERT in this void helper only leaves the helper, so callers go on even after a failure here.
  for (bool bit : values) ASSERT_TRUE(bits->push_back(bit));
  ASSERT_TRUE(bits->build(true, true));
}

void ExpectSameAnswers(const BitVector& a, const BitVector& b) {
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.num_1s(), b.num_1s());
  // The rank loop includes i == size(), the one index past the last bit that rank1 accepts.
  for (size_t i = 0; i <= a.size(); ++i) ASSERT_EQ(a.rank1(i), b.rank1(i)) << i;
  for (size_t i = 0; i < a.num_1s(); ++i) ASSERT_EQ(a.select1(i), b.select1(i)) << i;
  for (size_t i = 0; i < a.num_0s(); ++i) ASSERT_EQ(a.select0(i), b.select0(i)) << i;
}

TEST(BitVectorTest, LoadedVectorAnswersAsBuilt) {
  BitVector bits;
  Fill(RandomBits(5000, 1), &bits);
  const MemoryChunk stored = Stored(bits);
  BitVector loaded;
  ASSERT_EQ(loaded.Load(stored), stored.GetSize());
  ExpectSameAnswers(bits, loaded);
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), stored.GetSize());
  // A mapped vector cannot grow.
  EXPECT_FALSE(loaded.push_back(true));
}

// Swapping in other bits after persisting must persist the new six bits, not the cached image of
// the old three.
TEST(BitVectorTest, ChangeAfterPersistingPersistsTheChange) {
  BitVector bits;
  Fill({true, false, true}, &bits);
  const MemoryChunk first = Stored(bits);
  BitVector changed;
  Fill({true, false, true, true, false, true}, &changed);
  bits.swap(changed);
  BitVector loaded;
  ASSERT_NE(loaded.Load(Stored(bits)), 0u);
  EXPECT_EQ(loaded.size(), 6u);
  EXPECT_EQ(loaded.num_1s(), 4u);

  BitVector grown;
  Fill({true}, &grown);
  Stored(grown);
  // Growing after Persist drops the cached image, so the next store writes all three bits; {1, 0,
  // 1} puts its second 1 at position 2.
  ASSERT_TRUE(grown.push_back(false));
  ASSERT_TRUE(grown.push_back(true));
  ASSERT_TRUE(grown.build(false, true));
  ASSERT_NE(loaded.Load(Stored(grown)), 0u);
  EXPECT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded.select1(1), 2u);
}

TEST(BitVectorTest, QueriesOutsideTheBitsAnswerTheSize) {
  BitVector bits;
  Fill({false, true, true, false}, &bits);
  // The bits {0, 1, 1, 0} have two 1s and two 0s, so index 2 is past both and answers the size, 4.
  EXPECT_EQ(bits.select1(2), 4u);
  EXPECT_EQ(bits.select0(2), 4u);
  // rank1 clamps 100 to 4 and counts both 1s.
  EXPECT_EQ(bits.rank1(100), 2u);
  EXPECT_FALSE(bits[100]);
  BitVector no_select;
  ASSERT_TRUE(no_select.push_back(true));
  ASSERT_TRUE(no_select.build(false, false));
  // Without a select1 index, select1 answers the size, 1, even for a valid index.
  EXPECT_EQ(no_select.select1(0), 1u);
}

TEST(BitVectorTest, LoadRefusesDamagedImages) {
  BitVector bits;
  Fill(RandomBits(700, 2), &bits);
  const MemoryChunk stored = Stored(bits);
  const std::string bytes(stored.GetConstBasePointer(), stored.GetSize());
  std::string wrong_count = bytes;
  wrong_count[8 + 8 + 8 * 11] ^= 1;  // the number of ones, after the units
  // The damaged cases are empty input, a header alone, an image cut short, a zero length header,
  // and a changed count of ones.
  const std::string cases[] = {"", bytes.substr(0, 8), bytes.substr(0, bytes.size() - 9),
                               std::string(16, '\0'), wrong_count};
  for (const std::string& damaged : cases) {
    BitVector loaded;
    Fill({true, true}, &loaded);
    MemoryChunk chunk;
    memory_chunk_utils::ResizeAndCopy(damaged.data(), damaged.size(), 0, &chunk);
    EXPECT_EQ(loaded.Load(chunk), 0u) << damaged.size();
    // Every refused Load leaves the two previously filled bits in place.
    EXPECT_EQ(loaded.size(), 2u);
  }
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
