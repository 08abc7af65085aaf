/*
 * Builds approximate-map images with the test writers and loads them through a helper that reports
 * the consumed byte count. The tests check lookups, the image layout at padding factor 8, the
 * warnings for broken images, value-table decoding and the checks that end the process. Each
 * malformed image must give a null map, a consumed count within the image and its own warning.
 */
#include "nlp/approx_map/public/approx_map.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/lumo/cluster_map_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ClusterMap = ApproxMap<std::string, int64_t, StringApproxMapHash>;
using testing_approx_map::AlignedImage;
using testing_lumo::ClusterMapImage;
using testing_lumo::ClusterMapSpec;
using testing_util::ScopedLogCollector;

// Loads `bytes` at the given padding factor from a copy held by an AlignedImage; `loaded`, when
// given, receives the consumed byte count, which GetApproxMap sets also when the load fails.
std::unique_ptr<ClusterMap> Load(const std::string& bytes, int padding_factor,
                                 uint64_t* loaded = nullptr) {
  const AlignedImage image(bytes);
  uint64_t bytes_loaded = 0;
  std::unique_ptr<ClusterMap> map(
      ClusterMap::GetApproxMap(image.data(), image.size(), &bytes_loaded, padding_factor));
  if (loaded != nullptr) *loaded = bytes_loaded;
  return map;
}

// Five words over four distinct clusters, -4, 3, 7 and 9, including the empty word and a word with
// a space; "house" and "haus" share cluster 3.
ClusterMapSpec Words(int padding_factor, bool implicit_values) {
  ClusterMapSpec spec;
  spec.padding_factor = padding_factor;
  spec.implicit_values = implicit_values;
  spec.clusters = {{"house", 3}, {"haus", 3}, {"tree", 7}, {"", 9}, {"big dog", -4}};
  return spec;
}

TEST(ApproxMapTest, FixtureWordsFindTheirClusters) {
  for (int padding_factor : {1, 8}) {
    for (bool implicit_values : {false, true}) {
      const ClusterMapSpec spec = Words(padding_factor, implicit_values);
      const std::string image = ClusterMapImage(spec);
      uint64_t loaded = 0;
      std::unique_ptr<ClusterMap> map = Load(image, padding_factor, &loaded);
      ASSERT_NE(map, nullptr) << padding_factor << implicit_values;
      EXPECT_EQ(loaded, image.size()) << "the load ends after the seed's padding";
      EXPECT_EQ(map->seed(), spec.seed);
      for (const auto& [word, cluster] : spec.clusters) {
        int64_t value = 0;
        EXPECT_TRUE(map->GetValue(word, &value)) << word;
        EXPECT_EQ(value, cluster) << word;
      }
      int64_t value = 0;
      // No fixture word is "absent", so a hit here would be a false positive, which this image
      // does not give.
      EXPECT_FALSE(map->GetValue("absent", &value));
      // An explicit table keeps the 4 distinct clusters; an implicit one covers the whole range
      // from -4 to 9, which is 9 - (-4) + 1 = 14 values.
      EXPECT_EQ(map->value_table()->num_values(), implicit_values ? 14u : 4u);
    }
  }
}

TEST(ApproxMapTest, PaddingEightLeavesFourBytesAfterEachValueTable) {
  for (bool implicit_values : {false, true}) {
    const std::string padded = ClusterMapImage(Words(8, implicit_values));
    // Header: 8 code bytes, then 4 + L parameter bytes padded.
    testing_approx_map::ImageWriter header(8);
    testing_approx_map::WriteContainerHeader(ApproxParams().SerializeAsString(), &header);
    const size_t table_start = header.bytes().size();
    // The explicit table is 12 + 8 * 4 = 44 bytes and the implicit one 20; both leave 4 over a
    // multiple of 8, so 4 padding bytes follow.
    const size_t table_bytes = implicit_values ? 20 : 12 + 8 * 4;
    EXPECT_EQ(padded.substr(table_start + table_bytes, 4), std::string(4, '\0'));
    EXPECT_EQ((table_bytes + 4) % 8, 0u);
    // The image ends with the seed and no padding after it.
    uint64_t seed = 0;
    // The seed is the last 8 bytes because PaddingAfter(8, 8) is 0, so nothing follows it.
    std::memcpy(&seed, padded.data() + padded.size() - 8, 8);
    EXPECT_EQ(seed, 7u);
  }
}

