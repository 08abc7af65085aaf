/*
 * Exercises ScalarValue only through its public calls. Each case builds a value and checks the
 * text from DebugString, the bytes from GetSpan, or how Equal and is_binary_zero treat type,
 * quantization and negative zero. FromBytes is checked to read stored bytes back without
 * conversion, and a death test covers type 0.
 */
#include "quillmere/device/inference/scalar_value.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;

// Default parameters serve as the unquantized case: the expected texts treat the value as stored
// directly, so 255.4 gives u8_255 and -2.5 gives i16_-3.
const QuantizationParams kPlain;

TEST(ScalarValueTest, QuantizesRoundsAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    DataType type;
    QuantizationParams quantization;
    float value;
    std::string text;
  };
  // Traces: {1, 2} with 3.0 in float32 gives 3/2+1 = 2.5, unrounded. -2.5 rounds half away from
  // zero to -3. -3e9 saturates at the int32 minimum. -0.4 rounds to zero, while -3.0 saturates to
  // 0 for uint8.
  for (const Case& c : std::vector<Case>{
           {DataType::kUint8, {10, 0.5}, 2.25f, "u8_15"},  // 14.5 rounds away from zero
           {DataType::kUint8, kPlain, 255.4f, "u8_255"},
           {DataType::kUint8, kPlain, 255.5f, "u8_255"},  // rounds to 256, saturates
           {DataType::kUint8, kPlain, -0.4f, "u8_0"},
           {DataType::kUint8, kPlain, -3.0f, "u8_0"},
           {DataType::kInt16, kPlain, -40000.0f, "i16_-32768"},
           {DataType::kInt16, kPlain, 40000.0f, "i16_32767"},
           {DataType::kInt16, kPlain, -2.5f, "i16_-3"},
           {DataType::kInt32, kPlain, nan, "i32_0"},
           {DataType::kInt32, kPlain, 3e9f, "i32_2147483647"},
           {DataType::kInt32, kPlain, -3e9f, "i32_-2147483648"},
           {DataType::kFloat32, {1, 2}, 3.0f, "f32_2.500000"},
           {DataType::kFloat32, kPlain, 1.5f, "f32_1.500000"},
           {DataType::kBool, {0, 0.5}, -0.0f, "false"},
           {DataType::kBool, {5, 0.5}, 0.25f, "true"},  // never quantized
       }) {
    // The type name and input are streamed so a failing row can be told apart from the others.
    EXPECT_EQ(ScalarValue(c.type, c.quantization, c.value).DebugString(), c.text)
        << DataTypeString(c.type) << " " << c.value;
  }
}

TEST(ScalarValueTest, BytesAreTheElementAndZeroBeyondIt) {
  EXPECT_THAT(ScalarValue(DataType::kUint8, kPlain, 200).GetSpan(), ElementsAre(200));
  // -2 as int16 is 0xfffe, and the span shows its low byte first.
  EXPECT_THAT(ScalarValue(DataType::kInt16, kPlain, -2).GetSpan(), ElementsAre(0xfe, 0xff));
  // 258 is 0x0102, so the int32 span holds 2 then 1, followed by the two zero high bytes.
  EXPECT_THAT(ScalarValue(DataType::kInt32, kPlain, 258).GetSpan(), ElementsAre(2, 1, 0, 0));
  // Bool stores 1 for any nonzero input, here 7.
  EXPECT_THAT(ScalarValue(DataType::kBool, kPlain, 7).GetSpan(), ElementsAre(1));
  EXPECT_TRUE(ScalarValue(DataType::kInt16, kPlain, 7).GetSpan().size() == 2);
  // Code 5 is unused, so the element has no bytes.
  EXPECT_TRUE(ScalarValue(static_cast<DataType>(5), kPlain, 7).GetSpan().empty());
}

TEST(ScalarValueTest, FromBytesKeepsTheElementExactly) {
  const int32_t big = 16777217;  // not representable as a float
  // The float constructor cannot produce this integer exactly, so reading it back unchanged shows
  // FromBytes copies the bytes without converting them.
  const ScalarValue v = ScalarValue::FromBytes(
      DataType::kInt32, absl::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(&big), 4));
  EXPECT_EQ(v.DebugString(), "i32_16777217");
  const uint8_t one = 1;
  EXPECT_EQ(ScalarValue::FromBytes(DataType::kBool, absl::MakeConstSpan(&one, 1)).DebugString(),
            "true");
}

TEST(ScalarValueTest, EqualityAndZero) {
  // Equal compares the stored element, not the inputs: plain 3 and 2/1+1 both store 3.
  EXPECT_TRUE(ScalarValue::Equal(ScalarValue(DataType::kUint8, kPlain, 3),
                                 ScalarValue(DataType::kUint8, {1, 1}, 2)));
  // The stored byte is the same, but the types differ, so the values are unequal.
  EXPECT_FALSE(ScalarValue::Equal(ScalarValue(DataType::kUint8, kPlain, 3),
                                  ScalarValue(DataType::kBool, kPlain, 3)));
  // Negative zero is zero by value though not by bytes.
  EXPECT_TRUE(ScalarValue(DataType::kFloat32, kPlain, -0.0f).is_binary_zero());
  // The sign bit makes -0.0 differ from 0.0 byte for byte, so Equal fails even though
  // is_binary_zero is true.
  EXPECT_FALSE(ScalarValue::Equal(ScalarValue(DataType::kFloat32, kPlain, -0.0f),
                                  ScalarValue(DataType::kFloat32, kPlain, 0.0f)));
  // -10/1+10 quantizes to exactly 0.
  EXPECT_TRUE(ScalarValue(DataType::kUint8, {10, 1}, -10).is_binary_zero());
  EXPECT_FALSE(ScalarValue(DataType::kInt32, kPlain, 1).is_binary_zero());
  // Unused code 7 holds a zero value, so it counts as zero.
  EXPECT_TRUE(ScalarValue(static_cast<DataType>(7), kPlain, 1).is_binary_zero());
  EXPECT_EQ(ScalarValue(static_cast<DataType>(2), kPlain, 1).DebugString(), "(unknown)");
}

TEST(ScalarValueDeathTest, InvalidTypeIsFatal) {
  // Type 0 reaches the quantizer, which aborts with this message.
  EXPECT_DEATH(ScalarValue(DataType::kInvalid, kPlain, 1), "Invalid type given to QuantizeTo()");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
