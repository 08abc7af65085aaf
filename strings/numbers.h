// Number conversions of the string library.
//
// - Leading-value parsers (ParseLeading*Value) read a number at the start of a text with the C
//   library and return a default when no digit could be read.
// - safe_strtosize_t_base parses a whole text strictly, with base detection.
// - strto32_adapter / strtou32_adapter are 32-bit strtol / strtoul with range errors.
// - Sizes with power-of-two suffixes (4K, 2G), base-36 digits, 128-bit and 64-bit hex forms,
//   round-trip float texts, a natural comparison that reads digit runs as numbers and an
//   RFC 1123 date stamp.
//
// Parsers never read past the text they are given and report malformed text through their
// result. All functions are thread-safe.
#ifndef STRINGS_NUMBERS_H_
#define STRINGS_NUMBERS_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "absl/numeric/int128.h"
#include "absl/strings/string_view.h"

// strtol for 32-bit results. A value outside the int32 range gives INT32_MIN or INT32_MAX with
// errno set to ERANGE; otherwise errno is left as it was before the call unless strtol set it.
int32_t strto32_adapter(const char* s, char** end, int base);

// strtoul for 32-bit results. A range error or a result of 2^32 or more (every negative input
// among them, since strtoul wraps it) gives UINT32_MAX with errno set to ERANGE.
uint32_t strtou32_adapter(const char* s, char** end, int base);

