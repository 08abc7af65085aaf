// Locale-aware case mapping of UTF-8 text through ICU: lower, upper and title case for a
// locale, and locale-independent case folding. The locale is a language code such as "tr" or
// "en" ("" is the root locale); it selects the special rules of languages like Turkish, where
// "i" upper-cases to "İ".
//
//   zellicu::ToTitleFirst("tr", "istanbul")  // "İstanbul"
//   zellicu::ToTitleFirst("en", "mcDonald")  // "McDonald": nothing but the first letter changes
//
// Errors: an ICU failure is logged at ERROR by the error-code holder, and the result holds what
// ICU wrote before it failed. Text that is not valid UTF-8 is passed through by ICU as it is.
//
// Thread-safety: every function may be called from any thread.
#ifndef I18N_ICU_CASE_MAPPING_H_
#define I18N_ICU_CASE_MAPPING_H_

#include <string>

#include "absl/strings/string_view.h"

namespace zellicu {

std::string ToLower(absl::string_view locale, absl::string_view text);
std::string ToUpper(absl::string_view locale, absl::string_view text);
// Title-cases the first cased letter of `text` by the locale's rules and leaves every other
// character as it is: the whole text is one title-casing unit, and nothing is lower-cased.
std::string ToTitleFirst(absl::string_view locale, absl::string_view text);
void ToTitleFirst(absl::string_view locale, std::string* text);
// Default (locale-independent) case folding.
std::string Fold(absl::string_view text);

}  // namespace zellicu

#endif  // I18N_ICU_CASE_MAPPING_H_
