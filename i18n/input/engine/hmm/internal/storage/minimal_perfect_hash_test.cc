/*
 * Checks MinimalPerfectHash loading and lookup against images built by the darts_testing fixtures.
 * Bits and Image build a table from a seed, a slot-pair count n and explicit choice and used bit
 * vectors, then serialize it. The tests cover lookups on a one-pair table, rejection of damaged
 * images, an unloaded table, and distinct in-range numbers for a built key set with a byte-exact
 * Persist round trip.
 */
#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "testing/darts_clone_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using darts_testing::ChunkOf;

// Packs the bools into a BitVector in order and builds it, ready to hand to the MinimalPerfectHash
// constructor.
std::unique_ptr<BitVector> Bits(const std::vector<bool>& bits) {
  auto v = std::make_unique<BitVector>();
  for (bool b : bits) v->push_back(b);
  v->build(false, false);
  return v;
}

// Serialized image of a table with the given seed and pair count. The choice and used vectors hold
// two bits per slot pair, so n = 2 takes four of each.
std::string Image(uint64_t seed, uint32_t n, const std::vector<bool>& choice,
                  const std::vector<bool>& used) {
  MinimalPerfectHash hash(seed, n, Bits(choice), Bits(used));
  return darts_testing::PerfectHashImage(hash);
}

TEST(MinimalPerfectHashTest, OneSlotPairWithBothUsedGivesZeroAndOne) {
  MinimalPerfectHash hash;
  const std::string image = Image(7, 1, {false, false}, {true, true});
  // Load must consume the whole image, and the reported serialized size must equal it.
  ASSERT_EQ(hash.Load(ChunkOf(image)), image.size());
  EXPECT_EQ(hash.Size(), 2u);
  EXPECT_EQ(hash.GetSerializedSizeInBytes(), image.size());
  std::set<uint64_t> seen;
  // Every key, including the empty one, must land on one of the two slots.
  for (const std::string key : {"a", "b", "c", "dd", "eee", ""}) {
    const uint64_t id = hash.GetMinimalPerfectHash(key.data(), key.size());
    EXPECT_LE(id, 1u);
    seen.insert(id);
  }
  // With n = 1 both candidate slots are fixed (0 and 1): choice bits 0,0 always take slot 0,
  // and 0,1 always take slot 1.
  EXPECT_EQ(seen, std::set<uint64_t>{0});
  MinimalPerfectHash upper;
  const std::string upper_image = Image(7, 1, {false, true}, {true, true});
  // Same seed, but with the second choice bit set: key "a" now takes slot 1.
  ASSERT_GT(upper.Load(ChunkOf(upper_image)), 0u);
  EXPECT_EQ(upper.GetMinimalPerfectHash("a", 1), 1u);
}

TEST(MinimalPerfectHashTest, MalformedImagesFailAndLeaveTheTableUnloaded) {
  const std::string good = Image(7, 2, {false, true, false, true}, {true, false, true, true});
  struct Case {
    const char* name;
    std::string image;
  };
  // Zeroing byte 8 gives the "n = 0" case, as its name says.
  std::string zero_n = good;
  zero_n[8] = 0;
  // Pair count 3 needs six bits per vector, but only four are given.
  std::string short_bits = Image(7, 3, {false, true, false, true}, {true, true, true, true});
  const std::vector<Case> cases = {
      {"twelve bytes", good.substr(0, 12)},
      {"header only", good.substr(0, 16)},
      {"n = 0", zero_n},
      {"bit vectors shorter than 2n", short_bits},
      {"truncated used bits", good.substr(0, good.size() - 8)},
  };
  for (const Case& c : cases) {
    MinimalPerfectHash hash;
    // Each case starts from a loaded table, so the checks show that a failed Load also drops what
    // was loaded before.
    ASSERT_GT(hash.Load(ChunkOf(good)), 0u);
    EXPECT_EQ(hash.Load(ChunkOf(c.image)), 0u) << c.name;
    EXPECT_EQ(hash.Size(), 0u) << c.name;
    EXPECT_EQ(hash.GetMinimalPerfectHash("a", 1), 0u) << c.name;
    EXPECT_EQ(hash.GetSerializedSizeInBytes(), 0u) << c.name;
  }
}

TEST(MinimalPerfectHashTest, UnloadedTableAnswersZero) {
  MinimalPerfectHash hash;
  EXPECT_EQ(hash.GetMinimalPerfectHash("abc", 3), 0u);
  EXPECT_EQ(hash.Size(), 0u);
  MemoryChunk out;
  MemoryChunkStoragePersister persister(&out);
  EXPECT_FALSE(hash.Persist(&persister));
}

TEST(MinimalPerfectHashTest, WrittenKeysGetDistinctNumbersBelowTheirCount) {
  std::vector<std::string> keys;
  // Twenty distinct keys: key0, key37, key74 and so on.
  for (int i = 0; i < 20; ++i) keys.push_back("key" + std::to_string(i * 37));
  const std::string image = darts_testing::PerfectHashImage(*darts_testing::BuildPerfectHash(keys));
  MinimalPerfectHash hash;
  ASSERT_EQ(hash.Load(ChunkOf(image)), image.size());
  EXPECT_EQ(hash.Size(), 20u);
  std::set<uint64_t> ids;
  for (const std::string& key : keys) {
    const uint64_t id = hash.GetMinimalPerfectHash(key.data(), key.size());
    // All 20 numbers are below the key count and all are distinct, so the mapping is a bijection
    // onto 0..19.
    EXPECT_LT(id, 20u);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 20u);
  // Persist writes what Load read.
  MemoryChunk out;
  MemoryChunkStoragePersister persister(&out);
  ASSERT_TRUE(hash.Persist(&persister));
  EXPECT_EQ(std::string(out.GetConstBasePointer(), out.GetSize()), image);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
