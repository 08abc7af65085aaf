/*
 * Tests every CRC engine width against a bit-at-a-time reference and against the properties
 * callers rely on: split and whole Extend calls agree, ExtendByZeroes matches real zero bytes and
 * composes, Concat joins two values, Roll slides a window, and Unscramble inverts Scramble. It
 * also checks that shared engines are reused per degree and roll length, including under
 * concurrent first requests, that bad arguments are fatal, and that the CRC-32C instruction path,
 * the portable loop and the engine without tables agree. Values are packed from hi:lo into
 * absl::uint128, so all widths compare the same way.
 */
#include "util/hash/crc.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/numeric/int128.h"
#include "gtest/gtest.h"
#include "util/hash/crc32c.h"
#include "util/hash/crc_internal.h"

namespace {

// The byte-at-a-time rule, one bit at a time: the definition every engine must match.
absl::uint128 ReferenceCrc(absl::uint128 poly, const std::string& bytes) {
  // Starting from the polynomial means length 0 yields the polynomial, so every comparison against
  // this also requires each engine's Empty value to equal its polynomial.
  absl::uint128 value = poly;
  for (unsigned char byte : bytes) {
    value ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      // Reflected step: drop the low bit and, if it was set, XOR the polynomial.
      value = (value & 1) != 0 ? (value >> 1) ^ poly : value >> 1;
    }
  }
  return value;
}

absl::uint128 PolyOf(const CRC::Poly& poly) { return absl::MakeUint128(poly.hi, poly.lo); }

std::string Bytes(size_t length, unsigned seed = 1) {
  std::string bytes(length, '\0');
  uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    // A linear congruential step: state >> 23 and then the char cast keep bits 23 to 30, and a
    // fixed seed repeats the same data.
    c = static_cast<char>(state >> 23);
  }
  return bytes;
}

absl::uint128 Crc(const CRC& crc, const void* bytes, size_t length) {
  uint64_t lo, hi;
  crc.Empty(&lo, &hi);
  crc.Extend(&lo, &hi, bytes, static_cast<int64_t>(length));
  // For engines up to degree 64, hi stays as Empty wrote it, which DefaultEnginesKnownValues
  // expects to be 0.
  return absl::MakeUint128(hi, lo);
}

absl::uint128 Crc(const CRC& crc, const std::string& bytes) {
  return Crc(crc, bytes.data(), bytes.size());
}

// Degrees that cover each engine width and its edges.
const std::vector<int>& TestDegrees() {
  // 8 and 128 are the ends of the range, and 32/33 and 64/65 cross between the three table widths.
  // The vector is never freed, so it outlives every test.
  static const auto* degrees = new std::vector<int>{8, 10, 16, 24, 31, 32, 33, 40, 63, 64, 65,
                                                    100, 127, 128};
  return *degrees;
}

TEST(CRCTest, DefaultEnginesKnownValues) {
  struct Case {
    int degree;
    uint64_t empty;
    uint64_t abc;
  };
  for (const Case& c : std::vector<Case>{{16, 0x9F18, 0x298B},
                                         {32, 0xB9E50C1D, 0x546208AA},
                                         {64, 0xAB0547580DAAC74EULL, 0xFB954136021648ABULL}}) {
    const CRC* crc = CRC::Default(c.degree, 0);
    // Both start at 1, so the checks show that Empty overwrote lo and hi.
    uint64_t lo = 1, hi = 1;
    crc->Empty(&lo, &hi);
    EXPECT_EQ(lo, c.empty) << "degree " << c.degree;
    EXPECT_EQ(hi, 0u);
    crc->Extend(&lo, &hi, "abc", 3);
    EXPECT_EQ(lo, c.abc) << "degree " << c.degree;
  }
}

TEST(CRCTest, DefaultPolynomials) {
  for (int degree = crc_internal::kMinDegree; degree <= crc_internal::kMaxDegree; ++degree) {
    const CRC::Poly& poly = crc_internal::poly_list[degree];
    EXPECT_EQ(poly.degree, degree);
    // The x^0 coefficient is set and nothing lies above the degree.
    const absl::uint128 value = PolyOf(poly);
    // Bit degree - 1 holds the x^0 coefficient in the reflected layout.
    EXPECT_NE(value >> (degree - 1), 0) << "degree " << degree;
    // At degree 128 a shift by 128 would be out of range, so that check is skipped.
    if (degree < 128) {
      EXPECT_EQ(value >> degree, 0) << "degree " << degree;
    }
  }
  EXPECT_EQ(crc_internal::poly_list[8].lo, 0xAFu);
  EXPECT_EQ(crc_internal::poly_list[128].hi, 0xECA61DCA77452C88ULL);
  EXPECT_EQ(crc_internal::poly_list[128].lo, 0x21FE865C87BC0E61ULL);
}