TEST(ApproxMapTest, RefusesMalformedImages) {
  const std::string good = ClusterMapImage(Words(8, false));
  testing_approx_map::ImageWriter header(8);
  testing_approx_map::WriteContainerHeader(ApproxParams().SerializeAsString(), &header);
  const size_t table_start = header.bytes().size();

  auto with_values = [&](testing_approx_map::ValueTableSpec values) {
    testing_approx_map::ImageWriter out(8);
    testing_approx_map::WriteContainerHeader(ApproxParams().SerializeAsString(), &out);
    testing_approx_map::WriteValueTable(values, &out);
    // Keeps what follows good's value table, which takes 44 bytes plus 4 of padding, 16 + 8 * 4 =
    // 48, so the new table is followed by good's table set and seed.
    return out.bytes() + good.substr(table_start + 16 + 8 * 4);
  };
  std::string wrong_code = good;
  wrong_code[0] = 'X';
  std::string unknown_kind = good;
  // The low byte of the little-endian uint32 kind becomes 5, a kind the loader does not know.
  unknown_kind[table_start] = 5;
  ApproxParams negative_rate;
  negative_rate.set_false_positive_rate(-1);
  testing_approx_map::ImageWriter invalid(8);
  testing_approx_map::WriteContainerHeader(negative_rate.SerializeAsString(), &invalid);

  struct Case {
    std::string name;
    std::string image;
    std::string message;
  };
  // Each image fails at a different step: a wrong first byte or only 4 bytes cannot show the
  // 8-byte file code, 10 bytes cut the parameters, and the last two end before the seed or right
  // after the value table.
  const std::vector<Case> cases = {
      {"file code", wrong_code, "File not recognized as ApproxContainer."},
      {"short", good.substr(0, 4), "File not recognized as ApproxContainer."},
      {"parameters", good.substr(0, 10), "Failed to load ApproxParams."},
      {"invalid parameters", invalid.bytes() + good.substr(table_start),
       "Invalid ApproxParams."},
      {"unknown kind", unknown_kind, "Unrecognized ValueTable implementation in file: 5"},
      {"not increasing", with_values({1, {3, 7, 7, 9}, 0, 0}), "Values should be increasing."},
      {"no values", with_values({1, {}, 0, 0}), "Wrong number of values."},
      {"no seed", good.substr(0, good.size() - 8), "Could not load seed."},
      {"no tables", good.substr(0, table_start + 16 + 8 * 4), "Could not read num_tables."},
  };
  for (const Case& c : cases) {
    ScopedLogCollector log;
    uint64_t loaded = 0;
    EXPECT_EQ(Load(c.image, 8, &loaded), nullptr) << c.name;
    // A failed load still reports how far it read, and that count stays within the image.
    EXPECT_LE(loaded, c.image.size()) << c.name;
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(c.message)) << c.name;
  }
}

TEST(ApproxMapTest, ValueTablesMapCodesToValues) {
  {
    std::string bytes;
    testing_approx_map::ImageWriter out(1);
    testing_approx_map::WriteValueTable({1, {3, 7, 9}, 0, 0}, &out);
    approx_map::MemReader reader(out.bytes().data(), out.bytes().size());
    std::unique_ptr<ValueTable<int64_t>> table(ValueTable<int64_t>::LoadValueTable(&reader, 1));
    ASSERT_NE(table, nullptr);
    int64_t value = 0;
    // Explicit codes index the stored values, so code 2 gives the third value, 9, and code 3 is
    // past the end.
    EXPECT_TRUE(table->CodeToValue(2, &value));
    EXPECT_EQ(value, 9);
    EXPECT_FALSE(table->CodeToValue(3, &value));
  }
  {
    testing_approx_map::ImageWriter out(1);
    testing_approx_map::WriteValueTable({2, {}, 5, 10}, &out);
    approx_map::MemReader reader(out.bytes().data(), out.bytes().size());
    std::unique_ptr<ValueTable<int64_t>> table(ValueTable<int64_t>::LoadValueTable(&reader, 1));
    ASSERT_NE(table, nullptr);
    // The implicit table built from 5 and 10 maps codes 0 to 4 to the values 10 to 14; the value
    // 15 has no code and code 5 has no value.
    for (uint64_t code = 0; code < 5; ++code) {
      int64_t value = 0;
      EXPECT_TRUE(table->CodeToValue(code, &value));
      EXPECT_EQ(value, 10 + static_cast<int64_t>(code));
    }
    uint64_t code = 0;
    EXPECT_FALSE(table->ValueToCode(15, &code));
    int64_t value = 0;
    EXPECT_FALSE(table->CodeToValue(5, &value));
  }
}

TEST(ApproxMapDeathTest, CallerErrorsEndTheProcess) {
  uint64_t loaded = 0;
  const char byte = 0;
  EXPECT_DEATH(ClusterMap::GetApproxMap(&byte, 1, &loaded, 0), "padding_factor > 0");
  EXPECT_DEATH(ClusterMap::GetApproxMap(nullptr, 1, &loaded, 8), "input != nullptr");
  EXPECT_DEATH(ClusterMap::GetApproxMap(&byte, 1, nullptr, 8), "bytes_loaded != nullptr");
}

}  // namespace
}  // namespace nlp
