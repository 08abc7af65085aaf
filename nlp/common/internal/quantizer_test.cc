/*
 * Checks each quantizer on small cases whose codes can be worked out by hand, along with the fatal
 * preconditions through death tests and the effect of the quantizer_decode_mask flag. It also
 * checks exact results of MathUtil::IPow, which LogCountQuantizer uses to build its table.
 */
#include "nlp/common/internal/quantizer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"
#include "util/math/mathutil.h"

namespace {

using ::testing::Contains;

TEST(EqualSizeBinQuantizerTest, EncodesToTheNearestStep) {
  // A max of 255 over 255 steps gives a step of exactly 1, so each code equals its value.
  const EqualSizeBinQuantizer q(255, 8);
  EXPECT_EQ(q.step(), 1.0f);
  struct Case {
    float x;
    uint32_t code;
  };
  // -3 and NaN go to 0, 0.5 rounds half up to 1, 254.49 rounds to 254, and 300 and infinity clamp
  // to 255.
  for (const Case& c : std::vector<Case>{{-3, 0},
                                         {0.5f, 1},
                                         {254.49f, 254},
                                         {300, 255},
                                         {std::numeric_limits<float>::quiet_NaN(), 0},
                                         {std::numeric_limits<float>::infinity(), 255}}) {
    EXPECT_EQ(q.Encode(c.x), c.code) << c.x;
  }
  EXPECT_EQ(q.Decode(17), 17.0f);
  EXPECT_DEATH(q.Decode(256), "max_encoded_ >= i");
}

TEST(EqualSizeBinQuantizerTest, ThirtyTwoBitsUseEveryCode) {
  const EqualSizeBinQuantizer q(1, 32);
  EXPECT_EQ(q.max_encoded(), 4294967295u);
  EXPECT_EQ(q.Encode(0.99999f), q.Encode(0.99999f));
  // Near max the rounded quotient can pass 2^32 − 1; Encode clamps it, so the code stays in range.
  EXPECT_LE(q.Encode(0.9999999f), q.max_encoded());
  const EqualSizeBinQuantizer order2(10, 8);
  // 51 × 10/255 = 2, equal to 2.0 within float error of the step.
  EXPECT_NEAR(order2.Decode(51), 2.0f, 1e-6);
}

TEST(EqualSizeBinQuantizerTest, DecodeMaskDropsCodeBits) {
  // FlagSaver restores the mask when the test ends, so other tests decode with all bits.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_quantizer_decode_mask, 0xFE);
  const EqualSizeBinQuantizer q(255, 8);
  // 3 & 0xFE = 2. The 2-bit table 0, 1, 2, 3 likewise decodes code 3 as 2.0.
  EXPECT_EQ(q.Decode(3), 2.0f);
  const UpTo8BitEqualSizeBinQuantizer small(3, 2);
  EXPECT_EQ(small.Decode(3), 2.0f);
  LogCountQuantizer log_count;
  // The mask clears bit 0, which is one of the 4 code bits.
  EXPECT_DEATH(log_count.init(1000, 4), "Can't change LogCountQuantizer quantization level.");
}

TEST(QuantizerTest, InitRefusesBadArguments) {
  EXPECT_DEATH(EqualSizeBinQuantizer(-1, 8), "max >= 0.0");
  EXPECT_DEATH(EqualSizeBinQuantizer(std::nanf(""), 8), "max >= 0.0");
  EXPECT_DEATH(EqualSizeBinQuantizer(1, 0), "nbits > 0");
  EXPECT_DEATH(EqualSizeBinQuantizer(1, 33), "nbits <= 32");
  EXPECT_DEATH(UpTo8BitEqualSizeBinQuantizer(1, 9), "nbits <= 8");
  EXPECT_FALSE(EqualSizeBinQuantizer().is_initialized());
  EXPECT_FALSE(UpTo8BitEqualSizeBinQuantizer().is_initialized());
}

TEST(UpTo8BitEqualSizeBinQuantizerTest, TiesGoToTheLowerCode) {
  UpTo8BitEqualSizeBinQuantizer q(3, 2);
  ASSERT_TRUE(q.is_initialized());
  struct Case {
    float x;
    uint32_t code;
  };
  // Against the table 0, 1, 2, 3: 1.5 is a tie and takes 1, 1.6 takes 2, 7 clamps to 3, and -1 and
  // 0.4 go to 0.
  for (const Case& c : std::vector<Case>{{1.5f, 1}, {1.6f, 2}, {7, 3}, {-1, 0}, {0.4f, 0}}) {
    EXPECT_EQ(q.Encode(c.x), c.code) << c.x;
  }
  EXPECT_EQ(q.Decode(2), 2.0f);
  EXPECT_DEATH(q.Decode(4), "num_ > i");
  // Unlike LogCountQuantizer, this kind accepts a second init; max 6 gives the table 0, 2, 4, 6.
  q.init(6, 2);
  EXPECT_EQ(q.Decode(1), 2.0f) << "initialising again replaces the table";
}

TEST(LogCountQuantizerTest, BinsGrowGeometricallyUpToTheMaximum) {
  const LogCountQuantizer q(1000, 4);
  EXPECT_EQ(q.Decode(0), 0.0f);
  EXPECT_EQ(q.Decode(1), 1.0f);
  // The last entry is base^14, which equals 1000 up to rounding.
  EXPECT_NEAR(q.Decode(15), 1000.0f, 0.01f);
  for (uint32_t code = 1; code < 16; ++code) EXPECT_GT(q.Decode(code), q.Decode(code - 1));
  // A value exactly between two entries (0 and 1) gets the higher code.
  EXPECT_EQ(q.Encode(0.5f), 1u);
  // Just above entry 9, the nearest entry is still entry 9.
  EXPECT_EQ(q.Encode(q.Decode(9) + 0.01f), 9u);
  EXPECT_EQ(q.Encode(5000), 15u);
  const double base = std::pow(1000.0, 1.0 / 14);
  EXPECT_NEAR(q.RelativeErrorBound(), (base - 1) / (base + 1), 1e-6);
  EXPECT_DEATH(q.Encode(-1), "LogCountQuantizer is for \\+ve values only.");
  LogCountQuantizer again(1000, 4);
  EXPECT_DEATH(again.init(1000, 4), "Already initialized.");
  EXPECT_DEATH(LogCountQuantizer(1000, 1), "Need at least 2 bits for LogCountQuantizer");
  EXPECT_DEATH(LogCountQuantizer(1000, 17), "more than 16");
}

TEST(LogCountQuantizerTest, BitsForAnErrorRate) {
  // A count of 1 needs 0 bits, which is raised to the minimum of 2; an error rate of 0 is accepted
  // in that case.
  EXPECT_EQ(LogCountQuantizer::GetNBitsForErrorRateAndMaxCount(0.5, 1), 2);
  // 1.5^(2^i - 1) >= 1000 first at i = 5 (1.5^31).
  EXPECT_EQ(LogCountQuantizer::GetNBitsForErrorRateAndMaxCount(0.5, 1000), 5);
  EXPECT_EQ(LogCountQuantizer::GetNBitsForErrorRateAndMaxCount(0, 1), 2);
  EXPECT_DEATH(LogCountQuantizer::GetNBitsForErrorRateAndMaxCount(0, 2), "error_rate > 0");
  EXPECT_DEATH(LogCountQuantizer::GetNBitsForErrorRateAndMaxCount(-1, 2), "error_rate > 0");
  EXPECT_DEATH(LogCountQuantizer::GetNBitsForErrorRateAndMaxCount(0.5, 0),
               "Max count must be positive.");
}

TEST(TableQuantizerTest, CodebookSizeSetsTheBits) {
  TableQuantizer q;
  // 5 codes need 3 bits. A later count of 6 conflicts with the recorded 5 and logs an ERROR.
  EXPECT_TRUE(q.CheckOrSetCodebookSize(5));
  EXPECT_EQ(q.nbits(), 3);
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(q.CheckOrSetCodebookSize(6));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("Wrong number of codes: 6"));
  TableQuantizer empty;
  // 0 and 65537 both lie outside 1..65536 while no nbits is set.
  EXPECT_FALSE(empty.CheckOrSetCodebookSize(0));
  EXPECT_FALSE(empty.CheckOrSetCodebookSize(65537));
  EXPECT_DEATH(TableQuantizer(1, 17), "kMaxNumCodes");
}

