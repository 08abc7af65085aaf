/*
 * Decodes one HTML character reference at the start of a byte range. After "&", either "#" starts
 * a decimal number or "x"/"X" starts a hex number, or an alphanumeric name is looked up by binary
 * search in the kNameToEntity table. Numbers are range-checked by digit count and then fixed up by
 * FixUnicodeValue. Names give the code point from the table.
 */
#include "nlp/preproc/internal/html_utils.h"

#include <algorithm>
#include <cstdint>

#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"

namespace utf8 {
namespace {

struct NameToEntity {
  const char* name;
  int code_point;
};

#include "nlp/preproc/internal/html_entities.inc"

constexpr int kReplacementCharacter = 0xFFFD;
constexpr int kMaxNameLength = 15;

int FixUnicodeValue(int64_t value) {
  // Values 0 to 255 are looked up in the table; any other value that passes the checks below is
  // returned unchanged.
  if (value >= 0 && value < 256) return kMapFullMicrosoft1252OrSpace[value];
  if (value < 0xD800) return static_cast<int>(value);
  if (value <= 0xDFFF || value > 0x10FFFF) return kReplacementCharacter;
  if (value >= 0xFDD0 && value <= 0xFDEF) return kReplacementCharacter;
  // This catches the last two code points of every plane, e.g. 0x1FFFF & 0xFFFE is 0xFFFE, so it
  // becomes U+FFFD.
  if ((value & 0xFFFE) == 0xFFFE) return kReplacementCharacter;
  return static_cast<int>(value);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int HtmlUtils::ReadEntity(const char* text, int length, int* consumed) {
  *consumed = 0;
  if (length <= 0 || text[0] != '&') return -1;
  *consumed = 1;
  if (length == 1) return -1;
  int pos = 1;
  int code_point = -1;
  if (text[1] == '#') {
    // "&#" needs at least two more bytes, so "&#1" returns -1 with `*consumed` at 1.
    if (length < 4) return -1;
    pos = 2;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    if (hex) ++pos;
    while (pos < length && text[pos] == '0') ++pos;
    const int start = pos;
    int64_t value = 0;
    while (pos < length) {
      const char c = text[pos];
      const int digit = hex ? HexValue(c) : (absl::ascii_isdigit(c) ? c - '0' : -1);
      if (digit < 0) break;
      // Only the first 11 digits are added to `value`, which keeps it from overflowing; longer
      // numbers are caught by the digit count.
      if (pos - start < 11) value = value * (hex ? 16 : 10) + digit;
      ++pos;
    }
    const int digits = pos - start;
    if (digits == 0) return -1;
    bool too_long;
    if (hex) {
      // Eight hex digits fit only when the first is below 8, that is a value below 0x80000000.
      too_long = digits > 8 || (digits == 8 && HexValue(text[start]) >= 8);
    } else {
      // For example "&#2147483648" has 10 digits but exceeds 2147483647, so it becomes U+FFFD.
      too_long = digits > 10 || value > 2147483647;
    }
    code_point = too_long ? kReplacementCharacter : FixUnicodeValue(value);
  } else {
    while (pos < length && absl::ascii_isalnum(static_cast<unsigned char>(text[pos]))) ++pos;
    const int name_length = pos - 1;
    if (name_length == 0 || name_length > kMaxNameLength) return -1;
    const absl::string_view name(text + 1, name_length);
    const auto* end = std::end(kNameToEntity);
    // lower_bound needs kNameToEntity sorted by name in byte order.
    const auto* it = std::lower_bound(std::begin(kNameToEntity), end, name,
                                      [](const NameToEntity& entry, absl::string_view key) {
                                        return absl::string_view(entry.name) < key;
                                      });
    if (it == end || absl::string_view(it->name) != name) return -1;
    code_point = it->code_point;
    if (code_point >= 256 && !(pos < length && text[pos] == ';')) return -1;
  }
  // At most one ";" is consumed, both for numbers and for names.
  if (pos < length && text[pos] == ';') ++pos;
  *consumed = pos;
  return code_point;
}

}  // namespace utf8
