// Escaping and unescaping.
//
// - Backslash escaping of chosen delimiter bytes, so that a delimiter can travel inside a field
//   and be found again only where it is unescaped. The escape-aware splitters of
//   strings/split.h read this form.
// - C escape-sequence decoding (\n, \101, \x41, \u00e9, \U0001F600 ...), with Unicode escapes
//   written out as UTF-8. Decoding never fails: each malformed escape is logged at ERROR and
//   dropped, and decoding goes on.
// - Base64 without padding; lower-case hexadecimal of bytes.
#ifndef STRINGS_ESCAPING_H_
#define STRINGS_ESCAPING_H_

#include <cstddef>
#include <string>

#include "absl/strings/charset.h"
#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

// Appends `src` to `dest` with a '\' before every byte equal to `c` (or in `set`). Nothing else is
// escaped: a backslash is copied unchanged unless it is itself a delimiter.
void BackslashEscape(absl::string_view src, unsigned char c, std::string* dest);
void BackslashEscape(absl::string_view src, const absl::CharSet& set, std::string* dest);

// Appends `src` to `dest`, removing a '\' only where it directly precedes `c` (or a byte in `set`).
// A '\' before any other byte stays, and that byte is read afresh; a trailing '\' stays.
// BackslashUnescape undoes BackslashEscape with the same delimiters.
void BackslashUnescape(absl::string_view src, unsigned char c, std::string* dest);
void BackslashUnescape(absl::string_view src, const absl::CharSet& set, std::string* dest);

// Index of the first occurrence of `c` (or of a byte in `set`) that is not escaped by a
// backslash, or npos. When the backslash itself is a delimiter, an unpaired backslash counts as
// the unescaped occurrence: in "\\\x" (three backslashes, then x) it is at index 2.
size_t BackslashUnescapedFind(absl::string_view text, unsigned char c);
size_t BackslashUnescapedFind(absl::string_view text, const absl::CharSet& set);

// Decodes the C escapes of the NUL-terminated `source` into `dest`, NUL-terminates it and
// returns the number of bytes written (without the NUL). `dest` may equal `source` (decoding in
// place); otherwise it must hold strlen(source) + 1 bytes. Malformed escapes are logged and
// dropped.
int UnescapeCEscapeSequences(const char* source, char* dest);

// Decodes `src` as a C string into `*dest` (a NUL byte in `src` ends the decoding) and returns
// the decoded length. `dest` must not be null (fatal check).
int UnescapeCEscapeString(const std::string& src, std::string* dest);

// Returns the decoded form of `src`.
std::string UnescapeCEscapeString(const std::string& src);

// Replaces `*dest` with the standard base64 encoding of `src` (A-Z, a-z, 0-9, '+', '/') without
// '=' padding.
void LegacyBase64EscapeWithoutPadding(absl::string_view src, std::string* dest);

// Two lower-case hexadecimal digits per byte of `b`: "\x01\xab" becomes "01ab".
std::string b2a_hex(absl::string_view b);

namespace strings_internal {

// Writes the UTF-8 form of `c` to `buf` (1 to 4 bytes) and returns the byte count. `c` must be a
// Unicode scalar value; nothing is checked.
size_t EncodeUTF8Char(char* buf, char32_t c);

}  // namespace strings_internal
}  // namespace NUVIOx_strings

#endif  // STRINGS_ESCAPING_H_
