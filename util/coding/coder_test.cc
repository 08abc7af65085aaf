/*
 * Tests Encoder growth, moves and writing into caller memory, along with its process-stopping
 * checks. It also tests Decoder reading back varints and refusing cut or overflowing ones without
 * moving. The death tests match the texts of the checks in coder.cc.
 */
#include "util/coding/coder.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(EncoderTest, GrowsOwnedBuffer) {
  Encoder encoder;
  encoder.Ensure(10);
  EXPECT_GE(encoder.avail(), 10u);
  encoder.put_varint32(300);
  encoder.putn("abc", 3);
  encoder.put_varint64(uint64_t{1} << 63);
  encoder.put8(7);
  // 300 needs 2 varint bytes and 2^63 needs 10, from (352 − 9 × 23) >> 6 and (640 − 0) >> 6.
  EXPECT_EQ(encoder.length(), 2u + 3u + 10u + 1u);
  // 300 is written as 0xAC (its low 7 bits, 0x2C, with the continuation bit) and then 300 >> 7 =
  // 2.
  EXPECT_EQ(std::string(encoder.base(), 5), std::string("\xAC\x02"
                                                        "abc"));
}

TEST(EncoderTest, GrowthDoublesUsedLength) {
  Encoder encoder;
  const std::string hundred(100, 'x');
  encoder.putn(hundred.data(), hundred.size());
  ASSERT_EQ(encoder.avail(), 0u);  // the plain allocator gives exactly what is asked
  encoder.Ensure(10);
  // Growth asks for max(2 * length, length + N).
  EXPECT_EQ(encoder.length() + encoder.avail(), 200u);
  EXPECT_EQ(std::string(encoder.base(), 100), hundred);
}

TEST(EncoderTest, MoveTakesTheBuffer) {
  Encoder source;
  source.putn("hello", 5);
  Encoder target(std::move(source));
  EXPECT_EQ(std::string(target.base(), target.length()), "hello");
  // The moved-from encoder is left empty.
  EXPECT_EQ(source.length(), 0u);
  Encoder assigned;
  assigned.putn("zz", 2);
  assigned = std::move(target);
  EXPECT_EQ(std::string(assigned.base(), assigned.length()), "hello");
}

TEST(EncoderTest, CallerBufferIsUsedInPlace) {
  char buffer[4];
  Encoder encoder(buffer, sizeof(buffer));
  encoder.putn("abcd", 4);
  EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
  EXPECT_EQ(encoder.avail(), 0u);
  // Caller memory is not the encoder's own block, so it may not grow.
  EXPECT_FALSE(encoder.ensure_allowed());
}

TEST(EncoderDeathTest, CallerBufferNeverGrows) {
  char buffer[4];
  Encoder encoder(buffer, sizeof(buffer));
  encoder.putn("abcd", 4);
  // The expected text is that of the failed check.
  EXPECT_DEATH(encoder.Ensure(1), "ensure_allowed\\(\\)");
}

TEST(EncoderDeathTest, ResizeOnlyShortens) {
  Encoder encoder;
  encoder.putn("ab", 2);
  EXPECT_DEATH(encoder.Resize(3), "length\\(\\) >= N");
}

TEST(DecoderTest, ReadsWhatTheEncoderWrote) {
  Encoder encoder;
  encoder.put_varint32(300);
  encoder.put_varint64(uint64_t{1} << 63);
  encoder.put_varint32(0);
  Decoder decoder(encoder.base(), encoder.length());
  uint32_t v32 = 0;
  uint64_t v64 = 0;
  ASSERT_TRUE(decoder.get_varint32(&v32));
  EXPECT_EQ(v32, 300u);
  ASSERT_TRUE(decoder.get_varint64(&v64));
  EXPECT_EQ(v64, uint64_t{1} << 63);
  ASSERT_TRUE(decoder.get_varint32(&v32));
  EXPECT_EQ(v32, 0u);
  EXPECT_EQ(decoder.avail(), 0u);
  EXPECT_FALSE(decoder.get_varint32(&v32)) << "read past the end";
}

// A failed read leaves the position and the value untouched.
TEST(DecoderTest, RefusesCutAndOverflowingVarints) {
  struct Case {
    std::string bytes;
    bool is64;
  };
  // Four full bytes give 28 bits, so a fifth byte of a 32-bit varint may add only 4 more, 0x0F at
  // most. By the same count, nine bytes give 63 bits, leaving one bit for a tenth byte of a 64-bit
  // varint.
  for (const Case& c : std::vector<Case>{
           {"\x80\x80", false},                                  // cut by the end
           {"\xFF\xFF\xFF\xFF\x10", false},                    // fifth byte above 15
           {"\xFF\xFF\xFF\xFF\x8F\x01", false},                // fifth byte continues
           {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x02", true},  // tenth byte above 1
           {"\xFF\xFF\xFF", true},                              // cut by the end
       }) {
    Decoder decoder(c.bytes.data(), c.bytes.size());
    // Sentinels: a failed read must leave both values as they were.
    uint32_t v32 = 7;
    uint64_t v64 = 7;
    EXPECT_FALSE(c.is64 ? decoder.get_varint64(&v64) : decoder.get_varint32(&v32));
    EXPECT_EQ(decoder.pos(), 0u);
    EXPECT_EQ(v32, 7u);
    EXPECT_EQ(v64, 7u);
  }
  // 28 ones from the four full bytes plus 4 from 0x0F make 32 ones.
  const std::string largest("\xFF\xFF\xFF\xFF\x0F");
  Decoder decoder(largest.data(), largest.size());
  uint32_t v = 0;
  ASSERT_TRUE(decoder.get_varint32(&v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
}

}  // namespace
