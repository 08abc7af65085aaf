/*
 * Builds table records with the test writer, loads them through LoadApproxTable from an aligned
 * in-memory reader, and checks the loaded answers and the WARNING texts logged on failure. The
 * cases cover the test table's last-code rule, refused type and subtype values, truncated records,
 * an oversized key count, and the wrapping arithmetic of UniversalHash.
 */
#include "nlp/approx_map/internal/approx_table.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/approx_map/internal/approx_params.pb.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing_approx_map::AlignedImage;
using ::testing_approx_map::TableImage;
using ::testing_approx_map::TableSpec;

// For cases that only need the factory's result; the image and reader live only for the load.
std::unique_ptr<ApproxTable> Load(const std::string& bytes, int p) {
  const AlignedImage image(bytes);
  approx_map::MemReader reader(image.data(), image.size());
  return std::unique_ptr<ApproxTable>(ApproxTable::LoadApproxTable(&reader, p));
}

TableSpec TestTableSpec() {
  TableSpec spec;
  spec.type = ApproxParams::TestTable;
  spec.subtype = 0;
  // Key 5 appears twice so the test can see that the later code, 9, wins; num_keys counts both,
  // giving 3.
  spec.pairs = {{5, 7}, {5, 9}, {11, 1}};
  spec.num_keys = spec.pairs.size();
  spec.max_code = 9;
  return spec;
}

TEST(ApproxTableTest, TestTableKeepsTheLastCodeOfAKey) {
  for (int p : {1, 8}) {
    const std::string bytes = TableImage(TestTableSpec(), p);
    // With p = 8 the 8 bytes of type and subtype need no padding, the 28-byte header 4.
    EXPECT_EQ(bytes.size(), p == 8 ? 8u + 32 + 48 : 8u + 28 + 48);
    const AlignedImage image(bytes);
    approx_map::MemReader reader(image.data(), image.size());
    std::unique_ptr<ApproxTable> table(ApproxTable::LoadApproxTable(&reader, p));
    ASSERT_NE(table, nullptr);
    // No bytes left shows that the load also consumed the padding after the pairs.
    EXPECT_EQ(reader.GetNumAvailableBytes(), 0u);
    uint64_t code = 0;
    EXPECT_TRUE(table->Query(5, &code));
    EXPECT_EQ(code, 9u);
    // The test table is exact, so an absent key is never reported present.
    EXPECT_FALSE(table->Query(6, &code));
    EXPECT_FALSE(table->IncreaseFalsePositiveRate(1));

    // The static_cast holds because the factory built a TestTable for this type.
    const auto* bounded = static_cast<const BoundedTable*>(table.get());
    code = 0;
    EXPECT_TRUE(bounded->BoundedQuery(5, 9, &code));
    EXPECT_EQ(code, 9u);
    code = 0;
    // 9 exceeds the bound 8, so the answer is false, yet the code is still written.
    EXPECT_FALSE(bounded->BoundedQuery(5, 8, &code));
    EXPECT_EQ(code, 9u);
  }
}

TEST(ApproxTableTest, FactoryRefusesUnknownKinds) {
  struct Case {
    int32_t type, subtype;
    std::vector<std::string> messages;
  };
  // Types 1 and 3 have no case in the factory switch; subtype 5 fails inside GetBloomierFilter and
  // logs two warnings; -7 shows the type is read as signed.
  const Case cases[] = {
      {1, 0, {"Unknown ApproxTable implementation: 1"}},
      {3, 0, {"Unknown ApproxTable implementation: 3"}},
      {0, 5, {"Unrecognized Subtype of BloomierFilter.", "Failed to initialize ApproxTable."}},
      {-7, 0, {"Unknown ApproxTable implementation: -7"}},
  };
  for (const Case& c : cases) {
    TableSpec spec = TestTableSpec();
    spec.type = c.type;
    spec.subtype = c.subtype;
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(Load(TableImage(spec, 8), 8), nullptr);
    EXPECT_EQ(log.texts(absl::LogSeverity::kWarning), c.messages);
  }
}

TEST(ApproxTableTest, ShortRecordsNameTheFailedRead) {
  const std::string bytes = TableImage(TestTableSpec(), 1);
  struct Case {
    size_t length;
    const char* message;
  };
  // With p = 1 there is no padding, so each length ends inside the named field: type at bytes 0-3,
  // subtype 4-7, the rates 8-19, num_keys 20-27, max_code 28-35.
  const Case cases[] = {
      {2, "Failed to read table_type."},          {6, "Failed to read subtype."},
      {10, "Failed to read false_positive_rate."}, {14, "Failed to read false_negative_rate."},
      {18, "Failed to read misassignment_rate."}, {22, "Failed to read num_keys."},
      {30, "Failed to read max_code."},
  };
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(Load(bytes.substr(0, c.length), 1), nullptr);
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(c.message)) << c.length;
  }
  // A count of pairs the bytes cannot hold is refused before any is read.
  TableSpec spec = TestTableSpec();
  // 2^60 pairs against 48 bytes left, refused by the count check in TestTable::Load.
  spec.num_keys = uint64_t{1} << 60;
  EXPECT_EQ(Load(TableImage(spec, 8), 8), nullptr);
  // Every prefix shorter than the full record, the empty one included, must load as null.
  for (size_t n = 0; n < bytes.size(); ++n) {
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(Load(bytes.substr(0, n), 1), nullptr) << n;
  }
}

TEST(UniversalHashTest, RemainderAndWrap) {
  const UniversalHash<unsigned long long> no_modulus(3, 5, 0);
  // 3 x (2^64 - 1) + 5 = 3 x 2^64 + 2, which wraps to 2.
  EXPECT_EQ(no_modulus(~0ull), 3ull * ~0ull + 5);
  EXPECT_EQ(no_modulus(~0ull), 2u);
  const UniversalHash<unsigned long long> hash(3, 5, 7);
  // 3 x 10 + 5 = 35, and 35 mod 7 = 0.
  EXPECT_EQ(hash(10), 35u % 7);
  // The remainder is taken of the wrapped value 2, not of the exact sum.
  EXPECT_EQ(hash(~0ull), (3ull * ~0ull + 5) % 7);
}

}  // namespace
}  // namespace nlp
