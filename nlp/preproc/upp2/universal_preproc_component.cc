/*
 * Supplies the base component's defaults and the shared splitting helper. Initialize accepts any
 * options, Tokenize stops the process, and the two name getters read the spec installed by
 * SetSpec, stopping if none is set. TextToTokens turns space-separated text into the unfixed
 * pieces that components hand back.
 */
#include "nlp/preproc/upp2/universal_preproc_component.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_split.h"

namespace nlp {
namespace universal_preprocessor {

absl::Status UniversalPreprocComponent::Initialize(absl::string_view /*options*/) {
  return absl::OkStatus();
}

void UniversalPreprocComponent::Tokenize(i18n::languages::Language /*language*/,
                                         const std::list<Token>& /*tokens*/,
                                         const std::list<Token>::const_iterator& /*current*/,
                                         std::vector<Token>* /*new_tokens*/) const {
  // Reached only by subclasses that do not override Tokenize. The message calls GetName, so it
  // needs the spec installed as well.
  LOG(FATAL) << "You must provide an implementation for component " << GetName();
}

std::string UniversalPreprocComponent::GetName() const {
  CHECK(spec_ != nullptr);
  return spec_->GetName();
}

std::string UniversalPreprocComponent::GetShortName() const {
  CHECK(spec_ != nullptr);
  return spec_->GetShortName();
}

void TextToTokens(absl::string_view text, std::vector<Token>* tokens) {
  for (absl::string_view piece : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    tokens->emplace_back(piece);
  }
}

}  // namespace universal_preprocessor
}  // namespace nlp
