// Detaches an opening bracket or quote at the start of a token ("(abc" gives "(" and "abc") and
// keeps an abbreviated year whole ("'99" comes back as one fixed token). A token that starts with a
// run of 50 or more identical bytes is cut after the run, and the run is fixed.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_LEFT_OPENINGS_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_LEFT_OPENINGS_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocLeftOpenings : public UniversalPreprocComponent {
 public:
  // ( [ { " ' ` U+00A1 U+00BF.
  static const char kOpeningSymbols[];

  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  // The common cases without the expressions; false when they must decide.
  bool SplitByHand(const std::string& text, std::vector<Token>* new_tokens) const;

  std::unique_ptr<RE2> opening_;
  std::unique_ptr<RE2> year_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_LEFT_OPENINGS_H_
