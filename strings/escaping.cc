#include "strings/escaping.h"

#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"

namespace NUVIOx_strings {
namespace {

// Delimiter tests shared by the one-byte and the set forms.
struct IsByte {
  unsigned char c;
  bool operator()(char b) const { return static_cast<unsigned char>(b) == c; }
};
struct InSet {
  const absl::CharSet& set;
  bool operator()(char b) const { return set.contains(b); }
};

template <typename IsDelimiter>
void EscapeWith(absl::string_view src, IsDelimiter is_delimiter, std::string* dest) {
  for (char c : src) {
    if (is_delimiter(c)) dest->push_back('\\');
    dest->push_back(c);
  }
}

template <typename IsDelimiter>
void UnescapeWith(absl::string_view src, IsDelimiter is_delimiter, std::string* dest) {
  for (size_t i = 0; i < src.size(); ++i) {
    // A backslash vanishes only before a delimiter; otherwise it stays and the next byte is read
    // on its own.
    if (src[i] == '\\' && i + 1 < src.size() && is_delimiter(src[i + 1])) ++i;
    dest->push_back(src[i]);
  }
}

// Search where the backslash is not a delimiter: a backslash escapes whatever byte follows it.
template <typename IsDelimiter>
size_t FindSkippingEscapes(absl::string_view text, IsDelimiter is_delimiter) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (is_delimiter(text[i])) {
      return i;
    }
  }
  return absl::string_view::npos;
}

// Search where the backslash is a delimiter. Within a run of backslashes, pairs are escaped
// backslashes. A run of odd length escapes the byte after it: an escaped delimiter is skipped,
// and otherwise (another byte, or the end of the text) the run's last backslash is itself the
// unescaped occurrence.
template <typename IsDelimiter>
size_t FindWithBackslashDelimiter(absl::string_view text, IsDelimiter is_delimiter) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      if (is_delimiter(text[i])) return i;
      ++i;
      continue;
    }
    const size_t run_start = i;
    while (i < text.size() && text[i] == '\\') ++i;
    if ((i - run_start) % 2 == 0) continue;
    if (i == text.size() || !is_delimiter(text[i])) return i - 1;
    ++i;
  }
  return absl::string_view::npos;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool IsHexDigit(char c) { return absl::ascii_isxdigit(static_cast<unsigned char>(c)); }
uint32_t HexValue(char c) {
  return absl::ascii_isdigit(static_cast<unsigned char>(c))
             ? c - '0'
             : absl::ascii_tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Decoders of the escapes that need more than one byte. Each is entered with `*in` on the byte
// after the backslash, leaves `*in` on the first byte it did not consume and appends what it
// decodes at `*out`. Decoding in place is safe: every escape is longer than what it writes.

// Up to three octal digits.
void DecodeOctal(const char** in, char** out) {
  const char* const start = *in;
  uint32_t value = 0;
  while (*in - start < 3 && IsOctalDigit(**in)) {
    value = value * 8 + (**in - '0');
    ++*in;
  }
  if (value > 0xFF) {
    LOG(ERROR) << "Value of \\" << absl::string_view(start, *in - start) << " exceeds 8 bits";
    return;
  }
  *(*out)++ = static_cast<char>(value);
}

// 'x' or 'X' and every hex digit after it.
void DecodeHex(const char** in, char** out) {
  const char* const start = *in;
  ++*in;
  if (**in == '\0') {
    LOG(ERROR) << "String cannot end with \\x";
    return;
  }
  if (!IsHexDigit(**in)) {
    LOG(ERROR) << "\\x cannot be followed by a non-hex digit: \\" << start[0] << **in;
    return;
  }
  uint32_t value = 0;  // wraps modulo 2^32 on long digit runs
  while (IsHexDigit(**in)) {
    value = value * 16 + HexValue(**in);
    ++*in;
  }
  if (value > 0xFF) {
    LOG(ERROR) << "Value of \\" << absl::string_view(start, *in - start) << " exceeds 8 bits";
    return;
  }
  *(*out)++ = static_cast<char>(value);
}

// 'u' and four hex digits, or 'U' and eight, written as UTF-8.
void DecodeUnicode(const char** in, char** out) {
  const char* const start = *in;
  const bool long_form = *start == 'U';
  const int digits = long_form ? 8 : 4;
  ++*in;
  char32_t code_point = 0;
  for (int i = 0; i < digits; ++i) {
    if (!IsHexDigit(**in)) {
      LOG(ERROR) << "\\" << *start << " must be followed by " << digits
                 << " hex digits: \\" << absl::string_view(start, *in - start);
      return;
    }
    code_point = code_point * 16 + HexValue(**in);
    ++*in;
    if (code_point > 0x10FFFF) {
      // The digits after this one are decoded as ordinary text.
      LOG(ERROR) << "Value of \\" << absl::string_view(start, *in - start)
                 << " exceeds Unicode limit (0x10FFFF)";
      return;
    }
  }
  if (code_point >= 0xD800 && code_point <= 0xDFFF) {
    LOG(ERROR) << "surrogate character (0xD800-DFFF): \\"
               << absl::string_view(start, *in - start);
    return;
  }
  *out += strings_internal::EncodeUTF8Char(*out, code_point);
}

// The byte that a one-character escape stands for, or -1 when `c` is not one.
int SimpleEscapeValue(char c) {
  switch (c) {
    case '"':
    case '\'':
    case '?':
    case '\\':
      return c;
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return -1;
  }
}

}  // namespace

