/*
 * Tests MTRandom's seeding paths, its byte, 64-bit and clone behaviour, and RandomBase's derived
 * forms using MTRandom as the source. Many tests run two generators from one seed and replay on
 * one the draws the other makes, so each expectation pins down exactly how many words a call
 * consumes. The death tests cover the checks that stop the process on bad sizes.
 */
#include "util/random/mt_random.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The expected words are the reference implementation's first outputs for this key, so any change
// to InitArray or the twist shows up here.
TEST(MTRandomTest, InitArrayReproducesReferenceSequence) {
  const std::vector<uint32_t> expected = {1067595299u, 955945823u, 477289528u, 4107218783u,
                                          4228976476u};
  // The words {0x123, 0x234, 0x345, 0x456} as a little-endian byte key.
  const std::string key("\x23\x01\x00\x00\x34\x02\x00\x00\x45\x03\x00\x00\x56\x04\x00\x00", 16);
  MTRandom rnd(key);
  for (uint32_t want : expected) EXPECT_EQ(rnd.Rand32(), want);
}

TEST(MTRandomTest, ShortStringKeyIsZeroFilledToWords) {
  // Three bytes leave the top byte of the single key word zero, which matches the explicitly
  // padded key.
  MTRandom from_string(std::string("\x01\x02\x03", 3));
  MTRandom from_padded(std::string("\x01\x02\x03\x00", 4));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(from_string.Rand32(), from_padded.Rand32());
}

TEST(MTRandomTest, IntegerSeedUsesItsOwnMultiplier) {
  // These values pin down the 1664525 seeding, so a change of multiplier fails here.
  MTRandom rnd(5489u);
  EXPECT_EQ(rnd.Rand32(), 458668616u);
  EXPECT_EQ(rnd.Rand32(), 2501616535u);
}

TEST(MTRandomTest, SameSeedSameSequenceAndCloneContinues) {
  MTRandom a(77u), b(77u);
  // 700 draws cross one regeneration at 624, so the twist is compared too.
  for (int i = 0; i < 700; ++i) ASSERT_EQ(a.Rand32(), b.Rand32()) << "draw " << i;
  // Leaves three bytes buffered, so the clone must copy byte_buffer and bytes_left for the byte
  // streams to agree.
  a.Rand8();
  std::unique_ptr<MTRandom> clone(a.Clone());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.Rand8(), clone->Rand8()) << "byte " << i;
  // Reset clears the byte buffer along with the state.
  a.Reset(77u);
  b.Reset(77u);
  EXPECT_EQ(a.Rand64(), b.Rand64());
}

TEST(MTRandomTest, RawStateIsUsedAsIs) {
  MTRandom seeded(9u);
  seeded.Rand32();  // regenerates the state once
  // The copied state was twisted once; the raw constructor sets the index to 624, so raw's first
  // draw twists a second time.
  MTRandom raw(seeded.context().state, MTRandom::kMTNumWords);
  MTRandom copy(9u);
  // `raw` starts by regenerating from the twisted state, i.e. where `copy` is after 624 words.
  for (int i = 0; i < MTRandom::kMTNumWords; ++i) copy.Rand32();
  EXPECT_EQ(raw.Rand32(), copy.Rand32());
}

TEST(MTRandomTest, BytesComeLowestFirst) {
  MTRandom words(3u), bytes(3u);
  const uint32_t word = words.Rand32();
  // Word bytes come out lowest first, one Rand8 each.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes.Rand8(), static_cast<uint8_t>(word >> (8 * i)));
  const uint32_t next = words.Rand32();
  // The four Rand8 calls emptied the buffer, so Rand16 uses a new word, whose first byte becomes
  // the high half.
  EXPECT_EQ(bytes.Rand16(), static_cast<uint16_t>((next & 0xff) << 8 | ((next >> 8) & 0xff)));
}

TEST(MTRandomTest, Rand64IsTwoWordsHighFirst) {
  MTRandom words(11u), wide(11u);
  // The high and low words are drawn into separate variables, so their order is fixed.
  const uint64_t high = words.Rand32();
  const uint64_t low = words.Rand32();
  EXPECT_EQ(wide.Rand64(), high << 32 | low);
}

TEST(RandomBaseTest, UniformForms) {
  MTRandom words(5u), rnd(5u);
  // n = 0 draws one word and answers 0.
  words.Rand32();
  EXPECT_EQ(rnd.UnbiasedUniform(0), 0);
  EXPECT_EQ(rnd.Rand32(), words.Rand32());
  // A power of two takes the low bits of one word.
  EXPECT_EQ(static_cast<uint32_t>(rnd.UnbiasedUniform(8)), words.Rand32() & 7u);
  // Uniform(0) also consumes a word, which words skips next.
  EXPECT_EQ(rnd.Uniform(0), 0);
  words.Rand32();
  EXPECT_EQ(static_cast<uint32_t>(rnd.Uniform(10)), words.Rand32() % 10u);
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = rnd.UnbiasedUniform(7);
    ASSERT_TRUE(v >= 0 && v < 7) << v;
    // 1000000007 is not a power of two, so this runs the rejection path.
    const uint64_t w = rnd.UnbiasedUniform64(1000000007ull);
    ASSERT_LT(w, 1000000007ull);
  }
}

TEST(RandomBaseTest, FloatsAreInUnitInterval) {
  MTRandom rnd(1u);
  for (int i = 0; i < 10000; ++i) {
    const float f = rnd.RandFloat();
    const double d = rnd.RandDouble();
    ASSERT_TRUE(f >= 0.0f && f < 1.0f) << f;
    ASSERT_TRUE(d >= 0.0 && d < 1.0) << d;
    ASSERT_GE(rnd.RandExponential(), 0.0);
  }
  // RandString(0) draws nothing and returns an empty string.
  EXPECT_EQ(rnd.RandString(5).size(), 5u);
  EXPECT_TRUE(rnd.RandString(0).empty());
}

TEST(RandomBaseTest, WeakSeedFillsWhatFits) {
  uint8_t buf[64];
  EXPECT_EQ(RandomBase::WeakSeed(buf, 0), 0);
  EXPECT_EQ(RandomBase::WeakSeed(buf, 1), 1);   // time only
  // (2 | 8) = 10 exceeds 9, so the cycle counter is skipped and the time fills the 7 bytes left.
  EXPECT_EQ(RandomBase::WeakSeed(buf, 9), 9);   // counter, then 7 time bytes
  EXPECT_EQ(RandomBase::WeakSeed(buf, 10), 10); // counter and cycle counter
  EXPECT_GE(RandomBase::WeakSeed(buf, 64), 18); // plus the time and the host name
  // The counter makes consecutive seeds differ.
  EXPECT_NE(RandomBase::WeakSeed(16), RandomBase::WeakSeed(16));
  EXPECT_NE(RandomBase::WeakSeed32(), RandomBase::WeakSeed32());
}

TEST(MTRandomDeathTest, ProgrammingErrorsStop) {
  // Braces make this a variable; with parentheses, std::string() would parse as a function
  // declaration.
  EXPECT_DEATH({ MTRandom rnd{std::string()}; },
               "MTRandom can not be initialized with an empty string");
  const uint32_t words[3] = {1, 2, 3};
  EXPECT_DEATH({ MTRandom rnd(words, 3); }, "must be initialized with a buffer of size 624");
  MTRandom rnd(1u);
  EXPECT_DEATH(rnd.RandString(-1), "desired_len >= 0");
  EXPECT_DEATH(rnd.UnbiasedUniform(-1), "0 <= n");
}

}  // namespace
