/*
 * Rule component that keeps short capital-letter ampersand names such as "AT&T" whole. Tokenize
 * looks only at the current token. A token without '&' is skipped, a full match is emitted as one
 * fixed token, and any other token containing '&' adds nothing except a verbose no-match line.
 * Options are ignored.
 */
#include "nlp/preproc/upp2/universal_preproc_ampersand.h"

#include <utility>

#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

absl::Status UniversalPreprocAmpersand::Initialize(absl::string_view /*options*/) {
  // Only ASCII capitals count. Because FullMatch below anchors the whole token, "XYZ&T" and
  // "AT&T." do not match.
  auto name = rule_internal::Compile("([A-Z]){1,2}\\&([A-Z]){1,2}");
  if (!name.ok()) return name.status();
  name_ = *std::move(name);
  return absl::OkStatus();
}

void UniversalPreprocAmpersand::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  // This cheap byte scan keeps the expression from running on most tokens.
  if (text.find('&') == std::string::npos) return;
  if (RE2::FullMatch(text, *name_)) {
    new_tokens->emplace_back(text, /*is_fixed=*/true);
  } else {
    rule_internal::LogNoMatch(*this, text);
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocAmpersand);

}  // namespace universal_preprocessor
}  // namespace nlp