void BackslashEscape(absl::string_view src, unsigned char c, std::string* dest) {
  EscapeWith(src, IsByte{c}, dest);
}

void BackslashEscape(absl::string_view src, const absl::CharSet& set, std::string* dest) {
  EscapeWith(src, InSet{set}, dest);
}

void BackslashUnescape(absl::string_view src, unsigned char c, std::string* dest) {
  UnescapeWith(src, IsByte{c}, dest);
}

void BackslashUnescape(absl::string_view src, const absl::CharSet& set, std::string* dest) {
  UnescapeWith(src, InSet{set}, dest);
}

size_t BackslashUnescapedFind(absl::string_view text, unsigned char c) {
  if (c == '\\') return FindWithBackslashDelimiter(text, IsByte{c});
  return FindSkippingEscapes(text, IsByte{c});
}

size_t BackslashUnescapedFind(absl::string_view text, const absl::CharSet& set) {
  if (set.contains('\\')) return FindWithBackslashDelimiter(text, InSet{set});
  return FindSkippingEscapes(text, InSet{set});
}

int UnescapeCEscapeSequences(const char* source, char* dest) {
  const char* in = source;
  char* out = dest;
  if (in == out) {
    // In place, the text before the first escape is already where it belongs.
    while (*in != '\0' && *in != '\\') ++in;
    out += in - source;
  }
  while (*in != '\0') {
    if (*in != '\\') {
      *out++ = *in++;
      continue;
    }
    ++in;
    const char c = *in;
    if (c == '\0') {
      LOG(ERROR) << "String cannot end with \\: " << source;
      break;
    }
    const int simple = SimpleEscapeValue(c);
    if (simple >= 0) {
      *out++ = static_cast<char>(simple);
      ++in;
    } else if (IsOctalDigit(c)) {
      DecodeOctal(&in, &out);
    } else if (c == 'x' || c == 'X') {
      DecodeHex(&in, &out);
    } else if (c == 'u' || c == 'U') {
      DecodeUnicode(&in, &out);
    } else {
      LOG(ERROR) << "Unknown escape sequence: \\" << c;
      ++in;
    }
  }
  *out = '\0';
  return static_cast<int>(out - dest);
}

int UnescapeCEscapeString(const std::string& src, std::string* dest) {
  CHECK(dest);
  dest->resize(src.size() + 1);
  const int length = UnescapeCEscapeSequences(src.c_str(), &(*dest)[0]);
  dest->resize(length);
  return length;
}

std::string UnescapeCEscapeString(const std::string& src) {
  std::string dest;
  UnescapeCEscapeString(src, &dest);
  return dest;
}

void LegacyBase64EscapeWithoutPadding(absl::string_view src, std::string* dest) {
  absl::Base64Escape(src, dest);
  while (!dest->empty() && dest->back() == '=') dest->pop_back();
}

std::string b2a_hex(absl::string_view b) { return absl::BytesToHexString(b); }

namespace strings_internal {

size_t EncodeUTF8Char(char* buf, char32_t c) {
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (c >> 18));
  buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace strings_internal
}  // namespace NUVIOx_strings
