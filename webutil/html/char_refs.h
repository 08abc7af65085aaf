// The newer HTML decoder: character references as the HTML standard reads them, with all 2231
// named references (CharNameTrie) and numeric references (numeric_char_ref.h).
//
//   webutil::html::UnescapeData("fish &amp chips &notin; x")      // "fish & chips ∉ x"
//   webutil::html::UnescapeAttribute("?a=1&copy=2")               // "?a=1&copy=2"
//
// Named references match the longest name that is a key: a name with ';' ends the match at once;
// otherwise the longest legacy name without ';' is taken ("&notit;" gives "¬it;" in text). In
// attribute values such a legacy match is refused when a letter, digit or '=' follows it, so query
// strings survive. Numeric references need a non-zero digit and decode through FixUnicodeValue
// (U+FFFD for numbers that do not fit, surrogates and noncharacters). Whatever is no reference
// stays as text: decoding never fails.
//
// Input is outside text of any bytes; nothing reads outside it. All functions are thread-safe.
#ifndef WEBUTIL_HTML_CHAR_REFS_H_
#define WEBUTIL_HTML_CHAR_REFS_H_

#include <string>

#include "absl/strings/string_view.h"

namespace webutil {
namespace html {

// Decodes text content.
std::string UnescapeData(absl::string_view text);

// Decodes an attribute value.
std::string UnescapeAttribute(absl::string_view text);

// Decodes one byte or reference at the start of `*text` by the text-content rules, appending it
// to `*out` and advancing `*text` past what it used. Returns true when a reference was decoded;
// false for an empty view, a plain byte (appended), and a '&' that starts no reference ('&' is
// appended and only it is used).
bool UnescapeDataChar(absl::string_view* text, std::string* out);

// When `name` + ";" is a named reference ("hearts" but not "hearts;"), sets `*text` to its
// replacement text (which lives for the process) and returns true; otherwise returns false and
// leaves `*text` alone.
bool LookupCharName(absl::string_view name, absl::string_view* text);

}  // namespace html
}  // namespace webutil

#endif  // WEBUTIL_HTML_CHAR_REFS_H_
