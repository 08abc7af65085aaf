/*
 * Checks the varint coder against hand-worked byte tables and against itself: encoders against
 * fixed bytes and the Encoder length helpers, append against encode, and every reader on overflow,
 * non-minimal, truncated and backward input. Where a read must fail, the output is preset to a
 * marker so the test can see it stayed unwritten.
 */
#include "util/coding/varint.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/coding/coder.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// kMax32 bytes always hold the longest 32-bit varint, and the string runs from the buffer start to
// the pointer Encode32 returns, so its size is the encoded length.
std::string Encoded32(uint32_t v) {
  char buffer[Varint::kMax32];
  return std::string(buffer, Varint::Encode32(buffer, v));
}

std::string Encoded64(uint64_t v) {
  char buffer[Varint::kMax64];
  return std::string(buffer, Varint::Encode64(buffer, v));
}

TEST(VarintTest, Encode32Table) {
  struct Case {
    uint32_t value;
    std::string bytes;
  };
  // Worked row: 300 is 0b100101100; its low seven bits 0x2C with bit 7 set give 0xAC, and 300 >> 7
  // = 2 gives the final 0x02.
  for (const Case& c : std::vector<Case>{{0, Bytes({0x00})},
                                         {127, Bytes({0x7F})},
                                         {128, Bytes({0x80, 0x01})},
                                         {300, Bytes({0xAC, 0x02})},
                                         {4294967295u, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})}}) {
    EXPECT_EQ(Encoded32(c.value), c.bytes) << c.value;
    EXPECT_EQ(Encoded64(c.value), c.bytes) << c.value;
    EXPECT_EQ(Encoder::varint32_length(c.value), static_cast<int>(c.bytes.size())) << c.value;
  }
}

TEST(VarintTest, Encode64CrossesEveryPath) {
  // Bit 63 lies past nine groups of seven zero bits, so nine 0x80 bytes precede a tenth byte of
  // 0x01.
  EXPECT_EQ(Encoded64(uint64_t{1} << 63),
            Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}));
  // Around the 2^28 and 2^35 boundaries where the encoder switches paths.
  for (uint64_t v : {(uint64_t{1} << 28) - 1, uint64_t{1} << 28, (uint64_t{1} << 35) - 1,
                     uint64_t{1} << 35, ~uint64_t{0}}) {
    // 2^28 - 1 fits in four bytes and 2^28 needs five; 2^35 - 1 fits in five and 2^35 needs six;
    // all ones needs ten.
    const std::string bytes = Encoded64(v);
    EXPECT_EQ(static_cast<int>(bytes.size()), Encoder::varint64_length(v)) << v;
    uint64_t parsed = 0;
    EXPECT_EQ(Varint::Parse64(bytes.data(), &parsed), bytes.data() + bytes.size()) << v;
    EXPECT_EQ(parsed, v);
  }
  EXPECT_EQ(Encoder::varint64_length(0), 1);
  EXPECT_EQ(Encoder::varint64_length(~uint64_t{0}), 10);
}

TEST(VarintTest, AppendMatchesEncode) {
  // Starting from "x" shows that appends extend the string; 5 may take the inline push_back when
  // capacity allows, while 300 and 2^40 are at least 128 and always take the Slow path.
  std::string s = "x";
  Varint::Append32(&s, 5);
  Varint::Append32(&s, 300);
  Varint::Append64(&s, uint64_t{1} << 40);
  EXPECT_EQ(s, "x" + Encoded32(5) + Encoded32(300) + Encoded64(uint64_t{1} << 40));
}

TEST(VarintTest, Parse32RejectsOverflowingFifthByte) {
  // The fifth byte carries bits 28 to 34, so 0x10 sets bit 32, one past what a uint32_t holds.
  const std::string too_big = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x10});
  uint32_t v = 7;
  EXPECT_EQ(Varint::Parse32Fallback(too_big.data(), &v), nullptr);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(Varint::Parse32WithLimit(too_big.data(), too_big.data() + too_big.size(), &v), nullptr);

  const std::string max = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
  EXPECT_EQ(Varint::Parse32Fallback(max.data(), &v), max.data() + 5);
  EXPECT_EQ(v, 4294967295u);
}

TEST(VarintTest, Parse64RejectsOverflowingTenthByte) {
  const std::string bytes = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02});
  uint64_t v = 0;
  EXPECT_EQ(Varint::Parse64Fallback(bytes.data(), &v), nullptr);
  EXPECT_EQ(Varint::Parse64WithLimit(bytes.data(), bytes.data() + bytes.size(), &v), nullptr);
}

