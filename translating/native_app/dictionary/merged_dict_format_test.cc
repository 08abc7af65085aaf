/*
 * Unit tests that pin the merged dictionary format helpers to concrete numbers. They cover packing
 * and unpacking of phrase delta costs, both forms of the cost map between 12-bit codes and floats,
 * packing of six bit widths, word-sum checksums, and the searches over side tables and segment
 * lists. Every input is built in memory.
 */
#include "translating/native_app/dictionary/merged_dict_format.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

TEST(DeltaCostTest, Pack) {
  struct Case {
    int delta;
    int want;
  };
  // Deltas below 1 pack to 0. Above 128, one code step spans 4 units of delta, rounding down (132
  // gives 129, 635 gives 254). Packing stops at 254, so 636 and 100000 both give it.
  for (const Case& c : std::vector<Case>{{1, 0},
                                         {2, 1},
                                         {128, 127},
                                         {129, 128},
                                         {132, 129},
                                         {635, 254},
                                         {636, 254},
                                         {-5, 0},
                                         {100000, 254}}) {
    EXPECT_EQ(PackDeltaCost(c.delta), c.want) << "delta " << c.delta;
  }
}

TEST(DeltaCostTest, Unpack) {
  struct Case {
    int code;
    uint32_t want;
  };
  // Codes 0 to 127 mean code + 1, and code 128 also gives 128. Each later code adds 4, so 254
  // gives 128 + 126 * 4 = 632. Code 255 gives 4088, the reserved whole-input code.
  for (const Case& c : std::vector<Case>{
           {0, 1}, {127, 128}, {128, 128}, {129, 132}, {254, 632}, {255, 4088}}) {
    EXPECT_EQ(UnpackDeltaCost(c.code), c.want) << "code " << c.code;
  }
}

// Eight uint16 slopes in bytes 0 to 15 and eight uint16 bases in bytes 16 to 31, one pair per
// 512-code piece.
CostMap IntegerMap() {
  CostMap map;
  const uint16_t slope[8] = {4, 8, 2, 2, 2, 2, 2, 1};
  const uint16_t base[8] = {100, 200, 300, 400, 500, 600, 700, 800};
  std::memcpy(map.bytes, slope, 16);
  std::memcpy(map.bytes + 16, base, 16);
  return map;
}

CostMap FloatingMap() {
  CostMap map;
  std::memset(map.bytes, 0, sizeof(map.bytes));
  const float scale[3] = {0.5f, 0.25f, 2.0f};
  const float offset[3] = {1.0f, -3.0f, 7.0f};
  std::memcpy(map.bytes, scale, 12);
  std::memcpy(map.bytes + 16, offset, 12);
  return map;
}

TEST(CostFloatTest, ReservedCodeWhateverTheMap) {
  const CostMap integer = IntegerMap();
  const CostMap floating = FloatingMap();
  EXPECT_TRUE(integer.is_integer_form());
  EXPECT_FALSE(floating.is_integer_form());
  EXPECT_EQ(CostFloat(&integer, 4088), -999999.0f);
  EXPECT_EQ(CostFloat(&floating, 4088), -999999.0f);
}

TEST(CostFloatTest, IntegerFormPieces) {
  const CostMap map = IntegerMap();
  EXPECT_EQ(CostFloat(&map, 0), 100.0f);
  EXPECT_EQ(CostFloat(&map, 10), 100.0f + 10);                 // (10 * 4) >> 2
  // Code 515 lies in piece 515 >> 9 = 1 at offset 3, giving 200 + (3 * 8 >> 2) = 206. A code past
  // 4095 is expected to keep piece 7 and use only its low nine bits.
  EXPECT_EQ(CostFloat(&map, 512 + 3), 200.0f + 6);             // (3 * 8) >> 2
  EXPECT_EQ(CostFloat(&map, 7 * 512 + 511), 800.0f + 127);     // (511 * 1) >> 2
  // Sums of phrase deltas can pass 4095; they keep to the last piece.
  EXPECT_EQ(CostFloat(&map, 4096 + 8), 800.0f + 2);
}

