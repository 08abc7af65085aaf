// A check of ICU transform rule text that runs before ICU compiles it, for two faults of ICU 72's
// compiler on rule text from outside the library:
// - it crashes (instead of failing) on a function call whose argument names a segment the rule
//   does not capture, as in "(a) > &Any-Upper($2);";
// - after an error inside nested segments "( )" or function calls "&Any-Upper( )" it parses the
//   inner text again at each enclosing level, so time and memory double with each level of
//   nesting: a rule of thirty "(" and one stray "!" does not finish.
// Rule text from outside the library passes this check first.
#ifndef I18N_TRANSLIT_RULE_TEXT_CHECK_H_
#define I18N_TRANSLIT_RULE_TEXT_CHECK_H_

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace i18n_translit {

// The deepest nesting of "(" within one rule that CheckRuleText accepts. Rule files nest one or
// two levels; eight keeps ICU's repeated parsing of a failing rule within 256 passes.
inline constexpr int kMaxRuleNesting = 8;

// OK unless a rule (a statement up to ";") refers on its output side to a segment ($n) beyond the
// number of groups "(" on its input side, or nests "(" deeper than kMaxRuleNesting; then
// INVALID_ARGUMENT naming the fault. Quotes, escapes, sets and comments are skipped as ICU reads
// them. Thread-safe.
absl::Status CheckRuleText(absl::string_view rules);

}  // namespace i18n_translit

#endif  // I18N_TRANSLIT_RULE_TEXT_CHECK_H_
