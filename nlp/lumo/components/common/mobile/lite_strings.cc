/*
 * Parses numbers and tests for spaces without the C library's locale, and splits text into views.
 */
#include "nlp/lumo/components/common/mobile/lite_strings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace nlp_lumo {
namespace mobile {

bool isspace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool OnlyWhitespaces(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    // The cast keeps bytes above 127 positive so they are compared as themselves and never match a
    // space.
    if (!isspace(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

bool LiteAtoi(const char* text, int* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  // strtol sets errno only on failure, so it has to be cleared first for the ERANGE test to mean
  // anything.
  errno = 0;
  const long value = std::strtol(text, &end, 0);
  // Where long is wider than int, "3000000000" converts without ERANGE, so the explicit bounds
  // catch it.
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  // `end == text` means no digits were read; for "08" the octal reading stops at the "8", which is
  // not a space.
  if (end == text || !OnlyWhitespaces(end)) return false;
  *out = static_cast<int>(value);
  return true;
}

bool LiteAtof(const char* text, float* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  *out = std::strtof(text, &end);
  return end != text && OnlyWhitespaces(end);
}

std::vector<StringPiece> LiteStrSplit(StringPiece text, char delimiter) {
  std::vector<StringPiece> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  while (true) {
    const size_t found = text.find(delimiter, start);
    if (found == StringPiece::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, found - start));
    // For "a,": "a" is pushed and `start` becomes 2, then the search from 2 fails and the empty
    // tail is pushed, giving two pieces.
    start = found + 1;
  }
}

}  // namespace mobile
}  // namespace nlp_lumo
