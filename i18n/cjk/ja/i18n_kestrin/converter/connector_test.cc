/*
 * Checks `Connector` against images that the test writer builds from defaults and sparse per-row
 * entries. The cases cover value scaling, the value widths, the row layout, the cache and refused
 * images. Each test wraps an image in `Built`, so the bytes stay aligned and alive beside the
 * connector. It then compares `LookupCost` and `GetTransitionCost` with costs worked out by hand
 * from the matrix.
 */
#include "i18n/cjk/ja/i18n_kestrin/converter/connector.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/kestrin/connection_matrix_writer.h"
#include "testing/kestrin/data_set_writer.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace {

using ::kestrin_testing::ConnectionMatrix;
using ::kestrin_testing::WriteConnectionMatrix;
using ::testing::Contains;
using ::testing::HasSubstr;

// The image in an aligned buffer of its own, and a connector over it.
struct Built {
  // `image` is declared before `connector`, so it is built first and destroyed last; the connector
  // reads its bytes in place.
  explicit Built(const std::string& bytes, int cache_size = 1024)
      : image(bytes), connector(Connector::Create(image.data(), image.size(), cache_size)) {}
  kestrin_testing::AlignedImage image;
  std::unique_ptr<Connector> connector;
};

// Overwrites an existing little-endian word, so that a header field of a written image can be
// corrupted.
void PutWord(size_t offset, uint16_t value, std::string* image) {
  (*image)[offset] = static_cast<char>(value & 0xFF);
  (*image)[offset + 1] = static_cast<char>(value >> 8);
}

TEST(ConnectorTest, ScalesStoredBytesButNotDefaults) {
  ConnectionMatrix matrix;
  matrix.resolution = 64;
  matrix.default_costs = {1000, 2000, 3000};
  // Row 0 stores columns 1 and 2, row 1 stores nothing, and row 2 stores a zero at column 0.
  matrix.rows = {{{1, 10}, {2, 255}}, {}, {{0, 0}}};
  Built built(WriteConnectionMatrix(matrix));
  ASSERT_NE(built.connector, nullptr);
  const Connector& connector = *built.connector;
  EXPECT_EQ(connector.GetResolution(), 64);
  struct Case {
    uint16_t rid, lid;
    int32_t want;
  };
  for (const Case& c : std::vector<Case>{
           {0, 1, 640},
           {0, 2, 30000 * 64},  // a stored 255
           {0, 0, 1000},        // the chunk holds entries, this column none: the default, unscaled
           {1, 0, 2000},        // no entry in the row
           {1, 2, 2000},
           {2, 0, 0},  // a stored 0 is not the default
           {2, 2, 3000},
       }) {
    EXPECT_EQ(connector.LookupCost(c.rid, c.lid), c.want) << c.rid << ", " << c.lid;
    // The cached call must give the same answer as the direct lookup, whether it misses or hits.
    EXPECT_EQ(connector.GetTransitionCost(c.rid, c.lid), c.want) << c.rid << ", " << c.lid;
  }
}

TEST(ConnectorTest, ResolutionOneStoresSixteenBitValues) {
  ConnectionMatrix matrix;
  matrix.resolution = 1;
  matrix.default_costs = {7, 8};
  // 40000 fits only a 16-bit value, and 255 is not read as 30000 at resolution 1.
  matrix.rows = {{{0, 255}, {1, 40000}}, {{1, 1}}};
  Built built(WriteConnectionMatrix(matrix));
  ASSERT_NE(built.connector, nullptr);
  EXPECT_EQ(built.connector->LookupCost(0, 0), 255);
  EXPECT_EQ(built.connector->LookupCost(0, 1), 40000);
  EXPECT_EQ(built.connector->LookupCost(1, 0), 8);
  EXPECT_EQ(built.connector->LookupCost(1, 1), 1);
}

