#include "strings/base32.h"

#include <cstdint>

namespace NUVIOx_strings {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

bool Base32Escape(absl::string_view src, std::string* dest) {
  dest->clear();
  dest->reserve((src.size() * 8 + 4) / 5);
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : src) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      dest->push_back(kAlphabet[(buffer >> bits) & 31]);
    }
  }
  if (bits > 0) dest->push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return true;
}

bool Base32Unescape(absl::string_view src, std::string* dest) {
  dest->clear();
  // Lengths 1, 3 and 6 modulo 8 leave bits that make no whole byte and no padding.
  const size_t rest = src.size() % 8;
  if (rest == 1 || rest == 3 || rest == 6) return false;
  dest->reserve(src.size() * 5 / 8);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : src) {
    const int value = DecodeChar(c);
    if (value < 0) {
      dest->clear();
      return false;
    }
    buffer = (buffer << 5) | static_cast<uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      dest->push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // The bits after the last byte must be zero, so that each byte string has one text.
  if ((buffer & ((1u << bits) - 1)) != 0) {
    dest->clear();
    return false;
  }
  return true;
}

}  // namespace NUVIOx_strings
