// Small UTF-8 helpers that delimit characters by ICU's rules: an ill-formed sequence is one
// character covering its maximal ill-formed prefix. Thread-safe; they allocate nothing.
#ifndef I18N_ICU_ICU_UTF8_H_
#define I18N_ICU_ICU_UTF8_H_

#include "absl/strings/string_view.h"

namespace zellicu {

// The first code point of `text`: U+FFFD for an empty text or an ill-formed or truncated first
// sequence.
int FirstCodePoint(absl::string_view text);

// The part of `text` that begins after `start` code points and spans at most `count` of them.
// When the text ends before `start` code points are skipped the result is the empty view at its
// end; a character cut short by the end while taking extends the result to the end. `start` <= 0
// skips nothing; `count` <= 0 takes nothing.
absl::string_view SubstringByCodePoints(absl::string_view text, int start, int count);

}  // namespace zellicu

#endif  // I18N_ICU_ICU_UTF8_H_