TEST(ConnectorTest, RowsStartBehindAFillerWhenTheSizeIsOdd) {
  for (size_t n : {3, 4}) {
    ConnectionMatrix matrix;
    matrix.resolution = 2;
    matrix.default_costs.assign(n, 0xABCD);
    // Each row stores 5 at its last column, which resolution 2 turns into 10.
    matrix.rows.assign(n, {{static_cast<uint16_t>(n - 1), 5}});
    const std::string image = WriteConnectionMatrix(matrix);
    // n = 3: 6 bytes of default costs and a 2-byte filler; n = 4: 8 bytes and none.
    EXPECT_EQ(kestrin_testing::FirstRowOffset(n), 16u);
    // The bytes between the defaults and offset 16: two zero bytes for n = 3, and none for n = 4.
    EXPECT_EQ(image.substr(8 + 2 * n, 16 - 8 - 2 * n), n == 3 ? std::string(2, '\0') : "");
    Built built(image);
    ASSERT_NE(built.connector, nullptr) << n;
    for (uint16_t row = 0; row < n; ++row) {
      EXPECT_EQ(built.connector->LookupCost(row, n - 1), 10) << n;
      // Defaults are not scaled, so 0xABCD comes back whole.
      EXPECT_EQ(built.connector->LookupCost(row, 0), 0xABCD) << n;
    }
  }
}

TEST(ConnectorTest, ReadsWideSparseRows) {
  // 300 columns: two 32-bit words of chunk bits; entries in far-apart chunks.
  ConnectionMatrix matrix;
  matrix.resolution = 3;
  matrix.default_costs.assign(300, 9);
  std::mt19937 rng(5);
  for (int row = 0; row < 300; ++row) {
    std::map<uint16_t, uint16_t> entries;
    // A repeated column overwrites its earlier entry in the map, so a row holds at most 20
    // entries.
    for (int i = 0; i < 20; ++i) entries[rng() % 300] = rng() % 256;
    matrix.rows.push_back(entries);
  }
  Built built(WriteConnectionMatrix(matrix));
  ASSERT_NE(built.connector, nullptr);
  for (uint16_t row = 0; row < 300; ++row) {
    for (uint16_t column = 0; column < 300; ++column) {
      const auto it = matrix.rows[row].find(column);
      const int32_t want =
          it == matrix.rows[row].end() ? 9 : 3 * (it->second == 255 ? 30000 : it->second);
      ASSERT_EQ(built.connector->LookupCost(row, column), want) << row << ", " << column;
    }
  }
}

TEST(ConnectorTest, PairsSharingACacheSlotKeepTheirOwnCosts) {
  ConnectionMatrix matrix;
  matrix.resolution = 1;
  matrix.default_costs = {100, 200, 300, 400};
  matrix.rows = {{{3, 11}}, {{0, 22}}};
  Built built(WriteConnectionMatrix(matrix));
  ASSERT_NE(built.connector, nullptr);
  // (0, 3) and (1, 0) both hash to slot 3.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(built.connector->GetTransitionCost(0, 3), 11);
    EXPECT_EQ(built.connector->GetTransitionCost(1, 0), 22);
  }
  built.connector->ClearCache();
  // The first call after clearing misses and still gives 22.
  EXPECT_EQ(built.connector->GetTransitionCost(1, 0), 22);
}

TEST(ConnectorTest, IdsBeyondTheMatrixCostAFixedAmount) {
  ConnectionMatrix matrix;
  matrix.resolution = 1;
  matrix.default_costs = {1, 2};
  matrix.rows = {{{1, 5}}, {}};
  // One slot, so every in-range pair shares slot 0.
  Built built(WriteConnectionMatrix(matrix), /*cache_size=*/1);
  ASSERT_NE(built.connector, nullptr);
  for (const auto& pair : std::vector<std::pair<uint16_t, uint16_t>>{
           {2, 0}, {0, 2}, {0xFFFF, 0xFFFF}, {0, 0xFFFF}, {0xFFFF, 0}}) {
    EXPECT_EQ(built.connector->LookupCost(pair.first, pair.second), Connector::kOutOfRangeCost);
    EXPECT_EQ(built.connector->GetTransitionCost(pair.first, pair.second),
              Connector::kOutOfRangeCost);
  }
  // An in-range pair still answers correctly after the out-of-range calls.
  EXPECT_EQ(built.connector->GetTransitionCost(0, 1), 5);
}

