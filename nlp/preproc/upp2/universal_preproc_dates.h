// Separates numbers from the Han date characters 年, 月 and 日: "2020年" gives 2020 and 年,
// "年12月" gives 年, 12 and 月, "5-7日" gives 5-7 and 日. Nothing is fixed.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_DATES_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_DATES_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocDates : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  struct Rule {
    std::unique_ptr<RE2> expression;
    const char* replacement;
  };
  std::vector<Rule> rules_;  // tried in order; the first that matches applies
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_DATES_H_
