/*
 * The varint decoders are checked against hand-written byte strings and against the library's
 * varint writer. IntersectRange is checked for reporting overlap and for leaving its output alone
 * when there is none.
 */
#include "i18n/input/engine/lib/internal/coding_utils.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/range_utils.h"
#include "util/coding/varint.h"

namespace i18n_input {
namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(CodingUtilsTest, DecodeUint32sFromString) {
  struct Case {
    std::string bytes;
    bool ok;
    std::vector<uint32_t> values;  // decoded, also before a failure
  };
  // The cases cover the largest 32-bit value in five bytes, a fifth byte above 15, a lone
  // continuation byte, a value followed by a cut-off varint, and six bytes that exceed the
  // five-byte limit.
  for (const Case& c : std::vector<Case>{
           {"", true, {}},
           {"\x96\x01", true, {150}},
           {"\x01\x7F\x80\x01", true, {1, 127, 128}},
           {"\xFF\xFF\xFF\xFF\x0F", true, {0xFFFFFFFF}},
           {"\xFF\xFF\xFF\xFF\x10", false, {}},
           {"\x80", false, {}},
           {"\x05\x80", false, {5}},
           {"\x80\x80\x80\x80\x80\x01", false, {}},
       }) {
    // Prefilled with 99 to show that the output is cleared first.
    std::vector<uint32_t> values = {99};
    EXPECT_EQ(coding_utils::DecodeUint32sFromString(c.bytes, &values), c.ok);
    // Values decoded before a failure stay, as the case ending in a cut-off varint after 5 shows.
    EXPECT_EQ(values, c.values);
    // A null output still validates the whole string.
    EXPECT_EQ(coding_utils::DecodeUint32sFromString(c.bytes, nullptr), c.ok);
  }
}

TEST(CodingUtilsTest, RoundTripsTheVarintWriter) {
  std::string encoded;
  // The values sit on both sides of the one-to-two and two-to-three byte boundaries, and also
  // include a four-byte and a five-byte encoding.
  const std::vector<uint32_t> values = {0, 1, 127, 128, 16383, 16384, 0x0FFFFFFF, 0xFFFFFFFF};
  for (uint32_t value : values) Varint::Append32Slow(&encoded, value);
  std::vector<uint32_t> decoded;
  ASSERT_TRUE(coding_utils::DecodeUint32sFromString(encoded, &decoded));
  EXPECT_THAT(decoded, ElementsAreArray(values));
}

TEST(CodingUtilsTest, DecodeUint32FromStringMovesOnlyOnSuccess) {
  const std::string bytes("\x96\x01\x05\x80", 4);
  int position = 0;
  uint32_t value = 0;
  ASSERT_TRUE(coding_utils::DecodeUint32FromString(bytes, &position, &value));
  EXPECT_EQ(value, 150u);
  EXPECT_EQ(position, 2);
  ASSERT_TRUE(coding_utils::DecodeUint32FromString(bytes, &position, &value));
  EXPECT_EQ(value, 5u);
  // The byte at position 3 asks for a continuation that the string's end cuts off, so the position
  // and the value keep what the previous call left.
  EXPECT_FALSE(coding_utils::DecodeUint32FromString(bytes, &position, &value)) << "cut off";
  EXPECT_EQ(position, 3);
  EXPECT_EQ(value, 5u);
  // Positions at the end, beyond it and below zero are all refused, with the position untouched.
  for (int outside : {4, 100, -1}) {
    position = outside;
    EXPECT_FALSE(coding_utils::DecodeUint32FromString(bytes, &position, &value)) << outside;
    EXPECT_EQ(position, outside);
  }
}

TEST(IntersectRangeTest, Table) {
  using lib::lattice::IntersectRange;
  using lib::lattice::Range;
  struct Case {
    Range a, b;
    bool ok;
    Range want;
  };
  // Ranges that only touch, such as {2, 4} and {4, 9}, do not intersect, and neither does a
  // reversed range. The output starts at -7 to show that it is written only on success.
  for (const Case& c : std::vector<Case>{
           {{2, 5}, {4, 9}, true, {4, 5}},
           {{2, 4}, {4, 9}, false, {-7, -7}},
           {{0, 10}, {3, 4}, true, {3, 4}},
           {{5, 2}, {0, 9}, false, {-7, -7}},
       }) {
    Range out{-7, -7};
    EXPECT_EQ(IntersectRange(c.a, c.b, &out), c.ok);
    EXPECT_EQ(out.start, c.want.start);
    EXPECT_EQ(out.end, c.want.end);
    // A null output still yields the same answer.
    EXPECT_EQ(IntersectRange(c.a, c.b, nullptr), c.ok);
  }
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
