/*
 * Checks the bit coder against hand-worked streams: gamma codes bit by bit,
 * least-significant-first packing, the static tables, bit reversal, a long round trip of fields of
 * every width, and readers that hit the end of the data, overlong gamma runs or skips past the
 * end. StreamBits reads stream bit i as bit i % 8 of byte i / 8, which is the order the encoder
 * writes.
 */
#include "util/coding/bitcoder.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The stream bits of `bytes`, first bit first, as '0'/'1' characters.
std::string StreamBits(const Encoder& encoder, int count) {
  std::string bits;
  for (int i = 0; i < count; ++i) {
    bits += ((static_cast<unsigned char>(encoder.base()[i / 8]) >> (i % 8)) & 1) ? '1' : '0';
  }
  return bits;
}

TEST(BitEncoderTest, GammaCodes) {
  struct Case {
    uint32_t value;
    std::string bits;
  };
  // Example 4: two ones, the ending zero, then 4 − 4 = 0 as two bits, which gives 11000.
  const Case cases[] = {{1, "0"}, {2, "100"}, {3, "101"}, {4, "11000"}, {5, "11010"},
                        {300, "11111111000110100"}};
  for (const Case& c : cases) {
    BitEncoder writer;
    writer.PutGamma(c.value);
    writer.Finish();
    EXPECT_EQ(StreamBits(writer.encoder(), static_cast<int>(c.bits.size())), c.bits) << c.value;
  }
  // The code 1,0,1 read least significant bit first is 5, and its length 3 sits in bits 24-31.
  EXPECT_EQ(BitEncoder::gamma_[3], 5u | (3u << 24));
  // Entry 0 stays empty, so 0 is never coded from the table.
  EXPECT_EQ(BitEncoder::gamma_[0], 0u);
}

TEST(BitEncoderTest, BitsPackLeastSignificantFirst) {
  BitEncoder writer;
  writer.PutBits(1, 1);
  writer.PutBits(1, 0);
  writer.PutBits(1, 1);
  writer.Finish();
  ASSERT_EQ(writer.encoder().length(), 1u);
  // The bits 1,0,1 from bit 0 make 0b101.
  EXPECT_EQ(static_cast<unsigned char>(writer.encoder().base()[0]), 0x05);
}

TEST(BitEncoderTest, Tables) {
  EXPECT_EQ(BitEncoder::mask_[0], 0u);
  EXPECT_EQ(BitEncoder::mask_[5], 31u);
  EXPECT_EQ(BitEncoder::mask_[64], ~uint64_t{0});
  EXPECT_EQ(BitEncoder::log2_table_[0], 0);
  EXPECT_EQ(BitEncoder::log2_table_[1], 0);
  EXPECT_EQ(BitEncoder::log2_table_[255], 7);
  EXPECT_EQ(BitDecoder::unary_decode_table[0], 1);
  EXPECT_EQ(BitDecoder::unary_decode_table[0b0111], 4);
  EXPECT_EQ(BitDecoder::unary_decode_table[255], 9);
}

TEST(BitEncoderTest, ReverseAndUnparse) {
  EXPECT_EQ(BitEncoder::ReverseBits(0, 0xFFFFFFFF), 0u);
  EXPECT_EQ(BitEncoder::ReverseBits(3, 0b110), 0b011u);
  EXPECT_EQ(BitEncoder::ReverseBits(4, 0xF1), 0b1000u);  // higher bits ignored
  EXPECT_EQ(BitEncoder::ReverseBits(32, 1), 0x80000000u);
  char out[33];
  BitEncoder::UnparseLSBFirst(out, 6, 4);
  EXPECT_STREQ(out, "0110");
  BitEncoder::UnparseLSBFirst(out, 6, 0);
  EXPECT_STREQ(out, "");
}

TEST(BitCoderTest, RoundTripAcrossRefills) {
  // Fields of every width, so that reads straddle the 64-bit buffer and the short final refill.
  BitEncoder writer;
  std::vector<std::pair<int, uint64_t>> fields;
  // A fixed seed makes the fields the same on every run.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Widths cycle through 0 to 64, both ends included.
    const int width = i % 65;
    const uint64_t value = seed & BitEncoder::mask_[width];
    writer.PutBits64(width, value);
    fields.emplace_back(width, value);
  }
  // 0xFFFFFFFF has the longest code, with 31 ones, and 256 is the first value coded by the rule
  // instead of the table.
  writer.PutGamma(0xFFFFFFFF);
  writer.PutGamma(256);
  writer.Finish();
  BitDecoder reader(writer.encoder().base(), writer.encoder().length());
  for (const auto& [width, value] : fields) {
    uint64_t got = 0;
    ASSERT_TRUE(reader.GetBits64(width, &got)) << width;
    EXPECT_EQ(got, value) << width;
  }
  uint32_t gamma = 0;
  ASSERT_TRUE(reader.GetGamma(&gamma));
  EXPECT_EQ(gamma, 0xFFFFFFFFu);
  ASSERT_TRUE(reader.GetGamma(&gamma));
  EXPECT_EQ(gamma, 256u);
  // Only the zero padding of the last byte remains.
  EXPECT_LT(reader.bits_left(), 8);
}

TEST(BitDecoderTest, ReadsFailAtTheEnd) {
  const char one_byte[] = {'\x0F'};
  BitDecoder reader(one_byte, 1);
  uint32_t v;
  EXPECT_FALSE(reader.GetBits(9, &v));
  BitDecoder empty(one_byte, 0);
  EXPECT_FALSE(empty.GetBits(1, &v));
  EXPECT_FALSE(empty.GetGamma(&v));
}

TEST(BitDecoderTest, GammaEndingInsideTheCodeFails) {
  BitEncoder writer;
  // Finish pads with a zero, so the reader sees seven ones and their ending zero, then finds no
  // data for the seven low bits.
  writer.PutBits(7, 0x7F);  // the ones of a 15-bit code, and nothing more
  writer.Finish();
  BitDecoder reader(writer.encoder().base(), writer.encoder().length());
  uint32_t v;
  EXPECT_FALSE(reader.GetGamma(&v));
  // Gamma of 4 (11000) with its last bit cut off by the end of the data.
  const char cut[] = {'\x03'};  // bits 1,1,0,0,0,0,0,0: a whole code of 4 fits
  BitDecoder whole(cut, 1);
  ASSERT_TRUE(whole.GetGamma(&v));
  EXPECT_EQ(v, 4u);
}

TEST(BitDecoderTest, OverlongGammaIsRefused) {
  // The reader gives up after the first refill, once the run has passed 31.
  const std::string ones(8, '\xFF');  // 64 one-bits: more than 31 leading ones
  BitDecoder reader(ones.data(), ones.size());
  uint32_t v;
  EXPECT_FALSE(reader.GetGamma(&v));
}

TEST(BitDecoderTest, SkipBits) {
  std::string bytes(20, '\0');
  // Bit 1 of byte 9 is stream bit 9 × 8 + 1.
  bytes[9] = '\x02';  // bit 73
  BitDecoder reader(bytes.data(), bytes.size());
  uint32_t v;
  ASSERT_TRUE(reader.GetBits(3, &v));
  // 3 bits read plus 70 skipped put the reader at bit 73.
  reader.SkipBits(70);
  ASSERT_TRUE(reader.GetBits(1, &v));
  EXPECT_EQ(v, 1u);
  reader.SkipBits(1000000);  // past the end: the reader stops there
  EXPECT_EQ(reader.bits_left(), 0);
  EXPECT_FALSE(reader.GetBits(1, &v));
}

}  // namespace
