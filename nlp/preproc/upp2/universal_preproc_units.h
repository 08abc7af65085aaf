// Separates a clock time from its am/pm marker at the start of a token ("10:30pm" gives the fixed
// pieces 10:30 and pm). More than two leading digits ("123pm") are not a time.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_UNITS_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_UNITS_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocUnits : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  std::unique_ptr<RE2> time_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_UNITS_H_
