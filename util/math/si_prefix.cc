/*
 * Formats doubles as a mantissa plus an SI prefix and parses such texts back. Formatting picks an
 * exponent of 1000 or 1024 in ToExponentAndMantissa and prints the mantissa at that exponent.
 * ExponentToPrefix then appends a prefix from the two constant tables; exponents beyond ±8 are
 * written into the number instead. Parsing goes through the string_view Consume, which reads a
 * number, an optional prefix and an optional "i". The other parsers wrap Consume and choose the
 * multiplier through the Scale they pass.
 */
#include "util/math/si_prefix.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "absl/strings/charconv.h"
#include "absl/strings/str_format.h"

namespace NUVIOx_strings {
namespace si_prefix {

// Each entry stores its byte length because the two-byte micro entry is not one character long.
const Prefix kSIPositivePrefixes[8] = {{"k", 1}, {"M", 1}, {"G", 1}, {"T", 1},
                                       {"P", 1}, {"E", 1}, {"Z", 1}, {"Y", 1}};
const Prefix kSINegativePrefixes[8] = {{"m", 1},        {"\xCE\xBC", 2}, {"n", 1}, {"p", 1},
                                       {"f", 1},        {"a", 1},        {"z", 1}, {"y", 1}};

namespace {

// The largest prefix exponent in either direction, matching the eight entries of each table.
constexpr int kMaxPrefixExponent = 8;

// `base` raised to `exponent` by binary exponentiation; a negative exponent raises `inverse`.
double Power(double base, double inverse, int64_t exponent) {
  double factor = base;
  uint64_t bits = static_cast<uint64_t>(exponent);
  // Negating in unsigned arithmetic keeps the most negative int64 exponent from overflowing.
  // Example Power(1000, 0.001, -2): factor becomes 0.001, bits becomes 2, and the result is 1e-6.
  if (exponent < 0) {
    factor = inverse;
    bits = 0 - bits;
  }
  double result = 1;
  for (; bits != 0; bits >>= 1, factor *= factor) {
    if (bits & 1) result *= factor;
  }
  return result;
}

double BasePower(double base, int64_t exponent) { return Power(base, 1 / base, exponent); }

// Returns 0 for any character that is not a prefix letter, and callers read 0 as "no prefix". 'K'
// is accepted alongside 'k', and 'u' gives -2, the same exponent as the two-byte sequences.
int PrefixLetterExponent(char c) {
  switch (c) {
    case 'y': return -8;
    case 'z': return -7;
    case 'a': return -6;
    case 'f': return -5;
    case 'p': return -4;
    case 'n': return -3;
    case 'u': return -2;
    case 'm': return -1;
    case 'k':
    case 'K': return 1;
    case 'M': return 2;
    case 'G': return 3;
    case 'T': return 4;
    case 'P': return 5;
    case 'E': return 6;
    case 'Z': return 7;
    case 'Y': return 8;
    default: return 0;
  }
}

std::string WithPrefix(double value, double smallest_mantissa, int precision, ExponentBase base,
                       bool iec) {
  std::string text;
  int exponent = 0;
  ToExponentAndMantissa(value, smallest_mantissa, precision, base, &text, &exponent);
  // An exponent beyond ±8 is reported as 0, and ExponentToPrefix(0) is empty, so the explicit
  // exponent written into the text is the only scale shown.
  return text + ExponentToPrefix(exponent, iec);
}

// How the parsers scale a value: by powers of 1000, of 1024, or of 1024 only after an "i".
enum class Scale { kDecimal, kBinary, kByMarker };

// The multiplier of a parsed prefix under `scale`.
double Multiplier(Scale scale, int exponent, bool binary) {
  switch (scale) {
    case Scale::kDecimal:
      return Power(1000, 0.001, exponent);
    case Scale::kBinary:
      return Power(1024, 1.0 / 1024, exponent);
    case Scale::kByMarker:
      break;
  }
  // For kByMarker the multiplier is a power of 1024 when an "i" was read, else a power of 1000.
  return ExponentToMultiplier(exponent, binary);
}

double ParseScaled(const char* text, const char** end, Scale scale) {
  double value;
  int exponent;
  bool binary;
  const char* stop;
  // Consume fills every output even on failure (value 0, exponent 0, stop at text), so unparsable
  // text yields 0 times a multiplier of 1.
  Consume(text, &value, &exponent, &binary, &stop);
  if (scale == Scale::kDecimal && binary) --stop;  // the "i" is not part of a decimal prefix
  if (end != nullptr) *end = stop;
  return value * Multiplier(scale, exponent, binary);
}

std::optional<double> ParseOptionalScaled(absl::string_view text, std::string* rest,
                                          Scale scale) {
  // A null rest gives no result before any parsing is done.
  if (rest == nullptr) return std::nullopt;
  std::optional<SIPrefixedValue> parsed = Consume(text);
  if (!parsed) return std::nullopt;
  absl::string_view unconsumed = parsed->rest;
  if (scale == Scale::kDecimal && parsed->binary) {
    // Under the decimal scale the "i" stays unread, so the rest is widened one byte back over it:
    // "2ki/s" leaves "i/s".
    unconsumed = text.substr(text.size() - unconsumed.size() - 1);
  }
  // rest is written only after a successful parse, so a failure leaves the caller's string as it
  // was.
  rest->assign(unconsumed.data(), unconsumed.size());
  return parsed->value * Multiplier(scale, parsed->exponent, parsed->binary);
}

}  // namespace

void ToExponentAndMantissa(double value, double smallest_mantissa, int precision,
                           ExponentBase base, std::string* mantissa, int* exponent) {
  // The guard lifts values a rounding step below a power of the base (999.9999999) to the next
  // prefix, where they print as 1.00 instead of 1000.00.
  const double guard = 1 + Power(10, 0.1, -(static_cast<int64_t>(precision) + 4));
  const double magnitude = std::fabs(value);
  // With precision 2 the guard is 1 + 1e-6. 999.9999999 scales to about 1000.001 and takes
  // exponent 1, while 999.99 scales to about 999.991 and keeps exponent 0.
  double scaled = magnitude * guard;
  // Near the largest finite doubles the guard can push the product to infinity, so the unguarded
  // magnitude is used then.
  if (std::isfinite(magnitude) && !std::isfinite(scaled)) scaled = magnitude;
  // smallest_mantissa affects only the exponent choice, because the printed mantissa below divides
  // the unscaled magnitude. 1500 with smallest_mantissa 10 becomes 150, takes exponent 0, and
  // prints as 1500.00.
  scaled /= smallest_mantissa;
  const char* sign = std::signbit(value) ? "-" : "";

  // Zero of either sign skips the logarithm. -0.0 still prints as -0.00 because the sign comes
  // from signbit.
  if (scaled == 0) {
    *exponent = 0;
    *mantissa = absl::StrFormat("%s%.*f", sign, precision, 0.0);
    return;
  }
  // The exponent is the floor of the logarithm to base `base`. 1500 gives floor(1.058) = 1, and
  // 0.0015 gives floor(-0.94) = -1.
  const double e = std::floor(std::log2(scaled) / std::log2(static_cast<double>(base)));
  int64_t power = 0;
  // A NaN exponent maps to 0, and larger ones are clamped to the int32 range, so the cast below
  // only sees values within that range.
  if (std::isnan(e)) {
    power = 0;
  } else if (e >= 2147483648.0) {
    power = std::numeric_limits<int32_t>::max();
  } else if (e < -2147483648.0) {
    power = std::numeric_limits<int32_t>::min();
  } else {
    power = static_cast<int64_t>(e);
  }
  // m divides the original magnitude, not the guarded one: 999.9999999 / 1000 prints as 1.00.
  const double m = power == 0 ? magnitude : magnitude / BasePower(base, power);
  if (power >= -kMaxPrefixExponent && power <= kMaxPrefixExponent) {
    *exponent = static_cast<int>(power);
    *mantissa = absl::StrFormat("%s%.*f", sign, precision, m);
    return;
  }
  *exponent = 0;
  // A non-finite mantissa prints the original value with %e, which carries its own sign. Otherwise
  // decimal writes the power of ten, 3·power (1e30 has power 10, giving "e+30"), and binary writes
  // the power of two, 10·power (2¹⁰⁰ gives "*2^100").
  if (!std::isfinite(m)) {
    *mantissa = absl::StrFormat("%.*e", precision, value);
  } else if (base == kDecimalBase) {
    *mantissa = absl::StrFormat("%s%.*fe%+d", sign, precision, m, 3 * power);
  } else {
    *mantissa = absl::StrFormat("%s%.*f*2^%d", sign, precision, m, 10 * power);
  }
}

std::string ExponentToPrefix(int exponent, bool iec) {
  if (exponent == 0) return "";
  // The positive table holds a lowercase "k", so this spells IEC kilo out with a capital.
  if (exponent == 1 && iec) return "Ki";
  // Range check before indexing the eight-entry tables.
  if (exponent < -kMaxPrefixExponent || exponent > kMaxPrefixExponent) return "";
  const Prefix& prefix =
      exponent > 0 ? kSIPositivePrefixes[exponent - 1] : kSINegativePrefixes[-exponent - 1];
  std::string text(prefix.text, prefix.length);
  // Any in-range prefix gets the "i" when iec is set, negative ones too: -1 gives "mi".
  if (iec) text += 'i';
  return text;
}

std::string ToDecimalStringFullySpecified(double value, double smallest_mantissa,
                                          int precision) {
  return WithPrefix(value, smallest_mantissa, precision, kDecimalBase, false);
}

std::string ToBinaryStringFullySpecified(double value, double smallest_mantissa, int precision) {
  return WithPrefix(value, smallest_mantissa, precision, kBinaryBase, false);
}

std::string ToIECBinaryStringFullySpecified(double value, double smallest_mantissa,
                                            int precision) {
  return WithPrefix(value, smallest_mantissa, precision, kBinaryBase, true);
}

std::optional<SIPrefixedValue> Consume(absl::string_view text) {
  SIPrefixedValue result;
  const char* const end = text.data() + text.size();
  // from_chars rejects a leading '+' or whitespace, so "+1k" and " 1k" give no result at all.
  const absl::from_chars_result number =
      absl::from_chars(text.data(), end, result.value, absl::chars_format::general);
  if (number.ec != std::errc()) return std::nullopt;
  const char* p = number.ptr;
  // Either accepted two-byte sequence gives exponent -2. The length check keeps p[1] inside the
  // text, so a lone first byte is left in rest.
  if (end - p >= 2 && ((p[0] == '\xC2' && p[1] == '\xB5') || (p[0] == '\xCE' && p[1] == '\xBC'))) {
    result.exponent = -2;
    p += 2;
  } else if (p < end && PrefixLetterExponent(*p) != 0) {
    result.exponent = PrefixLetterExponent(*p);
    ++p;
  }
  // An "i" counts only after a prefix: "5i" leaves "i" in rest with binary false.
  if (result.exponent != 0 && p < end && *p == 'i') {
    result.binary = true;
    ++p;
  }
  // rest always ends where text ends, so it is a suffix of the input.
  result.rest = absl::string_view(p, static_cast<size_t>(end - p));
  return result;
}

bool Consume(const char* text, double* value, int* exponent, bool* binary, const char** end) {
  // A null text becomes an empty view, which fails to parse.
  const absl::string_view view = text == nullptr ? absl::string_view() : absl::string_view(text);
  std::optional<SIPrefixedValue> parsed = Consume(view);
  if (!parsed) {
    *value = 0;
    *exponent = 0;
    *binary = false;
    // On failure end points at the start of text: nothing was consumed.
    if (end != nullptr) *end = text;
    return false;
  }
  *value = parsed->value;
  *exponent = parsed->exponent;
  *binary = parsed->binary;
  // rest views the caller's text, so end points into it: "12Mi rest" gives text + 4.
  if (end != nullptr) *end = parsed->rest.data();
  return true;
}

std::optional<SIPrefixedValue> Parse(absl::string_view text) {
  std::optional<SIPrefixedValue> parsed = Consume(text);
  // Any leftover byte, even a space, makes the parse fail.
  if (!parsed || !parsed->rest.empty()) return std::nullopt;
  return parsed;
}

double ExponentToMultiplier(int exponent, bool binary) {
  // Example: exponent -1 in binary gives 1/1024; exponent 3 in decimal gives 1e9.
  return BasePower(binary ? 1024 : 1000, exponent);
}

double ParseDecimalDouble(const char* text, const char** end) {
  return ParseScaled(text, end, Scale::kDecimal);
}

double ParseBinaryDouble(const char* text, const char** end) {
  return ParseScaled(text, end, Scale::kBinary);
}

double ParseDouble(const char* text, const char** end) {
  return ParseScaled(text, end, Scale::kByMarker);
}

std::optional<double> ParseOptionalDecimalDouble(absl::string_view text, std::string* rest) {
  return ParseOptionalScaled(text, rest, Scale::kDecimal);
}

std::optional<double> ParseOptionalBinaryDouble(absl::string_view text, std::string* rest) {
  return ParseOptionalScaled(text, rest, Scale::kBinary);
}

std::optional<double> ParseOptionalDouble(absl::string_view text, std::string* rest) {
  return ParseOptionalScaled(text, rest, Scale::kByMarker);
}

bool LessThan(const std::string& a, const std::string& b) {
  const char* a_rest;
  const char* b_rest;
  const double a_value = ParseDouble(a.c_str(), &a_rest);
  const double b_value = ParseDouble(b.c_str(), &b_rest);
  // A parse failure gives value 0 with the whole text as rest, so it compares as 0. A NaN value is
  // unequal to everything and `<` with it is false, so "nan" is neither less nor greater than "1".
  if (a_value != b_value) return a_value < b_value;
  // Equal values fall back to the bytes after the number and prefix: "1ka" is less than "1kb",
  // while "1k" and "1000" both leave "" and are equal.
  return std::strcmp(a_rest, b_rest) < 0;
}

}  // namespace si_prefix
}  // namespace NUVIOx_strings
