/*
 * Defines the map accessors. Each one builds its map once in a function-local static, allocated
 * with new and never deleted, so every call returns the same pointer and the map lives until exit.
 * C++ guarantees that a function-local static is initialised once even when several threads make
 * the first call at the same time.
 */
#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {

const ASCIIUTF8Utils::Map* ASCIIUTF8Utils::ArabicAsciiToUTF8Map() {
  static const Map* const map =
      new Map{{",", "\u060C"}, {";", "\u061B"}, {"?", "\u061F"}, {"%", "\u066A"}};
  return map;
}

const ASCIIUTF8Utils::Map* ASCIIUTF8Utils::ChineseAsciiToUTF8Map() {
  // Twelve entries. "--" is the only two-character key, and its value is plain ASCII: a hyphen
  // with a space on each side.
  static const Map* const map = new Map{
      {"!", "\uFF01"}, {"?", "\uFF1F"}, {",", "\uFF0C"}, {".", "\u3002"},
      {":", "\uFF1A"}, {"%", "\uFF05"}, {"#", "\uFF03"}, {"&", "\uFF06"},
      {"(", "\uFF08"}, {")", "\uFF09"}, {"~", "\u301C"}, {"--", " - "},
  };
  return map;
}

const ASCIIUTF8Utils::Map* ASCIIUTF8Utils::JapaneseAsciiToUTF8Map() {
  // Thirteen entries: the Chinese keys with "," mapped to a different mark, plus the middle-dot
  // key.
  static const Map* const map = new Map{
      {"!", "\uFF01"}, {"?", "\uFF1F"}, {",", "\u3001"},      {".", "\u3002"},  {":", "\uFF1A"},
      {"%", "\uFF05"}, {"#", "\uFF03"}, {"&", "\uFF06"},      {"(", "\uFF08"},  {")", "\uFF09"},
      {"~", "\u301C"}, {"\u00B7", "\u30FB"}, {"--", " - "},
  };
  return map;
}

const ASCIIUTF8Utils::Map* ASCIIUTF8Utils::BurmeseAsciiToUTF8Map() {
  static const Map* const map = new Map{{".", "\u104B"}};
  return map;
}

const ASCIIUTF8Utils::Map* ASCIIUTF8Utils::KhmerAsciiToUTF8Map() {
  static const Map* const map = new Map{{".", "\u17D4"}};
  return map;
}

const ASCIIUTF8Utils::Map* ASCIIUTF8Utils::DandaAsciiToUTF8Map() {
  static const Map* const map = new Map{{".", "\u0964"}};
  return map;
}

}  // namespace nlp
