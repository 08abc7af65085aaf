// The older HTML decoder: turns character references back into text. It knows the 347 entity
// names of EntityMapper (entity_mapper.h) and numeric references (numeric_char_ref.h), and writes
// into a bounded buffer.
//
//   std::string text = webutil::html::UnescapeString("&lt;b&gt; &amp; &#x263A;");  // "<b> & ☺"
//
// Rules: a name is the longest run of ASCII letters and digits after '&' and must be a whole
// entity name ("&ampx" stays as it is); a name whose code point is above 255 also needs a ';'
// right after it; a following ';' is consumed. Numeric references need at least one non-zero
// digit ("&#0;" stays) and decode through FixUnicodeValue, so a number that does not fit, a
// surrogate or a noncharacter gives U+FFFD. Anything that is no reference stays as text; decoding
// never fails and never makes the text longer.
//
// Inputs are outside text of any bytes; nothing reads before `src` or past `src + size`. All
// functions are thread-safe.
#ifndef WEBUTIL_HTML_HTML_UNESCAPE_H_
#define WEBUTIL_HTML_HTML_UNESCAPE_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace webutil {
namespace html {

// The code point of the entity name of `size` bytes at `name`, or -1 (EntityMapper::Lookup).
int32_t LookupEntity(const char* name, int size);

// Reads the reference at the start of the `size` bytes at `src`. Returns its code point and sets
// `*consumed` to its length (with a following ';'); returns -1 with `*consumed` 0 when `src` does
// not begin with '&' (or `size` <= 0), and -1 with `*consumed` 1 when it is no reference.
int32_t ReadEntity(const char* src, int size, int* consumed);

// Decodes one reference or byte at `src` into `buffer` of `buffer_size` bytes (no terminator).
// A reference is written in UTF-8 and `*consumed` / `*written` are its lengths; a reference whose
// UTF-8 does not fit in `buffer_size` writes nothing and sets both to 0. Any other byte is copied
// (both 1). With `size` or `buffer_size` <= 0 nothing happens (both 0).
void UnescapeChar(const char* src, int size, int* consumed, char* buffer, int buffer_size,
                  int* written);

// Decodes the whole text, replacing `*out`; the pointer form returns nothing else.
void UnescapeString(const char* src, int size, std::string* out);
void UnescapeString(absl::string_view src, std::string* out);
std::string UnescapeString(absl::string_view src);

}  // namespace html
}  // namespace webutil

#endif  // WEBUTIL_HTML_HTML_UNESCAPE_H_
