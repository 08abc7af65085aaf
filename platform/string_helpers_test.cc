/*
 * Checks each helper against tables of inputs and the exact text expected. It also checks that CSV
 * escaping reports a buffer that is too small and never writes beyond it. For the number printers,
 * texts made from random bit patterns are read back through strtod or strtof and must come back
 * bit for bit, within the length the header promises.
 */
#include "platform/string_helpers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::string Escape(const char* src, long dest_size, long* result) {
  // One byte beyond dest_size is allocated and filled with '#', so any write past the allowed size
  // shows up as a changed sentinel.
  std::vector<char> dest(dest_size + 1, '#');
  *result = NUVIOx_strings::EscapeStrForCSV(src, dest.data(), dest_size);
  EXPECT_EQ(dest[dest_size], '#') << "wrote past dest_size for " << src;
  // On failure the contents of dest are unspecified, so only the return value is checked then.
  return *result < 0 ? "" : std::string(dest.data());
}

TEST(EscapeStrForCSVTest, DoublesEveryDoubleQuote) {
  struct Case {
    const char* in;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"abc", "abc"},
                                         {"a,b", "a,b"},
                                         {"\"", "\"\""},
                                         {"say \"hi\"", "say \"\"hi\"\""},
                                         {"\"\"\"", "\"\"\"\"\"\""}}) {
    const long n = static_cast<long>(std::strlen(c.in));
    long result = 0;
    // 2n + 1 bytes is what the CSV writer hands in, and always suffices.
    EXPECT_EQ(Escape(c.in, 2 * n + 1, &result), c.want) << "in: " << c.in;
    EXPECT_EQ(result, static_cast<long>(std::strlen(c.want))) << "in: " << c.in;
  }
}

TEST(EscapeStrForCSVTest, TooSmallBufferIsNegativeAndStaysInside) {
  long result = 0;
  // Trace: at 'c' two bytes are already written and one more is needed, and 2 + 1 >= 3 rejects it,
  // because the last byte is kept for the NUL.
  Escape("abc", 3, &result);  // no room for the NUL
  EXPECT_LT(result, 0);
  // At the quote one byte is written and two are needed, and 1 + 2 >= 3 fails.
  Escape("a\"", 3, &result);  // the doubled quote does not fit
  EXPECT_LT(result, 0);
  // An empty source with no room at all still fails, since even the NUL needs a byte.
  Escape("", 0, &result);
  EXPECT_LT(result, 0);
  // Four bytes are just enough: three escaped bytes and the NUL.
  EXPECT_EQ(Escape("a\"", 4, &result), "a\"\"");
  EXPECT_EQ(result, 3);
}

TEST(RemoveLeadingWhitespaceTest, SkipsAsciiWhitespaceOnly) {
  struct Case {
    absl::string_view in, want;
  };
  // Non-ASCII bytes and a leading NUL byte are not whitespace to absl::ascii_isspace, so those
  // views come back whole. The NUL view is built with an explicit length of 3.
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"   ", ""},
                                         {" \t\n\v\f\rx y ", "x y "},
                                         {"x ", "x "},
                                         {"\xc2\xa0x", "\xc2\xa0x"},
                                         {absl::string_view("\0 x", 3), absl::string_view("\0 x", 3)}}) {
    absl::string_view text = c.in;
    NUVIOx_strings::RemoveLeadingWhitespace(&text);
    EXPECT_EQ(text, c.want) << "in: " << c.in;
  }
}

TEST(RemoveLeadingWhitespaceTest, StaysInsideTheView) {
  const char text[] = "  a";
  absl::string_view view(text, 2);  // only the blanks
  NUVIOx_strings::RemoveLeadingWhitespace(&view);
  EXPECT_TRUE(view.empty());
}

TEST(RemoveWhitespaceContextTest, TrimsBothEnds) {
  struct Case {
    absl::string_view in, want;
  };
  // Whitespace inside the text, such as the tab, is kept; only the two ends are trimmed.
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {" \t ", ""},
                                         {"\r\n x y \r\n", "x y"},
                                         {"a\t-1.5\r", "a\t-1.5"},
                                         {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"}}) {
    absl::string_view text = c.in;
    NUVIOx_strings::RemoveWhitespaceContext(&text);
    EXPECT_EQ(text, c.want) << "in: " << c.in;
  }
}

