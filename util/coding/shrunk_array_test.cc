/*
 * Checks the shrunk-array writer and readers against each other and against independent decoders.
 * Arrays are written through ShrunkArray::Write into a Packed pair of header and words.
 * DecodeHeader reads the header fields without any reader. Every element is then read back with
 * Get and SharedGet once CanRead accepts the array. ProfiledEncoder builds the lexicon-free
 * profiled layout bit by bit from its format, so the writer's output can be compared word for word
 * and the readers can be fed arrays built without the writer.
 */
#include "util/coding/shrunk_array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr uint64_t kMax64 = ~uint64_t{0};

// The header fields, decoded here independently of the readers.
struct Header {
  int width[4];
  int lexicon_width[3];
  int sub_width[4];  // 0 for profile 3 without lexicon
  // Bit position where the codes start, taken from header[0] above its low 13 bits; it counts
  // every word already in the output before the call.
  uint64_t offset_base;
  bool profiled;
};

// Word 0 holds width 3 in bits 0-6, sub-width 3 less one in bits 7-12 and the offset base from bit
// 13. Word 1 packs the widths and lexicon widths of profiles 0-2 in 7-bit fields from bit 0,
// sub-width 0 at bit 42, sub-widths 1 and 2 less one in 6-bit fields at bits 49 and 55, and the
// profiled flag in bit 63.
Header DecodeHeader(const uint64_t* h) {
  // Takes `bits` bits of `word` from bit `shift` upwards; with bits = 7 the mask is 0x7F.
  auto field = [](uint64_t word, int shift, int bits) {
    return static_cast<int>((word >> shift) & ((uint64_t{1} << bits) - 1));
  };
  Header d;
  d.width[3] = field(h[0], 0, 7);
  d.offset_base = h[0] >> 13;
  d.width[0] = field(h[1], 0, 7);
  d.lexicon_width[0] = field(h[1], 7, 7);
  d.width[1] = field(h[1], 14, 7);
  d.lexicon_width[1] = field(h[1], 21, 7);
  d.width[2] = field(h[1], 28, 7);
  d.lexicon_width[2] = field(h[1], 35, 7);
  d.sub_width[0] = field(h[1], 42, 7);
  const bool has_lexicon = d.sub_width[0] != 0;
  // Sub-widths 1 to 3 are stored less one, so a zero field means width 1. Only a nonzero sub-width
  // 0 tells whether profile 3 has a lexicon, and without one the others are reported as 0.
  d.sub_width[1] = has_lexicon ? field(h[1], 49, 6) + 1 : 0;
  d.sub_width[2] = has_lexicon ? field(h[1], 55, 6) + 1 : 0;
  d.sub_width[3] = has_lexicon ? field(h[0], 7, 6) + 1 : 0;
  d.profiled = (h[1] >> 63) != 0;
  return d;
}

// Output of one Write call; words may also hold words placed there before the call.
struct Packed {
  uint64_t header[2] = {0, 0};
  std::vector<uint64_t> words;
};

Packed Pack(const std::vector<uint64_t>& values, int complexity) {
  Packed packed;
  ShrunkArray::Write(values.data(), values.size(), complexity, packed.header, &packed.words);
  return packed;
}