namespace NUVIOx_strings {

// ---- Leading-value parsers ------------------------------------------------------------------
// Each parses the start of the text (after leading whitespace, with an optional sign), ignores
// whatever follows the number and returns `deflt` when no digit could be read. "Int" forms take
// base 0 (decimal, "0x" hex or leading-0 octal), "Dec" forms base 10, "Hex" base 16.

// Clamped into the int32 range: "99999999999" gives 2147483647.
int32_t ParseLeadingInt32Value(absl::string_view str, int32_t deflt);
int32_t ParseLeadingDec32Value(absl::string_view str, int32_t deflt);

// A value v with -2^32 < v < 2^32 gives its low 32 bits ("-1" gives 4294967295); anything
// beyond gives 4294967295.
uint32_t ParseLeadingUInt32Value(absl::string_view str, uint32_t deflt);
uint32_t ParseLeadingUDec32Value(absl::string_view str, uint32_t deflt);

// The C library's value (saturated at the 64-bit limits; unsigned forms wrap negative input).
int64_t ParseLeadingInt64Value(absl::string_view str, int64_t deflt);
int64_t ParseLeadingDec64Value(absl::string_view str, int64_t deflt);
uint64_t ParseLeadingUInt64Value(absl::string_view str, uint64_t deflt);
uint64_t ParseLeadingUDec64Value(absl::string_view str, uint64_t deflt);
uint64_t ParseLeadingHex64Value(absl::string_view str, uint64_t deflt);

// strtod of the NUL-terminated `str`; `deflt` also when the value is out of range.
double ParseLeadingDoubleValue(const char* str, double deflt);

// After leading whitespace, the leading run of ASCII letters and digits is the word: "1", "y",
// "Y", "yes", "true" (any case for the long words) give true; "0", "n", "N", "no", "false" give
// false; any other word, or none, gives `deflt`. "  Yes!" is true, "truest" gives `deflt`.
bool ParseLeadingBoolValue(absl::string_view str, bool deflt);

// Converts the start of `str` with strto32_adapter (ParseInt64Prefix: strtoll) and, when
// `consumed` is not null, stores how many bytes the conversion used (0 when no digit was read).
int32_t ParseInt32Prefix(absl::string_view str, size_t* consumed, int base);
int64_t ParseInt64Prefix(absl::string_view str, size_t* consumed, int base);

// ---- Strict parsing -------------------------------------------------------------------------

// Parses the whole of `text` (leading and trailing whitespace allowed) as an unsigned number.
// `base` 0 detects "0x" (16) and a leading '0' (8), else 10; base 16 accepts an optional "0x".
// A '-' sign fails. On failure `*value` holds 0 for an empty text, a bad sign or prefix, the
// value read so far at a bad digit, or the largest size_t on overflow.
bool safe_strtosize_t_base(absl::string_view text, size_t* value, int base);

// ---- Sizes with power-of-two suffixes ---------------------------------------------------------

// A decimal number optionally followed by K, M, G or T (either case), which multiplies it by
// 2^10, 2^20, 2^30 or 2^40; bytes after the suffix are ignored: "4k" is 4096. Any other byte
// after the number is an error: it is logged ("Invalid mnemonic: ...") and the result is 0.
int64_t atoi_kmgt(const char* s);

// The shortest of these forms: plain decimal below 2048, then K, M, G or T from two of the unit
// upward, truncating: 2047 is "2047", 2048 is "2K", 2097151 is "2047K", -3145728 is "-3M".
std::string ItoaKMGT(int64_t v);

// ---- Other conversions ----------------------------------------------------------------------

// Writes `v` in base 36 (digits 0-9a-z), NUL-terminated, at the start of `buffer` and returns the
// digit count; 0 gives "0". Returns 0 when the digits and the NUL do not fit in `buf_size` bytes.
// `buf_size` must be positive and `buffer` not null (fatal checks).
size_t u64tostr_base36(uint64_t v, size_t buf_size, char* buffer);

// True when the first `len` bytes of `s` are all hex digits; true for `len` <= 0.
bool HexDigitsPrefix(const char* s, int len);

// Parses 1 to 32 hex digits (either case) into `*out`. Returns false, leaving 0, for an empty
// text, more than 32 bytes or any non-hex byte.
bool HexStringToUint128(absl::string_view hex, absl::uint128* out);

// 32 lower-case hex digits: the high 64 bits, then the low 64 bits.
std::string Uint128ToHexString(absl::uint128 v);

// A 64-bit fingerprint as 16 lower-case hex digits, and back: StringToFp accepts exactly 16 hex
// digits of either case.
std::string FpToString(uint64_t fp);
bool StringToFp(absl::string_view hex, uint64_t* out);

// Texts that strtod / strtof read back as exactly the same value.
std::string RoundTripDtoa(double value);
std::string RoundTripFtoa(float value);

// The same texts written into `buffer`, which holds at least kFastToBufferSize bytes; return
// `buffer`.
inline constexpr size_t kFastToBufferSize = 32;
char* DoubleToBuffer(double value, char* buffer);
char* FloatToBuffer(float value, char* buffer);

// "true" or "false".
std::string SimpleBtoa(bool value);

// For a text of two or more bytes beginning with '0', removes the leading zeros but keeps the
// last of an all-zero text: "000" becomes "0", "0012" becomes "12", "0.5" becomes ".5".
void ConsumeStrayLeadingZeroes(std::string* s);

// Natural comparison (-1, 0 or 1) that reads runs of decimal digits as numbers: "file9" sorts
// before "file10", "a2b" before "a10b". Numbers that differ only in leading zeros are equal
// unless `strict` is set; then the one with more leading zeros is smaller ("007" < "7").
int AutoDigitStrCmp(absl::string_view a, absl::string_view b, bool strict);

// The same on NUL-terminated strings.
int AutoDigitStrCmpZ(const char* a, const char* b, bool strict);

// Writes `t` (0 means now) as an RFC 1123 date in UTC, "Thu, 01 Jan 1970 00:00:01 GMT", into
// `buffer`, which holds at least kFastTimeToBufferSize bytes, and returns `buffer`. A time that
// cannot be broken down, or whose year has more than four digits, gives "Invalid:" followed by
// the time in decimal seconds.
inline constexpr size_t kFastTimeToBufferSize = 30;
char* FastTimeToBuffer(time_t t, char* buffer);

}  // namespace NUVIOx_strings

#endif  // STRINGS_NUMBERS_H_
