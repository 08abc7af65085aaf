// The ASCII-to-native punctuation maps that the language postprocessors install: after
// translation, a token that normalises to a key ("," or "." ...) is replaced by the native mark
// of the target script (U+FF0C, U+3002 ...). Keys are ASCII except the Japanese middle dot
// U+00B7; the key "--" maps to the ASCII text " - ".
//
// Each map is built on first use, never freed and read-only; every function is thread-safe.
#ifndef NLP_POSTPROC_INTERNAL_ASCII_UTF8_UTILS_H_
#define NLP_POSTPROC_INTERNAL_ASCII_UTF8_UTILS_H_

#include <string>

#include "absl/container/flat_hash_map.h"

namespace nlp {

class ASCIIUTF8Utils {
 public:
  using Map = absl::flat_hash_map<std::string, std::string>;

  ASCIIUTF8Utils() = delete;

  // , ; ? %
  static const Map* ArabicAsciiToUTF8Map();
  // Full-width marks; "," is U+FF0C.
  static const Map* ChineseAsciiToUTF8Map();
  // As Chinese, but "," is the ideographic comma U+3001, and U+00B7 is the katakana middle dot.
  static const Map* JapaneseAsciiToUTF8Map();
  // "." only, to the script's full stop.
  static const Map* BurmeseAsciiToUTF8Map();
  static const Map* KhmerAsciiToUTF8Map();
  static const Map* DandaAsciiToUTF8Map();
};

}  // namespace nlp

#endif  // NLP_POSTPROC_INTERNAL_ASCII_UTF8_UTILS_H_