TEST(CRCTest, ExtendMatchesTheByteRuleForEveryWidth) {
  const std::string bytes = Bytes(1000);
  for (int degree : TestDegrees()) {
    const CRC& crc = *CRC::Default(degree, 0);
    const absl::uint128 poly = PolyOf(crc_internal::poly_list[degree]);
    // 16 and 32 bytes are the strides of four 32-bit words and four 64-bit words, so these lengths
    // land on both sides of each stride.
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 64, 255, 256, 257, 1000}) {
      EXPECT_EQ(Crc(crc, bytes.data(), length), ReferenceCrc(poly, bytes.substr(0, length)))
          << "degree " << degree << " length " << length;
    }
  }
}

TEST(CRCTest, StandardEnginesMatchTheByteRule) {
  const std::string bytes = Bytes(300, 7);
  // Names 0 to 18 are the 19 standard polynomials; 19 is past the end and looks up null.
  for (int name = 0; name < 19; ++name) {
    const CRC::Poly* poly = crc_internal::LookupStandardPolyByName(static_cast<CRC::CRCName>(name));
    ASSERT_NE(poly, nullptr);
    const CRC& crc = *CRC::Standard(static_cast<CRC::CRCName>(name), 0);
    EXPECT_EQ(Crc(crc, bytes), ReferenceCrc(PolyOf(*poly), bytes)) << "name " << name;
  }
  EXPECT_EQ(crc_internal::LookupStandardPolyByName(static_cast<CRC::CRCName>(19)), nullptr);
  EXPECT_EQ(crc_internal::LookupStandardPolyByName(CRC::CRC32_IEEE)->lo, 0xEDB88320u);
}

TEST(CRCTest, OneCallEqualsByteByByteForEveryLengthAndAlignment) {
  const std::string buffer = Bytes(320, 3);
  for (int degree : {16, 32, 64, 128}) {
    const CRC& crc = *CRC::Default(degree, 0);
    // Eight start offsets, together with the buffer's own address, reach every alignment of the
    // leading-byte loop; the one-byte calls never reach the word loops.
    for (size_t start = 0; start < 8; ++start) {
      for (size_t length = 0; length <= 300; ++length) {
        uint64_t lo, hi;
        crc.Empty(&lo, &hi);
        for (size_t i = 0; i < length; ++i) crc.Extend(&lo, &hi, &buffer[start + i], 1);
        ASSERT_EQ(Crc(crc, buffer.data() + start, length), absl::MakeUint128(hi, lo))
            << "degree " << degree << " start " << start << " length " << length;
      }
    }
  }
}

TEST(CRCTest, ExtendByZeroesEqualsExtendOverZeroBytes) {
  const std::string zeroes(1000000, '\0');
  std::vector<const CRC*> engines;
  for (int degree : {8, 16, 32, 33, 64, 65, 128}) engines.push_back(CRC::Default(degree, 0));
  engines.push_back(CRC::Standard(CRC::CRC32C, 0));
  for (const CRC* crc : engines) {
    // 1000000 is 0xF4240: Extend covers the low 0x40 bytes, and the 3906 = 0xF42 blocks of 256 use
    // digit values 2, 4 and 15 of the zero tables. A count of 255 uses only the low-byte path.
    for (int64_t count : {0, 1, 255, 256, 257, 4096, 1000000}) {
      uint64_t lo, hi, zero_lo, zero_hi;
      crc->Empty(&lo, &hi);
      // Extending over some bytes first moves the register away from the Empty value.
      crc->Extend(&lo, &hi, "start", 5);
      zero_lo = lo;
      zero_hi = hi;
      crc->Extend(&lo, &hi, zeroes.data(), count);
      crc->ExtendByZeroes(&zero_lo, &zero_hi, count);
      EXPECT_EQ(absl::MakeUint128(zero_hi, zero_lo), absl::MakeUint128(hi, lo))
          << "engine " << crc << " count " << count;
    }
  }
}

TEST(CRCTest, ExtendByZeroesComposesForHugeCounts) {
  std::vector<const CRC*> engines;
  for (int degree : {8, 32, 64, 128}) engines.push_back(CRC::Default(degree, 0));
  engines.push_back(CRC::Standard(CRC::CRC32C, 0));
  const int64_t first = (int64_t{1} << 40) + 7;
  // Bits 40, 56 to 59 and 30 to 31 reach high hexadecimal digits of the zero tables and high
  // kZeroPowers entries, and the sum stays below 2^63.
  const int64_t second = (int64_t{0xF} << 56) + (int64_t{3} << 30) + 255;
  for (const CRC* crc : engines) {
    uint64_t lo, hi, split_lo, split_hi;
    crc->Empty(&lo, &hi);
    split_lo = lo;
    split_hi = hi;
    crc->ExtendByZeroes(&lo, &hi, first + second);
    crc->ExtendByZeroes(&split_lo, &split_hi, first);
    crc->ExtendByZeroes(&split_lo, &split_hi, second);
    EXPECT_EQ(absl::MakeUint128(split_hi, split_lo), absl::MakeUint128(hi, lo))
        << "engine " << crc;
  }
}

TEST(CRCTest, ConcatOfTwoCrcsIsTheCrcOfTheJoinedBytes) {
  const std::string bytes = Bytes(700, 11);
  for (int degree : TestDegrees()) {
    const CRC& crc = *CRC::Default(degree, 0);
    const absl::uint128 whole = Crc(crc, bytes);
    for (size_t split : {0, 1, 100, 255, 256, 257, 699, 700}) {
      const absl::uint128 a = Crc(crc, bytes.data(), split);
      const absl::uint128 b = Crc(crc, bytes.data() + split, bytes.size() - split);
      uint64_t lo = absl::Uint128Low64(a), hi = absl::Uint128High64(a);
      // Concat takes b's value and the number of bytes b covers, not a's.
      crc.Concat(&lo, &hi, absl::Uint128Low64(b), absl::Uint128High64(b),
                 static_cast<int64_t>(bytes.size() - split));
      EXPECT_EQ(absl::MakeUint128(hi, lo), whole) << "degree " << degree << " split " << split;
    }
  }
}

TEST(CRCTest, RollMovesTheWindowByOneByte) {
  const std::string bytes = Bytes(200, 5);
  for (int degree : {8, 16, 32, 64, 100, 128}) {
    for (size_t window : {1, 16, 100}) {
      const CRC& crc = *CRC::Default(degree, window);
      uint64_t lo, hi;
      crc.Empty(&lo, &hi);
      crc.Extend(&lo, &hi, bytes.data(), static_cast<int64_t>(window));
      // Each Roll drops bytes[start] and adds bytes[start + window], and the result must equal a
      // fresh CRC of the shifted window. The bound keeps start + window inside the buffer.
      for (size_t start = 0; start + window < bytes.size(); ++start) {
        crc.Roll(&lo, &hi, static_cast<uint8_t>(bytes[start]),
                 static_cast<uint8_t>(bytes[start + window]));
        ASSERT_EQ(absl::MakeUint128(hi, lo), Crc(crc, bytes.data() + start + 1, window))
            << "degree " << degree << " window " << window << " start " << start;
      }
    }
  }
}

TEST(CRCTest, UnscrambleUndoesScramble) {
  for (int degree : {8, 10, 16, 32, 33, 64, 65, 100, 128}) {
    const CRC& crc = *CRC::Default(degree, 0);
    for (unsigned seed = 0; seed < 20; ++seed) {
      // Bytes(seed, seed) has length seed, so seed 0 scrambles the empty CRC.
      const absl::uint128 value = Crc(crc, Bytes(seed, seed));
      uint64_t lo = absl::Uint128Low64(value), hi = absl::Uint128High64(value);
      crc.Scramble(&lo, &hi);
      const absl::uint128 scrambled = absl::MakeUint128(hi, lo);
      // A scrambled value stays within degree bits; at degree 128 there are no bits above to
      // check.
      if (degree < 128) {
        EXPECT_EQ(scrambled >> degree, 0) << "degree " << degree;
      }
      crc.Unscramble(&lo, &hi);
      EXPECT_EQ(absl::MakeUint128(hi, lo), value) << "degree " << degree << " seed " << seed;
    }
  }
}

TEST(CRCTest, SharedEnginesPerRollLength) {
  EXPECT_EQ(CRC::Default(64, 0), CRC::Default(64, 0));
  // Engines are shared per degree and roll length, so a different roll length gives a different
  // engine.
  EXPECT_NE(CRC::Default(64, 0), CRC::Default(64, 8));
  EXPECT_EQ(CRC::Default(64, 8), CRC::Default(64, 8));
  EXPECT_EQ(CRC::Standard(CRC::CRC16_CCITT, 0), CRC::Standard(CRC::CRC16_CCITT, 0));
  // The standard CRC-32C engine is a separate shared engine from the default degree-32 one.
  EXPECT_NE(static_cast<const CRC*>(CRC::Standard(CRC::CRC32C, 0)), CRC::Default(32, 0));
}

