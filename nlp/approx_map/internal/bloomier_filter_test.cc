/*
 * Tests the Bloomier filters (subtypes 1 to 4) and the unary Bloom filter as loaded from
 * serialized images, each at p of 1 and 8. Every test builds a TableSpec, by the testing builders
 * or cell by cell, turns it into an image and loads it through LoadApproxTable before querying.
 * The hand-built specs pin down exact behaviour: where the one-hash cells lie, how the code is
 * XORed from cells and fingerprint, the refusal of codes above max_code, the one-shot
 * IncreaseFalsePositiveRate and the unary decoding of set bits. The remaining tests check that bad
 * hash ranges, truncated images and corrupted bytes are refused or loaded without trouble.
 */
#include "nlp/approx_map/internal/bloomier_filter.h"

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing_approx_map::AlignedImage;
using ::testing_approx_map::BuildBloomierFilter;
using ::testing_approx_map::BuildUnaryBloomFilter;
using ::testing_approx_map::PackedArray;
using ::testing_approx_map::TableImage;
using ::testing_approx_map::TableSpec;

using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;

// Owns the image with the table, which reads its cells in place.
struct Loaded {
  // Declared before `table`, so the table is destroyed first and never outlives the bytes it
  // reads.
  std::unique_ptr<AlignedImage> image;
  std::unique_ptr<ApproxTable> table;
};

// Serializes `spec` with `p` and loads it back. When loading succeeds, the reader must be fully
// consumed; otherwise the loader read fewer bytes than were written. On failure the table is null
// and the image is still returned.
Loaded Load(const TableSpec& spec, int p) {
  Loaded loaded;
  loaded.image = std::make_unique<AlignedImage>(TableImage(spec, p));
  approx_map::MemReader reader(loaded.image->data(), loaded.image->size());
  loaded.table.reset(ApproxTable::LoadApproxTable(&reader, p));
  if (loaded.table != nullptr) {
    EXPECT_EQ(reader.GetNumAvailableBytes(), 0u);
  }
  return loaded;
}

// Keys are random 64-bit values and codes lie in 0..max_code; the same seed always gives the same
// pairs.
Pairs RandomPairs(size_t n, uint64_t max_code, uint64_t seed) {
  std::mt19937_64 random(seed);
  Pairs pairs;
  for (size_t i = 0; i < n; ++i) pairs.push_back({random(), random() % (max_code + 1)});
  return pairs;
}

TEST(BloomierFilterTest, EveryStoredKeyAnswersItsCode) {
  const Pairs pairs = RandomPairs(500, 1000, 1);
  for (int subtype = 1; subtype <= 4; ++subtype) {
    for (int p : {1, 8}) {
      const Loaded loaded = Load(BuildBloomierFilter(subtype, pairs, 1000, 24, subtype), p);
      ASSERT_NE(loaded.table, nullptr) << subtype << " p " << p;
      int false_positives = 0;
      for (const auto& [key, code] : pairs) {
        // All ones cannot be a real code here, since codes are at most 1000, so a Query that
        // returned true without writing would fail the check below.
        uint64_t answer = ~uint64_t{0};
        ASSERT_TRUE(loaded.table->Query(key, &answer)) << subtype;
        ASSERT_EQ(answer, code) << subtype;
        // XOR with 0x5555 turns a stored key into a different key that is almost surely not
        // stored, so every true answer counts as a false positive.
        false_positives += loaded.table->Query(key ^ 0x5555, &answer);
      }
      // 24-bit fingerprints and codes up to 1000: a stray key passes about once in 16,000.
      EXPECT_LT(false_positives, 5) << subtype;
    }
  }
}

TEST(UnaryBloomFilterTest, EveryStoredKeyAnswersItsValue) {
  const Pairs pairs = RandomPairs(50, 3, 2);
  for (int p : {1, 8}) {
    // Codes from RandomPairs(50, 3, 2) lie in 0..3, which matches the max_code of 3 passed third.
    const Loaded loaded = Load(BuildUnaryBloomFilter(pairs, 4, 2, 3, 1 << 16, 3), p);
    ASSERT_NE(loaded.table, nullptr);
    for (const auto& [key, value] : pairs) {
      uint64_t answer = 0;
      ASSERT_TRUE(loaded.table->Query(key, &answer));
      EXPECT_EQ(answer, value);
    }
  }
}

