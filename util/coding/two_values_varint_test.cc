/*
 * Checks the packed byte layout against a table of known encodings and round-trips 32-bit and
 * 64-bit pairs through every decoder. It also checks that the decoders reject an oversized last
 * byte and a varint cut off by its limit. Each 32-bit case is decoded three ways: unbounded, with
 * the limit at the varint's end, and with zero padding so the limit is far away.
 */
#include "util/coding/two_values_varint.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using util::coding::TwoValuesVarint;

// Each int is narrowed to char, so values such as 0xDC keep their bit pattern.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct Case {
  uint32_t a, b;
  std::string bytes;
};

// The cases sit on length boundaries. (15, 7) is the largest single byte, 0x7F. (0, 8) needs two
// bytes because b's digit 8 sets bit 7 (w = 0x80). (31, 0) gives w = 0x010F, written as 8F 02. The
// maximum pair takes all 10 bytes, ending in 01.
std::vector<Case> Cases() {
  return {{0, 0, Bytes({0x00})},
          {1, 2, Bytes({0x21})},
          {15, 7, Bytes({0x7F})},
          {0, 8, Bytes({0x80, 0x01})},
          {31, 0, Bytes({0x8F, 0x02})},
          {300, 5, Bytes({0xDC, 0x84, 0x04})},
          {4294967295u, 4294967295u,
           Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})}};
}

TEST(TwoValuesVarintTest, EncodeAndDecode32) {
  for (const Case& c : Cases()) {
    std::string encoded;
    TwoValuesVarint::Encode32(&encoded, c.a, c.b);
    EXPECT_EQ(encoded, c.bytes) << c.a << "," << c.b;

    uint32_t a = 0, b = 0;
    EXPECT_EQ(TwoValuesVarint::Decode32Slow(c.bytes.data(), &a, &b),
              c.bytes.data() + c.bytes.size());
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);

    // Near limit: the bounded path is taken.
    std::vector<char> exact(c.bytes.begin(), c.bytes.end());
    a = b = 0;
    EXPECT_EQ(TwoValuesVarint::Decode32WithLimit(exact.data(), exact.data() + exact.size(), &a, &b),
              exact.data() + exact.size());
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);

    // Far limit: the fast path is taken.
    std::string padded = c.bytes + std::string(20, '\0');
    a = b = 0;
    EXPECT_EQ(
        TwoValuesVarint::Decode32WithLimit(padded.data(), padded.data() + padded.size(), &a, &b),
        padded.data() + c.bytes.size());
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

TEST(TwoValuesVarintTest, Encode64MatchesEncode32ForSmallValues) {
  for (const Case& c : Cases()) {
    std::string encoded;
    // 32-bit inputs leave both high halves zero, so Encode64 writes the same 64-bit varint as
    // Encode32.
    TwoValuesVarint::Encode64(&encoded, c.a, c.b);
    EXPECT_EQ(encoded, c.bytes) << c.a << "," << c.b;
  }
}

TEST(TwoValuesVarintTest, RoundTrip64) {
  // Bits at 1 << 32 and 1 << 63 land in the high halves and force the 128-bit path; the
  // mixed-digit pair checks that nibbles keep their order.
  const std::vector<std::pair<uint64_t, uint64_t>> pairs = {
      {uint64_t{1} << 32, 0},
      {0, uint64_t{1} << 63},
      {~uint64_t{0}, ~uint64_t{0}},
      {0x123456789ABCDEF0, 0x0FEDCBA987654321}};
  for (const auto& [want_a, want_b] : pairs) {
    std::string encoded;
    TwoValuesVarint::Encode64(&encoded, want_a, want_b);
    ASSERT_LE(encoded.size(), 19u);
    uint64_t a = 0, b = 0;
    EXPECT_EQ(TwoValuesVarint::Decode64Slow(encoded.data(), &a, &b),
              encoded.data() + encoded.size());
    EXPECT_EQ(a, want_a);
    EXPECT_EQ(b, want_b);
    std::vector<char> exact(encoded.begin(), encoded.end());
    a = b = 0;
    EXPECT_EQ(TwoValuesVarint::Decode64WithLimit(exact.data(), exact.data() + exact.size(), &a, &b),
              exact.data() + exact.size());
    EXPECT_EQ(a, want_a);
    EXPECT_EQ(b, want_b);
  }
  std::string all_ones;
  TwoValuesVarint::Encode64(&all_ones, ~uint64_t{0}, ~uint64_t{0});
  EXPECT_EQ(all_ones.size(), 19u);
  // 18 bytes carry 126 bits, leaving the top 2 bits for the last byte: 0x03.
  EXPECT_EQ(static_cast<unsigned char>(all_ones.back()), 0x03);
}

TEST(TwoValuesVarintTest, DecodeRejectsOverflowAndTruncation) {
  // The tenth byte 0x02 exceeds the 0x01 that Varint::Parse64Fallback accepts.
  const std::string overflow32 =
      Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02});
  uint32_t a = 0, b = 0;
  EXPECT_EQ(TwoValuesVarint::Decode32Slow(overflow32.data(), &a, &b), nullptr);

  std::string overflow64(18, static_cast<char>(0xFF));
  // 0x04 exceeds the 0x03 allowed in the 19th byte.
  overflow64.push_back(0x04);
  uint64_t a64 = 0, b64 = 0;
  EXPECT_EQ(TwoValuesVarint::Decode64Slow(overflow64.data(), &a64, &b64), nullptr);

  // These are the first two bytes of (300, 5) without the final 04. Since 0x84 has its
  // continuation bit set, the reader runs into limit.
  std::vector<char> cut = {static_cast<char>(0xDC), static_cast<char>(0x84)};
  EXPECT_EQ(TwoValuesVarint::Decode32WithLimit(cut.data(), cut.data() + cut.size(), &a, &b),
            nullptr);
  EXPECT_EQ(TwoValuesVarint::Decode64WithLimit(cut.data(), cut.data() + cut.size(), &a64, &b64),
            nullptr);
  // An empty range is rejected before any byte is read.
  EXPECT_EQ(TwoValuesVarint::Decode32WithLimit(cut.data(), cut.data(), &a, &b), nullptr);
}

}  // namespace