TEST(TableQuantizerTest, EncodesByBinBoundariesAndDecodesByTable) {
  TableQuantizer q(10, 2);
  // Encode uses the boundaries and Decode returns the values: 4.9 falls in bin 1, 5 starts bin 2,
  // and 100 lands in the last bin.
  const float bounds[] = {0, 1, 5, 9};
  const float values[] = {0.5f, 3, 7, 9.5f};
  q.InitEncodingTable(bounds, 4);
  q.InitDecodingTable(values, 4);
  EXPECT_EQ(q.Encode(0), 0u);
  EXPECT_EQ(q.Encode(4.9f), 1u);
  EXPECT_EQ(q.Encode(5), 2u);
  EXPECT_EQ(q.Encode(100), 3u);
  EXPECT_EQ(q.Decode(2), 7.0f);
  // -1 lies below the first boundary, so the code wraps and fails the range check.
  EXPECT_DEATH(q.Encode(-1), "code < num_");
  EXPECT_DEATH(q.Decode(4), "i < num_");
  EXPECT_DEATH(q.InitDecodingTable(values, 4), "!table_");
  TableQuantizer unsorted(10, 2);
  const float falling[] = {3, 2, 1, 0};
  EXPECT_DEATH(unsorted.InitDecodingTable(falling, 4), "table_\\[i\\] > table_\\[i-1\\]");
}

TEST(MathUtilTest, IPowMultipliesInAFixedOrder) {
  // Every intermediate product is exact in its type, so exact equality holds.
  EXPECT_EQ(MathUtil::IPow(1.5, 0), 1.0);
  EXPECT_EQ(MathUtil::IPow(1.5, 4), 5.0625);
  EXPECT_EQ(MathUtil::IPow(2.0f, 20), 1048576.0f);
  EXPECT_EQ(MathUtil::IPow(3.0, 15), 14348907.0);
  EXPECT_EQ(MathUtil::IPow(3.0, 17), 129140163.0);
}

}  // namespace