// A one-hash filter whose single hash ignores the key: h = (5 << 32) | (1 << 16) | 2.
TableSpec OneHashSpec(int subtype) {
  TableSpec spec;
  spec.type = 0;
  spec.subtype = subtype;
  spec.max_code = 0xFF;
  spec.false_positive_rate = 8;
  // The hash modulus is 1000, so a base is below 1000, and a 16-bit offset adds at most 0xFFFF;
  // this size holds every cell the hash can reach.
  std::vector<uint64_t> cells(1000 + 0xFFFF, 0);
  cells[5] = 0x11;
  cells[6] = 0x22;
  cells[7] = 0x44;
  spec.array = PackedArray(2, 8, cells);
  // With multiplier 0, h equals the offset for every key. The base is (h >> 32) % 1000 = 5, and
  // the offsets are 1 and 2, so the cells are 5, 6 and 7.
  spec.hashes = {{0, (uint64_t{5} << 32) | (1 << 16) | 2, 1000}};
  // A zero multiplier makes the subtype-3 fingerprint the constant 0x08.
  spec.fingerprint = {0, 0x08, 0};
  spec.fingerprint_mask = 0xFF;
  return spec;
}

TEST(BloomierFilterTest, OneHashCellsLieAfterTheBase) {
  const Loaded loaded = Load(OneHashSpec(3), 8);
  ASSERT_NE(loaded.table, nullptr);
  // The static_cast relies on subtype 3 loading as a FastOneHashBloomierFilter.
  const auto* filter = static_cast<const FastOneHashBloomierFilter*>(loaded.table.get());
  uint64_t a[3];
  filter->Addresses(12345, a);
  EXPECT_EQ(a[0], 5u);
  EXPECT_EQ(a[1], 6u);
  EXPECT_EQ(a[2], 7u);
  uint64_t code = 0;
  EXPECT_TRUE(filter->Query(12345, &code));
  // 0x11 ^ 0x22 ^ 0x44 = 0x77, and XOR with the fingerprint 0x08 gives 0x7F, which is within
  // max_code 0xFF, so the query is accepted.
  EXPECT_EQ(code, 0x11u ^ 0x22 ^ 0x44 ^ 0x08);

  // Subtype 4 takes key >> 10 as the fingerprint.
  const Loaded high = Load(OneHashSpec(4), 8);
  ASSERT_NE(high.table, nullptr);
  // (3 << 10) >> 10 is 3, so the code is 0x77 ^ 3 = 0x74.
  EXPECT_TRUE(high.table->Query(3 << 10, &code));
  EXPECT_EQ(code, 0x11u ^ 0x22 ^ 0x44 ^ 3);
}

TEST(BloomierFilterTest, CodeAboveMaxCodeIsWrittenButRefused) {
  TableSpec spec;
  spec.type = 0;
  spec.subtype = 1;
  spec.max_code = 0x10;
  spec.array = PackedArray(1, 8, {0x40, 0x01, 0x02, 0, 0, 0, 0, 0});
  // Each hash has multiplier 0 and a modulus of 8, so it maps every key to its offset.
  spec.hashes = {{0, 0, 8}, {0, 1, 8}, {0, 2, 8}};  // cells 0, 1, 2 for every key
  spec.fingerprint = {0, 0, 0};
  spec.fingerprint_mask = 0xFF;
  const Loaded loaded = Load(spec, 1);
  ASSERT_NE(loaded.table, nullptr);
  uint64_t code = 0;
  // The cells XOR to 0x40 ^ 0x01 ^ 0x02 = 0x43, and the fingerprint is 0. Since 0x43 is above
  // max_code 0x10, Query answers false but still writes 0x43.
  EXPECT_FALSE(loaded.table->Query(9, &code));
  EXPECT_EQ(code, 0x43u);
  uint64_t bounded = 0;
  // Even the widest bound does not let BoundedQuery accept a code above max_code.
  EXPECT_FALSE(static_cast<const BoundedTable*>(loaded.table.get())->BoundedQuery(9, ~0ull,
                                                                                  &bounded));
}

