/*
 * Reads the digits of numeric character references and turns the number into the code point used.
 * ReadDigits, instantiated for base 16 and base 10, skips leading zeros and measures the digit
 * run. It rejects overlong runs with U+FFFD before doing any arithmetic and hands every other
 * number to FixUnicodeValue. Below 256, that function answers from a byte table built at compile
 * time by MakeByteMap.
 */
#include "webutil/html/numeric_char_ref.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace webutil {
namespace html {
namespace {

// Windows-1252 for 0x80-0x9F; its undefined cells are 0 here and become a space below.
constexpr int32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Steps per byte: start from identity, send controls other than tab, LF, FF and CR (and also 0x7F)
// to a space, then let 0x80-0x9F take their table entry, or a space where the entry is 0. For
// example, 0x0B gives 0x20 and 0x41 stays 0x41.
constexpr std::array<int32_t, 256> MakeByteMap() {
  std::array<int32_t, 256> map{};
  for (int32_t c = 0; c < 256; ++c) {
    int32_t mapped = c;
    const bool kept_control = c == '\t' || c == '\n' || c == '\f' || c == '\r';
    if ((c < 0x20 && !kept_control) || c == 0x7F) mapped = 0x20;
    if (c >= 0x80 && c <= 0x9F) {
      mapped = kWindows1252High[c - 0x80] != 0 ? kWindows1252High[c - 0x80] : 0x20;
    }
    map[c] = mapped;
  }
  return map;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int DecimalDigitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Reads the digits after any leading zeros; `too_long` decides, from the digit run, when the
// number does not fit.
template <int kBase, int (*kDigitValue)(char), bool (*kTooLong)(const char*, int)>
int32_t ReadDigits(const char* begin, const char* end, const char** stop) {
  // Set before any check, so a run with no significant digit leaves *stop at begin: "000;" returns
  // -1 with 0 bytes used.
  if (stop != nullptr) *stop = begin;
  const char* digits = begin;
  while (digits < end && *digits == '0') ++digits;
  const char* after = digits;
  while (after < end && kDigitValue(*after) >= 0) ++after;
  const int count = static_cast<int>(after - digits);
  if (count == 0) return -1;
  if (stop != nullptr) *stop = after;
  // The overlong test comes before the sum, so at most 8 hex or 10 decimal digits within
  // 0x7FFFFFFF reach the int64 loop and the int32 cast. *stop already sits after the whole run, so
  // overlong digits are still consumed.
  if (kTooLong(digits, count)) return 0xFFFD;
  int64_t value = 0;
  for (const char* p = digits; p < after; ++p) value = value * kBase + kDigitValue(*p);
  return FixUnicodeValue(static_cast<int32_t>(value));
}

bool HexTooLong(const char* digits, int count) {
  // Eight hex digits led by '8' or above exceed 0x7FFFFFFF, so "80000000" gives U+FFFD here.
  return count > 8 || (count == 8 && HexDigitValue(digits[0]) > 7);
}

bool DecimalTooLong(const char* digits, int count) {
  if (count <= 8) return false;
  // Equal-length digit strings order bytewise as numbers do, so "2147483648" is too long while
  // "2147483647" passes.
  return count != 10 || std::memcmp(digits, "2147483647", 10) > 0;
}

}  // namespace

// Constant-initialised: MakeByteMap runs at compile time.
const std::array<int32_t, 256> kMapFullMicrosoft1252OrSpace = MakeByteMap();

int32_t FixUnicodeValue(int32_t c) {
  if (c < 0) return 0xFFFD;
  if (c <= 255) return kMapFullMicrosoft1252OrSpace[c];
  if (c < 0xD800) return c;
  if (c < 0xE000 || c > 0x10FFFF) return 0xFFFD;
  // A low 16 bits of FFFE or FFFF marks the last two code points of every plane, for example
  // 0x1FFFE.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return 0xFFFD;
  return c;
}

int32_t strto32_base16(const char* begin, const char* end, const char** stop) {
  return ReadDigits<16, HexDigitValue, HexTooLong>(begin, end, stop);
}

int32_t strto32_base10(const char* begin, const char* end, const char** stop) {
  return ReadDigits<10, DecimalDigitValue, DecimalTooLong>(begin, end, stop);
}

}  // namespace html
}  // namespace webutil
