/*
 * Decodes HTML character references. ReadEntity sorts the bytes after '&' into numeric or named
 * references. UnescapeChar turns one reference, or one plain byte, into output bytes.
 * UnescapeString walks the text, copying runs between '&'s and handing each '&' to UnescapeChar.
 * Named lookups go through EntityMapper and numbers through the strto32 helpers; every read and
 * write stays inside the sizes the caller gives.
 */
#include "webutil/html/html_unescape.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unilib.h"
#include "webutil/html/entity_mapper.h"
#include "webutil/html/numeric_char_ref.h"

namespace webutil {
namespace html {
namespace {

// Sizes handed to the int-sized calls: one reference or character never comes near the limit.
int ClampToInt(size_t size) {
  return static_cast<int>(std::min<size_t>(size, std::numeric_limits<int>::max()));
}

int32_t ReadNumericEntity(const char* src, int size, int* consumed) {
  // The shortest form accepted is "&#" plus two more bytes, so "&#9" alone is rejected while
  // "&#65" reads as 'A'.
  if (size < 4) return -1;
  const char* end = src + size;
  const char* stop = nullptr;
  const int32_t code_point = (src[2] == 'x' || src[2] == 'X')
                                 ? strto32_base16(src + 3, end, &stop)
                                 : strto32_base10(src + 2, end, &stop);
  // A negative parse means no reference. ReadEntity has already set consumed to 1, so the '&' is
  // later copied as text.
  if (code_point < 0) return -1;
  *consumed = static_cast<int>(stop - src);
  if (stop < end && *stop == ';') ++*consumed;
  return code_point;
}

int32_t ReadNamedEntity(const char* src, int size, int* consumed) {
  int name_end = 1;
  // The name is the longest ASCII alphanumeric run, so "&ampx" looks up "ampx" and fails rather
  // than matching "amp".
  while (name_end < size && absl::ascii_isalnum(static_cast<unsigned char>(src[name_end]))) {
    ++name_end;
  }
  const int32_t code_point = LookupEntity(src + 1, name_end - 1);
  if (code_point < 0) return -1;
  const bool semicolon = name_end < size && src[name_end] == ';';
  // Names above 255 need a ';': "&hearts;" decodes but "&hearts" stays text, while "&nbsp" decodes
  // without one.
  if (code_point > 255 && !semicolon) return -1;
  *consumed = name_end + (semicolon ? 1 : 0);
  return code_point;
}

}  // namespace

int32_t LookupEntity(const char* name, int size) { return EntityMapper::Lookup(name, size); }

int32_t ReadEntity(const char* src, int size, int* consumed) {
  *consumed = 0;
  if (size <= 0 || src[0] != '&') return -1;
  *consumed = 1;
  if (size == 1) return -1;
  return src[1] == '#' ? ReadNumericEntity(src, size, consumed)
                       : ReadNamedEntity(src, size, consumed);
}

void UnescapeChar(const char* src, int size, int* consumed, char* buffer, int buffer_size,
                  int* written) {
  *consumed = 0;
  *written = 0;
  if (size <= 0 || buffer_size <= 0) return;
  int reference_length = 0;
  const int32_t code_point = ReadEntity(src, size, &reference_length);
  // A length of 1 is the bare '&' case; it falls through and is copied as a byte.
  if (code_point >= 0 && reference_length > 1) {
    char utf8[UTFmax];
    const Rune rune = code_point;
    const int length = runetochar(utf8, &rune);
    // A character whose UTF-8 does not fit leaves both counts at 0, which UnescapeString takes as
    // the signal to stop.
    if (length > buffer_size) return;
    std::memcpy(buffer, utf8, length);
    *consumed = reference_length;
    *written = length;
    return;
  }
  buffer[0] = src[0];
  *consumed = 1;
  *written = 1;
}

void UnescapeString(absl::string_view src, std::string* out) {
  // Decoding never lengthens the text; the 4 spare bytes hold one whole UTF-8 character. The
  // result is built aside, so `src` may view `*out` itself.
  std::string decoded(src.size() + 4, '\0');
  char* const buffer = &decoded[0];
  const size_t room = decoded.size();
  size_t read = 0;
  size_t written = 0;
  while (true) {
    // An empty view may have no data pointer, which memchr and memcpy must not get.
    const void* found =
        read == src.size() ? nullptr : std::memchr(src.data() + read, '&', src.size() - read);
    const size_t amp = found == nullptr
                           ? src.size()
                           : static_cast<size_t>(static_cast<const char*>(found) - src.data());
    size_t plain = amp - read;
    bool stop = false;
    // When the plain run does not fit, only its whole UTF-8 characters are copied, and the loop
    // ends after them.
    if (plain > room - written) {
      plain = static_cast<size_t>(
          UniLib::CompleteCharLength(src.data() + read, ClampToInt(room - written)));
      stop = true;
    }
    if (plain > 0) std::memcpy(buffer + written, src.data() + read, plain);
    written += plain;
    read += plain;
    if (stop || read == src.size()) break;
    int consumed = 0;
    int step = 0;
    UnescapeChar(src.data() + read, ClampToInt(src.size() - read), &consumed, buffer + written,
                 ClampToInt(room - written), &step);
    // No progress means the decoded character had no room, so the loop ends rather than spinning.
    if (step == 0) break;
    read += consumed;
    written += step;
  }
  // Drops the spare bytes, since the decoded text is usually shorter than the buffer.
  decoded.resize(written);
  out->swap(decoded);
}

void UnescapeString(const char* src, int size, std::string* out) {
  UnescapeString(absl::string_view(src, size > 0 ? static_cast<size_t>(size) : 0), out);
}

std::string UnescapeString(absl::string_view src) {
  std::string out;
  UnescapeString(src, &out);
  return out;
}

}  // namespace html
}  // namespace webutil
