// Normal forms of UTF-8 text over ICU's normalisers, with optional offset maps of the edits:
//
// - VNFC: canonical composition (NFC), with HTML character references decoded unless the text is
//   plain; "<" and ">" are copied and decoded markup characters stay escaped ("&#60;" -> "&lt;");
// - display: VNFC with the bidirectional embedding, override and isolate controls removed;
// - match: the matching form of the compiled-in "n4m" data (case folding with sharp s kept,
//   selected compatibility mappings, removal of joiners, marks and variation selectors);
// - match for HTML: the matching form with references decoded and the markup characters
//   (also their fullwidth forms) escaped.
//
// Special places (markup, removed characters, references) never cut a combining sequence: the
// result is as if they had been replaced first. No function fails; an ICU failure is logged.
#ifndef NLP_PREPROC_INTERNAL_NORMALIZE_UTF8_H_
#define NLP_PREPROC_INTERNAL_NORMALIZE_UTF8_H_

#include <string>

#include "absl/strings/string_view.h"
#include "unicode/edits.h"
#include "unicode/normalizer2.h"
#include "unicode/uniset.h"
#include "util/utf8/internal/offset_map.h"

namespace nlp {

class NormalizeUTF8 {
 public:
  // In every function a null map records nothing; a non-null map is emptied and then receives
  // this call's edits. `out` is replaced; it may alias `text`.
  static void NormalizeToVNFC(absl::string_view text, bool plain_text, std::string* out,
                              OffsetMap* map);
  static void NormalizeForDisplay(absl::string_view text, bool plain_text, std::string* out,
                                  OffsetMap* map);
  static std::string NormalizeForMatch(absl::string_view text);
  static void NormalizeForMatch(absl::string_view text, std::string* out, OffsetMap* map);
  static void NormalizeForMatchHtml(absl::string_view text, std::string* out, OffsetMap* map);
  static bool IsNormalizedForMatch(absl::string_view text);

  // Replaces every non-ASCII decimal digit by its ASCII digit.
  static void NormalizeDecimalDigits(absl::string_view text, std::string* out, OffsetMap* map);
  static void NormalizeDecimalDigits(std::string* text, OffsetMap* map);

  // Empties the map's edit record and cached state and returns the record; null for a null map.
  static icu::Edits* GetOffsetMapEdits(OffsetMap* map);

  // The process-wide normalisers and the set of non-ASCII decimal digits; null when ICU could not
  // create them (logged).
  static const icu::Normalizer2* GetNFCNormalizer2();
  static const icu::Normalizer2* GetNormalizer2ForMatch();
  static const icu::UnicodeSet* GetNonAsciiDigits();
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_NORMALIZE_UTF8_H_
