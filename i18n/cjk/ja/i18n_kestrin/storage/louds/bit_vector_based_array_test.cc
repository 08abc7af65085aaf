/*
 * Tests the record array on images from the test builder: records placed by their unary bits,
 * thousands of records with base and step lengths, header errors with their exact single ERROR
 * line, the bit-vector lengths the index accepts, and records whose bytes would lie past the
 * image.
 */
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/bit_vector_based_array.h"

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

std::string Record(const BitVectorBasedArray& array, int index) {
  int length = -1;
  const uint8_t* record = array.Get(index, &length);
  if (record == nullptr) return "<none>";
  return std::string(reinterpret_cast<const char*>(record), length);
}

// The bits give record 0 two extra units, so 3 bytes at offset 0; record 1 none, so 1 byte at 3;
// record 2 one, so 2 bytes at 4.
TEST(BitVectorBasedArrayTest, RecordsFollowTheUnaryBits) {
  const std::string image = kestrin_testing::BuildBitVectorBasedArrayFromBits(
      {false, true, true, false, false, true}, 1, 1, "abcdef");
  BitVectorBasedArray array;
  ASSERT_TRUE(array.Open(Bytes(image), image.size()));
  EXPECT_EQ(Record(array, 0), "abc");
  EXPECT_EQ(Record(array, 1), "d");
  EXPECT_EQ(Record(array, 2), "ef");
  // The bit vector's padding zeros would be further records, but their bytes are not there.
  EXPECT_EQ(Record(array, 3), "<none>");
  EXPECT_EQ(Record(array, -1), "<none>");
}

TEST(BitVectorBasedArrayTest, ManyRecordsWithBaseAndStep) {
  std::vector<std::string> records;
  // Record i has i % 5 extra units of 3 bytes on a base of 2; 3000 records run well past the
  // kLb0CacheSize of 1024.
  for (int i = 0; i < 3000; ++i) records.push_back(std::string(2 + 3 * (i % 5), 'a' + i % 26));
  const std::string image = kestrin_testing::BuildBitVectorBasedArray(records, 2, 3);
  BitVectorBasedArray array;
  ASSERT_TRUE(array.Open(Bytes(image), image.size()));
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(Record(array, i), records[i]) << i;
}

TEST(BitVectorBasedArrayTest, OpenRefusesBrokenHeaders) {
  const std::string good =
      kestrin_testing::BuildBitVectorBasedArray({"ab", "cd"}, 2, 0);
  std::string reserved = good;
  reserved[12] = 1;
  std::string long_bits = good;
  // Claims a 100-byte bit vector where only 8 bytes follow the header.
  long_bits[0] = 100;
  struct Case {
    std::string image;
    std::string error;
  };
  const std::vector<Case> cases = {
      {reserved, "ReadInt32(image + 12) == 0"},
      {good.substr(0, 15), "record array image of 15 bytes has no header"},
      {long_bits, "record array bit vector runs past the image: 100 > 8"},
  };
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    BitVectorBasedArray array;
    EXPECT_FALSE(array.Open(Bytes(c.image), c.image.size()));
    // Each failure logs exactly one ERROR line, and the failed array returns no record.
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre(c.error));
    EXPECT_EQ(Record(array, 0), "<none>");
  }
}

TEST(BitVectorBasedArrayTest, ChunkSizeDecidesWhichBitVectorLengthsOpen) {
  // Both lengths fit in the image under a header of base 1, step 0 and reserved 0, so only the
  // index's own rule on the bit-vector length decides.
  for (const auto& [length, opens] : std::vector<std::pair<int, bool>>{{33, false}, {38, true}}) {
    std::string image;
    kestrin_testing::AppendWord(length, &image);
    kestrin_testing::AppendWord(1, &image);
    kestrin_testing::AppendWord(0, &image);
    kestrin_testing::AppendWord(0, &image);
    image += std::string(length, '\0') + "records";
    BitVectorBasedArray array;
    EXPECT_EQ(array.Open(Bytes(image), image.size()), opens) << length;
  }
}

TEST(BitVectorBasedArrayTest, RecordsPastTheImageAreRefused) {
  // Three records of base length 4 in an image that holds only 6 record bytes.
  std::string image = kestrin_testing::BuildBitVectorBasedArrayFromBits(
      {false, false, false}, 4, 0, "abcdef");
  BitVectorBasedArray array;
  ASSERT_TRUE(array.Open(Bytes(image), image.size()));
  EXPECT_EQ(Record(array, 0), "abcd");
  // Record 1 would need bytes 4 to 7, but only 6 record bytes exist.
  EXPECT_EQ(Record(array, 1), "<none>");
  // Huge lengths cannot wrap the offset.
  image[4] = '\xFF';
  image[5] = '\xFF';
  image[6] = '\xFF';
  image[7] = '\xFF';
  // With base length 2^32 - 1, record 1's offset lies far past the 6 record bytes; the 64-bit
  // arithmetic refuses it instead of wrapping.
  ASSERT_TRUE(array.Open(Bytes(image), image.size()));
  EXPECT_EQ(Record(array, 1), "<none>");
}

}  // namespace
}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin
