/*
 * Tests SI-prefix formatting and parsing, mostly with table-driven cases. The formatting cases
 * cover the exponent and mantissa chosen for base 1000 and 1024, the rounding guard, zero,
 * negative zero and exponents beyond ±8, plus the prefix strings. The parsing cases cover what
 * Consume reads and leaves over, including both two-byte sequences and a lone first byte. They
 * also exercise the NUL-terminated and whole-text parsers and the scaled and optional parsers with
 * and without the "i". The last test checks ordering by value with ties broken by the remaining
 * text.
 */
#include "util/math/si_prefix.h"

#include <string>

#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace si_prefix {
namespace {

TEST(SIPrefixTest, ExponentAndMantissa) {
  struct Case {
    double value;
    ExponentBase base;
    std::string mantissa;
    int exponent;
  };
  // Every case runs with smallest_mantissa 1 and precision 2, so the guard is 1 + 1e-6.
  const Case cases[] = {
      {1500, kDecimalBase, "1.50", 1},
      {1000, kDecimalBase, "1.00", 1},
      {999.9999999, kDecimalBase, "1.00", 1},  // the guard lifts it to the next prefix
      {999.99, kDecimalBase, "999.99", 0},
      {0, kDecimalBase, "0.00", 0},
      {-0.0, kDecimalBase, "-0.00", 0},
      {-2500000, kDecimalBase, "-2.50", 2},
      {0.0015, kDecimalBase, "1.50", -1},
      {1e30, kDecimalBase, "1.00e+30", 0},
      {1536, kBinaryBase, "1.50", 1},
      {1267650600228229401496703205376.0, kBinaryBase, "1.00*2^100", 0},
  };
  for (const Case& c : cases) {
    std::string mantissa;
    // Starting at -99 shows that every case writes the exponent, the zero cases included.
    int exponent = -99;
    ToExponentAndMantissa(c.value, 1, 2, c.base, &mantissa, &exponent);
    EXPECT_EQ(mantissa, c.mantissa) << c.value;
    EXPECT_EQ(exponent, c.exponent) << c.value;
  }
}

TEST(SIPrefixTest, FullySpecifiedStrings) {
  EXPECT_EQ(ToDecimalStringFullySpecified(1500, 1, 2), "1.50k");
  // The guard moves 999.9999999 up to "k" instead of printing 1000.00.
  EXPECT_EQ(ToDecimalStringFullySpecified(999.9999999, 1, 2), "1.00k");
  EXPECT_EQ(ToDecimalStringFullySpecified(1e30, 1, 2), "1.00e+30");
  // 3e-6 is 3 at exponent -2, printed with one decimal and the two-byte prefix.
  EXPECT_EQ(ToDecimalStringFullySpecified(0.000003, 1, 1), "3.0\xCE\xBC");
  EXPECT_EQ(ToIECBinaryStringFullySpecified(1536, 1, 2), "1.50Ki");
  // Base 1024 without IEC keeps the plain lowercase letter.
  EXPECT_EQ(ToBinaryStringFullySpecified(1536, 1, 2), "1.50k");
  // Precision 0 prints no decimal point at all.
  EXPECT_EQ(ToIECBinaryStringFullySpecified(3 * 1048576.0, 1, 0), "3Mi");
  // The smallest mantissa moves the prefix choice but not the printed magnitude.
  EXPECT_EQ(ToDecimalStringFullySpecified(1500, 10, 2), "1500.00");
}

TEST(SIPrefixTest, ExponentToPrefix) {
  EXPECT_EQ(ExponentToPrefix(0, true), "");
  EXPECT_EQ(ExponentToPrefix(1, false), "k");
  EXPECT_EQ(ExponentToPrefix(1, true), "Ki");
  EXPECT_EQ(ExponentToPrefix(2, true), "Mi");
  // The "i" is added to negative prefixes as well.
  EXPECT_EQ(ExponentToPrefix(-1, true), "mi");
  EXPECT_EQ(ExponentToPrefix(-2, false), "\xCE\xBC");
  EXPECT_EQ(ExponentToPrefix(8, false), "Y");
  // Beyond ±8 the prefix is empty, because the exponent is carried in the number text.
  EXPECT_EQ(ExponentToPrefix(9, false), "");
  EXPECT_EQ(ExponentToPrefix(-9, true), "");
}

TEST(SIPrefixTest, Consume) {
  struct Case {
    std::string text;
    double value;
    int exponent;
    bool binary;
    std::string rest;
  };
  // "1.5e3M" reads the exponent as part of the number before the prefix. "5i" leaves the "i"
  // because no prefix preceded it. A lone first byte of a two-byte sequence is left in rest.
  const Case cases[] = {
      {"2k", 2, 1, false, ""},          {"2ki", 2, 1, true, ""},
      {"3\xCE\xBCs", 3, -2, false, "s"}, {"3\xC2\xB5s", 3, -2, false, "s"},
      {"1x", 1, 0, false, "x"},         {"1.5e3M", 1500, 2, false, ""},
      {"7", 7, 0, false, ""},           {"4Gib", 4, 3, true, "b"},
      {"5i", 5, 0, false, "i"},         {"1\xCE", 1, 0, false, "\xCE"},
  };
  for (const Case& c : cases) {
    std::optional<SIPrefixedValue> parsed = Consume(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->value, c.value) << c.text;
    EXPECT_EQ(parsed->exponent, c.exponent) << c.text;
    EXPECT_EQ(parsed->binary, c.binary) << c.text;
    EXPECT_EQ(parsed->rest, c.rest) << c.text;
  }
  EXPECT_FALSE(Consume("abc").has_value());
  EXPECT_FALSE(Consume("").has_value());
  // from_chars accepts neither a leading '+' nor leading whitespace.
  EXPECT_FALSE(Consume("+1k").has_value());
  EXPECT_FALSE(Consume(" 1k").has_value());
}

TEST(SIPrefixTest, ConsumeNulTerminated) {
  double value = -1;
  int exponent = -1;
  bool binary = true;
  const char* end = nullptr;
  const char* text = "12Mi rest";
  EXPECT_TRUE(Consume(text, &value, &exponent, &binary, &end));
  EXPECT_EQ(value, 12);
  EXPECT_EQ(exponent, 2);
  EXPECT_TRUE(binary);
  // end stops before the space, since "12Mi" is four bytes.
  EXPECT_EQ(end, text + 4);

  const char* bad = "k12";
  EXPECT_FALSE(Consume(bad, &value, &exponent, &binary, &end));
  // Failure resets every output instead of keeping the earlier values.
  EXPECT_EQ(value, 0);
  EXPECT_EQ(exponent, 0);
  EXPECT_FALSE(binary);
  EXPECT_EQ(end, bad);
  // A null text fails, and a null end is accepted.
  EXPECT_FALSE(Consume(nullptr, &value, &exponent, &binary, nullptr));
}

TEST(SIPrefixTest, ParseRequiresTheWholeText) {
  EXPECT_TRUE(Parse("5M").has_value());
  EXPECT_FALSE(Parse("5M ").has_value());
  EXPECT_FALSE(Parse("x").has_value());
}

TEST(SIPrefixTest, ScaledParsers) {
  const char* end = nullptr;
  EXPECT_EQ(ParseDecimalDouble("2k"), 2000);
  EXPECT_EQ(ParseDouble("2k"), 2000);
  EXPECT_EQ(ParseBinaryDouble("2k"), 2048);
  EXPECT_EQ(ParseDouble("2ki"), 2048);
  const char* text = "2ki";
  EXPECT_EQ(ParseDecimalDouble(text, &end), 2000);
  EXPECT_EQ(end, text + 2);  // the "i" is left
  EXPECT_EQ(ParseBinaryDouble(text, &end), 2048);
  EXPECT_EQ(end, text + 3);
  // Negative exponents use the reciprocal: 3 × 0.001 and 1 × 1/1024.
  EXPECT_DOUBLE_EQ(ParseDecimalDouble("3m"), 0.003);
  EXPECT_DOUBLE_EQ(ParseBinaryDouble("1m"), 1.0 / 1024);
  // Unparsable text yields 0, not an error.
  EXPECT_EQ(ParseDouble("nope", &end), 0);
  EXPECT_EQ(ExponentToMultiplier(-1, true), 1.0 / 1024);
  EXPECT_EQ(ExponentToMultiplier(3, false), 1e9);
}

TEST(SIPrefixTest, OptionalParsers) {
  std::string rest = "untouched";
  EXPECT_FALSE(ParseOptionalDouble("q", &rest).has_value());
  // A failed parse leaves rest as it was.
  EXPECT_EQ(rest, "untouched");
  EXPECT_FALSE(ParseOptionalDouble("1k", nullptr).has_value());
  EXPECT_EQ(ParseOptionalDecimalDouble("2ki/s", &rest), 2000);
  // The decimal parser leaves the "i" in rest.
  EXPECT_EQ(rest, "i/s");
  EXPECT_EQ(ParseOptionalBinaryDouble("2ki/s", &rest), 2048);
  EXPECT_EQ(rest, "/s");
  EXPECT_EQ(ParseOptionalDouble("2ki/s", &rest), 2048);
  EXPECT_EQ(ParseOptionalDouble("2k/s", &rest), 2000);
  // Without an "i", ParseOptionalDouble scales by 1000.
  EXPECT_EQ(rest, "/s");
}

TEST(SIPrefixTest, LessThan) {
  EXPECT_TRUE(LessThan("900k", "1.2M"));
  EXPECT_FALSE(LessThan("1.2M", "900k"));
  // "1k" and "1000" have equal values and empty rests, so neither is less than the other.
  EXPECT_FALSE(LessThan("1k", "1000"));
  EXPECT_FALSE(LessThan("1000", "1k"));
  EXPECT_TRUE(LessThan("1ka", "1kb"));  // equal values: the rests decide
  // A NaN value is never less than another.
  EXPECT_FALSE(LessThan("nan", "1"));
}

}  // namespace
}  // namespace si_prefix
}  // namespace NUVIOx_strings
