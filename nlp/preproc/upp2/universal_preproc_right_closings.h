// Detaches a closing bracket or quote at the end of a token ("abc)" gives "abc" and ")"). A token
// that ends with a run of 48 or more identical bytes after other text is cut before the run, and
// the run is fixed.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_RIGHT_CLOSINGS_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_RIGHT_CLOSINGS_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocRightClosings : public UniversalPreprocComponent {
 public:
  // ) ] } " '
  static const char kClosingSymbols[];

  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  std::unique_ptr<RE2> closing_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_RIGHT_CLOSINGS_H_
