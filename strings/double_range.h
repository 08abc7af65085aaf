// Numeric ranges as people write them in queries and forms: "10-20", "-5" (up to 5), "5-" (5 and
// up), "$10-$20", "1..5", "?-3", ">=2.5", "<7".
//
//   DoubleRangeOptions options = {"-", " ", 0, false, true, false, false, false, false};
//   ParseDoubleRange("10-20", -1, &end, &from, &to, nullptr, options);  // true, 10 and 20
//
// Malformed text is answered with false, never an error; every read stays inside the text.
#ifndef STRINGS_DOUBLE_RANGE_H_
#define STRINGS_DOUBLE_RANGE_H_

#include <cstdint>

namespace NUVIOx_strings {

struct DoubleRangeOptions {
  // Bytes that may separate the bounds; a '.' here means "..".
  const char* range_separators;
  // Bytes that may directly follow the range.
  const char* stop_chars;
  // How many bounds must be present: 0, 1 or 2.
  int32_t min_bounds;
  // A text without a separator is refused.
  bool separator_required;
  // The result when the range runs to the end of the text.
  bool end_is_ok;
  // '?' may stand for an open bound.
  bool question_mark_ok;
  // Bounds the text does not give keep the caller's values instead of becoming −∞ and +∞.
  bool keep_unset_bounds;
  // A '$' may precede a bound; reported through the currency flag.
  bool dollar_ok;
  // "<x", "<=x", ">x" and ">=x" are accepted.
  bool comparison_ok;
};

// Parses a range from `text` (`len` bytes, or NUL-terminated when `len` is −1) into `*from` and
// `*to`. A single number "5" means 5 and up; "-5" with '-' as a separator means up to 5. On
// return `*end` (when not null) points after what was read. `is_currency` may be null.
bool ParseDoubleRange(const char* text, int64_t len, const char** end, double* from, double* to,
                      bool* is_currency, const DoubleRangeOptions& options);

}  // namespace NUVIOx_strings

#endif  // STRINGS_DOUBLE_RANGE_H_
