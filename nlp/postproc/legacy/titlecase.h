// Title case in the English style: every word gets an upper-case first letter except the minor
// words (articles, short conjunctions and prepositions), which stay as they are unless they open
// or close the title: "of mice and men" becomes "Of Mice and Men".
//
// Works on the output strings (`raw_string_`) of a legacy text, unit by unit; the matching
// strings are never changed. Immutable after construction and thread-safe.
#ifndef NLP_POSTPROC_LEGACY_TITLECASE_H_
#define NLP_POSTPROC_LEGACY_TITLECASE_H_

#include <string>

#include "absl/container/flat_hash_set.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {

class TitleCase {
 public:
  enum TokenClass {
    kNoLetter = 0,   // nothing to capitalise
    kMinorWord = 1,  // capitalised only first or last
    kWord = 2,       // always capitalised
  };

  TitleCase();

  // ProcessTextUnit on every unit; returns true.
  bool Process(PreProcText* text) const;
  // Title-cases the unit's output strings; returns true.
  bool ProcessTextUnit(TextUnit* unit) const;
  // The class of `word`: no letter, a minor word (exact, case-sensitive) or another word.
  TokenClass DetermineTokenClass(const std::string& word) const;
  // Whether the `len` bytes at `p` are one ASCII upper-case letter.
  bool IsUpperChar(const char* p, int len) const;

 private:
  absl::flat_hash_set<std::string> minor_words_;
};

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_TITLECASE_H_
