// Detaches one or two final punctuation characters from a word ("word?!" gives "word" and "?!")
// and keeps an abbreviation's point on the word ("etc.," gives "etc." and ","). Three or more
// final punctuation characters are left alone.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_FINAL_PUNCT_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_FINAL_PUNCT_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocFinalPunct : public UniversalPreprocComponent {
 public:
  static const char kPuncts[];  // !,;:.?

  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  // The common cases without the expressions; false when they must decide.
  bool SplitByHand(const std::string& text, std::vector<Token>* new_tokens) const;

  std::unique_ptr<RE2> word_punct_;          // one or two final characters
  std::unique_ptr<RE2> abbreviation_punct_;  // a point followed by ! ? or ,
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_FINAL_PUNCT_H_