TEST(BloomierFilterTest, IncreaseFalsePositiveRateOnce) {
  TableSpec spec = OneHashSpec(3);
  const Loaded loaded = Load(spec, 8);
  ASSERT_NE(loaded.table, nullptr);
  auto* filter = static_cast<BloomierFilter*>(loaded.table.get());
  // An increase of 9 is more than the current rate of 8, and -1 and 64 are out of range. Each of
  // these calls is refused and changes nothing, as the next two checks confirm.
  EXPECT_FALSE(filter->IncreaseFalsePositiveRate(9));
  EXPECT_FALSE(filter->IncreaseFalsePositiveRate(-1));
  EXPECT_FALSE(filter->IncreaseFalsePositiveRate(64));
  EXPECT_EQ(filter->fingerprint_mask(), 0xFFu);
  EXPECT_EQ(filter->false_positive_rate(), 8);
  // Raising the rate by 2 shifts the mask right by 2 (0xFF to 0x3F) and lowers the stored rate
  // from 8 to 6.
  EXPECT_TRUE(filter->IncreaseFalsePositiveRate(2));
  EXPECT_EQ(filter->fingerprint_mask(), 0x3Fu);
  EXPECT_EQ(filter->false_positive_rate(), 6);
  testing_util::ScopedLogCollector log;
  // Only one successful increase is allowed. Later calls are refused with a warning, whatever
  // their argument.
  EXPECT_FALSE(filter->IncreaseFalsePositiveRate(2));
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains("Can't call IncreaseFalsePositiveRate  more than once."));
}

// Hash j answers bit j for every key.
TableSpec UnarySpec(int32_t t, int32_t s, uint64_t max_code, int set_bits) {
  TableSpec spec;
  spec.type = 2;
  spec.false_positive_rate = t;
  spec.misassignment_rate = s;
  spec.max_code = max_code;
  // Needs t membership bits plus s bits for each step of the value up to max_code; for t 3, s 2
  // and max_code 3 that makes 9 hashes.
  const uint64_t functions = static_cast<uint64_t>(t) + s * max_code;
  std::vector<uint64_t> bits(64, 0);
  for (int j = 0; j < set_bits; ++j) bits[j] = 1;
  spec.array = PackedArray(3, 1, bits);
  // Hash j has multiplier 0, offset j and modulus 64, so it maps every key to bit j.
  for (uint64_t j = 0; j < functions; ++j) spec.hashes.push_back({0, j, 64});
  return spec;
}

TEST(UnaryBloomFilterTest, DecodesTheRunOfSetBits) {
  struct Case {
    int32_t t, s;
    int set_bits;
    uint64_t bound;
    bool found, bounded_found;
    uint64_t value, bounded_value;
  };
  const Case cases[] = {
      {3, 2, 7, 1, true, true, 2, 1},    // bound 1 tests at most 5 bits
      {3, 2, 2, 3, false, false, 0, 0},  // fewer than t
      {3, 0, 9, 3, true, true, 0, 0},    // s = 0: every member is 0
      {3, 2, 9, 3, true, true, 3, 3},    // all of t + s x max_code set
  };
  // The decoded value is the number of complete groups of s set bits after the first t. For
  // example, t 3, s 2 and 7 set bits give (7 - 3) / 2 = 2, and a bound b caps the test at t + s ×
  // b bits.
  for (const Case& c : cases) {
    const Loaded loaded = Load(UnarySpec(c.t, c.s, 3, c.set_bits), 8);
    ASSERT_NE(loaded.table, nullptr);
    const auto* filter = static_cast<const UnaryBloomFilter*>(loaded.table.get());
    // The value 77 is overwritten on success and checked only when the query reports found.
    uint64_t value = 77;
    EXPECT_EQ(filter->Query(1, &value), c.found) << c.set_bits;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.set_bits;
    }
    value = 77;
    EXPECT_EQ(filter->BoundedQuery(1, c.bound, &value), c.bounded_found) << c.set_bits;
    if (c.bounded_found) {
      EXPECT_EQ(value, c.bounded_value) << c.set_bits;
    }
  }
}

