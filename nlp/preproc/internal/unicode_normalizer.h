// Folds text into the canonical matching form that the postprocessors use to look tokens up in
// their ASCII-to-native maps and to decide whether a token counts as ASCII: half-width kana and
// spacing or combining sound marks are composed, compatibility characters become their plain
// forms, native digits and many native punctuation marks become ASCII, and a set of diacritics
// and joiners is dropped.
//
//   nlp::UnicodeNormalizer::NormalizeString("\uFF21\uFF22")  // "AB"
//   nlp::UnicodeNormalizer::NormalizeString("\u3001")        // ","
//
// The work is two table passes: first pairs of characters are composed (the two-character map),
// then every character is replaced through the one-character map; the output of the second pass
// is not fed back. Both tables are built once, on first use, and are read-only afterwards.
//
// Thread-safety: every operation may be called from any thread at any time.
#ifndef NLP_PREPROC_INTERNAL_UNICODE_NORMALIZER_H_
#define NLP_PREPROC_INTERNAL_UNICODE_NORMALIZER_H_

#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"

namespace nlp {

class UnicodeNormalizer {
 public:
  UnicodeNormalizer() = delete;

  // The matching form of `s`. Bytes that are not well-formed UTF-8 come out as U+FFFD.
  static std::string NormalizeString(absl::string_view s);

  // Code point to its replacement (possibly empty: the character is dropped); 1,882 entries.
  static const absl::flat_hash_map<int, std::string>& GetMap();
  // A text of exactly two characters to their composed form; 131 entries.
  static const absl::flat_hash_map<std::string, std::string>& GetTwoCharMap();
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_UNICODE_NORMALIZER_H_
