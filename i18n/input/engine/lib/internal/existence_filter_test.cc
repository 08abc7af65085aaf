/*
 * Checks the Bloom filter end to end: the all-pass case with no probes, sizing from an entry count
 * and a rate, that inserted keys are always found, and the byte-rotation probe scheme read back
 * from the persisted image. Round trips go through Persist and Load, while the Load cases cover
 * cut and inconsistent images, copy-on-write after Load, and copies sharing one bit array.
 * Expected images are built field by field with FilterImage, so each header field can be set to
 * values a real filter would never write.
 */
#include "i18n/input/engine/lib/internal/existence_filter.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/ngram_model_writers.h"

namespace i18n_input {
namespace engine {
namespace {

using ::input_engine_testing::Bytes;
using ::input_engine_testing::ChunkBytes;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::LengthPrefixed8;

// Persists into a fresh chunk and returns its bytes; EXPECT_TRUE flags a failed write but still
// returns what was written.
std::string Image(const ExistenceFilter& filter) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  EXPECT_TRUE(filter.Persist(&persister));
  return ChunkBytes(image);
}

// A filter image with free header fields.
std::string FilterImage(uint64_t hashes_field, uint64_t num_bits, const std::string& bits) {
  // The first argument fills the whole 8-byte slot that holds num_hashes and its 4 zero bytes, so
  // a test can put nonzero bits in the upper half.
  return Bytes(hashes_field) + Bytes(num_bits) + LengthPrefixed8(bits);
}

// Both the default filter and one initialized with 0 hashes skip probing, so even 0 and the
// all-ones key are reported present.
TEST(ExistenceFilterTest, ZeroHashesFindEveryKey) {
  ExistenceFilter unset;
  ExistenceFilter empty;
  empty.Initialize(0, 4);
  for (uint64_t key : {uint64_t{0}, uint64_t{7}, ~uint64_t{0}}) {
    EXPECT_TRUE(unset.Exists(key)) << key;
    EXPECT_TRUE(empty.Exists(key)) << key;
  }
}

// Zero entries still gives the smallest filter: one probe over one byte.
TEST(ExistenceFilterTest, OptimalParameters) {
  struct Case {
    int entries;
    double rate;
    int hashes;
    size_t bytes;
  };
  // 212 and 213 entries at 1% need 255 and 256 bytes with 7 hashes: 255 shares the factor 3
  // with 255 and becomes 256, a power of two; 256 steps by 4 past 260 (5) and 264 (3) to 268.
  for (const Case& c :
       std::vector<Case>{{0, 0.01, 1, 1}, {212, 0.01, 7, 268}, {213, 0.01, 7, 268}}) {
    ExistenceFilter filter;
    filter.InitializeWithOptimalParameters(c.entries, c.rate);
    EXPECT_TRUE(filter.initialized());
    EXPECT_EQ(filter.num_hashes(), c.hashes) << c.entries;
    EXPECT_EQ(filter.num_bytes(), c.bytes) << c.entries;
    // After optimal initialization the bit count is always the full 8 bits of every byte.
    EXPECT_EQ(filter.num_bits(), 8 * c.bytes) << c.entries;
  }
}

TEST(ExistenceFilterTest, InsertedKeysExist) {
  ExistenceFilter filter;
  filter.InitializeWithOptimalParameters(100, 0.001);
  // Keys 1 to 100 are scaled by a constant so they differ beyond the low byte; none of them may be
  // reported missing.
  for (uint64_t key = 1; key <= 100; ++key) filter.Insert(key * 0x9E3779B97F4A7C15ULL);
  for (uint64_t key = 1; key <= 100; ++key) {
    EXPECT_TRUE(filter.Exists(key * 0x9E3779B97F4A7C15ULL)) << key;
  }
}

TEST(ExistenceFilterTest, ProbesAreByteRotationsOfTheKey) {
  ExistenceFilter filter;
  // Two probes over one byte, so every probe lands in bits 0 to 7.
  filter.Initialize(2, 1);
  // 0x100 probes bit 0x100 % 8 = 0, then (0x100 rotated right by 8) % 8 = 1.
  filter.Insert(0x100);
  // Byte 0x03 holds exactly bits 0 and 1, the two probes of 0x100.
  EXPECT_EQ(Image(filter), FilterImage(2, 8, std::string(1, '\x03')));
  EXPECT_TRUE(filter.Exists(0x100));
  // 0x200 probes bit 0, which is set, and bit 2, which is not, so it is absent.
  EXPECT_FALSE(filter.Exists(0x200));  // bits 0 and 2
}

TEST(ExistenceFilterTest, PersistsAndLoadsItsImage) {
  ExistenceFilter filter;
  // 3 probes over 5 bytes is 40 bits; the image is 24 header bytes plus 5 bit bytes padded to 8,
  // 32 in all.
  filter.Initialize(3, 5);
  filter.Insert(12345);
  const std::string image = Image(filter);
  ASSERT_EQ(image.size(), filter.GetSerializedSizeInBytes());
  EXPECT_EQ(image.size(), 32u);

  ExistenceFilter loaded;
  EXPECT_EQ(loaded.Load(ChunkOf(image)), image.size());
  EXPECT_TRUE(loaded.initialized());
  EXPECT_EQ(loaded.num_hashes(), 3);
  EXPECT_EQ(loaded.num_bits(), 40u);
  EXPECT_TRUE(loaded.Exists(12345));
  // The loaded filter re-persists to the same bytes, so Load kept every field.
  EXPECT_EQ(Image(loaded), image);
}

TEST(ExistenceFilterTest, LoadKeepsTheLowHalfOfTheHashField) {
  ExistenceFilter filter;
  // Only the low 32 bits of the field count: 0xFFFFFFFF00000002 loads as 2 hashes.
  ASSERT_NE(filter.Load(ChunkOf(FilterImage(0xFFFFFFFF00000002ULL, 8, "\x01"))), 0u);
  EXPECT_EQ(filter.num_hashes(), 2);
}

TEST(ExistenceFilterTest, InsertAfterLoadLeavesTheImageAlone) {
  const std::string image = FilterImage(1, 8, std::string(1, '\0'));
  const MemoryChunk chunk = ChunkOf(image);
  ExistenceFilter filter;
  ASSERT_EQ(filter.Load(chunk), image.size());
  // The loaded filter shares the chunk's bytes; Insert must copy them before setting bits, which
  // the final check on the chunk confirms.
  filter.Insert(3);
  EXPECT_TRUE(filter.Exists(3));
  EXPECT_EQ(ChunkBytes(chunk), image);
}

TEST(ExistenceFilterTest, LoadRefusesCutAndInconsistentImages) {
  const std::string good = FilterImage(2, 16, std::string(2, '\0'));
  // good is 32 bytes: 16 header bytes, an 8-byte length and 2 bit bytes padded to 8. The cuts at
  // 7, 15 and 23 stop inside each header field, and 25 stops inside the bits. The last two cases
  // claim more bits than the bytes hold.
  const std::vector<std::string> bad = {
      "",
      good.substr(0, 7),
      good.substr(0, 15),
      good.substr(0, 23),
      good.substr(0, 25),                        // bits cut short
      FilterImage(2, 0, std::string(2, '\0')),   // hashes but no bits
      FilterImage(2, 17, std::string(2, '\0')),  // more bits than the bytes hold
      FilterImage(1, ~uint64_t{0}, std::string(1, '\0')),
  };
  for (const std::string& image : bad) {
    ExistenceFilter filter;
    EXPECT_EQ(filter.Load(ChunkOf(image)), 0u) << image.size();
    // A refused image leaves the filter as it was, uninitialized.
    EXPECT_FALSE(filter.initialized());
  }
  ExistenceFilter no_hashes;
  // The bits invariant applies only when num_hashes > 0, so 0 hashes with 0 bits loads; the 24
  // bytes are the header plus an empty chunk's length.
  EXPECT_EQ(no_hashes.Load(ChunkOf(FilterImage(0, 0, ""))), 24u);
  EXPECT_TRUE(no_hashes.Exists(99));
}

TEST(ExistenceFilterTest, CopiesShareTheBits) {
  ExistenceFilter filter;
  filter.Initialize(1, 2);
  filter.Insert(5);
  const ExistenceFilter copy(filter);
  EXPECT_TRUE(copy.Exists(5));
  EXPECT_EQ(Image(copy), Image(filter));
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
