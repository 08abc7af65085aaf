/*
 * Finds UTF-8 character boundaries with ICU's macros, working on bytes with int32_t indices.
 */
#include "i18n/icu/icu_utf8.h"

#include <stdint.h>

#include "unicode/utf8.h"

namespace zellicu {

int FirstCodePoint(absl::string_view text) {
  if (text.empty()) return 0xFFFD;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  // An ASCII byte is its own code point.
  if (s[0] < 0x80) return s[0];
  // ICU's macros index with int32_t, so longer texts are clamped to INT32_MAX bytes.
  const int32_t length = static_cast<int32_t>(text.size() > INT32_MAX ? INT32_MAX : text.size());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, length, c);
  // U8_NEXT gives a negative value for an ill-formed or truncated sequence.
  return c < 0 ? 0xFFFD : c;
}

absl::string_view SubstringByCodePoints(absl::string_view text, int start, int count) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size() > INT32_MAX ? INT32_MAX : text.size());
  int32_t begin = 0;
  for (int skipped = 0; skipped < start; ++skipped) {
    if (begin >= length) break;
    U8_FWD_1(s, begin, length);
  }
  // Skipping reached the end: the empty view still points at the text's end.
  if (begin >= length) return text.substr(length, 0);
  int32_t end = begin;
  // U8_FWD_1 stops at `length`, so a truncated last sequence is taken up to the end.
  for (int taken = 0; taken < count && end < length; ++taken) U8_FWD_1(s, end, length);
  return text.substr(begin, end - begin);
}

}  // namespace zellicu
