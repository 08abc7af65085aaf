/*
 * Tests the blacklist with small hand-built filters: the flag rule for each combination of
 * filters, the image's header bytes, a round trip through persisting and the data-model registry,
 * and the refusal of bad images without losing the filters already loaded. SampleBlacklist and
 * ExpectSampleFlags go together, so any blacklist loaded from the sample's image must answer
 * exactly the sample's flags.
 */
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/ngram_model_writers.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::Bytes;
using ::input_engine_testing::ChunkBytes;
using ::input_engine_testing::ChunkOf;
using ::testing::HasSubstr;

std::unique_ptr<ExistenceFilter> FilterOf(const std::vector<std::string>& words) {
  auto filter = std::make_unique<ExistenceFilter>();
  // Every filter gets the same parameters; the refusal test takes the size of an empty FilterOf as
  // the size of each filter image.
  filter->Initialize(3, 64);
  // Words are inserted by their Fingerprint2011, the same key GetSensitiveFlag looks up.
  for (const std::string& word : words) filter->Insert(Fingerprint2011(word.data(), word.size()));
  return filter;
}

// Words by the filters that hold them: "g" gate, "f" first level, "s" second level, "x" extra.
std::unique_ptr<BloomFilterBlacklist> SampleBlacklist() {
  auto blacklist = std::make_unique<BloomFilterBlacklist>();
  // Argument order is gate, first level, second level, extra; "fsx" is in every filter but the
  // gate, so its flags must stay 0.
  blacklist->InitializeWithFilters(
      FilterOf({"g", "gs", "gfs", "gfx", "gf", "gsx", "gx"}), FilterOf({"gfs", "gfx", "gf", "fsx"}),
      FilterOf({"gs", "gfs", "gsx", "fsx"}), FilterOf({"gfx", "gsx", "gx", "fsx"}));
  return blacklist;
}

std::string Image(const BloomFilterBlacklist& blacklist) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  EXPECT_TRUE(blacklist.Persist(&persister));
  return ChunkBytes(image);
}

void ExpectSampleFlags(const BloomFilterBlacklist& blacklist) {
  struct Case {
    const char* word;
    int flags;
  };
  // "gfs" expects 2 because second level wins over first; "gfx" expects 1 | 4 = 5 and "gsx" 2 | 4
  // = 6.
  for (const Case& c : std::vector<Case>{{"g", 0},
                                         {"gf", 1},
                                         {"gs", 2},
                                         {"gfs", 2},
                                         {"gx", 4},
                                         {"gfx", 5},
                                         {"gsx", 6},
                                         {"fsx", 0},
                                         {"absent", 0}}) {
    EXPECT_EQ(blacklist.GetSensitiveFlag(c.word), c.flags) << c.word;
  }
}

TEST(BloomFilterBlacklistTest, FlagsFollowTheFilters) { ExpectSampleFlags(*SampleBlacklist()); }

TEST(BloomFilterBlacklistTest, RoundTripsThroughItsImageAndTheRegistry) {
  const std::string image = Image(*SampleBlacklist());
  // A fresh sample holds the same filters, so its predicted size must match the image persisted
  // from another instance.
  EXPECT_EQ(image.size(), SampleBlacklist()->GetSerializedSizeInBytes());
  // Magic and version are each a 4-byte value padded with zeros to 8, which reads as one
  // little-endian 64-bit value.
  EXPECT_EQ(image.substr(0, 16), Bytes(uint64_t{0xA9E26A4A}) + Bytes(uint64_t{1}));

  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("PostprocesseTable"));
  // dynamic_cast checks that the alias resolves to a BloomFilterBlacklist and not merely to some
  // data model.
  auto* blacklist = dynamic_cast<BloomFilterBlacklist*>(model.get());
  ASSERT_NE(blacklist, nullptr);
  const absl::StatusOr<size_t> used = blacklist->LoadFromMemoryChunk(ChunkOf(image), "");
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, image.size());
  ExpectSampleFlags(*blacklist);
  // Re-persisting the loaded blacklist must give back the very same bytes.
  EXPECT_EQ(Image(*blacklist), image);
}

TEST(BloomFilterBlacklistTest, RefusedImagesKeepTheLoadedFilters) {
  const std::string image = Image(*SampleBlacklist());
  const size_t first_filter = FilterOf({})->GetSerializedSizeInBytes();
  std::string other_magic = image;
  // Changing the magic's low byte is enough to fail the comparison.
  other_magic[0] = 'K';  // the magic's first byte is 0x4A
  std::string version_2 = image;
  // Byte 8 is the version's low byte, so this image claims version 2.
  version_2[8] = 2;
  struct Case {
    std::string image;
    std::string message;
  };
  // Empty has no magic; the first 8 bytes stop before the version, which stays -1; 16 plus three
  // filters leaves out the extra filter; dropping the last byte truncates the extra filter.
  const std::vector<Case> cases = {
      {"", "Failed to read and verify magic number from given memory chunk."},
      {other_magic, "Failed to read and verify magic number from given memory chunk."},
      {version_2, "Unsupported file version: 2."},
      {image.substr(0, 8), "Unsupported file version: -1."},
      {image.substr(0, 16 + 3 * first_filter), "Failed to load bloom filter."},
      {image.substr(0, image.size() - 1), "Failed to load bloom filter."},
  };
  BloomFilterBlacklist blacklist;
  // A good load comes first so that each refused load can be checked for keeping these filters.
  ASSERT_TRUE(blacklist.LoadFromMemoryChunk(ChunkOf(image), "").ok());
  for (const Case& c : cases) {
    const absl::StatusOr<size_t> used = blacklist.LoadFromMemoryChunk(ChunkOf(c.image), "");
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInvalidArgument) << c.message;
    EXPECT_EQ(used.status().message(), c.message);
    ExpectSampleFlags(blacklist);
  }
}

TEST(BloomFilterBlacklistTest, AFilterWithHashesButNoBitsIsRefused) {
  // Three 8-byte words 2, 0, 0 form a filter image with hashes but no bits, as the test's name
  // puts it; all four filters use it, so the first one must already be refused.
  const std::string broken_filter = Bytes(uint64_t{2}) + Bytes(uint64_t{0}) + Bytes(uint64_t{0});
  const std::string image = Bytes(uint64_t{0xA9E26A4A}) + Bytes(uint64_t{1}) + broken_filter +
                            broken_filter + broken_filter + broken_filter;
  BloomFilterBlacklist blacklist;
  EXPECT_THAT(std::string(blacklist.LoadFromMemoryChunk(ChunkOf(image), "").status().message()),
              HasSubstr("Failed to load bloom filter."));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
