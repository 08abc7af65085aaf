/*
 * Checks the decimal writers against fixed expected strings, against std::to_string at every digit
 * count from 1 to 20, and checks that the backward variant ends exactly at the given position. The
 * two Dec helpers turn a forward WriteDec call into a std::string that runs from the buffer start
 * to the returned end.
 */
#include "skarnel/bytes/write_int.h"

#include <cstdint>
#include <limits>
#include <string>

#include "absl/numeric/int128.h"
#include "gtest/gtest.h"

namespace skarnel {
namespace write_int_internal {
namespace {

template <typename T>
std::string Dec(T value) {
  // 64 bytes holds the 40 characters of the int128 minimum and the widths up to 25 used below; a
  // larger width would overrun it.
  char buffer[64];
  return std::string(buffer, WriteDec(value, buffer));
}

template <typename T>
std::string Dec(T value, size_t width) {
  char buffer[64];
  return std::string(buffer, WriteDec(value, buffer, width));
}

TEST(WriteDecTest, Examples) {
  EXPECT_EQ(Dec(uint32_t{0}), "0");
  EXPECT_EQ(Dec(uint32_t{0}, 3), "000");
  // The signed minimums have no positive counterpart in their own type, which makes them the edge
  // case for the sign handling.
  EXPECT_EQ(Dec(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(Dec(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Dec(int32_t{-5}, 4), "-005");
  // A width below the natural length adds no padding.
  EXPECT_EQ(Dec(int64_t{-5}, 0), "-5");
  EXPECT_EQ(Dec(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Dec(absl::Uint128Max()), "340282366920938463463374607431768211455");
  // 4294967296 is 2^32, the first value past the 32-bit range, and 10000000000 is the first
  // 11-digit value.
  EXPECT_EQ(Dec(uint64_t{4294967296}), "4294967296");
  EXPECT_EQ(Dec(uint64_t{10000000000}), "10000000000");
  EXPECT_EQ(Dec(uint32_t{7}, 12), "000000000007");
  EXPECT_EQ(Dec(uint64_t{7}, 25), std::string(24, '0') + "7");
  EXPECT_EQ(Dec(absl::Int128Min()), "-170141183460469231731687303715884105728");
  EXPECT_EQ(Dec(absl::int128(-42), 6), "-00042");
  EXPECT_EQ(Dec(absl::MakeUint128(1, 0)), "18446744073709551616");
  // High word 5 and low word 7766279631452241920 give 5 * 2^64 + 7766279631452241920 = 10^20, the
  // first 21-digit value.
  EXPECT_EQ(Dec(absl::MakeUint128(5, 7766279631452241920)), "100000000000000000000");
}

TEST(WriteDecTest, MatchesTheStandardLibraryAtEveryDigitCount) {
  uint64_t power = 1;
  // At digit count k, power is 10^(k-1), the smallest k-digit value, and power - 1 is the largest
  // (k-1)-digit one (0 when k is 1).
  for (int digits = 1; digits <= 20; ++digits) {
    for (const uint64_t value : {power, power - 1, power + 7, power * 9 / 2 + 1}) {
      EXPECT_EQ(Dec(value), std::to_string(value));
      if (value <= std::numeric_limits<uint32_t>::max()) {
        EXPECT_EQ(Dec(static_cast<uint32_t>(value)), std::to_string(value));
      }
      // Only values that fit in int64 are negated, so the negation cannot overflow.
      if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        const int64_t negative = -static_cast<int64_t>(value);
        EXPECT_EQ(Dec(negative), std::to_string(negative));
      }
    }
    // After the twentieth pass, 10^20 would not fit in 64 bits, so power stays at 10^19.
    if (digits < 20) power *= 10;
  }
}

TEST(WriteDecBackwardTest, EndsAtTheGivenPosition) {
  char buffer[16];
  char* const end = buffer + sizeof(buffer);
  // Each backward write reuses the same end, so later calls overwrite the tail of the buffer and
  // are read from their own returned start.
  char* const first = WriteDecBackward(uint32_t{12345}, end);
  EXPECT_EQ(first, end - 5);
  EXPECT_EQ(std::string(first, end), "12345");
  EXPECT_EQ(std::string(WriteDecBackward(int64_t{-907}, end), end), "-907");
  // The 39 digits of the largest uint128 do not fit in the 16-byte buffer.
  char wide[48];
  char* const wide_end = wide + sizeof(wide);
  EXPECT_EQ(std::string(WriteDecBackward(absl::Uint128Max(), wide_end), wide_end),
            "340282366920938463463374607431768211455");
  EXPECT_EQ(std::string(WriteDecBackward(uint64_t{0}, end), end), "0");
}

}  // namespace
}  // namespace write_int_internal
}  // namespace skarnel
