/*
 * Tests QuantizationParams through tolerant equality, debug strings, an absent table, the
 * zero-point choice and nudging in FromRange, its error messages, and GetQuantizationRange,
 * including the case where it writes nothing.
 */
#include "quillmere/device/inference/quantization_params.h"

#include <cmath>
#include <limits>
#include <string>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::DoubleEq;
using ::testing::HasSubstr;

TEST(QuantizationParamsTest, EqualAllowsScalesWithinFloatEpsilon) {
  // 1e-8 lies under the 2^-23 tolerance (about 1.19e-7), while 0.0001 lies far over it.
  EXPECT_TRUE(QuantizationParams::Equal({3, 0.5}, {3, 0.5 + 1e-8}));
  EXPECT_FALSE(QuantizationParams::Equal({3, 0.5}, {3, 0.5001}));
  // Zero points must match exactly, whatever the scales.
  EXPECT_FALSE(QuantizationParams::Equal({3, 0.5}, {4, 0.5}));
}

TEST(QuantizationParamsTest, DebugString) {
  EXPECT_EQ(QuantizationParams().DebugString(), "(unquant)");
  EXPECT_EQ(QuantizationParams(10, 0.5).DebugString(), "zero=10, scale=0.5");
  // 2/255 shows the six significant digits of %g.
  EXPECT_EQ(QuantizationParams(-3, 2.0 / 255).DebugString(), "zero=-3, scale=0.00784314");
  // However tiny, a non-zero scale still formats as quantized, in exponent form.
  EXPECT_EQ(QuantizationParams(0, 1e-9).DebugString(), "zero=0, scale=1e-09");
}

TEST(QuantizationParamsTest, NullTableIsUnquantized) {
  // This goes through the table constructor with an absent table.
  const QuantizationParams params(static_cast<const QuantizationParamsDef*>(nullptr));
  EXPECT_EQ(params.zero_point, 0);
  EXPECT_EQ(params.scale, 0);
}

TEST(QuantizationParamsTest, FromRange) {
  absl::StatusOr<QuantizationParams> wide = QuantizationParams::FromRange(DataType::kUint8, -1, 1, false);
  ASSERT_TRUE(wide.ok());
  EXPECT_THAT(wide->scale, DoubleEq(2.0 / 255));
  EXPECT_EQ(wide->zero_point, 128);

  // With qmin 1 the scale is 2/254, and rmin/scale is -127. Both candidates are then 1+127 = 128
  // and 255-127 = 128.
  absl::StatusOr<QuantizationParams> narrow = QuantizationParams::FromRange(DataType::kUint8, -1, 1, true);
  ASSERT_TRUE(narrow.ok());
  EXPECT_THAT(narrow->scale, DoubleEq(2.0 / 254));
  EXPECT_EQ(narrow->zero_point, 128);

  // Equal ends are accepted only at 0, and they give the unquantized parameters.
  absl::StatusOr<QuantizationParams> zero = QuantizationParams::FromRange(DataType::kUint8, 0, 0, false);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->zero_point, 0);
  EXPECT_EQ(zero->scale, 0);

  absl::StatusOr<QuantizationParams> int16 = QuantizationParams::FromRange(DataType::kInt16, -2, 2, false);
  ASSERT_TRUE(int16.ok());
  EXPECT_THAT(int16->scale, DoubleEq(4.0 / 65535));
  // Both candidates are -0.5; the maximum's has the smaller error, and -0.5 rounds away from 0.
  EXPECT_EQ(int16->zero_point, -1);
}

TEST(QuantizationParamsTest, FromRangeFailures) {
  EXPECT_THAT(QuantizationParams::FromRange(DataType::kInt16, 0.5, 1, false).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "0 should always be representable but is not with rmin=0.5, rmax=1"));
  EXPECT_THAT(QuantizationParams::FromRange(DataType::kFloat32, -1, 1, false).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Unsupported data type for quantization: float32"));
  // -0.0 compares equal to 0.0, so both the zero-containment check and the equal-ends check pass.
  EXPECT_THAT(QuantizationParams::FromRange(DataType::kUint8, -0.0, 0.0, false).status().ok(),
              true);
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite range gives an infinite scale and a NaN zero point. The message ends with that
  // value, so only its prefix is matched.
  EXPECT_THAT(QuantizationParams::FromRange(DataType::kUint8, -inf, inf, false).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       HasSubstr("Nudged zero point must be in quantized range; 0 <= ")));
}

TEST(QuantizationParamsTest, GetQuantizationRange) {
  // The outputs start at 7 so that a missed write would show.
  double min = 7;
  double max = 7;
  // 0.5*(0-10) = -5 and 0.5*(255-10) = 122.5.
  ASSERT_TRUE(GetQuantizationRange(DataType::kUint8, {10, 0.5}, &min, &max));
  EXPECT_EQ(min, -5);
  EXPECT_EQ(max, 122.5);
  // Zero point 0 and scale 1 map int16 onto its own range.
  ASSERT_TRUE(GetQuantizationRange(DataType::kInt16, {0, 1}, &min, &max));
  EXPECT_EQ(min, -32768);
  EXPECT_EQ(max, 32767);
  min = max = 7;
  // An unsupported type must leave both outputs untouched.
  EXPECT_FALSE(GetQuantizationRange(DataType::kFloat32, {0, 1}, &min, &max));
  EXPECT_EQ(min, 7);
  EXPECT_EQ(max, 7);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
