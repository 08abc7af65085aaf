// Escaping text for HTML. Three modes share one routine:
//
//   normal      '"' '&' '\'' '<' '>' become "&quot;" "&amp;" "&#39;" "&lt;" "&gt;", and every ASCII
//               whitespace byte (space, tab, LF, VT, FF, CR) becomes one space;
//   PRE         the same references, whitespace kept (for <pre> blocks);
//   JavaScript  as PRE, but '"' and '\'' also get a backslash in front, for string literals in
//               JavaScript inside HTML.
//
// Every other byte passes through unchanged; the text is not checked for UTF-8.
//
//   std::string html = webutil::html::EscapeString(name);        // new string
//   webutil::html::EscapeStringForPREAndAppend(value, &page);    // appended to `page`
//
// Buffer forms take a destination and its size, always zero-terminate when the size is above 0,
// and return the number of bytes written before the terminator. They escape a source byte only
// while more than 6 bytes (7 in JavaScript mode) of room remain, so output is cut at a source-byte
// boundary and a buffer of 6 bytes or fewer receives the empty string. String forms size their
// buffer for the whole input, replace the string's content (append forms add to it) and never cut.
//
// All functions are thread-safe and allocate only the strings they return or fill.
#ifndef WEBUTIL_HTML_HTML_ESCAPE_H_
#define WEBUTIL_HTML_HTML_ESCAPE_H_

#include <string>

#include "absl/strings/string_view.h"

namespace webutil {
namespace html {

// ---- Normal mode ----

// Escapes `size` bytes at `src` into `buffer` of `buffer_size` bytes (see above). Returns the
// length written; 0 without writing anything when `buffer_size` is 0.
int EscapeString(const char* src, int size, char* buffer, int buffer_size);
// Replaces `*out` with the escaped text and returns its length. The room is sized as
// EscapeStringAllocSize(size), so input beyond 357913941 bytes is cut.
int EscapeString(const char* src, int size, std::string* out);
void EscapeString(absl::string_view src, std::string* out);
std::string EscapeString(absl::string_view src);
void EscapeStringAndAppend(absl::string_view src, std::string* out);

// ---- PRE mode ----

int EscapeStringForPRE(const char* src, int size, char* buffer, int buffer_size);
int EscapeStringForPRE(const char* src, int size, std::string* out);
void EscapeStringForPRE(absl::string_view src, std::string* out);
std::string EscapeStringForPRE(absl::string_view src);
void EscapeStringForPREAndAppend(absl::string_view src, std::string* out);

// ---- JavaScript mode ----

int EscapeStringForJavaScript(const char* src, int size, char* buffer, int buffer_size);
// As EscapeString(src, size, out), with 7 bytes of room per input byte: input beyond 306783377
// bytes is cut.
int EscapeStringForJavaScript(const char* src, int size, std::string* out);
void EscapeStringForJavaScript(absl::string_view src, std::string* out);
std::string EscapeStringForJavaScript(absl::string_view src);

// ---- Allocating forms ----

// Escapes the zero-terminated `src` into a new zero-terminated array of EscapeStringAllocSize
// bytes; the caller frees it with delete[]. `src` must not be null.
char* EscapeStringAlloc(const char* src);
char* EscapeStringAllocForPRE(const char* src);

// The room that escaping `size` bytes may need: 6 * size + 1, or 2147483647 where that would
// overflow an int (size >= 357913942).
int EscapeStringAllocSize(int size);

// True when `text` holds any of the bytes < > & " ' (so that escaping would change it).
bool ShouldEscapeString(absl::string_view text);

}  // namespace html
}  // namespace webutil

#endif  // WEBUTIL_HTML_HTML_ESCAPE_H_