TEST(CostFloatTest, FloatingFormUsesThePiecewiseSubscripts) {
  const CostMap map = FloatingMap();
  EXPECT_FLOAT_EQ(CostFloat(&map, 100), 100 * 0.5f + 1.0f);
  EXPECT_FLOAT_EQ(CostFloat(&map, 600), 600 * 0.25f - 3.0f);
  EXPECT_FLOAT_EQ(CostFloat(&map, 3071), 3071 * 0.25f - 3.0f);
  EXPECT_FLOAT_EQ(CostFloat(&map, 3584), 3584 * 2.0f + 7.0f);
  EXPECT_EQ(Cost12(&map, 100 * 0.5f + 1.0f), 100u);
  EXPECT_EQ(Cost12(&map, -50.0f), 0u);
  EXPECT_EQ(Cost16(&map, 1234), 1234u);
}

TEST(BitWidthsTest, RoundTrip) {
  const uint32_t packed = PackBitWidths(1, 23, 9, 8, 3, 31);
  EXPECT_EQ(packed >> 30, 0u);
  uint32_t w[6];
  UnpackBitWidths(packed, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]);
  EXPECT_EQ(std::vector<uint32_t>(w, w + 6), (std::vector<uint32_t>{1, 23, 9, 8, 3, 31}));
}

// Sums wrap modulo 2^32, so 1 + 2 + 0xFFFFFFFF = 2. Only whole 4-byte words count. CreateChecksum
// gives the complement of the sum: ~0 for no words, ~9 for all four.
TEST(ChecksumTest, SumOfWholeWords) {
  const uint32_t words[] = {1, 2, 0xFFFFFFFF, 7};
  EXPECT_EQ(CalcChecksum(words, 12), 2u);
  EXPECT_EQ(CalcChecksum(words, 15), 2u) << "trailing bytes are ignored";
  EXPECT_EQ(CalcChecksum(words, 3), 0u);
  EXPECT_EQ(CreateChecksum(words, 3), 0xFFFFFFFFu);
  EXPECT_EQ(CreateChecksum(words, 16), ~9u);

  // A region whose checksum word holds CreateChecksum of the region (with that word zeroed)
  // checks as intact.
  uint32_t region[] = {5, 0, 99, 12345};
  // Storing ~(5 + 99 + 12345) makes the full sum x + ~x.
  region[1] = CreateChecksum(region, sizeof(region));
  EXPECT_EQ(CalcChecksum(region, sizeof(region)), 0xFFFFFFFFu);
}

struct TableBytes {
  SideTable header;
  SideTableEntry entries[5];
};

TEST(SideTableTest, SearchTakesTheLastOfEqualNumbers) {
  // Three entries share number 10. Both searches must return the last index whose number is at
  // most n, and -1 below the first number or for an empty table.
  TableBytes table = {{5, 0}, {{10, 0, 8, 0}, {10, 0, 16, 0}, {10, 0, 24, 0}, {20, 8, 8, 0},
                               {30, 16, 8, 0}}};
  struct Case {
    uint32_t n;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {9, -1}, {0, -1}, {10, 2}, {15, 2}, {20, 3}, {29, 3}, {30, 4}, {1000, 4}}) {
    EXPECT_EQ(BinarySearchSideTable(&table.header, c.n), c.want) << "n " << c.n;
    EXPECT_EQ(BinarySearchSideTableNum(table.entries, 5, c.n), c.want) << "n " << c.n;
  }
  EXPECT_EQ(BinarySearchSideTableNum(table.entries, 0, 10), -1);
}

TEST(FindContainingSegmentTest, FirstSegmentWhoseRangeHoldsTheNumber) {
  // Ranges are [firstnum, nextnum): b is empty and a stops before 10, so 10 falls to c. Where a
  // and c overlap at 5, the earlier segment in the list wins.
  SegmentHeaderFull a{}, b{}, c{};
  a.firstnum = 2, a.nextnum = 10;
  b.firstnum = 10, b.nextnum = 10;
  c.firstnum = 5, c.nextnum = 20;
  const std::vector<const SegmentHeaderFull*> list = {&a, &b, &c};
  EXPECT_EQ(FindContainingSegment(list, 1), nullptr);
  EXPECT_EQ(FindContainingSegment(list, 5), &a);
  EXPECT_EQ(FindContainingSegment(list, 10), &c);
  EXPECT_EQ(FindContainingSegment(list, 20), nullptr);
}

TEST(SegmentTypeNameTest, NamesAndUnknown) {
  EXPECT_STREQ(SegmentTypeName(kSegEnd), "End");
  EXPECT_STREQ(SegmentTypeName(kSegUpdateLangB), "eSegUpdateLangB");
  EXPECT_STREQ(SegmentTypeName(kSegNMTGraphLangB), "eSegNMTGraphLangB");
  EXPECT_STREQ(SegmentTypeName(48), "UNKNOWN");
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