TEST(ConnectorTest, RefusesBrokenImages) {
  ConnectionMatrix square;
  square.resolution = 64;
  square.default_costs = {1};
  square.rows = {{{0, 3}}};
  const std::string good = WriteConnectionMatrix(square);
  // The only row record: sizes at 12 and 14.
  ASSERT_EQ(kestrin_testing::FirstRowOffset(1), 12u);

  ConnectionMatrix not_square;
  // Five rows against four columns. The square check fails before any row is read.
  not_square.default_costs.assign(5, 1);
  not_square.column_count = 4;
  ConnectionMatrix bad_magic = square;
  bad_magic.magic = 0xCDAC;
  std::string odd_compact_bits = good;
  // 6 bytes of compact bits is not a multiple of 4.
  PutWord(12, 6, &odd_compact_bits);
  std::string odd_values = good;
  // 2 value bytes is not a multiple of 4.
  PutWord(14, 2, &odd_values);

  struct Case {
    std::string image;
    std::string error;
  };
  const std::vector<Case> cases = {
      {WriteConnectionMatrix(not_square), "The connector matrix should be square."},
      {WriteConnectionMatrix(bad_magic), "kConnectorMagicNumber == ptr[0]"},
      {odd_compact_bits, "compact_bits_size % 4 == 0 failed: 6"},
      {odd_values, "values_size % 4 == 0 failed: 2"},
      {good.substr(0, 6), "shorter than its header"},
      {good, ""},
  };
  for (const Case& c : cases) {
    // Collects the ERROR lines logged while this case is built.
    testing_util::ScopedLogCollector log;
    Built built(c.image);
    if (c.error.empty()) {
      EXPECT_NE(built.connector, nullptr);
      continue;
    }
    EXPECT_EQ(built.connector, nullptr) << c.error;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(HasSubstr(c.error)));
  }
}

TEST(ConnectorDeathTest, NeedsACache) {
  ConnectionMatrix matrix;
  matrix.default_costs = {1};
  const kestrin_testing::AlignedImage image(WriteConnectionMatrix(matrix));
  // A zero-size cache fails the `CHECK_GE` in `Create`, whose message contains the checked
  // expression.
  EXPECT_DEATH(Connector::Create(image.data(), image.size(), 0), "cache_size >= 1");
}

TEST(ConnectorTest, RefusesRowsThatRunPastTheImage) {
  ConnectionMatrix matrix;
  matrix.resolution = 1;
  matrix.default_costs = {1, 2, 3};
  matrix.rows = {{{0, 1}}, {{1, 2}}, {{2, 3}}};
  const std::string image = WriteConnectionMatrix(matrix);
  // Every prefix shorter than the full image is refused, wherever the cut falls: header, defaults
  // or a row record.
  for (size_t length = 0; length < image.size(); ++length) {
    Built built(image.substr(0, length));
    EXPECT_EQ(built.connector, nullptr) << "cut at " << length;
  }
}

TEST(ConnectorTest, MoreCompactBitsThanValuesReadAsDefaults) {
  ConnectionMatrix matrix;
  matrix.resolution = 64;
  matrix.default_costs = {77};
  matrix.rows = {{{0, 3}}};
  std::string image = WriteConnectionMatrix(matrix);
  // Announce no values and drop them: column 0 keeps its compact bit but has no value.
  PutWord(14, 0, &image);
  // Dropping the 4 value bytes keeps the record size equal to what remains of the image.
  image.resize(image.size() - 4);
  Built built(image);
  ASSERT_NE(built.connector, nullptr);
  EXPECT_EQ(built.connector->LookupCost(0, 0), 77);
}

TEST(ConnectorTest, ThreadsShareTheCache) {
  ConnectionMatrix matrix;
  matrix.resolution = 64;
  std::mt19937 rng(9);
  for (int row = 0; row < 40; ++row) {
    matrix.default_costs.push_back(static_cast<uint16_t>(rng() % 5000));
    std::map<uint16_t, uint16_t> entries;
    for (int i = 0; i < 10; ++i) entries[rng() % 40] = rng() % 256;
    matrix.rows.push_back(entries);
  }
  // A small cache, so that the threads keep replacing each other's slots.
  Built built(WriteConnectionMatrix(matrix), /*cache_size=*/16);
  ASSERT_NE(built.connector, nullptr);
  const Connector& connector = *built.connector;
  // One counter per thread, so no two threads write the same element.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&connector, &mismatches, t] {
      std::mt19937 thread_rng(t);
      for (int i = 0; i < 20000; ++i) {
        const uint16_t rid = thread_rng() % 40;
        const uint16_t lid = thread_rng() % 40;
        // `LookupCost` bypasses the cache, so it is the reference each cached answer must match
        // while slots keep being replaced.
        if (connector.GetTransitionCost(rid, lid) != connector.LookupCost(rid, lid)) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(mismatches, ::testing::Each(0));
}

}  // namespace
}  // namespace i18n_kestrin
