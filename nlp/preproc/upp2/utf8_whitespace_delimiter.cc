/*
 * Implements the StrSplit delimiter: Find returns the next single white-space character at or
 * after a position, using either the full white-space set or the one without line feed.
 */
#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"

#include "absl/base/call_once.h"
#include "absl/log/log.h"
#include "unicode/utf8.h"

namespace nlp {
namespace universal_preprocessor {

const i18n_utils::UnicodeSet* WhitespaceNoNewline() {
  static absl::once_flag once;
  static const i18n_utils::UnicodeSet* set = nullptr;
  // Runs once; the set is never freed, so the returned pointer stays valid for the life of the
  // process.
  absl::call_once(once, [] {
    icu::UnicodeSet copy;  // thawed, unlike a copy of the frozen set
    copy.addAll(i18n_utils::Whitespace()->icu_set());
    copy.remove(0x0A);
    set = new i18n_utils::UnicodeSet(copy);
  });
  return set;
}

absl::string_view UTF8WhitespaceDelimiter::Find(absl::string_view text, size_t pos) const {
  const i18n_utils::UnicodeSet& space =
      preserve_newlines_ ? *WhitespaceNoNewline() : *i18n_utils::Whitespace();
  // A position past the end is clamped, so Find then returns the empty view at the end.
  if (pos > text.size()) pos = text.size();
  const char* rest = text.data() + pos;
  const int rest_length = static_cast<int>(text.size() - pos);
  size_t at = pos;
  if (space.Span(rest, rest_length) == 0) {
    const int word = space.SpanNot(rest, rest_length);
    VLOG(10) << "Word '" << absl::string_view(rest, word) << "'";
    at = pos + word;
    // The empty view at the very end tells StrSplit there is no further delimiter; empty text also
    // ends here.
    if (at >= text.size()) return absl::string_view(text.data() + text.size(), 0);
  }
  // White space is valid UTF-8, so the character's length comes from its lead byte.
  const int length = U8_COUNT_TRAIL_BYTES(static_cast<uint8_t>(text[at])) + 1;
  return text.substr(at, length);
}

}  // namespace universal_preprocessor
}  // namespace nlp
