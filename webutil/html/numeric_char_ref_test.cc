/*
 * Checks FixUnicodeValue at the values on each side of every rule, and checks that the byte map is
 * the identity outside the controls and 0x80-0x9F. It then checks the strto32 readers: both the
 * value they return and how far *stop moves, for leading zeros, missing digits, overlong runs and
 * out-of-range numbers.
 */
#include "webutil/html/numeric_char_ref.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"

namespace webutil {
namespace html {
namespace {

TEST(FixUnicodeValueTest, Table) {
  struct Case {
    int32_t in, want;
  };
  // The inputs sit on each side of every rule: kept versus replaced controls, the undefined
  // Windows-1252 cells, the surrogate range, U+FDD0-U+FDEF, plane-final noncharacters, U+10FFFF
  // and negatives.
  for (const Case& c : std::vector<Case>{{0x00, 0x20},     {0x07, 0x20},     {0x09, 0x09},
                                         {0x0A, 0x0A},     {0x0B, 0x20},     {0x0C, 0x0C},
                                         {0x0D, 0x0D},     {0x1F, 0x20},     {0x41, 0x41},
                                         {0x7F, 0x20},     {0x80, 0x20AC},   {0x81, 0x20},
                                         {0x8D, 0x20},     {0x8F, 0x20},     {0x90, 0x20},
                                         {0x9D, 0x20},     {0x9F, 0x0178},   {0x96, 0x2013},
                                         {0xA0, 0xA0},     {0xFF, 0xFF},     {0x100, 0x100},
                                         {0xD7FF, 0xD7FF}, {0xD800, 0xFFFD}, {0xDFFF, 0xFFFD},
                                         {0xE000, 0xE000}, {0xFDCF, 0xFDCF}, {0xFDD0, 0xFFFD},
                                         {0xFDEF, 0xFFFD}, {0xFDF0, 0xFDF0}, {0xFFFE, 0xFFFD},
                                         {0xFFFF, 0xFFFD}, {0x1FFFE, 0xFFFD}, {0x10FFFD, 0x10FFFD},
                                         {0x10FFFF, 0xFFFD}, {0x110000, 0xFFFD}, {-5, 0xFFFD}}) {
    // std::hex makes the failure message show the input in hexadecimal.
    EXPECT_EQ(FixUnicodeValue(c.in), c.want) << std::hex << "in: 0x" << c.in;
  }
}

TEST(FixUnicodeValueTest, ByteMapIsIdentityOutsideControlsAndWindows1252) {
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(kMapFullMicrosoft1252OrSpace[c], c);
  for (int c = 0xA0; c < 0x100; ++c) EXPECT_EQ(kMapFullMicrosoft1252OrSpace[c], c);
}

TEST(NumericDigitsTest, Table) {
  struct Case {
    absl::string_view digits;
    bool hex;
    int32_t want;
    size_t stop;  // bytes used
  };
  // "7FFFFFFF" and "2147483647" pass the length rule, but FixUnicodeValue turns them into U+FFFD
  // because they lie above U+10FFFF. "1114109" is decimal for 0x10FFFD. "128" goes through the
  // byte map.
  const std::vector<Case> cases = {
      {"41;", true, 0x41, 2},
      {"0041x", true, 0x41, 4},
      {"aBc", true, 0xABC, 3},
      {"0", true, -1, 0},
      {"000;", true, -1, 0},
      {";", true, -1, 0},
      {"", true, -1, 0},
      {"g", true, -1, 0},
      {"7FFFFFFF", true, 0xFFFD, 8},
      {"80000000", true, 0xFFFD, 8},
      {"110000", true, 0xFFFD, 6},
      {"D800", true, 0xFFFD, 4},
      {"123456789", true, 0xFFFD, 9},
      {"00000000010FFFD", true, 0x10FFFD, 15},
      {"65", false, 65, 2},
      {"0065a", false, 65, 4},
      {"128", false, 0x20AC, 3},
      {"0", false, -1, 0},
      {"a", false, -1, 0},
      {"99999999", false, 0xFFFD, 8},
      {"1114109", false, 0x10FFFD, 7},
      {"123456789", false, 0xFFFD, 9},
      {"2147483647", false, 0xFFFD, 10},
      {"2147483648", false, 0xFFFD, 10},
      {"99999999999", false, 0xFFFD, 11},
  };
  for (const Case& c : cases) {
    // Copied to the heap at its exact size so that a read past the end is caught by a sanitizer.
    const std::string digits(c.digits);
    const char* begin = digits.data();
    const char* stop = nullptr;
    const int32_t got = c.hex ? strto32_base16(begin, begin + digits.size(), &stop)
                              : strto32_base10(begin, begin + digits.size(), &stop);
    EXPECT_EQ(got, c.want) << (c.hex ? "hex " : "decimal ") << c.digits;
    // The bytes used are checked for failures too: 0 when no digit counts, and the full run when
    // it is too long.
    EXPECT_EQ(static_cast<size_t>(stop - begin), c.stop) << c.digits;
  }
}

}  // namespace
}  // namespace html
}  // namespace webutil