TEST(VarintTest, NonMinimalEncodingIsAccepted) {
  const std::string bytes = Bytes({0x80, 0x00});
  uint32_t v = 9;
  EXPECT_EQ(Varint::Parse32(bytes.data(), &v), bytes.data() + 2);
  EXPECT_EQ(v, 0u);
}

// The bounded readers are the ones used on file data: a heap buffer of exactly the input's size
// lets AddressSanitizer catch any read past the limit.
TEST(VarintTest, BoundedReadersStopAtLimit) {
  // Three continued bytes and no final byte: each bounded reader must give up at the limit instead
  // of reading a fourth.
  const std::string input = Bytes({0x80, 0x80, 0x80});
  std::vector<char> exact(input.begin(), input.end());
  uint64_t v64 = 0;
  uint32_t v32 = 0;
  EXPECT_EQ(Varint::Parse64WithLimit(exact.data(), exact.data() + exact.size(), &v64), nullptr);
  EXPECT_EQ(Varint::Parse32WithLimit(exact.data(), exact.data() + exact.size(), &v32), nullptr);
  EXPECT_EQ(Varint::Parse64WithLimit(exact.data(), exact.data(), &v64), nullptr);
  EXPECT_EQ(Varint::Parse32WithLimit(exact.data(), exact.data(), &v32), nullptr);

  // A complete varint that ends exactly at the limit is read.
  std::vector<char> complete = {static_cast<char>(0xAC), 0x02};
  EXPECT_EQ(Varint::Parse32WithLimit(complete.data(), complete.data() + 2, &v32),
            complete.data() + 2);
  EXPECT_EQ(v32, 300u);
  EXPECT_EQ(Varint::Parse64WithLimit(complete.data(), complete.data() + 2, &v64),
            complete.data() + 2);
  EXPECT_EQ(v64, 300u);
}

TEST(VarintTest, ParseBackward) {
  const std::string bytes = Bytes({0x05, 0xAC, 0x02});
  const char* base = bytes.data();
  uint32_t v32 = 0;
  // Back from base + 3: 0x02 ends the varint, 0xAC has bit 7 set and belongs to it, and 0x05 has
  // bit 7 clear, so it ends an earlier varint and the first byte is base + 1.
  EXPECT_EQ(Varint::Parse32BackwardSlow(base + 3, base, &v32), base + 1);
  EXPECT_EQ(v32, 300u);
  uint64_t v64 = 0;
  EXPECT_EQ(Varint::Parse64BackwardSlow(base + 3, base, &v64), base + 1);
  EXPECT_EQ(v64, 300u);
  // p[-1] has bit 7 set, so it cannot end a varint.
  EXPECT_EQ(Varint::Parse32BackwardSlow(base + 2, base, &v32), nullptr);
  EXPECT_EQ(Varint::Parse32BackwardSlow(base, base, &v32), nullptr);
  EXPECT_EQ(Varint::Parse32BackwardSlow(base + 1, base, &v32), base);
  EXPECT_EQ(v32, 5u);
  // The scan stops at base even when continued bytes go on before it.
  EXPECT_EQ(Varint::Skip32BackwardSlow(base + 3, base + 1), base + 1);
}

TEST(VarintTest, ParseBackwardRejectsTooLongAndOverflowingVarints) {
  // Five 0x80 bytes then 0x01 put the 1 at shift 35, giving 2^35; six bytes exceed kMax32, so only
  // the 64-bit reader accepts it.
  const std::string six = Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
  uint32_t v32 = 0;
  EXPECT_EQ(Varint::Skip32BackwardSlow(six.data() + 6, six.data()), nullptr);
  EXPECT_EQ(Varint::Parse32BackwardSlow(six.data() + 6, six.data(), &v32), nullptr);
  uint64_t v64 = 0;
  EXPECT_EQ(Varint::Parse64BackwardSlow(six.data() + 6, six.data(), &v64), six.data());
  EXPECT_EQ(v64, uint64_t{1} << 35);

  // Five bytes, but the last carries more than 32 bits allow.
  const std::string overflow = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x10});
  // The skip only counts bytes, and five is within kMax32, so it succeeds where the parse finds
  // the overflow.
  EXPECT_EQ(Varint::Skip32BackwardSlow(overflow.data() + 5, overflow.data()), overflow.data());
  EXPECT_EQ(Varint::Parse32BackwardSlow(overflow.data() + 5, overflow.data(), &v32), nullptr);
}

}  // namespace
