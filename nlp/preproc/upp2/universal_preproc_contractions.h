// Splits English contractions and clitics into fixed pieces:
//   - a token found in the built-in contraction list (any ASCII case) is split where the list
//     says, keeping the token's own case: "Can't" gives [Ca] [n't], "cannot" gives [can] [not];
//   - a leading d' or l' is detached: "l'homme" gives [l'] homme;
//   - a final 's is detached: "John's" gives John ['s].
// The list is English; it applies whatever the sentence's language ("dont" gives [do] [nt]).
// Option skip_contraction_list=true leaves the list out and keeps the two clitic rules.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_CONTRACTIONS_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_CONTRACTIONS_H_

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocContractions : public UniversalPreprocComponent {
 public:
  struct ContractionEntry {
    i18n::languages::Language language;
    std::string expanded;  // the unsplit token with one space where it splits
  };
  // Orders keys ignoring ASCII case.
  struct ContractionComparator {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using ContractionMap = std::map<std::string, ContractionEntry, ContractionComparator>;

  // INVALID_ARGUMENT "Could not parse bool '<value>'" or "unknown argument: '<key>'", or the
  // failure of LoadContractionList.
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

  // Loads the built-in list.
  absl::Status LoadContractionList();
  // Loads `list_text`: lines of language (name or code), unsplit token and split form, separated
  // by tabs; empty lines and lines starting with "#" are skipped. The map is emptied first; a bad
  // line gives INVALID_ARGUMENT naming it, and the entries before it stay.
  absl::Status LoadContractionList(absl::string_view list_text);

  const ContractionMap& contractions() const { return contractions_; }

 private:
  void SplitByList(const std::string& text, const ContractionEntry& entry,
                   std::vector<Token>* new_tokens) const;
  void SplitClitics(const std::string& text, std::vector<Token>* new_tokens) const;

  std::unique_ptr<RE2> prefix_;
  std::unique_ptr<RE2> suffix_;
  ContractionMap contractions_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_CONTRACTIONS_H_