TEST(BloomierFilterTest, RefusesHashesThatReachOutsideTheArray) {
  struct Case {
    const char* name;
    TableSpec spec;
    const char* message;
  };
  std::vector<Case> cases;
  TableSpec s = OneHashSpec(3);
  // Modulus 0 leaves no range for the base.
  s.hashes[0].p = 0;
  cases.push_back({"one-hash modulus 0", s, "leaves no room"});
  s = OneHashSpec(4);
  // With modulus 1001 the base can reach 1000, and 1000 + 0xFFFF is one past the last of the 1000
  // + 0xFFFF cells.
  s.hashes[0].p = 1001;
  cases.push_back({"one-hash modulus past the span", s, "leaves no room"});
  s = OneHashSpec(3);
  s.hashes.clear();
  cases.push_back({"no hash", s, "Too few hash functions: 0 < 1"});
  s = BuildBloomierFilter(1, RandomPairs(10, 5, 4), 5, 8, 1);
  s.hashes.pop_back();
  cases.push_back({"two hashes", s, "Too few hash functions: 2 < 3"});
  s = BuildBloomierFilter(2, RandomPairs(10, 5, 4), 5, 8, 1);
  // One more than the number of addresses lets this hash reach a cell past the end of the array.
  s.hashes[1].p = s.array.addresses + 1;
  cases.push_back({"address hash past the array", s, "outside the array"});
  s = BuildBloomierFilter(2, RandomPairs(10, 5, 4), 5, 8, 1);
  s.array.type = 1;
  cases.push_back({"subtype 2 over type 1", s, "Failed to cast to FastApproxVarWidthArray."});
  s = UnarySpec(3, 2, 3, 0);
  // Removing one hash leaves 8, one short of t + s × max_code = 3 + 2 × 3.
  s.hashes.pop_back();
  cases.push_back({"unary too few", s, "Too few hash functions for t + s x max_code"});
  s = UnarySpec(3, 2, 3, 0);
  s.false_positive_rate = -1;
  cases.push_back({"unary negative t", s, "Invalid unary filter rates"});
  s = UnarySpec(3, 2, 3, 0);
  // A modulus of 65 reaches bit 64 of a 64-bit array.
  s.hashes[4].p = 65;
  cases.push_back({"unary bit past the array", s, "outside the array"});
  for (const Case& c : cases) {
    // Each case gets its own collector, so one case's warning cannot satisfy another case's check.
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(Load(c.spec, 8).table, nullptr) << c.name;
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(HasSubstr(c.message))) << c.name;
  }
}

// Every proper prefix of an image must fail to load. Images with single corrupted bytes may load
// or fail, but a loaded table must get through queries on all keys, and through BoundedQuery where
// it supports it, without failing.
TEST(BloomierFilterTest, DamagedRecordsLoadOrFailCleanly) {
  const Pairs pairs = RandomPairs(20, 7, 5);
  std::vector<TableSpec> specs;
  for (int subtype = 1; subtype <= 4; ++subtype) {
    specs.push_back(BuildBloomierFilter(subtype, pairs, 7, 8, subtype));
  }
  specs.push_back(BuildUnaryBloomFilter(pairs, 2, 1, 7, 512, 6));
  std::mt19937_64 random(7);
  testing_util::ScopedLogCollector log;
  for (const TableSpec& spec : specs) {
    for (int p : {1, 8}) {
      const std::string bytes = TableImage(spec, p);
      // The one-hash arrays are large: try every cut in the header, sampled cuts beyond.
      for (size_t n = 0; n < bytes.size(); n += n < 200 ? 1 : 997) {
        const AlignedImage image(bytes.substr(0, n));
        approx_map::MemReader reader(image.data(), image.size());
        EXPECT_EQ(ApproxTable::LoadApproxTable(&reader, p), nullptr) << n;
      }
      for (int trial = 0; trial < 300; ++trial) {
        std::string damaged = bytes;
        // The first 150 trials walk through the leading 200 bytes in order; the rest hit random
        // positions.
        const size_t at = trial < 150 ? trial % std::min<size_t>(bytes.size(), 200)
                                       : random() % bytes.size();
        damaged[at] = static_cast<char>(random());
        const AlignedImage image(damaged);
        approx_map::MemReader reader(image.data(), image.size());
        std::unique_ptr<ApproxTable> table(ApproxTable::LoadApproxTable(&reader, p));
        if (table == nullptr) continue;
        uint64_t code;
        for (const auto& pair : pairs) table->Query(pair.first, &code);
        // BoundedQuery is run only on tables that are BoundedTables.
        if (auto* bounded = dynamic_cast<BoundedTable*>(table.get())) {
          bounded->BoundedQuery(pairs[0].first, 3, &code);
        }
      }
    }
  }
}

}  // namespace
}  // namespace nlp
