// Detaches the leftmost run of three or more ASCII punctuation characters ("a!!!b" gives "a",
// "!!!" and "b"). Tokens that contain "://" are left alone.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_PUNCT_SEQUENCE_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_PUNCT_SEQUENCE_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocPunctSequence : public UniversalPreprocComponent {
 public:
  // 29 punctuation characters, each after a backslash, for a bracket expression.
  static const char kPuncts[];

  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  std::unique_ptr<RE2> sequence_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_PUNCT_SEQUENCE_H_
