/*
 * Separates ASCII numbers from the Han characters for year, month and day. Initialize compiles
 * four RE2 rules, and Tokenize tries them in order; the first that rewrites the token supplies its
 * space-separated, unfixed pieces. A token that passes the quick checks but matches no rule is
 * logged through LogNoMatch and left unchanged.
 */
#include "nlp/preproc/upp2/universal_preproc_dates.h"

#include <utility>

#include "absl/strings/match.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

absl::Status UniversalPreprocDates::Initialize(absl::string_view /*options*/) {
  static constexpr struct {
    const char* pattern;
    const char* replacement;
  } kRules[] = {
      {"(^\\d+)(年\\p{Han}+.*)", "\\1 \\2"},
      {"(\\D?)(\\d{4})(年[^\\p{Han}]*$)", "\\1 \\2 \\3"},
      {"(\\D+)(\\d{1,2})(月[^\\p{Han}]*$)", "\\1 \\2 \\3"},
      {"(\\D?)(\\d{1,2}[\\-〜]\\d{1,2})(日)", "\\1 \\2 \\3"},
  };
  rules_.clear();
  for (const auto& rule : kRules) {
    auto expression = rule_internal::Compile(rule.pattern);
    if (!expression.ok()) return expression.status();
    rules_.push_back({*std::move(expression), rule.replacement});
  }
  return absl::OkStatus();
}

void UniversalPreprocDates::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  // Every pattern needs \d, which in RE2 matches ASCII digits only, so a token without one cannot
  // match.
  if (!rule_internal::HasAsciiDigit(text)) return;
  // Every rule needs one of the characters for year, month and day.
  if (!absl::StrContains(text, "年") && !absl::StrContains(text, "月") &&
      !absl::StrContains(text, "日")) {
    return;
  }
  std::string replaced = text;
  for (const Rule& rule : rules_) {
    // Example "2020年": rule 1 needs Han after 年 and fails. In rule 2, \1 is empty, so the result
    // is " 2020 年", and TextToTokens drops the leading blank, giving [2020] and [年].
    if (rule_internal::ReplaceFirst(*rule.expression, rule.replacement, &replaced)) {
      TextToTokens(replaced, new_tokens);
      return;
    }
  }
  rule_internal::LogNoMatch(*this, text);
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocDates);

}  // namespace universal_preprocessor
}  // namespace nlp
