// Numbers with SI prefixes: printing 1536 as "1.54k", "1.50k" (base 1024) or "1.50Ki", and reading
// "1.5k", "2Mi" or "10μ" back.
//
//   ToDecimalStringFullySpecified(1500, 1, 2)  == "1.50k"
//   ParseDouble("2ki")                         == 2048
//
// Exponents are powers of the base: 1 is k (or Ki), 2 is M, -1 is m, -2 is μ, up to ±8; beyond
// that a number prints with an explicit exponent. Parse failures are results (an empty optional or
// 0), never errors. Every function is pure and thread-safe.
#ifndef UTIL_MATH_SI_PREFIX_H_
#define UTIL_MATH_SI_PREFIX_H_

#include <optional>
#include <string>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {
namespace si_prefix {

enum ExponentBase { kDecimalBase = 1000, kBinaryBase = 1024 };

struct Prefix {
  const char* text;
  int length;
};
// Indexed by exponent - 1 (positive) and -exponent - 1 (negative). Micro is U+03BC.
extern const Prefix kSIPositivePrefixes[8];
extern const Prefix kSINegativePrefixes[8];

// A number and its prefix as written.
struct SIPrefixedValue {
  double value = 0;       // the number before the prefix
  int exponent = 0;       // the prefix's exponent, 0 for none
  bool binary = false;    // an "i" followed the prefix
  absl::string_view rest; // what follows
};

// Divides `value` by `smallest_mantissa`, picks the exponent of `base` that puts the result in
// [1, base) and writes the mantissa of `value` at that exponent with `precision` decimals. An
// exponent beyond ±8 is written into the text instead ("1.00e+30", "1.00*2^100") and reported as 0.
void ToExponentAndMantissa(double value, double smallest_mantissa, int precision,
                           ExponentBase base, std::string* mantissa, int* exponent);

// The prefix of `exponent`: "" for 0 or beyond ±8, else "k", "M", ... ("Ki", "Mi", ... when `iec`).
std::string ExponentToPrefix(int exponent, bool iec);

// Mantissa and prefix on base 1000, on base 1024 with the plain letters, and on base 1024 with
// IEC prefixes.
std::string ToDecimalStringFullySpecified(double value, double smallest_mantissa, int precision);
std::string ToBinaryStringFullySpecified(double value, double smallest_mantissa, int precision);
std::string ToIECBinaryStringFullySpecified(double value, double smallest_mantissa,
                                            int precision);

// Reads a number and an optional prefix (and "i") from the front of `text`.
std::optional<SIPrefixedValue> Consume(absl::string_view text);
// The same for a NUL-terminated text (null counts as empty). On failure the outputs are 0, false
// and `*end` = `text`. `end` may be null.
bool Consume(const char* text, double* value, int* exponent, bool* binary, const char** end);
// `Consume`, succeeding only when nothing is left over.
std::optional<SIPrefixedValue> Parse(absl::string_view text);

// 1024 (binary) or 1000 raised to `exponent`.
double ExponentToMultiplier(int exponent, bool binary);

// Value × 1000^exponent; an "i" after the prefix is not consumed.
double ParseDecimalDouble(const char* text, const char** end = nullptr);
// Value × 1024^exponent, with or without the "i".
double ParseBinaryDouble(const char* text, const char** end = nullptr);
// Value × 1024^exponent when an "i" followed, else × 1000^exponent.
double ParseDouble(const char* text, const char** end = nullptr);

// As above; empty when `rest` is null or the text does not parse (then `rest` is untouched).
std::optional<double> ParseOptionalDecimalDouble(absl::string_view text, std::string* rest);
std::optional<double> ParseOptionalBinaryDouble(absl::string_view text, std::string* rest);
std::optional<double> ParseOptionalDouble(absl::string_view text, std::string* rest);

// Orders texts such as "900k" and "1.2M" by value, ties broken by what follows the number.
bool LessThan(const std::string& a, const std::string& b);

}  // namespace si_prefix
}  // namespace NUVIOx_strings

#endif  // UTIL_MATH_SI_PREFIX_H_
