// A check of ICU transform rule text that runs before ICU compiles it. ICU 72 crashes (instead
// of failing) on a function call whose argument names a segment the rule does not capture, as in
// "(a) > &Any-Upper($2);". Rule text from outside the library passes this check first.
#ifndef I18N_TRANSLIT_RULE_TEXT_CHECK_H_
#define I18N_TRANSLIT_RULE_TEXT_CHECK_H_

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace i18n_translit {

// OK unless a rule refers on its output side to a segment ($n) beyond the number of groups "("
// on its input side; then INVALID_ARGUMENT naming the reference. Quotes, escapes, sets and
// comments are skipped as ICU reads them. Thread-safe.
absl::Status CheckSegmentReferences(absl::string_view rules);

}  // namespace i18n_translit

#endif  // I18N_TRANSLIT_RULE_TEXT_CHECK_H_
