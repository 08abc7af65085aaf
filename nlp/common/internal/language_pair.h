// Language pairs as configuration files write them: two language names or codes, given apart or
// in one text with a separator, read into values of the language enumeration or into canonical
// codes, and printed back.
//
//   nlp::GetLanguageCodePairFromString("english:pt-br", ":", false);  // {"en", "pt"}
//   nlp::PrintLanguagePair({i18n::languages::ENGLISH, i18n::languages::FRENCH});  // "ENGLISH FRENCH"
//
// Errors: pair texts are outside data. A name the language table does not know, or a text that
// does not hold exactly two names, is logged at ERROR and gives UNKNOWN_LANGUAGE; the code forms
// never fail and give "und" for an empty name.
//
// Thread-safety: every function may be called from any thread.
#ifndef NLP_COMMON_INTERNAL_LANGUAGE_PAIR_H_
#define NLP_COMMON_INTERNAL_LANGUAGE_PAIR_H_

#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"

namespace nlp {

// Each name resolved as a code, then as a name, of the language table; an unknown one is logged
// and gives UNKNOWN_LANGUAGE.
std::pair<i18n::languages::Language, i18n::languages::Language> GetLanguagePairFromNames(
    absl::string_view name1, absl::string_view name2);
// The text cut at every `separator` (empty pieces kept); anything but two pieces is logged and
// gives two UNKNOWN_LANGUAGE values.
std::pair<i18n::languages::Language, i18n::languages::Language> GetLanguagePairFromString(
    absl::string_view text, const std::string& separator);

// The two English names joined by one space.
std::string PrintLanguagePair(
    const std::pair<i18n::languages::Language, i18n::languages::Language>& pair);
// The two codes (`use_codes`) or English names joined by `separator` (null counts as empty).
std::string PrintLanguagePair(
    const std::pair<i18n::languages::Language, i18n::languages::Language>& pair,
    const char* separator, bool use_codes);

// The canonical code of each name ("und" for an empty one), through
// GetBackwardsCompatibleLanguageCode when `backwards_compatible`.
std::pair<std::string, std::string> GetLanguageCodePairFromNames(absl::string_view name1,
                                                                 absl::string_view name2,
                                                                 bool backwards_compatible);
// The first two pieces of the text cut at `separator`; a missing second piece counts as empty.
std::pair<std::string, std::string> GetLanguageCodePairFromString(absl::string_view text,
                                                                  absl::string_view separator,
                                                                  bool backwards_compatible);
// First code, separator (null counts as empty), second code.
std::string PrintLanguageCodePair(const std::pair<std::string, std::string>& pair,
                                  const char* separator);

// The canonical code of a name or code, with the codes model data still uses for "fil" ("tl")
// and "jv" ("jw").
std::string GetBackwardsCompatibleLanguageCode(absl::string_view name_or_code);

}  // namespace nlp

#endif  // NLP_COMMON_INTERNAL_LANGUAGE_PAIR_H_
