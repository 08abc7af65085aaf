// String helpers that the string library builds on: CSV escaping, trimming whitespace and
// the shortest text that reads back as the same double or float.
//
// Stand-in for helpers that a shared strings kit would supply. Every function here is pure and
// thread-safe, never allocates, and writes only inside the buffer it is given.
#ifndef PLATFORM_STRING_HELPERS_H_
#define PLATFORM_STRING_HELPERS_H_

#include <cstddef>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

// Writes the NUL-terminated `src` into `dest` with every double-quote byte doubled, followed by a
// NUL, and returns the length of the escaped text (without the NUL). Returns -1, with `dest`
// holding an unspecified prefix, when the escaped text and its NUL do not fit in `dest_size`
// bytes. A buffer of 2n + 1 bytes always holds the escaped form of n bytes. The caller adds the
// surrounding double quotes.
long EscapeStrForCSV(const char* src, char* dest, long dest_size);

// Advances `text` past its leading ASCII whitespace (space, \t, \n, \v, \f, \r).
void RemoveLeadingWhitespace(absl::string_view* text);

// Narrows `text` to drop both its leading and its trailing ASCII whitespace.
void RemoveWhitespaceContext(absl::string_view* text);

}  // namespace NUVIOx_strings

// Buffer sizes that always hold the round-trip text below with its NUL. The longest texts are 24
// characters for a double (-2.2250738585072014e-308) and 15 for a float.
inline constexpr size_t kRoundTripDoubleBufferSize = 32;
inline constexpr size_t kRoundTripFloatBufferSize = 24;

// Writes a shortest text that strtod reads back as exactly `value`, NUL-terminated, into
// `buffer` (at least kRoundTripDoubleBufferSize bytes) and returns its length. Plain decimal
// notation is used when it is no longer than exponent notation (0.1, 100, 1e+300, 5e-324, -0);
// among texts of the shortest length the one nearest the value wins, so a large integer may be
// written with all its digits (123456789012345683968).
// Infinities are "inf" and "-inf"; a NaN is "nan", or "-nan" when its sign bit is set.
size_t RoundTripDoubleToBuffer(double value, char* buffer);

// The same for a float, read back with strtof; `buffer` holds at least kRoundTripFloatBufferSize
// bytes. The digits are the shortest for the float, so 0.1f gives "0.1".
size_t RoundTripFloatToBuffer(float value, char* buffer);

#endif  // PLATFORM_STRING_HELPERS_H_
