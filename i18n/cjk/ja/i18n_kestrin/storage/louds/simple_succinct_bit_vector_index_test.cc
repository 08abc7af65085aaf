/*
 * Checks rank, select and Get against brute-force lists of positions over random vectors, and
 * checks the edge cases of loose trailing bytes and Reset.
 */
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/simple_succinct_bit_vector_index.h"

#include <random>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/kestrin/louds_trie_builder.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace storage {
namespace louds {
namespace {

using ::testing::ElementsAre;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Rank and select agree with a plain count over random vectors, for every chunk size and number
// of select samples.
TEST(SimpleSuccinctBitVectorIndexTest, MatchesPlainCounting) {
  std::mt19937 rng(17);
  for (int chunk_size : {4, 32}) {
    for (int cache_size : {0, 1, 3, 64}) {
      // Every size is a multiple of 32 bits, so each bit is counted; 0 bits tests an empty index.
      for (int num_bits : {0, 32, 96, 1024, 3200}) {
        for (double density : {0.05, 0.5, 0.95}) {
          std::vector<bool> bits(num_bits);
          std::bernoulli_distribution one(density);
          for (int i = 0; i < num_bits; ++i) bits[i] = one(rng);
          // The test expects PackBits to match Get's layout, which the check of Get(i) against
          // bits[i] confirms.
          const std::string packed = kestrin_testing::PackBits(bits);
          SimpleSuccinctBitVectorIndex index(chunk_size);
          ASSERT_TRUE(index.Init(Bytes(packed), packed.size(), cache_size, cache_size));
          std::vector<int> zeros;
          std::vector<int> ones;
          int rank = 0;
          for (int i = 0; i < num_bits; ++i) {
            // Rank1(i) is taken before bit i is added, since it counts positions 0 to i - 1.
            ASSERT_EQ(index.Rank1(i), rank) << i;
            ASSERT_EQ(index.Get(i), bits[i]) << i;
            (bits[i] ? ones : zeros).push_back(i);
            rank += bits[i];
          }
          ASSERT_EQ(index.Rank1(num_bits), rank);
          // The n-th zero or one is the (n - 1)-th entry of the brute-force list.
          for (size_t n = 1; n <= zeros.size(); ++n) ASSERT_EQ(index.Select0(n), zeros[n - 1]);
          for (size_t n = 1; n <= ones.size(); ++n) ASSERT_EQ(index.Select1(n), ones[n - 1]);
          // Counts past the end and below 1 find nothing.
          EXPECT_EQ(index.Select0(zeros.size() + 1), -1);
          EXPECT_EQ(index.Select1(ones.size() + 1), -1);
          EXPECT_EQ(index.Select1(0), -1);
          EXPECT_EQ(index.Rank1(num_bits + 100), rank);
          EXPECT_FALSE(index.Get(num_bits + 7));
          EXPECT_FALSE(index.Get(-1));
        }
      }
    }
  }
}

TEST(SimpleSuccinctBitVectorIndexTest, LooseBytesMayNotStartAChunk) {
  // 33 bytes give 8 words in one chunk, but the loose byte would start a second chunk with no
  // count, so Init fails and leaves the index empty.
  const std::string ones33(33, '\xFF');
  SimpleSuccinctBitVectorIndex index;
  {
    testing_util::ScopedLogCollector log;
    EXPECT_FALSE(index.Init(Bytes(ones33), 33, 0, 0));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("chunk_length + 1 == index->size()"));
  }
  EXPECT_EQ(index.num_ones(), 0);
  EXPECT_EQ(index.Select1(1), -1);

  // 38 bytes: the loose 2 bytes share the second chunk and are not counted.
  const std::string ones38(38, '\xFF');
  ASSERT_TRUE(index.Init(Bytes(ones38), 38, 0, 0));
  // 38 bytes give 9 counted words, or 288 ones; the 2 loose bytes are not counted.
  EXPECT_EQ(index.num_ones(), 36 * 8);
  EXPECT_EQ(index.Rank1(38 * 8), 36 * 8);
  EXPECT_EQ(index.Select1(36 * 8), 36 * 8 - 1);
  EXPECT_EQ(index.Select1(36 * 8 + 1), -1);
  EXPECT_EQ(index.Select0(1), -1);
}

TEST(SimpleSuccinctBitVectorIndexTest, ResetForgetsTheBits) {
  // Each byte 0x0F sets its low four bits, so bit 0 is the first one.
  const std::string bits(8, '\x0F');
  SimpleSuccinctBitVectorIndex index;
  ASSERT_TRUE(index.Init(Bytes(bits), 8, 2, 2));
  EXPECT_EQ(index.Select1(1), 0);
  index.Reset();
  EXPECT_EQ(index.num_bits(), 0);
  EXPECT_EQ(index.Select1(1), -1);
  EXPECT_EQ(index.Rank1(10), 0);
  EXPECT_FALSE(index.Get(0));
}

}  // namespace
}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin
