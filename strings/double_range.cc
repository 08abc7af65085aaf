#include "strings/double_range.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "absl/strings/ascii.h"

namespace NUVIOx_strings {
namespace {

// The unread part of the text.
struct Cursor {
  const char* p;
  const char* limit;

  bool Exhausted() const { return p >= limit; }
  // Past the text or at a NUL: where a range may end when `end_is_ok`.
  bool AtEnd() const { return Exhausted() || *p == '\0'; }
  bool Next(char c) const { return !Exhausted() && *p == c; }
  bool NextIn(const char* set) const {
    return !Exhausted() && *p != '\0' && std::strchr(set, *p) != nullptr;
  }
};

// Reads one number with strtod, which needs a NUL-terminated copy of the rest of the text. The
// number must begin with a sign, a '.' or a digit (no blanks, "inf" or "nan").
bool ReadNumber(Cursor* cursor, double* value) {
  if (cursor->Exhausted()) return false;
  const char first = *cursor->p;
  if (first != '+' && first != '-' && first != '.' && !absl::ascii_isdigit(first)) return false;
  const std::string rest(cursor->p, static_cast<size_t>(cursor->limit - cursor->p));
  char* stop = nullptr;
  const double number = std::strtod(rest.c_str(), &stop);
  if (stop == rest.c_str()) return false;
  *value = number;
  cursor->p += stop - rest.c_str();
  return true;
}

struct Bound {
  bool read = false;       // a number or '?' was consumed
  bool has_value = false;  // a number was stored
  bool leading_minus = false;
  bool gave_back_dot = false;
};

// Reads one bound: '?' (when allowed) or a number stored in `*value`. With `minus_probe` a leading
// '-' is consumed and reported and the number read without it; with `dot_probe` a number ending in
// '.' gives the '.' back to the text. On failure the cursor is where it was.
Bound EatADouble(Cursor* cursor, bool question_ok, bool minus_probe, bool dot_probe,
                 double* value) {
  Bound bound;
  if (question_ok && cursor->Next('?')) {
    ++cursor->p;
    bound.read = true;
    return bound;
  }
  Cursor probe = *cursor;
  if (minus_probe && probe.Next('-')) {
    ++probe.p;
    bound.leading_minus = true;
  }
  if (!ReadNumber(&probe, value)) return Bound();
  if (dot_probe && probe.p[-1] == '.') {
    --probe.p;
    bound.gave_back_dot = true;
  }
  *cursor = probe;
  bound.read = true;
  bound.has_value = true;
  return bound;
}

bool FinishAt(const Cursor& cursor, const char** end, const DoubleRangeOptions& options,
              const char* text) {
  const char* stop = cursor.p;
  bool ok;
  if (cursor.AtEnd()) {
    ok = options.end_is_ok;
  } else {
    ok = cursor.NextIn(options.stop_chars);
    // A '.' stop is left for the caller; the range ends before the byte preceding it.
    if (ok && *cursor.p == '.' && stop > text) --stop;
  }
  if (end != nullptr) *end = stop;
  return ok;
}

bool ParseComparison(Cursor cursor, const char* text, const char** end, double* from, double* to,
                     bool* is_currency, const DoubleRangeOptions& options) {
  const char comparison = *cursor.p++;
  if (cursor.Exhausted()) {
    if (end != nullptr) *end = cursor.p;
    return false;
  }
  if (cursor.Next('=')) ++cursor.p;
  if (options.dollar_ok) {
    if (cursor.Exhausted()) return false;
    if (cursor.Next('$')) {
      ++cursor.p;
      if (is_currency != nullptr) *is_currency = true;
    }
  }
  if (cursor.Exhausted()) return false;
  if (options.question_mark_ok && cursor.Next('?')) {
    ++cursor.p;
  } else {
    double value;
    if (!ReadNumber(&cursor, &value)) return false;
    *(comparison == '>' ? from : to) = value;
  }
  return FinishAt(cursor, end, options, text);
}

// Consumes a separator at the cursor, if there is one. '.' separates only as "..", or before
// another separator byte.
bool EatSeparator(Cursor* cursor, bool first_gave_back_dot, const char* separators) {
  if (!cursor->NextIn(separators)) return false;
  if (*cursor->p != '.') {
    ++cursor->p;
    return true;
  }
  Cursor after = *cursor;
  ++after.p;
  if (after.Next('.')) {
    ++after.p;
    // "1...5": the first number gave back its own dot, so a third one belongs to the separator.
    if (first_gave_back_dot && after.Next('.')) ++after.p;
    *cursor = after;
    return true;
  }
  if (after.NextIn(separators)) {
    ++after.p;
    *cursor = after;
    return true;
  }
  return false;
}

}  // namespace

bool ParseDoubleRange(const char* text, int64_t len, const char** end, double* from, double* to,
                      bool* is_currency, const DoubleRangeOptions& options) {
  if (!options.keep_unset_bounds) {
    *from = -std::numeric_limits<double>::infinity();
    *to = std::numeric_limits<double>::infinity();
  }
  const double unset_from = *from;
  if (options.dollar_ok && is_currency != nullptr) *is_currency = false;

  const size_t length = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
  Cursor cursor{text, text + length};
  if (options.comparison_ok && (cursor.Next('<') || cursor.Next('>'))) {
    return ParseComparison(cursor, text, end, from, to, is_currency, options);
  }

  bool currency = false;
  const char* const dollar_start = cursor.p;
  if (options.dollar_ok && cursor.Next('$')) {
    ++cursor.p;
    currency = true;
  }
  const char* separators = options.range_separators;
  const bool minus_probe =
      options.min_bounds < 2 && std::strchr(separators, '-') != nullptr && !currency;
  const bool dot_probe = std::strchr(separators, '.') != nullptr;
  const Bound first =
      EatADouble(&cursor, options.question_mark_ok, minus_probe, dot_probe, from);
  if (options.min_bounds == 2 && !first.read) {
    if (end != nullptr) *end = cursor.p;
    return false;
  }
  if (currency && !first.read) {
    cursor.p = dollar_start;
    currency = false;
  }

  if (EatSeparator(&cursor, first.gave_back_dot, separators)) {
    if (first.leading_minus) *from = -*from;
    bool second_dollar = false;
    const char* const before_second_dollar = cursor.p;
    if ((currency || (!first.read && options.dollar_ok)) && cursor.Next('$')) {
      ++cursor.p;
      second_dollar = true;
    }
    const Bound second = EatADouble(&cursor, options.question_mark_ok, false, false, to);
    if (int{first.read} + int{second.read} < options.min_bounds) {
      if (end != nullptr) *end = cursor.p;
      return false;
    }
    if (second_dollar) {
      if (second.read) {
        currency = true;
      } else {
        cursor.p = before_second_dollar;
      }
    }
  } else {
    if (first.gave_back_dot) ++cursor.p;
    if (first.leading_minus) {
      *to = *from;
      *from = unset_from;
    } else if (options.separator_required || options.min_bounds > 1 ||
               (!first.read && options.min_bounds != 0)) {
      if (end != nullptr) *end = cursor.p;
      return false;
    }
  }
  if (currency && is_currency != nullptr) *is_currency = true;
  return FinishAt(cursor, end, options, text);
}

}  // namespace NUVIOx_strings
