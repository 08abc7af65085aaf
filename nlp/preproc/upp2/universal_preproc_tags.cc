/*
 * Splits a token around the last markup tag it contains and fixes each piece that is a single tag.
 * Initialize compiles the two patterns once. Tokenize first checks cheaply for a '<' followed
 * later by a '>'. It then puts blanks around the tag that within_ captures, hands the text to
 * TextToTokens, and fixes each piece that whole_ matches in full.
 */
#include "nlp/preproc/upp2/universal_preproc_tags.h"

#include <utility>

#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

absl::Status UniversalPreprocTags::Initialize(absl::string_view /*options*/) {
  // The greedy first group makes the captured tag the last one: for "<b>x</b>" the groups are
  // "<b>x", "</b>" and "".
  auto within = rule_internal::Compile("(.*)(\\</?[A-Za-z0-9_\\-]+\\>)(.*)");
  if (!within.ok()) return within.status();
  auto whole = rule_internal::Compile("^(\\</?[A-Za-z0-9_\\-]+\\>)$");
  if (!whole.ok()) return whole.status();
  within_ = *std::move(within);
  whole_ = *std::move(whole);
  return absl::OkStatus();
}

void UniversalPreprocTags::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  const size_t open = text.find('<');
  if (open == std::string::npos || text.find('>', open + 1) == std::string::npos) return;
  std::string replaced = text;
  if (!rule_internal::ReplaceFirst(*within_, "\\1 \\2 \\3", &replaced)) return;
  TextToTokens(replaced, new_tokens);
  for (Token& token : *new_tokens) {
    if (RE2::FullMatch(token.text(), *whole_)) token.set_is_fixed(true);
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocTags);

}  // namespace universal_preprocessor
}  // namespace nlp
