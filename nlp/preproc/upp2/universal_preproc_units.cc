/*
 * Splits a clock time at the start of a token from the am/pm marker right after it, and fixes
 * every resulting piece. Initialize compiles the anchored pattern once. Tokenize skips tokens that
 * do not start with an ASCII digit, then rewrites the matched prefix with a blank between the time
 * and the marker.
 */
#include "nlp/preproc/upp2/universal_preproc_units.h"

#include <utility>

#include "absl/strings/ascii.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

absl::Status UniversalPreprocUnits::Initialize(absl::string_view /*options*/) {
  auto time = rule_internal::Compile(
      "^(\\d{1,2}(:\\d{2}){0,2})(a\\.?m\\.?|A\\.?M\\.?|p\\.?m\\.?|P\\.?M\\.?)");
  if (!time.ok()) return time.status();
  time_ = *std::move(time);
  return absl::OkStatus();
}

void UniversalPreprocUnits::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  // The expression is anchored at a digit.
  if (text.empty() || !absl::ascii_isdigit(static_cast<unsigned char>(text[0]))) return;
  std::string replaced = text;
  // Group 2 is only the last ":dd" inside group 1, so it is left out of the replacement:
  // "10:30:15pm" becomes "10:30:15 pm".
  if (rule_internal::ReplaceFirst(*time_, "\\1 \\3", &replaced)) {
    TextToTokens(replaced, new_tokens);
    for (Token& token : *new_tokens) token.set_is_fixed(true);
  } else {
    rule_internal::LogNoMatch(*this, text);
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocUnits);

}  // namespace universal_preprocessor
}  // namespace nlp
