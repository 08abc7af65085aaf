/*
 * Tests that FlatVector packs values in the bit width of the largest and reads them back, both
 * after building and after mapping a serialized image that starts at a 4-byte offset. It also
 * covers a value that straddles two 64-bit units, a `set` on such a value, and the rejection of a
 * mapped image whose value size, mask or value count does not fit. Build and MapInto feed data
 * only through the public `build` and `map` calls, and ExpectValues compares every value in order.
 */
#include "i18n/input/engine/marisa/grimoire/vector/flat_vector.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace grimoire {
namespace vector {
namespace {

using marisa_testing::FailsWith;
using marisa_testing::FailsWithCode;
using marisa_testing::PlacedBytes;
using marisa_testing::Serialize;

// Copies the values into the `Vector<std::uint32_t>` that `build` takes.
void Build(const std::vector<std::uint32_t>& values, FlatVector* fv) {
  Vector<std::uint32_t> input;
  for (std::uint32_t value : values) {
    input.push_back(value);
  }
  fv->build(input);
}

void ExpectValues(const FlatVector& fv, const std::vector<std::uint32_t>& values) {
  // ASSERT_EQ returns from this helper on a size mismatch, so the loop never indexes past the end
  // of `fv`.
  ASSERT_EQ(fv.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(fv[i], values[i]) << "value " << i;
  }
}

// Mapping reads in place, so `fv` keeps reading the bytes of `image` after this returns, and
// `image` must outlive every read through `fv`.
void MapInto(const PlacedBytes& image, FlatVector* fv) {
  io::Mapper mapper;
  mapper.open(image.data(), image.size());
  fv->map(mapper);
}

TEST(FlatVectorTest, ValuesReadBackBuiltAndMapped) {
  std::mt19937 rng(3);
  // The widths that do not divide 64 make some values straddle two units. With width 3, value 21
  // starts at bit 63: it has unit offset 63, and 63 + 3 > 64.
  const std::size_t kWidths[] = {1, 3, 7, 13, 24, 31, 32};
  for (std::size_t width : kWidths) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    // A shift of `1u` by 32 is undefined, so width 32 gets its maximum written out.
    const std::uint32_t max = (width == 32) ? 0xFFFFFFFFu : ((1u << width) - 1);
    std::vector<std::uint32_t> values(333);
    for (std::uint32_t& value : values) {
      value = std::uniform_int_distribution<std::uint32_t>(0, max)(rng);
    }
    // The width comes from the largest value, so one value at `max` keeps random draws from giving
    // a narrower width.
    values[7] = max;  // fixes the width
    FlatVector built;
    Build(values, &built);
    EXPECT_EQ(built.value_size(), width);
    ExpectValues(built, values);

    // The 4-byte offset leaves the 64-bit units unaligned.
    const PlacedBytes image(Serialize(built), 4);
    FlatVector mapped;
    MapInto(image, &mapped);
    EXPECT_EQ(mapped.value_size(), width);
    // The mask is the low `width` bits, which is exactly `max`.
    EXPECT_EQ(mapped.mask(), max);
    ExpectValues(mapped, values);
  }
}

TEST(FlatVectorTest, ValueThatCrossesAUnitBoundaryReadsWhole) {
  // With 24 bits a value, value 2 occupies bits 48 to 71: the top of unit 0 and the bottom of
  // unit 1.
  FlatVector fv;
  // The value 0xFFFFFF sets the width to 24. Value 2 sits at bit 48, and 48 + 24 = 72 > 64, so its
  // low 16 bits come from unit 0 and its top 8 bits from unit 1.
  Build({0x000001, 0xFFFFFF, 0xABCDEF, 0x123456}, &fv);
  ASSERT_EQ(fv.value_size(), 24u);
  EXPECT_EQ(fv[2], 0xABCDEFu);
  EXPECT_EQ(fv[3], 0x123456u);
  // The write spans both units, and the two checks that follow confirm that the neighbouring
  // values 1 and 3 are untouched.
  fv.set(2, 0x654321);
  EXPECT_EQ(fv[1], 0xFFFFFFu);
  EXPECT_EQ(fv[2], 0x654321u);
  EXPECT_EQ(fv[3], 0x123456u);
}

TEST(FlatVectorTest, SmallCases) {
  FlatVector zeros;
  Build({0, 0}, &zeros);
  EXPECT_EQ(zeros.value_size(), 0u);
  EXPECT_EQ(zeros.mask(), 0u);
  EXPECT_EQ(zeros.total_size(), 8u);  // one unit
  ExpectValues(zeros, {0, 0});

  FlatVector five;
  Build({5}, &five);
  // 5 is binary 101, so it needs 3 bits and a mask of 7.
  EXPECT_EQ(five.value_size(), 3u);
  EXPECT_EQ(five.mask(), 7u);
  ExpectValues(five, {5});

  FlatVector none;
  Build({}, &none);
  // No values at all means no units.
  EXPECT_EQ(none.total_size(), 0u);
  EXPECT_TRUE(none.empty());
}

// Offsets in the image of a flat vector with `num_units` units.
std::size_t ValueSizeOffset(std::size_t num_units) { return 8 + (8 * num_units); }

TEST(FlatVectorTest, MalformedFieldsAreFormatErrors) {
  FlatVector fv;
  Build({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, &fv);  // 4 bits each: one unit
  const std::string image = Serialize(fv);
  // The value size lies at byte 16, after the 8-byte count and the one unit. The mask follows at
  // byte 20 and the value count at byte 24.
  const std::size_t value_size = ValueSizeOffset(1);

  std::string wide = image;
  const std::uint32_t thirty_three = 33;
  // 33 is one above the largest value size allowed.
  std::memcpy(&wide[value_size], &thirty_three, 4);
  EXPECT_TRUE(FailsWith([&] { FlatVector out; MapInto(PlacedBytes(wide, 0), &out); },
                        MARISA_FORMAT_ERROR, "temp_value_size > 32"));

  // More values than the units hold would read past them.
  std::string long_count = image;
  // 17 values of 4 bits need 68 bits, which is two units, but the image holds one.
  const unsigned long long many = 17;
  std::memcpy(&long_count[value_size + 8], &many, 8);
  EXPECT_TRUE(FailsWithCode([&] { FlatVector out; MapInto(PlacedBytes(long_count, 0), &out); },
                            MARISA_FORMAT_ERROR));

  std::string bad_mask = image;
  // Rewrites one byte of the stored mask, so it no longer matches the 4-bit width.
  bad_mask[value_size + 4] = 0x1F;
  EXPECT_TRUE(FailsWithCode([&] { FlatVector out; MapInto(PlacedBytes(bad_mask, 0), &out); },
                            MARISA_FORMAT_ERROR));
}

}  // namespace
}  // namespace vector
}  // namespace grimoire
}  // namespace marisa
