// The base of the universal preprocessor's rule components. The preprocessor offers every token
// that is not fixed to a chain of rule components named by short name; a component either leaves
// the token alone or hands back the pieces that replace it:
//
//   void Tokenize(Language language, const std::list<Token>& tokens,
//                 const std::list<Token>::const_iterator& current,
//                 std::vector<Token>* new_tokens) const override {
//     if (!Applies(current->text())) return;  // new_tokens stays empty: no change
//     TextToTokens(WithSpacesInserted(current->text()), new_tokens);
//   }
//
// The contract every component keeps: `new_tokens` arrives empty; an empty result means "no
// change"; otherwise the pieces, in text order and each with non-empty text, replace the token,
// and pieces no later component may touch are fixed. Only the pieces' text and `is_fixed` are
// used; the preprocessor lays them out from the replaced token's begin. One unfixed piece is an
// error; one fixed piece freezes the token.
//
// Components register under their class name in the group
// "nlp::universal_preprocessor::UniversalPreprocComponent" and are made by
// UniversalPreprocComponentFactory, which installs the parsed component description and calls
// Initialize once with its options. After that a component is read-only: Tokenize is const and safe
// on one instance from several threads. GetName and GetShortName before the description is
// installed, and Tokenize on a class that does not override it, stop the process: both are
// programming errors.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/public/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"
#include "nlp/preproc/upp2/token.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocComponent : public RegistrableNLPComponent {
 public:
  UniversalPreprocComponent() = default;
  UniversalPreprocComponent(const UniversalPreprocComponent&) = delete;
  UniversalPreprocComponent& operator=(const UniversalPreprocComponent&) = delete;
  ~UniversalPreprocComponent() override = default;

  // Reads the component's option string (key=value items separated by ":"). Options come from
  // packages: a bad one gives INVALID_ARGUMENT. Default: ignores the options, OK.
  virtual absl::Status Initialize(absl::string_view options);

  // Offers the token at `current` (an element of `tokens`) to the component; see the file
  // comment for the contract. Default: stops the process.
  virtual void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                        const std::list<Token>::const_iterator& current,
                        std::vector<Token>* new_tokens) const;

  // The registered type name and the short name of the installed spec.
  std::string GetName() const;
  std::string GetShortName() const;

  // Installs the component's own parsed spec; called by the factory before Initialize.
  void SetSpec(std::unique_ptr<ComponentWorkerSpec> spec) { spec_ = std::move(spec); }

 private:
  std::unique_ptr<ComponentWorkerSpec> spec_;
};

// Cuts `text` at every space (byte 0x20 only; tabs and line breaks stay inside the pieces), drops
// empty pieces and appends one token per piece: not fixed, begin 0, end the piece's byte length.
// Tokens already in `tokens` stay in front.
void TextToTokens(absl::string_view text, std::vector<Token>* tokens);

}  // namespace universal_preprocessor
}  // namespace nlp

DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(nlp::universal_preprocessor::UniversalPreprocComponent,
                                     "nlp::universal_preprocessor::UniversalPreprocComponent");

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_H_
