// Numeric character references ("&#65;", "&#x41;") as both HTML decoders read them: the digits
// and the rule that turns the number into the code point actually used.
//
// Thread-safe plain functions; nothing allocates.
#ifndef WEBUTIL_HTML_NUMERIC_CHAR_REF_H_
#define WEBUTIL_HTML_NUMERIC_CHAR_REF_H_

#include <array>
#include <cstdint>

namespace webutil {
namespace html {

// Code points for numeric references below 256: identity, except that the control bytes other
// than tab, line feed, form feed and carriage return (0x00-0x08, 0x0B, 0x0E-0x1F, 0x7F) become
// U+0020, 0x80-0x9F map as in Windows-1252, and the five cells Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0020.
extern const std::array<int32_t, 256> kMapFullMicrosoft1252OrSpace;

// The code point a reference to `c` stands for: kMapFullMicrosoft1252OrSpace below 256; c itself
// when it is a Unicode scalar value other than a noncharacter (U+FDD0-U+FDEF and the last two of
// every plane); U+FFFD for everything else (negative values, surrogates, noncharacters, values
// above U+10FFFF).
int32_t FixUnicodeValue(int32_t c);

// Read the digits of a numeric reference from [begin, end): leading '0' bytes are skipped, then
// the run of hexadecimal digits (either case) / decimal digits is read and `*stop` set after it.
// Returns -1 (and sets `*stop` to `begin`) when no non-zero digit follows, so "&#0;" is no
// reference; U+FFFD when the number does not fit (hexadecimal: more than 8 digits, or 8 with the
// first above '7'; decimal: more than 8 digits, unless exactly 10 not above "2147483647");
// otherwise FixUnicodeValue of the number. `stop` may be null.
int32_t strto32_base16(const char* begin, const char* end, const char** stop);
int32_t strto32_base10(const char* begin, const char* end, const char** stop);

}  // namespace html
}  // namespace webutil

#endif  // WEBUTIL_HTML_NUMERIC_CHAR_REF_H_
