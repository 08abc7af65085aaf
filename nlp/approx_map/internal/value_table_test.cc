/*
 * Tests build value-table records from specs, load them through LoadValueTable and check lookups
 * in both directions, the bytes each record consumes with padding, which malformed records are
 * refused and with which warning, range overflow limits for unsigned and signed values, and that
 * Save output reloads. The helpers turn a spec into record bytes padded to p and load them while
 * reporting how far the reader advanced.
 */
#include "nlp/approx_map/internal/value_table.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ::testing_approx_map::ImageWriter;
using ::testing_approx_map::ValueTableSpec;

// Loads with padding factor p; `consumed` gets the bytes the reader advanced, padding included,
// whether or not the load succeeds.
template <typename T = uint64_t>
std::unique_ptr<ValueTable<T>> LoadTable(const std::string& bytes, int p, uint64_t* consumed) {
  approx_map::MemReader reader(bytes.data(), bytes.size());
  std::unique_ptr<ValueTable<T>> table(ValueTable<T>::LoadValueTable(&reader, p));
  if (consumed != nullptr) *consumed = reader.GetNumLoadedBytes();
  return table;
}

std::string Record(const ValueTableSpec& spec, int p) {
  ImageWriter out(p);
  WriteValueTable(spec, &out);
  return out.bytes();
}

// Type 1 matches kExplicitValueTableCode; values go into the record in the given order, so
// repeated or unsorted lists give records the loader refuses.
ValueTableSpec Explicit(std::vector<uint64_t> values) {
  ValueTableSpec spec;
  spec.type = 1;
  spec.values = std::move(values);
  return spec;
}

// Type 2 matches kImplicitValueTableCode; count and min are written as given, so empty or
// overflowing ranges can be built.
ValueTableSpec Implicit(uint64_t count, uint64_t min) {
  ValueTableSpec spec;
  spec.type = 2;
  spec.count = count;
  spec.min = min;
  return spec;
}

