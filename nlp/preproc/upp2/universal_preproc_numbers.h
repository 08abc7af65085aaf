// Detaches an ASCII number glued to letters of scripts such as Thai, Arabic or Devanagari (the 22
// of kNonWesternCharacters). Numbers glued to Latin, Cyrillic, Greek or Han letters stay whole.
// Nothing is fixed.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_NUMBERS_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_NUMBERS_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocNumbers : public UniversalPreprocComponent {
 public:
  // 22 script classes, for a bracket expression.
  static const char kNonWesternCharacters[];

  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  std::unique_ptr<RE2> number_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_NUMBERS_H_