std::string DoubleText(double value) {
  char buffer[kRoundTripDoubleBufferSize];
  const size_t length = RoundTripDoubleToBuffer(value, buffer);
  // The returned length must equal strlen, so the NUL sits exactly at the returned position.
  EXPECT_EQ(length, std::strlen(buffer));
  return buffer;
}

std::string FloatText(float value) {
  char buffer[kRoundTripFloatBufferSize];
  const size_t length = RoundTripFloatToBuffer(value, buffer);
  EXPECT_EQ(length, std::strlen(buffer));
  return buffer;
}

TEST(RoundTripDoubleToBufferTest, ShortestText) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    const char* want;
  };
  // For 123456789012345680000.0 the plain text takes 21 characters against 22 for
  // "1.2345678901234568e+20", so plain wins and shows the exact integer. For 1e21, "1e+21" is far
  // shorter than its 22 plain digits. "-2.2250738585072014e-308" is the 24-character text the
  // buffer size is meant for.
  for (const Case& c : std::vector<Case>{
           {0.0, "0"},
           {-0.0, "-0"},
           {0.1, "0.1"},
           {1.0 / 3, "0.3333333333333333"},
           {100, "100"},
           {-2.5, "-2.5"},
           {1e300, "1e+300"},
           {1e21, "1e+21"},
           {123456789012345680000.0, "123456789012345683968"},  // exact when plain
           {1e-7, "1e-07"},
           {4.9406564584124654e-324, "5e-324"},  // smallest denormal
           {2.2250738585072009e-308, "2.225073858507201e-308"},  // largest denormal
           {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
           {1.7976931348623157e308, "1.7976931348623157e+308"},
           {inf, "inf"},
           {-inf, "-inf"},
       }) {
    EXPECT_EQ(DoubleText(c.in), c.want);
  }
}

TEST(RoundTripDoubleToBufferTest, NanKeepsItsSign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(DoubleText(nan), "nan");
  EXPECT_EQ(DoubleText(-nan), "-nan");
  // Reading "nan" back must give a NaN; the bit-exact check in the random test cannot cover NaNs.
  EXPECT_TRUE(std::isnan(std::strtod(DoubleText(nan).c_str(), nullptr)));
}

TEST(RoundTripDoubleToBufferTest, RandomBitPatternsReadBackExactlyAndFit) {
  std::mt19937_64 random(20240607);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    // NaNs are skipped because their text keeps only the sign, so the memcmp below could not match
    // their bits.
    if (std::isnan(value)) continue;
    const std::string text = DoubleText(value);
    // 24 characters is the longest double text the header promises, well inside the 32-byte
    // buffer.
    ASSERT_LE(text.size(), 24u) << text;
    const double back = std::strtod(text.c_str(), nullptr);
    // Bits are compared rather than values, so that -0 and 0 are told apart.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof(value)), 0) << text;
  }
}

TEST(RoundTripFloatToBufferTest, ShortestText) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    const char* want;
  };
  // 16777216 (2^24) is printed plain. 1.0f / 3 needs only 8 digits because the shortest text is
  // chosen for the float itself.
  for (const Case& c : std::vector<Case>{
           {0.0f, "0"},
           {-0.0f, "-0"},
           {0.1f, "0.1"},
           {1.0f / 3, "0.33333334"},
           {16777216.0f, "16777216"},
           {1e30f, "1e+30"},
           {1.4e-45f, "1e-45"},  // smallest denormal
           {-1.17549435e-38f, "-1.1754944e-38"},
           {3.40282347e38f, "3.4028235e+38"},
           {inf, "inf"},
           {-inf, "-inf"},
           {std::numeric_limits<float>::quiet_NaN(), "nan"},
       }) {
    EXPECT_EQ(FloatText(c.in), c.want);
  }
}

TEST(RoundTripFloatToBufferTest, RandomBitPatternsReadBackExactlyAndFit) {
  std::mt19937 random(20240607);
  for (int i = 0; i < 200000; ++i) {
    uint32_t bits = random();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    if (std::isnan(value)) continue;
    const std::string text = FloatText(value);
    // 15 characters is the float maximum from the header, inside the 24-byte buffer.
    ASSERT_LE(text.size(), 15u) << text;
    const float back = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&back, &value, sizeof(value)), 0) << text;
  }
}

}  // namespace
