/*
 * Tests the bit-array readers and BitString against hand-worked words, out-of-range fields and a
 * random round trip.
 */
#include "translating/native_app/dictionary/bit_string.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Case pos 28, width 8: the high nibble 0x8 of word 1 and the low nibble 0xF of word 2 give 0xF8.
TEST(GetFieldTest, Table) {
  // 40 valid bits: word 1 = 0x89ABCDEF, word 2 = 0x000000FF.
  const uint32_t words[] = {40, 0x89ABCDEF, 0x000000FF};
  struct Case {
    uint32_t pos, width, want;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0},
                                         {0, 4, 0xF},
                                         {4, 8, 0xDE},
                                         {0, 32, 0x89ABCDEF},
                                         {28, 8, 0xF8},
                                         {8, 32, 0xFF89ABCD},
                                         {32, 8, 0xFF},
                                         {33, 8, 0},
                                         {39, 1, 1},
                                         {40, 1, 0},
                                         {0, 33, 0},
                                         {0xFFFFFFF0u, 31, 0}}) {
    EXPECT_EQ(GetField(words, c.pos, c.width), c.want) << "pos " << c.pos << " width " << c.width;
  }
}

TEST(GetFieldTest, IncrAdvancesEvenWhenTheFieldIsOutOfRange) {
  const uint32_t words[] = {8, 0xA5};
  uint32_t pos = 4;
  EXPECT_EQ(GetFieldIncr(words, &pos, 4), 0xAu);
  EXPECT_EQ(pos, 8u);
  // Bits 8 to 11 lie past the count of 8, so the read yields 0, but pos still moves on to 12.
  EXPECT_EQ(GetFieldIncr(words, &pos, 4), 0u);
  EXPECT_EQ(pos, 12u);
}

TEST(BitStringTest, AppendedFieldsReadBackAtEveryWidthAndOffset) {
  // A fixed seed keeps the widths and values the same on every run; widths 0 to 32 cover empty
  // fields, straddling fields and whole words.
  std::mt19937 random(53);
  BitString bits;
  std::vector<std::pair<uint32_t, uint32_t>> fields;  // value, width
  for (int i = 0; i < 500; ++i) {
    const uint32_t width = random() % 33;
    // 1u << 32 would be undefined, so width 32 takes the whole random word instead of masking it.
    const uint32_t value = width == 32 ? random() : random() & ((1u << width) - 1);
    bits.append(value, width);
    fields.emplace_back(value, width);
  }
  uint32_t pos = 0;
  for (const auto& [value, width] : fields) {
    ASSERT_EQ(bits.GetFieldIncr(&pos, width), value) << "at bit " << pos;
  }
  EXPECT_EQ(pos, bits.bit_count());
  // The vector holds exactly one count word plus just enough words for the bits, so append never
  // leaves an empty trailing word.
  EXPECT_EQ(bits.words().size(), 1 + (bits.bit_count() + 31) / 32);
}

TEST(BitStringTest, SetFieldKeepsTheBitsAroundIt) {
  BitString bits;
  bits.append(0xFFFFFFFF, 32);
  bits.append(0xFFFFFFFF, 32);
  // Clears bits 28 to 35, which are the top nibble of word 1 and the bottom nibble of word 2.
  bits.SetField(0, 28, 8);
  EXPECT_EQ(bits.words()[1], 0x0FFFFFFFu);
  EXPECT_EQ(bits.words()[2], 0xFFFFFFF0u);
  bits.SetField(0x5A, 28, 8);
  EXPECT_EQ(bits.GetField(28, 8), 0x5Au);
  EXPECT_EQ(bits.GetField(0, 28), 0x0FFFFFFFu);
  // Bits 36 to 63 are the remaining 28 bits of word 2, which must be untouched.
  EXPECT_EQ(bits.GetField(36, 28), 0x0FFFFFFFu);

  // A field ending past the bit count, or of width 0, changes nothing.
  const std::vector<uint32_t> before = bits.words();
  bits.SetField(0, 60, 8);
  bits.SetField(1, 0, 0);
  EXPECT_EQ(bits.words(), before);
}

TEST(BitStringTest, AppendFromAStartBit) {
  BitString source;
  // Twenty 5-bit fields give 100 bits.
  for (uint32_t i = 0; i < 20; ++i) source.append(i, 5);
  BitString all;
  all.append(source);
  EXPECT_EQ(all.words(), source.words());

  BitString tail;
  tail.append(1, 3);
  // Starting at bit 7 copies 93 bits after a 3-bit prefix, so every copied chunk lands off its
  // source word boundary.
  tail.append(source, 7);
  ASSERT_EQ(tail.bit_count(), 3 + 100 - 7);
  for (uint32_t bit = 7; bit < 100; ++bit) {
    ASSERT_EQ(tail.GetField(3 + bit - 7, 1), source.GetField(bit, 1)) << "bit " << bit;
  }

  BitString none;
  // Start 101 is past the 100 bits, so the loop never runs.
  none.append(source, 101);
  EXPECT_EQ(none.bit_count(), 0u);
}

TEST(BitStringTest, DumpBitString) {
  BitString bits;
  bits.append(0xABCDEF01, 32);
  bits.append(3, 4);
  char* buffer = nullptr;
  size_t size = 0;
  // open_memstream, a POSIX call, collects the output in a heap buffer that becomes readable after
  // fclose and is freed below.
  FILE* file = open_memstream(&buffer, &size);
  bits.DumpBitString(file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, size), "[36] ABCDEF01 00000003 \n");
  std::free(buffer);
}

}  // namespace
