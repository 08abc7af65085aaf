/*
 * Tests the ordered-key encoders: exact bytes for a few values, strictly ascending keys across
 * ascending samples that include the extremes and the infinities, and round trips. It also covers
 * descending reverse keys, the single key shared by both zeros, zero padding of short floating
 * keys, and process death on integer keys of the wrong length.
 */
#include "strings/serialize.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

// Keys of `values`, which are in ascending order, must be strictly ascending byte-wise.
template <typename T, typename Encode>
void ExpectAscendingKeys(const std::vector<T>& values, Encode encode) {
  for (size_t i = 1; i < values.size(); ++i) {
    // std::string comparison goes through char_traits<char>, which compares bytes as unsigned
    // char, so this checks memcmp order.
    EXPECT_LT(encode(values[i - 1]), encode(values[i])) << values[i - 1] << " " << values[i];
  }
}

TEST(SerializeTest, Int32Keys) {
  // -1 is 0xFFFFFFFF, and flipping the sign bit gives 0x7FFFFFFF, one below the key of 0 on the
  // next line.
  EXPECT_EQ(Int32ToOrderedString(-1), std::string("\x7F\xFF\xFF\xFF", 4));
  EXPECT_EQ(Int32ToOrderedString(0), std::string("\x80\x00\x00\x00", 4));
  const std::vector<int32_t> values = {std::numeric_limits<int32_t>::min(), -1, 0, 1,
                                       std::numeric_limits<int32_t>::max()};
  ExpectAscendingKeys(values, Int32ToOrderedString);
  for (int32_t v : values) {
    EXPECT_EQ(OrderedStringToInt32(Int32ToOrderedString(v)), v);
    EXPECT_EQ(ReverseOrderedStringToInt32(Int32ToReverseOrderedString(v)), v);
  }
  EXPECT_LT(Int32ToReverseOrderedString(1), Int32ToReverseOrderedString(0));
  // Starting from an 11-byte string shows that the writer replaces the contents; appending would
  // leave 15 bytes.
  std::string key = "overwritten";
  OrderedStringFromInt32(5, &key);
  EXPECT_EQ(key.size(), 4u);
}

TEST(SerializeTest, Int64Keys) {
  const std::vector<int64_t> values = {std::numeric_limits<int64_t>::min(), -(int64_t{1} << 40),
                                       -1, 0, 1, std::numeric_limits<int64_t>::max()};
  ExpectAscendingKeys(values, Int64ToOrderedString);
  for (int64_t v : values) {
    EXPECT_EQ(Int64ToOrderedString(v).size(), 8u);
    EXPECT_EQ(OrderedStringToInt64(Int64ToOrderedString(v)), v);
    EXPECT_EQ(ReverseOrderedStringToInt64(Int64ToReverseOrderedString(v)), v);
  }
  // -5 is less than 7, so in reverse order its key must be the larger one.
  EXPECT_GT(Int64ToReverseOrderedString(-5), Int64ToReverseOrderedString(7));
}

TEST(SerializeTest, DoubleAndFloatKeys) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {-inf, -1.5, -1e-300, 0.0, 1e-300, 2.0, inf};
  ExpectAscendingKeys(values, DoubleToKey);
  EXPECT_EQ(DoubleToKey(-0.0), DoubleToKey(0.0));
  // +0.0 has all-zero bits, so only the flipped sign bit shows up, in the first byte.
  EXPECT_EQ(DoubleToKey(0.0), std::string("\x80\0\0\0\0\0\0\0", 8));
  for (double v : values) EXPECT_EQ(KeyToDouble(DoubleToKey(v)), v);
  // -0.0 shares the key of +0.0 and so decodes without its sign.
  EXPECT_FALSE(std::signbit(KeyToDouble(DoubleToKey(-0.0))));

  const std::vector<float> floats = {-std::numeric_limits<float>::infinity(), -1.5f, 0.0f, 2.0f,
                                     std::numeric_limits<float>::max()};
  ExpectAscendingKeys(floats, FloatToKey);
  EXPECT_EQ(FloatToKey(-0.0f), FloatToKey(0.0f));
  for (float v : floats) EXPECT_EQ(KeyToFloat(FloatToKey(v)), v);
}

TEST(SerializeTest, ShortFloatingKeysReadAsZeroPadded) {
  const std::string key = DoubleToKey(2.0);
  // Keeps only the first two bytes of the key and expects the same result as padding them out with
  // six zero bytes.
  EXPECT_EQ(KeyToDouble(key.substr(0, 2)), KeyToDouble(key.substr(0, 2) + std::string(6, '\0')));
  // An empty key must read like eight zero bytes, without going past its end.
  EXPECT_EQ(KeyToDouble(""), KeyToDouble(std::string(8, '\0')));
  EXPECT_EQ(KeyToFloat(FloatToKey(2.0f).substr(0, 1)),
            KeyToFloat(FloatToKey(2.0f).substr(0, 1) + std::string(3, '\0')));
}

TEST(SerializeDeathTest, WrongIntegerKeySizeStops) {
  // The regexes match the text of the failed CHECK conditions, with parentheses escaped.
  EXPECT_DEATH(OrderedStringToInt32("abc"), "key.size\\(\\) == sizeof\\(ui32\\)");
  EXPECT_DEATH(OrderedStringToInt64("abcd"), "key.size\\(\\) == sizeof\\(ui64\\)");
}

}  // namespace
}  // namespace NUVIOx_strings
