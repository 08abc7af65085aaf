/*
 * These tests check how SparseVector<T>::Build turns unordered (index, value) pairs into a
 * presence bit vector plus values in index order, and compare the persisted bytes with the
 * SparseVectorImage fixture. Most tests then Load the image into a fresh vector and read values
 * back with Get, so Build, Persist, Load and Get are exercised as one round trip. The rest cover
 * the inputs Build rejects by returning null: chunks of unequal size, a repeated index and an
 * index too large. They also cover empty chunks, and a vector that was never built refusing to
 * persist.
 */
#include "i18n/input/engine/lib/internal/sparse_vector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/scoped_log_collector.h"
#include "testing/single_trie_static_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace {

using ::single_trie_testing::SparseVectorImage;
using ::static_dictionary_testing::ChunkOf;
using ::testing::Contains;

// Persists through a fresh MemoryChunkStoragePersister, whose constructor empties the chunk, so
// the string holds exactly the vector's bytes.
template <typename T>
std::string ImageOf(const SparseVector<T>& vector) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  EXPECT_TRUE(vector.Persist(&persister));
  return std::string(image.GetConstBasePointer(), image.GetSize());
}

std::string StringOf(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// Renders presence bits in index order, e.g. bits set at 0 and 5 give "100001".
std::string Bits(const BitVector& bits) {
  std::string text;
  for (size_t i = 0; i < bits.size(); ++i) text += bits[i] ? '1' : '0';
  return text;
}

// Takes the value's two bytes in host memory order, the same order Persist writes them in, so
// expected images match on this host.
std::string U16(uint16_t value) { return std::string(reinterpret_cast<const char*>(&value), 2); }

TEST(SparseVectorTest, NoPairsPersistsAnEmptyBitVectorAndNoValues) {
  std::unique_ptr<SparseVector<uint16_t>> fingerprints = SparseVector<uint16_t>::Build({});
  ASSERT_NE(fingerprints, nullptr);
  EXPECT_EQ(fingerprints->element_size(), 2u);
  EXPECT_EQ(fingerprints->presence()->size(), 0u);
  const std::string image = ImageOf(*fingerprints);
  const size_t bit_vector_size = fingerprints->presence()->GetSerializedSizeInBytes();
  EXPECT_EQ(bit_vector_size % 8, 0u);
  // 8 + image + padding (the bit vector's own form), then 8 + 0 value bytes, then 4.
  EXPECT_EQ(image.size(), bit_vector_size + 8 + 0 + 4);
  EXPECT_EQ(image, StringOf(SparseVectorImage(0, {}, 2)));

  std::unique_ptr<SparseVector<MemoryChunk>> payloads = SparseVector<MemoryChunk>::Build({});
  ASSERT_NE(payloads, nullptr);
  EXPECT_EQ(payloads->element_size(), 0u);
  EXPECT_EQ(ImageOf(*payloads), StringOf(SparseVectorImage(0, {}, 0)));
}

TEST(SparseVectorTest, BitsMarkTheGivenIndicesAndValuesFollowInIndexOrder) {
  struct Case {
    std::vector<SparseVector<uint16_t>::Pair> pairs;
    std::string bits;
  };
  // The bit count is the highest index plus one: indices {0, 5} give six bits, in either input
  // order.
  for (const Case& c : std::vector<Case>{{{{0, 7}, {5, 9}}, "100001"},
                                         {{{5, 9}, {0, 7}}, "100001"},
                                         {{{0, 7}}, "1"},
                                         {{{3, 1}, {1, 2}, {2, 3}}, "0111"}}) {
    std::unique_ptr<SparseVector<uint16_t>> vector = SparseVector<uint16_t>::Build(c.pairs);
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(Bits(*vector->presence()), c.bits);
    std::map<size_t, std::string> elements;
    // The map keys by index, so the fixture gets the values sorted whatever order the pairs came
    // in.
    for (const auto& pair : c.pairs) elements[pair.first] = U16(pair.second);
    EXPECT_EQ(ImageOf(*vector), StringOf(SparseVectorImage(c.bits.size(), elements, 2)))
        << "bits " << c.bits;

    SparseVector<uint16_t> loaded;
    const std::string image = ImageOf(*vector);
    // Load must consume exactly the persisted bytes; a smaller count would leave a following model
    // misaligned.
    ASSERT_EQ(loaded.Load(ChunkOf(image)), image.size());
    for (const auto& pair : c.pairs) {
      uint16_t value = 0;
      EXPECT_TRUE(loaded.Get(pair.first, &value));
      EXPECT_EQ(value, pair.second) << "index " << pair.first;
    }
    // One past the last bit is out of range; the null output pointer means Get must answer false
    // without writing.
    EXPECT_FALSE(loaded.Get(c.bits.size(), nullptr));
  }
}

// Build orders values by index, so input order cannot change the image; each 2-byte chunk gives an
// element size of 2.
TEST(SparseVectorTest, DescendingInputGivesTheSameBytes) {
  const std::string ascending = ImageOf(*SparseVector<MemoryChunk>::Build(
      {{1, ChunkOf("ab")}, {4, ChunkOf("cd")}, {9, ChunkOf("ef")}}));
  const std::string descending = ImageOf(*SparseVector<MemoryChunk>::Build(
      {{9, ChunkOf("ef")}, {4, ChunkOf("cd")}, {1, ChunkOf("ab")}}));
  EXPECT_EQ(ascending, descending);
  // Ten bits, because the highest index is 9.
  EXPECT_EQ(ascending, StringOf(SparseVectorImage(10, {{1, "ab"}, {4, "cd"}, {9, "ef"}}, 2)));
}

TEST(SparseVectorTest, ChunksOfUnequalSizesGiveNoVector) {
  testing_util::ScopedLogCollector log;
  // Chunks of 3 and 4 bytes have no common element size, so Build returns null and logs an error.
  EXPECT_EQ(SparseVector<MemoryChunk>::Build({{0, ChunkOf("abc")}, {1, ChunkOf("abcd")}}),
            nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("The size of all memory chunk objects must be identical"));
}

TEST(SparseVectorTest, RepeatedIndexGivesNoVector) {
  testing_util::ScopedLogCollector log;
  // Index 3 is repeated with the same value, and that is still rejected.
  EXPECT_EQ(SparseVector<uint16_t>::Build({{3, 1}, {0, 2}, {3, 1}}), nullptr);
  EXPECT_FALSE(log.texts(absl::LogSeverity::kError).empty());
}

TEST(SparseVectorTest, IndexBeyondTheBitVectorGivesNoVector) {
  // No log is checked here; only the null result is.
  EXPECT_EQ(SparseVector<uint16_t>::Build({{uint64_t{1} << 40, 1}}), nullptr);
}

TEST(SparseVectorTest, EmptyChunksAreStillPresent) {
  std::unique_ptr<SparseVector<MemoryChunk>> vector =
      SparseVector<MemoryChunk>::Build({{2, MemoryChunk()}, {0, MemoryChunk()}});
  ASSERT_NE(vector, nullptr);
  // Zero-byte chunks give an element size of 0, but the indices still set their bits.
  EXPECT_EQ(vector->element_size(), 0u);
  EXPECT_EQ(Bits(*vector->presence()), "101");
  const std::string image = ImageOf(*vector);
  SparseVector<MemoryChunk> loaded;
  ASSERT_EQ(loaded.Load(ChunkOf(image)), image.size());
  // The output starts as "x" so the test can see Get overwrite it with the empty element.
  MemoryChunk value = ChunkOf("x");
  EXPECT_TRUE(loaded.Get(2, &value));
  EXPECT_EQ(value.GetSize(), 0u);
  // Index 1 lies inside the bit vector but its bit is clear, so Get answers false.
  EXPECT_FALSE(loaded.Get(1, &value));
}

TEST(SparseVectorTest, UnmadeVectorRefusesToPersist) {
  // Neither built nor loaded.
  SparseVector<uint16_t> vector;
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  EXPECT_FALSE(vector.Persist(&persister));
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
