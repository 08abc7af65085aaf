// The form under which the compound splitter looks a word up: its Unicode lower-case form.
//
// A mapper is built from a mapping name; the only name is kDefaultWordMapper ("ALL/lc=yes": every
// language, lower-casing). Stateless and thread-safe.
#ifndef NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_WORD_MAPPER_H_
#define NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_WORD_MAPPER_H_

#include <string>

#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"

namespace nlp {

inline constexpr char kDefaultWordMapper[] = "ALL/lc=yes";

class WordMapper {
 public:
  // Any name other than kDefaultWordMapper is a programming error and stops the process.
  explicit WordMapper(absl::string_view name);

  // The Unicode lower-case form of `word`; the language does not matter.
  std::string MapWord(i18n::languages::Language language, absl::string_view word) const;
};

}  // namespace nlp

#endif  // NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_WORD_MAPPER_H_