TEST(CRCTest, ConcurrentFirstRequestsShareOneEngine) {
  constexpr int kThreads = 8;
  const CRC* seen[kThreads];
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // All eight threads race the first request for degree 48 with roll length 3, which nothing
    // else in this file asks for; each must get the same engine.
    threads.emplace_back([i, &seen] { seen[i] = CRC::Default(48, 3); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[i], seen[0]);
}

TEST(CRCTest, NewEngineBelongsToTheCaller) {
  // New returns an engine the caller owns. 0xEDB88320 is the lo word of the CRC32_IEEE polynomial,
  // as checked above, so the results match.
  std::unique_ptr<CRC> crc(CRC::New(0xEDB88320, 0, 32, 0));
  EXPECT_EQ(Crc(*crc, "abc"), Crc(*CRC::Standard(CRC::CRC32_IEEE, 0), "abc"));
}

TEST(CRCDeathTest, PreconditionsAreFatal) {
  // Degrees outside 8 to 128 are fatal.
  EXPECT_DEATH(CRC::Default(7, 0), "Check 8 <= degree && degree <= 128 failed: precondition");
  EXPECT_DEATH(CRC::Default(129, 0), "Check 8 <= degree && degree <= 128 failed: precondition");
  // EXPECT_DEATH matches a regular expression, which is why the bars are escaped.
  EXPECT_DEATH(CRC::New(0, 0, 32, 0), "Check lo != 0 \\|\\| hi != 0 failed: precondition");
  EXPECT_DEATH(CRC::Standard(static_cast<CRC::CRCName>(19), 0),
               "CRC implementation doesn't know CRC name");
  // Deleting a shared engine fails the destructor's check.
  EXPECT_DEATH(delete CRC::Default(32, 0), "Check !this->is_default_ failed");
}

// CRC-32C: the processor path, the portable path and the byte rule agree.

TEST(Crc32cTest, EngineMatchesTheByteRule) {
  const CRC& crc = *CRC::Standard(CRC::CRC32C, 0);
  const std::string bytes = Bytes(10000, 13);
  // 7, 8 and 9 straddle one 8-byte word; 3071 to 3073 straddle one 3072-byte block of three
  // streams.
  for (size_t length : {0, 1, 7, 8, 9, 100, 3071, 3072, 3073, 10000}) {
    EXPECT_EQ(Crc(crc, bytes.data(), length),
              ReferenceCrc(crc_internal::kCrc32cPoly, bytes.substr(0, length)))
        << "length " << length;
  }
}

TEST(Crc32cTest, InstructionAndPortableCodeAgree) {
  if (!crc_internal::Crc32cInstructionAvailable()) {
    // The instruction path may only run when the processor has the instruction.
    GTEST_SKIP() << "this processor has no CRC-32C instruction";
  }
  const std::string bytes = Bytes(20000, 17);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t start = 0; start < 8; ++start) {
    // With starts up to 7, a length of 19990 stays inside the 20000 bytes. 6144 is two whole
    // blocks, and 3080 is one block plus a word.
    for (size_t length : {0, 1, 7, 8, 15, 1000, 3071, 3072, 3080, 6144, 9999, 19990}) {
      EXPECT_EQ(crc_internal::Crc32cExtendWithInstruction(0x12345678, data + start, length),
                crc_internal::Crc32cExtendPortable(0x12345678, data + start, length))
          << "start " << start << " length " << length;
    }
  }
}

TEST(Crc32cTest, EngineWithoutTables) {
  const std::unique_ptr<crc_internal::CRCImpl> crc =
      crc_internal::NewCRC32AcceleratedX86ARMCombinedAll();
  const CRC& shared = *CRC::Standard(CRC::CRC32C, 0);
  const std::string bytes = Bytes(5000, 19);
  EXPECT_EQ(Crc(*crc, bytes), Crc(shared, bytes));
  uint64_t lo, hi, shared_lo, shared_hi;
  crc->Empty(&lo, &hi);
  shared.Empty(&shared_lo, &shared_hi);
  crc->ExtendByZeroes(&lo, &hi, 123456);
  // A 123456-byte zero buffer on the shared engine gives the result over real bytes. Only lo is
  // compared because CRC-32C keeps its register there.
  shared.Extend(&shared_lo, &shared_hi, std::string(123456, '\0').data(), 123456);
  EXPECT_EQ(lo, shared_lo);
}

}  // namespace