// Reads every element back through both readers and both access paths.
void ExpectReadsBack(const std::vector<uint64_t>& values, const Packed& packed) {
  // CanRead is asserted first, so a layout the reader refuses stops the check before any element
  // is read.
  std::unique_ptr<ShrunkArray::Reader> reader = ShrunkArray::Reader::New();
  reader->Bind(packed.words.data(), packed.header);
  ASSERT_TRUE(reader->CanRead(values.size(), packed.words.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(reader->Get(i), values[i]) << "Get at " << i;
    ASSERT_EQ(reader->SharedGet(i), values[i]) << "SharedGet at " << i;
  }
}

std::vector<uint64_t> Repeat(size_t count, uint64_t value) {
  return std::vector<uint64_t>(count, value);
}

std::vector<uint64_t> Range(uint64_t begin, uint64_t end) {
  std::vector<uint64_t> values(end - begin);
  std::iota(values.begin(), values.end(), begin);
  return values;
}

std::vector<uint64_t> Concat(std::vector<std::vector<uint64_t>> parts) {
  std::vector<uint64_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// n = 0 takes the early return: both header words are zero and nothing is appended, whatever the
// complexity.
TEST(ShrunkArrayWriterTest, EmptyInputWritesZeroHeaderAndNoWords) {
  for (int complexity = 1; complexity <= 3; ++complexity) {
    Packed packed = Pack({}, complexity);
    EXPECT_EQ(packed.header[0], 0u);
    EXPECT_EQ(packed.header[1], 0u);
    EXPECT_TRUE(packed.words.empty());
  }
}

TEST(ShrunkArrayWriterTest, FixedWidthAtComplexityOne) {
  // Three 3-bit codes of 5 packed from bit 0 give 5 | 5 << 3 | 5 << 6 = 5 + 40 + 320 = 0x16D.
  // header[0] is width 3 with offset base 0, and header[1] is 0 for the simple layout.
  Packed packed = Pack({5, 5, 5}, 1);
  EXPECT_EQ(packed.header[0], 3u);
  EXPECT_EQ(packed.header[1], 0u);
  EXPECT_THAT(packed.words, ElementsAre(0x16Du));
}

// Each case: the values, the complexity and the layout the cheapest-layout search must choose.
struct LayoutCase {
  std::string name;
  std::vector<uint64_t> values;
  int complexity;
  bool profiled;
  std::vector<int> widths;         // code widths of profiles 0-3 (simple layout: profile 3 only)
  std::vector<int> lexicon_widths; // of profiles 0-2 (profiled layout only)
  std::vector<int> sub_widths;     // of profile 3's sub-lexicons; empty without lexicon
};

TEST(ShrunkArrayWriterTest, ChoosesTheCheapestLayout) {
  // For 1,2,2, fixed width costs 3 × 2 = 6 bits. A two-entry lexicon costs three 1-bit codes plus
  // entries 1 (width 1) and 2 (width 2), also 6, and a tie keeps fixed width. A fourth element
  // makes fixed width 8 against 4 + 3 = 7.
  const std::vector<LayoutCase> cases = {
      {"1,2,2: a lexicon only ties with fixed width", {1, 2, 2}, 2, false, {0, 0, 0, 2}, {}, {}},
      {"1,2,2,2: a lexicon saves one bit", {1, 2, 2, 2}, 2, false, {0, 0, 0, 1}, {}, {1, 2, 2, 2}},
      {"one 41-bit value 1000 times",
       Repeat(1000, (uint64_t{1} << 40) + 12345), 2, false, {0, 0, 0, 0}, {}, {41, 41, 41, 41}},
      {"63-bit values at complexity 1", {uint64_t{1} << 62, 3}, 1, false, {0, 0, 0, 63}, {}, {}},
      {"64-bit values at complexity 1", {kMax64, 0, kMax64}, 1, false, {0, 0, 0, 64}, {}, {}},
      {"0..999 and 2^64-1 at 2", Concat({Range(0, 1000), {kMax64}}), 2, true, {8, 9, 10, 64},
       {0, 0, 0}, {}},
      {"0..999 and 2^64-1 at 3", Concat({Range(0, 1000), {kMax64}}), 3, true, {8, 9, 10, 64},
       {0, 0, 0}, {}},
      {"5000 and 6000 repeated, 0..199 once",
       Concat({Repeat(500, 5000), Repeat(300, 6000), Range(0, 200)}), 3, true, {0, 7, 8, 0},
       {13, 0, 0}, {13, 13, 13, 13}},
      {"1000000 repeated, 0..99 once", Concat({Repeat(900, 1000000), Range(0, 100)}), 3, true,
       {5, 6, 7, 0}, {0, 0, 0}, {20, 20, 20, 20}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Packed packed = Pack(c.values, c.complexity);
    const Header h = DecodeHeader(packed.header);
    EXPECT_EQ(h.profiled, c.profiled);
    EXPECT_THAT(h.width, ElementsAreArray(c.widths));
    // Lexicon widths are listed only for profiled cases; the simple layout keeps its lexicon in
    // profile 3's sub-lexicons.
    if (c.profiled) {
      EXPECT_THAT(h.lexicon_width, ElementsAreArray(c.lexicon_widths));
    }
    // An empty list means profile 3 codes values directly, which the header shows as sub-width 0
    // equal to 0.
    if (c.sub_widths.empty()) {
      EXPECT_EQ(h.sub_width[0], 0);
    } else {
      EXPECT_THAT(h.sub_width, ElementsAreArray(c.sub_widths));
    }
    ExpectReadsBack(c.values, packed);
  }
}

TEST(ShrunkArrayWriterTest, OneEntryLexiconHoldsTheRepeatedValue) {
  const uint64_t value = (uint64_t{1} << 40) + 12345;
  // One distinct value gives code width 0 and a single 41-bit lexicon entry, so the array is that
  // one word and the codes start at bit 41.
  Packed packed = Pack(Repeat(1000, value), 2);
  // The 41-bit entry is the only data: codes have no bits.
  EXPECT_THAT(packed.words, ElementsAre(value));
  EXPECT_EQ(DecodeHeader(packed.header).offset_base, 41u);
}

// Sign-extended -1 and -2 are the two largest 64-bit values, so they force 64-bit widths or
// lexicon entries next to small repeated values.
TEST(ShrunkArrayWriterTest, NegativeLabelsStoredSignExtendedAreOrdinaryValues) {
  const std::vector<uint64_t> values = {static_cast<uint64_t>(int64_t{-1}), 3, 3, 7,
                                        static_cast<uint64_t>(int64_t{-2}), 3};
  for (int complexity = 1; complexity <= 3; ++complexity) {
    ExpectReadsBack(values, Pack(values, complexity));
  }
}

template <typename T>
Packed PackAs(const std::vector<uint64_t>& values, int complexity) {
  // Converts each value to T; callers keep the values within T's range, here at most 255.
  std::vector<T> narrow(values.begin(), values.end());
  Packed packed;
  ShrunkArray::Write(narrow.data(), narrow.size(), complexity, packed.header, &packed.words);
  return packed;
}

TEST(ShrunkArrayWriterTest, ElementTypesGiveIdenticalWords) {
  std::mt19937_64 random(7);
  std::vector<uint64_t> values;
  for (int i = 0; i < 700; ++i) {
    // Mostly small values, some frequent ones, a few up to the 8-bit maximum.
    const uint64_t pick = random() % 10;
    values.push_back(pick < 5 ? random() % 4 : pick < 8 ? 200 + pick : random() % 256);
  }
  for (int complexity = 1; complexity <= 3; ++complexity) {
    SCOPED_TRACE(complexity);
    const Packed wide = PackAs<uint64_t>(values, complexity);
    // The element type must not change the analysis, so header and words are compared with the
    // 64-bit result.
    for (const Packed& narrow : {PackAs<uint32_t>(values, complexity),
                                 PackAs<uint16_t>(values, complexity),
                                 PackAs<uint8_t>(values, complexity)}) {
      EXPECT_EQ(narrow.header[0], wide.header[0]);
      EXPECT_EQ(narrow.header[1], wide.header[1]);
      EXPECT_EQ(narrow.words, wide.words);
    }
    ExpectReadsBack(values, wide);
  }
}

TEST(ShrunkArrayWriterTest, WordsAlreadyInOutputStayInFront) {
  const std::vector<std::vector<uint64_t>> inputs = {
      {5, 5, 5},
      {1, 2, 2, 2},
      Concat({Range(0, 1000), {kMax64}}),
      Concat({Repeat(500, 5000), Repeat(300, 6000), Range(0, 200)}),
  };
  for (const std::vector<uint64_t>& values : inputs) {
    for (int complexity = 1; complexity <= 3; ++complexity) {
      const Packed alone = Pack(values, complexity);
      Packed behind;
      // With three words already in the output, the writer appends after them. Bit positions in
      // the header count from the first of them, so the offset base moves by 3 × 64 = 192.
      behind.words = {0x1111, 0x2222, 0x3333};
      ShrunkArray::Write(values.data(), values.size(), complexity, behind.header, &behind.words);
      ASSERT_GE(behind.words.size(), 3u);
      EXPECT_EQ(behind.words[0], 0x1111u);
      EXPECT_EQ(behind.words[1], 0x2222u);
      EXPECT_EQ(behind.words[2], 0x3333u);
      EXPECT_EQ(DecodeHeader(behind.header).offset_base,
                DecodeHeader(alone.header).offset_base + 3 * 64);
      EXPECT_EQ(behind.words.size(), alone.words.size() + 3);
      ExpectReadsBack(values, behind);
    }
  }
}

TEST(ShrunkArrayWriterDeathTest, ComplexityOutsideOneToThreeIsFatal) {
  const std::vector<uint64_t> values = {1, 2, 3};
  std::vector<uint64_t> out;
  uint64_t header[2];
  // The expected messages are the texts of the CHECK conditions that reject the complexity.
  EXPECT_DEATH(ShrunkArray::Write(values.data(), values.size(), 0, header, &out),
               "complexity_ >= 1");
  EXPECT_DEATH(ShrunkArray::Write(values.data(), values.size(), 4, header, &out),
               "complexity_ <= 3");
}

TEST(ShrunkArrayWriterTest, RandomArraysReadBackAtEveryComplexity) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 40; ++round) {
    const size_t n = 1 + random() % 900;
    const int max_width = 1 + random() % 64;
    const int distinct = 1 + random() % 200;
    std::vector<uint64_t> pool(distinct);
    // max_width 64 draws full 64-bit values directly, since a shift by 64 is undefined.
    for (uint64_t& v : pool) v = max_width == 64 ? random() : random() % (uint64_t{1} << max_width);
    std::vector<uint64_t> values(n);
    for (uint64_t& v : values) {
      // Skewed picks make frequent values; fresh draws make singletons.
      const uint64_t pick = random() % 3;
      // pick 0 draws from at most the first four pool entries, pick 1 from the whole pool, and
      // pick 2 draws a fresh value below 2^(random % max_width).
      v = pick == 0 ? pool[random() % std::min(distinct, 4)]
                    : pick == 1 ? pool[random() % distinct]
                                : random() % (uint64_t{1} << (random() % max_width));
    }
    for (int complexity = 1; complexity <= 3; ++complexity) {
      SCOPED_TRACE("round " + std::to_string(round) + " complexity " +
                   std::to_string(complexity));
      ExpectReadsBack(values, Pack(values, complexity));
    }
  }
}

// A profiled array without lexicons, encoded here from the format's description: elements take
// the narrowest profile that holds them, groups of 128 with the header after the second profile
// word, the last group padded with element 0's profile.
class ProfiledEncoder {
 public:
  // Needs at least one value, since padding copies element 0. widths[3] must cover the largest
  // value's bit length, because the profile search only stops at a wide enough width. For n = 200
  // there are 2 groups with 72 elements in the last, padded to 96, so 224 slots.
  static Packed Encode(const std::vector<uint64_t>& values, const int (&widths)[4]) {
    const uint64_t n = values.size();
    const uint64_t groups = (n + 127) / 128;
    const uint64_t in_last = n - (groups - 1) * 128;
    const uint64_t padded = (groups - 1) * 128 + (in_last <= 64 ? 64 : in_last <= 96 ? 96 : in_last);
    std::vector<int> profile(padded);
    for (uint64_t i = 0; i < padded; ++i) {
      const uint64_t value = values[i < n ? i : 0];
      // Each slot, padding included, takes the first profile whose width holds the value's bit
      // length.
      int p = 0;
      while (Bits(value) > widths[p]) ++p;
      profile[i] = p;
    }
    // Virtual code positions of elements 0..padded, padding included.
    std::vector<uint64_t> position(padded + 1);
    // Codes start after every group word: 64 header bits per group plus 2 profile bits per padded
    // slot, so n = 10 gives 64 + 2 × 64 = 192 bits, three words.
    position[0] = 64 * groups + 2 * padded;
    for (uint64_t i = 0; i < padded; ++i) position[i + 1] = position[i] + widths[profile[i]];

    ProfiledEncoder out;
    // Each group writes its quarters of 32 two-bit profiles in order, with the 64-bit group header
    // after quarter 1. A padded last group has at least 64 slots, so every group gets its header.
    for (uint64_t g = 0; g < groups; ++g) {
      for (uint64_t quarter = 0; quarter < 4; ++quarter) {
        const uint64_t first = 128 * g + 32 * quarter;
        if (first >= padded) break;
        for (uint64_t i = first; i < std::min(first + 32, padded); ++i) out.Put(profile[i], 2);
        if (quarter == 1) {
          // The header holds the code position of slot 32 shifted up 13 bits. When the group
          // reaches slot 96, the low 13 bits hold the distance to that slot's code; shorter groups
          // store distance 0.
          const uint64_t middle = position[128 * g + 32];
          const uint64_t distance =
              128 * g + 96 <= padded ? position[128 * g + 96] - middle : 0;
          out.Put(middle << 13 | distance, 64);
        }
      }
    }
    // Only real elements get codes; padding slots count in the positions but add no bits.
    for (uint64_t i = 0; i < n; ++i) out.Put(values[i], widths[profile[i]]);
    Packed packed;
    // With no lexicon and offset base 0, header[0] is width 3 alone. header[1] puts widths 0-2 at
    // bits 0, 14 and 28 and sets the profiled flag.
    packed.header[0] = static_cast<uint64_t>(widths[3]);
    packed.header[1] = static_cast<uint64_t>(widths[0]) | static_cast<uint64_t>(widths[1]) << 14 |
                       static_cast<uint64_t>(widths[2]) << 28 | uint64_t{1} << 63;
    packed.words = out.words_;
    // A partial last word is kept with its high bits zero.
    if (out.bits_ % 64 != 0) packed.words.push_back(out.pending_);
    return packed;
  }

  static int Bits(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

 private:
  // Appends `width` bits of value, lowest first, filling each word from bit 0 and pushing it once
  // it holds 64 bits.
  void Put(uint64_t value, int width) {
    for (int b = 0; b < width; ++b) {
      if ((value >> b) & 1) pending_ |= uint64_t{1} << (bits_ % 64);
      if (++bits_ % 64 == 0) {
        words_.push_back(pending_);
        pending_ = 0;
      }
    }
  }

  std::vector<uint64_t> words_;
  // Bits already placed in the word that is not yet pushed.
  uint64_t pending_ = 0;
  // Total bits written; bits_ % 64 is where the next bit goes in pending_.
  uint64_t bits_ = 0;
};

TEST(ShrunkArrayWriterTest, ProfiledLayoutMatchesTheFormat) {
  const std::vector<uint64_t> values = Concat({Range(0, 1000), {kMax64}});
  const int widths[4] = {8, 9, 10, 64};
  // The writer picks widths {8, 9, 10, 64} for these values at complexity 2 and 3, so its words
  // must equal this independent encoding bit for bit.
  const Packed want = ProfiledEncoder::Encode(values, widths);
  for (int complexity = 2; complexity <= 3; ++complexity) {
    const Packed got = Pack(values, complexity);
    EXPECT_EQ(got.header[0], want.header[0]);
    EXPECT_EQ(got.header[1], want.header[1]);
    EXPECT_EQ(got.words, want.words);
  }
}

// Values of bit lengths 0 to 12 in a pseudo-random order.
std::vector<uint64_t> MixedValues(size_t n) {
  std::mt19937_64 random(n);
  std::vector<uint64_t> values(n);
  // random() % 13 picks a bit length k from 0 to 12 and the value is below 2^k, so k = 0 yields 0.
  for (uint64_t& v : values) v = random() % (uint64_t{1} << (random() % 13));
  return values;
}

TEST(ShrunkArrayReaderTest, ProfiledGeometryOfShortLastGroups) {
  struct Case {
    size_t n;
    uint64_t padded;  // P
  };
  // n = 200: the last group holds 72 elements, padded to 96 (words 0-3). n = 100: P = 100, words
  // 0-3 and a word 4 cut after 8 profile bits. n = 10: P = 64, three words.
  for (const Case& c : std::vector<Case>{{200, 224}, {100, 100}, {10, 64}, {1, 64}, {64, 64},
                                         {65, 96}, {96, 96}, {97, 97}, {128, 128}, {129, 192}}) {
    SCOPED_TRACE(c.n);
    const std::vector<uint64_t> values = MixedValues(c.n);
    const int widths[4] = {3, 6, 9, 12};
    const Packed packed = ProfiledEncoder::Encode(values, widths);
    uint64_t code_bits = 0;
    for (uint64_t v : values) {
      int p = 0;
      while (ProfiledEncoder::Bits(v) > widths[p]) ++p;
      code_bits += widths[p];
    }
    const uint64_t groups = (c.n + 127) / 128;
    // The word count is the group bits plus each element's code width, rounded up: for n = 97
    // nothing is padded and quarter 3 holds a single profile.
    ASSERT_EQ(packed.words.size(), (64 * groups + 2 * c.padded + code_bits + 63) / 64);
    ExpectReadsBack(values, packed);
  }
}

TEST(ShrunkArrayReaderTest, SequentialAndRandomAccessAgree) {
  for (size_t n : {1u, 31u, 32u, 33u, 64u, 65u, 96u, 97u, 127u, 128u, 300u, 1000u}) {
    SCOPED_TRACE(n);
    const std::vector<uint64_t> values = MixedValues(n);
    // Width 0 for profile 0 makes every zero value codeless, so consecutive elements can share one
    // code position.
    const int widths[4] = {0, 4, 7, 12};
    const Packed packed = ProfiledEncoder::Encode(values, widths);
    std::unique_ptr<ShrunkArray::Reader> reader = ShrunkArray::Reader::New();
    reader->Bind(packed.words.data(), packed.header);
    // Jumps, then sequential runs from there across quarter and group boundaries.
    std::mt19937_64 random(n);
    for (int jump = 0; jump < 20; ++jump) {
      const size_t start = random() % n;
      for (size_t i = start; i < std::min(n, start + 150); ++i) {
        ASSERT_EQ(reader->Get(i), values[i]) << "Get at " << i << " after a jump to " << start;
      }
    }
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(reader->SharedGet(i), values[i]);
  }
}

TEST(ShrunkArrayReaderTest, UnalignedReaderReadsTheSameValues) {
  const std::vector<std::vector<uint64_t>> inputs = {
      Concat({Range(0, 1000), {kMax64}}),
      Concat({Repeat(500, 5000), Repeat(300, 6000), Range(0, 200)}),
      {1, 2, 2, 2},
      MixedValues(333),
  };
  for (const std::vector<uint64_t>& values : inputs) {
    for (int complexity = 1; complexity <= 3; ++complexity) {
      const Packed packed = Pack(values, complexity);
      // Header and words at odd addresses.
      std::string image(1 + 16 + 8 * packed.words.size(), '\0');
      std::memcpy(&image[1], packed.header, 16);
      if (!packed.words.empty()) {
        std::memcpy(&image[17], packed.words.data(), 8 * packed.words.size());
      }
      auto reader = ShrunkArray::UnalignedLittleEndianReader::New();
      reader->Bind(&image[17], &image[1]);
      ASSERT_TRUE(reader->CanRead(values.size(), packed.words.size()));
      for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(reader->Get(i), values[i]);
        ASSERT_EQ(reader->SharedGet(i), values[i]);
      }
    }
  }
}

TEST(ShrunkArrayReaderTest, Bind1ReadsAPlainFixedWidthArray) {
  // Element i is the 3 bits at position 64 + 3i.
  const uint64_t words[3] = {kMax64, 0b110101100, 0};
  // header[1] is all ones, profiled flag included, yet the expected values follow a plain
  // fixed-width reading of width 3 from offset base 64.
  const uint64_t header[2] = {3 | (uint64_t{64} << 13), kMax64};
  auto reader = ShrunkArray::Reader::New();
  reader->Bind1(words, header);
  EXPECT_EQ(reader->SharedGet(0), 4u);
  EXPECT_EQ(reader->SharedGet(1), 5u);
  EXPECT_EQ(reader->Get(2), 6u);
  EXPECT_EQ(reader->Get(3), 0u);
}

TEST(ShrunkArrayReaderTest, ZeroWidthCodesTouchNoWordAndFullWordsReadWhole) {
  auto reader = ShrunkArray::Reader::New();
  const uint64_t zero_width[2] = {0, 0};
  // Width 0 lets the words pointer be null: any index, even far past any array, decodes to 0.
  reader->Bind(nullptr, zero_width);
  EXPECT_EQ(reader->SharedGet(123456), 0u);
  EXPECT_EQ(reader->Get(7), 0u);

  const uint64_t words[2] = {0x0123456789ABCDEF, kMax64};
  // Width 64 with offset base 0 makes element i the whole of word i.
  const uint64_t full_width[2] = {64, 0};
  reader->Bind(words, full_width);
  EXPECT_EQ(reader->SharedGet(0), 0x0123456789ABCDEFu);
  EXPECT_EQ(reader->SharedGet(1), kMax64);
}

TEST(ShrunkArrayReaderTest, CanReadAcceptsWrittenArraysAndRefusesShortOrBrokenOnes) {
  const std::vector<uint64_t> values = Concat({Repeat(500, 5000), Repeat(300, 6000), Range(0, 200)});
  const Packed packed = Pack(values, 3);
  auto reader = ShrunkArray::Reader::New();
  reader->Bind(packed.words.data(), packed.header);
  EXPECT_TRUE(reader->CanRead(0, 0));
  EXPECT_TRUE(reader->CanRead(values.size(), packed.words.size()));
  // A word short, or 200 more elements than were written, would need bits beyond the given words.
  EXPECT_FALSE(reader->CanRead(values.size(), packed.words.size() - 1));
  EXPECT_FALSE(reader->CanRead(values.size() + 200, packed.words.size()));

  // Group header pointing far outside the words.
  std::vector<uint64_t> words = packed.words;
  // The profiled offset base is word-aligned, and the first group's header is the third word of
  // the groups, after profile quarters 0 and 1.
  const uint64_t group_header_word = DecodeHeader(packed.header).offset_base / 64 + 2;
  // Bit 60 lies in the position field (bits 13 and up), moving element 32's code to about bit
  // 2^47.
  words[group_header_word] |= uint64_t{1} << 60;
  reader->Bind(words.data(), packed.header);
  EXPECT_FALSE(reader->CanRead(values.size(), words.size()));
  // A distance off by one stays inside the words, but sequential and random reads would part.
  words = packed.words;
  // Flipping bit 0 changes the distance to element 96's code by one.
  words[group_header_word] ^= 1;
  reader->Bind(words.data(), packed.header);
  EXPECT_FALSE(reader->CanRead(values.size(), words.size()));

  // Header fields out of range: a lexicon end beyond the words, a width above 64.
  const Packed simple = Pack({1, 2, 2, 2}, 2);
  // ORing 1000 into the offset field raises the offset base to at least 1000, past the single
  // word's 64 bits.
  uint64_t header[2] = {simple.header[0] | (uint64_t{1000} << 13), simple.header[1]};
  reader->Bind(simple.words.data(), header);
  EXPECT_FALSE(reader->CanRead(4, simple.words.size()));
  // Width 100 fits the 7-bit field but exceeds 64.
  uint64_t wide[2] = {100, 0};
  reader->Bind(simple.words.data(), wide);
  EXPECT_FALSE(reader->CanRead(1, simple.words.size()));
}

TEST(ShrunkArrayReaderTest, CodesBeyondTheLexiconNeverReadBelowTheFirstWord) {
  // One 4-bit lexicon entry (9) at bits 0-3, then 3-bit codes 0 and 7 from bit 4. Code 7 would
  // address rows below position 0.
  const uint64_t words[1] = {9 | (uint64_t{7} << 7)};
  // header[0] gives code width 3 and offset base 4. header[1] sets sub-width 0 to 4, and its zero
  // fields make sub-widths 1-3 one bit each. Element 1's code 7 sits at bits 7-9.
  const uint64_t header[2] = {3 | (uint64_t{4} << 13), uint64_t{4} << 42};
  auto reader = ShrunkArray::Reader::New();
  reader->Bind(words, header);
  ASSERT_TRUE(reader->CanRead(2, 1));
  EXPECT_EQ(reader->SharedGet(0), 9u);
  // Code 7 selects no entry of the one-entry lexicon, and the expected value is 0.
  EXPECT_EQ(reader->SharedGet(1), 0u);
}

TEST(ShrunkArrayTest, CopyDuplicatesTheWords) {
  const std::vector<uint64_t> words = {1, kMax64, 3};
  // Copy must return a separate buffer holding the same words.
  std::unique_ptr<uint64_t[]> copy = ShrunkArray::Copy(words);
  EXPECT_NE(copy.get(), words.data());
  EXPECT_TRUE(std::equal(words.begin(), words.end(), copy.get()));
}

}  // namespace
