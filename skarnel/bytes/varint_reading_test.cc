#include "skarnel/bytes/varint_reading.h"

#include <cstdint>
#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace skarnel {
namespace varint_internal {
namespace {

// The running sum after three bytes that all carry the continuation bit.
uint32_t HeadSum(uint8_t b0, uint8_t b1, uint8_t b2) {
  return b0 + ((b1 - 1u) << 7) + ((b2 - 1u) << 14);
}

TEST(ReadVarint32SlowTest, DecodesTails) {
  struct Case {
    std::string bytes;  // the whole varint
    uint32_t want;
  };
  const Case cases[] = {
      {std::string("\x80\x80\x80\x80\x0f", 5), 15u << 28},
      {std::string("\xff\xff\xff\xff\x0f", 5), 0xffffffffu},
      {std::string("\x81\x80\x80\x01", 4), 1u + (1u << 21)},
      {std::string("\x80\x80\x80\x00", 4), 0},
  };
  for (const Case& c : cases) {
    const char* src = c.bytes.data() + 3;
    const char* end = c.bytes.data() + c.bytes.size();
    uint32_t value = 7;
    std::optional<const char*> next =
        ReadVarint32Slow(src, end, HeadSum(c.bytes[0], c.bytes[1], c.bytes[2]), value);
    ASSERT_TRUE(next.has_value()) << "varint of " << c.bytes.size() << " bytes";
    EXPECT_EQ(*next, end);
    EXPECT_EQ(value, c.want);
  }
}

TEST(ReadVarint32SlowTest, NullLimitReadsOnlyTheVarint) {
  const std::string bytes("\xff\xff\xff\x7f\x99", 5);
  uint32_t value = 0;
  std::optional<const char*> next = ReadVarint32Slow(bytes.data() + 3, nullptr,
                                                     HeadSum(0xff, 0xff, 0xff), value);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, bytes.data() + 4);
  EXPECT_EQ(value, (1u << 28) - 1);
}

TEST(ReadVarint32SlowTest, RefusesOverlongFifthByteAndShortInput) {
  const uint32_t acc = HeadSum(0x80, 0x80, 0x80);
  for (const std::string& tail : {std::string("\x80\x10", 2), std::string("\x80\x8f", 2)}) {
    uint32_t value = 42;
    EXPECT_FALSE(ReadVarint32Slow(tail.data(), tail.data() + 2, acc, value).has_value());
    EXPECT_EQ(value, 42u);
  }
  const std::string tail("\x80\x01", 2);
  uint32_t value = 42;
  EXPECT_FALSE(ReadVarint32Slow(tail.data(), tail.data(), acc, value).has_value());
  EXPECT_FALSE(ReadVarint32Slow(tail.data(), tail.data() + 1, acc, value).has_value());
  EXPECT_EQ(value, 42u);
}

// The 64-bit running sum after three bytes that all carry the continuation bit.
uint64_t HeadSum64(uint8_t b0, uint8_t b1, uint8_t b2) {
  return b0 + ((b1 - uint64_t{1}) << 7) + ((b2 - uint64_t{1}) << 14);
}

TEST(ReadVarint64SlowTest, Table) {
  struct Case {
    std::string bytes;       // the whole varint, or a cut-off or invalid one
    int limit;               // readable bytes, -1 for all
    bool ok;
    uint64_t want;
    int used;                // bytes of the varint
  };
  const std::string nine_ff(9, '\xff');
  const Case cases[] = {
      {nine_ff + "\x01", -1, true, ~uint64_t{0}, 10},
      {std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 10), -1, true,
       uint64_t{1} << 63, 10},
      {std::string("\x81\x80\x80\x05", 4), -1, true, 1 + (uint64_t{5} << 21), 4},
      {std::string("\xff\xff\xff\xff\x0f", 5), -1, true, 0xffffffffu, 5},
      {nine_ff + "\x02", -1, false, 0, 0},      // tenth byte above 1
      {nine_ff + "\x81", -1, false, 0, 0},      // tenth byte with the continuation bit
      {nine_ff + "\x01", 9, false, 0, 0},       // the limit comes before the tenth byte
      {std::string("\x80\x80\x80", 3), 3, false, 0, 0},  // the limit at the fourth byte
  };
  for (const Case& c : cases) {
    const char* src = c.bytes.data() + 3;
    const char* limit = c.bytes.data() + (c.limit < 0 ? c.bytes.size() : c.limit);
    uint64_t value = 7;
    std::optional<const char*> next =
        ReadVarint64Slow(src, limit, HeadSum64(c.bytes[0], c.bytes[1], c.bytes[2]), value);
    ASSERT_EQ(next.has_value(), c.ok) << "case of " << c.bytes.size() << " bytes";
    if (c.ok) {
      EXPECT_EQ(*next, c.bytes.data() + c.used);
      EXPECT_EQ(value, c.want);
    } else {
      EXPECT_EQ(value, 7u) << "no value may be stored";
    }
  }
}

}  // namespace
}  // namespace varint_internal
}  // namespace skarnel
