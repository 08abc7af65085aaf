/*
 * Tests the varint tails in both forms. The pointer forms get running sums built as the inline
 * heads build them, and each test checks the returned end, the decoded value, and that `value` is
 * untouched on refusal. The Reader forms run through WindowReader with small windows, with and
 * without reading ahead. Those tests check results, cursor positions and the exact pulls
 * requested.
 */
#include "skarnel/bytes/varint_reading.h"

#include <cstdint>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "testing/skarnel/test_streams.h"

namespace skarnel {
namespace varint_internal {
namespace {

// The running sum after three bytes that all carry the continuation bit.
uint32_t HeadSum(uint8_t b0, uint8_t b1, uint8_t b2) {
  // For 0x80, 0x80, 0x80 this gives 128 + 16256 + 2080768 = 1 << 21. The value so far is 0, and
  // the 1 << 21 is the third byte's continuation bit, which the tail's (byte - 1) << 21 cancels.
  return b0 + ((b1 - 1u) << 7) + ((b2 - 1u) << 14);
}

TEST(ReadVarint32SlowTest, DecodesTails) {
  struct Case {
    std::string bytes;  // the whole varint
    uint32_t want;
  };
  // In the first case, four 0x80 bytes sum to 1 << 28 and the fifth byte 0x0f adds 14 << 28,
  // giving 15 << 28. In the last case, a fourth byte of 0 ends the varint after four bytes with
  // the value 0.
  const Case cases[] = {
      {std::string("\x80\x80\x80\x80\x0f", 5), 15u << 28},
      {std::string("\xff\xff\xff\xff\x0f", 5), 0xffffffffu},
      {std::string("\x81\x80\x80\x01", 4), 1u + (1u << 21)},
      {std::string("\x80\x80\x80\x00", 4), 0},
  };
  for (const Case& c : cases) {
    // The tail starts at the fourth byte; the first three are already folded into the sum.
    const char* src = c.bytes.data() + 3;
    const char* end = c.bytes.data() + c.bytes.size();
    uint32_t value = 7;
    std::optional<const char*> next =
        ReadVarint32Slow(src, end, HeadSum(c.bytes[0], c.bytes[1], c.bytes[2]), value);
    ASSERT_TRUE(next.has_value()) << "varint of " << c.bytes.size() << " bytes";
    // A success must stop exactly after the varint's last byte.
    EXPECT_EQ(*next, end);
    EXPECT_EQ(value, c.want);
  }
}

TEST(ReadVarint32SlowTest, NullLimitReadsOnlyTheVarint) {
  // The fourth byte 0x7f ends the varint, so the trailing 0x99 must never be read; with a null
  // limit, only the encoding itself stops the reading.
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
  // The fifth byte 0x10 is 16, and 0x8f is 143; both exceed 15 and are refused, even though 0x8f's
  // low bits would fit.
  for (const std::string& tail : {std::string("\x80\x10", 2), std::string("\x80\x8f", 2)}) {
    uint32_t value = 42;
    EXPECT_FALSE(ReadVarint32Slow(tail.data(), tail.data() + 2, acc, value).has_value());
    EXPECT_EQ(value, 42u);
  }
  const std::string tail("\x80\x01", 2);
  uint32_t value = 42;
  // The limit is put first at the fourth byte and then at the fifth; both cases run out before the
  // varint ends.
  EXPECT_FALSE(ReadVarint32Slow(tail.data(), tail.data(), acc, value).has_value());
  EXPECT_FALSE(ReadVarint32Slow(tail.data(), tail.data() + 1, acc, value).has_value());
  // Even after the fourth byte has been read, a refusal stores nothing.
  EXPECT_EQ(value, 42u);
}

// The 64-bit running sum after three bytes that all carry the continuation bit.
uint64_t HeadSum64(uint8_t b0, uint8_t b1, uint8_t b2) {
  return b0 + ((b1 - uint64_t{1}) << 7) + ((b2 - uint64_t{1}) << 14);
}

TEST(ReadVarint64SlowTest, Table) {
  struct Case {
    std::string bytes;       // the whole varint, or a cut-off or invalid one
    // This counts readable bytes from the start of `bytes`, not from the fourth byte where the
    // tail begins.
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
    // The 7 marks `value`, so a refusal can be seen to leave it as it was.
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

using skarnel_testing::WindowReader;
using skarnel_testing::WindowReaderOptions;

TEST(ReadVarintReaderTest, EmptySourceGivesFalse) {
  // Running out of data gives false without failing the reader.
  WindowReader reader("");
  uint32_t value32 = 0;
  uint64_t value64 = 0;
  EXPECT_FALSE(ReadVarint32Slow<false>(reader, value32));
  EXPECT_FALSE(ReadVarint64Slow<true>(reader, value64));
  EXPECT_TRUE(reader.ok());
}

TEST(ReadVarintReaderTest, CanonicalRefusesATrailingZeroByte) {
  // Window 1 ends the buffer on 0x80, a continuation byte, which sends the read through the
  // byte-by-byte loop. Windows 2 and 16 end on the 0x00, so the buffered decode runs.
  for (const size_t window : {1, 2, 16}) {
    WindowReader lenient(std::string("\x80\x00", 2), {.window = window});
    uint32_t value = 7;
    EXPECT_TRUE(ReadVarint32Slow<false>(lenient, value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(lenient.pos(), 2u);

    WindowReader canonical(std::string("\x80\x00", 2), {.window = window});
    // 0x80 0x00 encodes 0 in two bytes; the canonical form accepts only the single byte 0x00.
    EXPECT_FALSE(ReadVarint32Slow<true>(canonical, value));
    EXPECT_EQ(canonical.pos(), 0u) << "the cursor stays on the 0x80";
    EXPECT_EQ(static_cast<uint8_t>(*canonical.cursor()), 0x80);

    // A single 0x00 is the shortest form of 0, so both forms accept it.
    for (const bool canonical_form : {false, true}) {
      WindowReader zero(std::string("\x00", 1), {.window = window});
      uint64_t zero_value = 9;
      EXPECT_TRUE(canonical_form ? ReadVarint64Slow<true>(zero, zero_value)
                                 : ReadVarint64Slow<false>(zero, zero_value));
      EXPECT_EQ(zero_value, 0u);
    }
  }
}

TEST(ReadVarintReaderTest, AReaderThatDoesNotReadAheadIsAskedOnlyForTheNextByte) {
  // Window 3 buffers the three 0x81 bytes; the buffer ends on a continuation bit, so reading ahead
  // is not possible and the byte-by-byte loop runs.
  WindowReader reader(std::string("\x81\x81\x81\x01", 4), {.window = 3});
  ASSERT_TRUE(reader.Pull());
  ASSERT_EQ(reader.available(), 3u);
  uint32_t value = 0;
  EXPECT_TRUE(ReadVarint32Slow<true>(reader, value));
  // Each 0x81 adds 1 to its own 7-bit group, and the final 0x01 adds 1 << 21.
  EXPECT_EQ(value, 1u + (1u << 7) + (1u << 14) + (1u << 21));
  ASSERT_EQ(reader.pulls().size(), 2u);
  // For the fourth byte, at index 3, the loop asks for index + 2 = 4 bytes, with 5 recommended,
  // the longest 32-bit varint.
  EXPECT_EQ(reader.pulls()[1], (std::pair<size_t, size_t>(4, 5)));
}

TEST(ReadVarintReaderTest, AReaderThatReadsAheadIsAskedForTheLongestVarint) {
  WindowReader reader(std::string("\x81\x81\x81\x01", 4),
                      {.window = 3, .tolerates_reading_ahead = true});
  ASSERT_TRUE(reader.Pull());
  uint64_t value = 0;
  EXPECT_TRUE(ReadVarint64Slow<false>(reader, value));
  EXPECT_EQ(value, 1u + (1u << 7) + (1u << 14) + (1u << 21));
  // With reading ahead allowed, one pull asks for 10 bytes, the longest 64-bit varint, and the
  // buffered decode follows.
  EXPECT_EQ(reader.pulls().back(), (std::pair<size_t, size_t>(10, 0)));
}

TEST(ReadVarintReaderTest, LastByteLimits) {
  struct Case {
    std::string bytes;
    bool valid32, valid64;
  };
  // Six bytes are valid for 64 bits, because 0x8f continues and 0x01 ends the varint, but refused
  // for 32 bits at the fifth byte. The cut-off 0x80 0x80 is refused by both widths.
  const Case cases[] = {
      {std::string("\xff\xff\xff\xff\x0f", 5), true, true},
      {std::string("\xff\xff\xff\xff\x10", 5), false, true},
      {std::string("\xff\xff\xff\xff\x8f\x01", 6), false, true},
      {std::string(9, '\xff') + "\x01", false, true},
      {std::string(9, '\xff') + "\x02", false, false},
      {std::string("\x80\x80", 2), false, false},
  };
  for (const Case& c : cases) {
    for (const size_t window : {1, 3, 7, 32}) {
      for (const bool ahead : {false, true}) {
        const WindowReaderOptions options{.window = window, .tolerates_reading_ahead = ahead};
        WindowReader reader32(c.bytes, options);
        uint32_t value32 = 0;
        EXPECT_EQ(ReadVarint32Slow<false>(reader32, value32), c.valid32)
            << "window " << window << " ahead " << ahead;
        if (!c.valid32) {
          // A refused decode must leave the cursor at the start for every window and mode.
          EXPECT_EQ(reader32.pos(), 0u);
        }
        WindowReader reader64(c.bytes, options);
        uint64_t value64 = 0;
        EXPECT_EQ(ReadVarint64Slow<false>(reader64, value64), c.valid64);
        // Only the ten-byte encoding, nine 0xff bytes then 0x01, decodes to all 64 bits set.
        if (c.valid64 && c.bytes.size() == 10) {
          EXPECT_EQ(value64, ~uint64_t{0});
        }
      }
    }
  }
}

TEST(ReadVarintReaderTest, FastFormsDecodeOnlyWhatIsBuffered) {
  // 0x96 0x01 is 150: 0x96 is added whole and (0x01 - 1) << 7 adds 0. Window 1 buffers only 0x96,
  // so the fast form refuses without pulling.
  WindowReader reader(std::string("\x96\x01\x05", 3), {.window = 1});
  ASSERT_TRUE(reader.Pull());
  uint32_t value = 0;
  EXPECT_FALSE(ReadVarint32Fast<false>(reader, value));
  EXPECT_EQ(reader.pos(), 0u);
  ASSERT_TRUE(reader.Pull(3));
  EXPECT_TRUE(ReadVarint32Fast<true>(reader, value));
  EXPECT_EQ(value, 150u);
  uint64_t value64 = 0;
  // The cursor has moved past the two bytes of 150, so only 0x05 remains.
  EXPECT_TRUE(ReadVarint64Fast<false>(reader, value64));
  EXPECT_EQ(value64, 5u);
}

}  // namespace
}  // namespace varint_internal
}  // namespace skarnel