TEST(ValueTableTest, ExplicitTableMapsCodesAndValuesBothWays) {
  auto table = LoadTable(Record(Explicit({5, 9, 12}), 8), 8, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetType(), ValueTable<uint64_t>::kExplicitValueTableCode);
  EXPECT_EQ(table->memory_size_in_bytes(), 24u);
  uint64_t value = 77;
  EXPECT_TRUE(table->CodeToValue(1, &value));
  EXPECT_EQ(value, 9u);
  EXPECT_FALSE(table->CodeToValue(3, &value));
  EXPECT_FALSE(table->CodeToValue(~uint64_t{0}, &value));
  EXPECT_EQ(value, 9u) << "a failed lookup leaves the output untouched";
  uint64_t code = 0;
  EXPECT_TRUE(table->ValueToCode(9, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(table->ValueToCode(10, &code));
}

TEST(ValueTableTest, ImplicitTableIsARangeFromItsMinimum) {
  auto table = LoadTable(Record(Implicit(4, 100), 8), 8, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetType(), ValueTable<uint64_t>::kImplicitValueTableCode);
  uint64_t value = 0;
  EXPECT_TRUE(table->CodeToValue(3, &value));
  EXPECT_EQ(value, 103u);
  EXPECT_FALSE(table->CodeToValue(4, &value));
  uint64_t code = 0;
  EXPECT_FALSE(table->ValueToCode(99, &code));
  EXPECT_FALSE(table->ValueToCode(104, &code));
  EXPECT_TRUE(table->ValueToCode(103, &code));
  EXPECT_EQ(code, 3u);
}

// An explicit record of three values is 4 + 8 + 24 = 36 bytes, rounded up to 40 for p 8; an
// implicit one is 4 + 8 + 8 = 20, rounded up to 24.
TEST(ValueTableTest, RecordsArePaddedToThePaddingFactor) {
  struct Case {
    ValueTableSpec spec;
    int p;
    uint64_t bytes;
  };
  for (const Case& c : {Case{Explicit({5, 9, 12}), 8, 40}, Case{Implicit(4, 100), 8, 24},
                        Case{Explicit({5, 9, 12}), 1, 36}, Case{Implicit(4, 100), 1, 20}}) {
    // The trailing bytes show that loading stops at the padded end of the record instead of
    // reading on.
    const std::string bytes = Record(c.spec, c.p) + "tail";
    uint64_t consumed = 0;
    EXPECT_NE(LoadTable(bytes, c.p, &consumed), nullptr);
    EXPECT_EQ(consumed, c.bytes) << "type " << c.spec.type << " p " << c.p;
  }
}

TEST(ValueTableTest, BadRecordsAreRefusedWithTheirWarning) {
  struct Case {
    std::string bytes;
    const char* warning;
  };
  // Cut to 20 bytes, 8 remain after type and count, room for one value of the three, so the count
  // check refuses it.
  std::string truncated = Record(Explicit({1, 2, 3}), 8);
  truncated.resize(20);
  // A count of 2^60 against the 8 bytes left is refused before any vector is reserved.
  std::string huge_count = Record(Explicit({1}), 1);
  const int64_t count = int64_t{1} << 60;
  huge_count.replace(4, 8, reinterpret_cast<const char*>(&count), 8);
  ValueTableSpec unknown = Explicit({1});
  unknown.type = 3;
  const Case cases[] = {
      {Record(Explicit({7, 7}), 8), "Values should be increasing."},
      {Record(Explicit({9, 7}), 8), "Values should be increasing."},
      {Record(Explicit({}), 8), "Wrong number of values."},
      {Record(Implicit(0, 5), 8), "No values stored."},
      {Record(unknown, 8), "Unrecognized ValueTable implementation in file: 3"},
      {truncated, "Failed to read value."},
      {huge_count, "Failed to read value."},
      {std::string("\x01\x00", 2), "Failed to read value_table_type."},
      {Record(Implicit(2, ~uint64_t{0}), 8),
       "Value range of 2 values from 18446744073709551615 overflows."},
  };
  for (const Case& c : cases) {
    // A fresh collector for each case keeps an earlier case's warning from satisfying a later one.
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(LoadTable(c.bytes, 8, nullptr), nullptr) << c.warning;
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(c.warning));
  }
}

TEST(ValueTableTest, ImplicitRangeUpToTheLargestValueLoads) {
  // With count 1, count - 1 is 0 and the room above ~0 is 0, so it fits; count 2 was refused
  // above.
  auto table = LoadTable(Record(Implicit(1, ~uint64_t{0}), 8), 8, nullptr);
  ASSERT_NE(table, nullptr);
  uint64_t value = 0;
  EXPECT_TRUE(table->CodeToValue(0, &value));
  EXPECT_EQ(value, ~uint64_t{0});
  // For signed values the same bits are -1, far from the top of the range.
  EXPECT_NE((LoadTable<int64_t>(Record(Implicit(3, ~uint64_t{0}), 8), 8, nullptr)), nullptr);
  // The room above INT64_MAX is 0, while count 2 needs 1.
  EXPECT_EQ((LoadTable<int64_t>(Record(Implicit(2, 0x7FFFFFFFFFFFFFFFULL), 8), 8, nullptr)),
            nullptr)
      << "INT64_MAX + 1 does not fit";
}

TEST(ValueTableTest, ValuesIncreaseInTheOrderOfTheValueType) {
  // As uint64_t, -5 is 2^64 - 5, larger than 3, so the same bytes fail there but load as int64_t.
  const std::string bytes = Record(Explicit({static_cast<uint64_t>(-5), 3}), 8);
  EXPECT_EQ(LoadTable<uint64_t>(bytes, 8, nullptr), nullptr);
  auto table = LoadTable<int64_t>(bytes, 8, nullptr);
  ASSERT_NE(table, nullptr);
  int64_t value = 0;
  EXPECT_TRUE(table->CodeToValue(0, &value));
  EXPECT_EQ(value, -5);
}

TEST(ValueTableTest, SaveWritesTheRecordWithoutPaddingAndReloads) {
  ExplicitValueTable<uint64_t> table;
  // The map orders its keys, so 5 gets code 0 and 9 code 1, whatever the counts; a second
  // EncodeValues is refused because values already exist.
  ASSERT_TRUE(table.EncodeValues({{9, 1}, {5, 40}}));
  EXPECT_FALSE(table.EncodeValues({{1, 1}}));
  std::string saved;
  ASSERT_TRUE(table.Save(&saved));
  // 4 type bytes, 8 count bytes and two 8-byte values.
  EXPECT_EQ(saved.size(), 28u);
  auto loaded = LoadTable(saved, 1, nullptr);
  ASSERT_NE(loaded, nullptr);
  uint64_t value = 0;
  EXPECT_TRUE(loaded->CodeToValue(1, &value));
  EXPECT_EQ(value, 9u);

  ImplicitValueTable<int64_t> range;
  // The range -2..4 holds 4 - (-2) + 1 = 7 values although only two keys were given.
  ASSERT_TRUE(range.EncodeValues({{-2, 1}, {4, 1}}));
  EXPECT_EQ(range.num_values(), 7u);
  std::string implicit_saved;
  ASSERT_TRUE(range.Save(&implicit_saved));
  // 4 type bytes, 8 count bytes and 8 for the minimum, with no padding.
  EXPECT_EQ(implicit_saved.size(), 20u);

  ExplicitValueTable<uint64_t> empty;
  // An empty table fails Save even with a valid string.
  EXPECT_FALSE(empty.Save(&saved));
  EXPECT_FALSE(empty.Save(nullptr));
  ImplicitValueTable<uint64_t> empty_range;
  EXPECT_FALSE(empty_range.EncodeValues({}));
}

}  // namespace
}  // namespace nlp
