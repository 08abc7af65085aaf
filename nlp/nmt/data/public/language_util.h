// The canonical short language code under which translation data is keyed. Any language tag is
// brought to the shortest tag that still means the same locale once likely subtags are added:
// the bare language, language and script, or language and region ("pt-BR" and "pt-Latn-BR" give
// "pt", "pt-PT" stays, "zh-TW" gives "zh-Hant"). Unusable tags give "und": a transformed-content
// ("-t-") tag, and a private-use tag other than the few the data uses ("ar-x-gulf" gives "afb").
//
//   std::string key = nlp::nmt::data::NormalizeLanguageCode("pt-Latn-BR");  // "pt"
//   RETURN_IF_ERROR(nlp::nmt::data::ValidateLanguage(text_from_config));
//
// Errors: language tags are outside data. Normalising never fails; only ValidateLanguage and
// ParseAndNormalizeLanguageCode report, always INVALID_ARGUMENT. An unknown private-use tag is
// logged at ERROR, at most ten times in the life of the process.
//
// Thread-safety: every function may be called from any thread.
#ifndef NLP_NMT_DATA_PUBLIC_LANGUAGE_UTIL_H_
#define NLP_NMT_DATA_PUBLIC_LANGUAGE_UTIL_H_

#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/nmt/data/language_pair.pb.h"

namespace nlp {
namespace nmt {
namespace data {

// How ParseAndNormalizeLanguageCode treats an empty text.
enum EmptyStringMode : int {
  ALLOW_EMPTY_STRING = 0,
  DISALLOW_EMPTY_STRING = 1,
};

// The canonical code of a parsed tag, of a tag text (parsed first; unparsable text gives "und"),
// or of a language of the enumeration.
std::string NormalizeLanguageCode(const i18n_identifiers::LanguageCode& code);
std::string NormalizeLanguageCode(absl::string_view text);
std::string NormalizeLanguageCode(i18n::languages::Language language);

// Whether normalising gives back exactly the same text.
bool IsNormalized(const i18n_identifiers::LanguageCode& code);
bool IsNormalized(absl::string_view text);

// A capitalised name of the language enumeration ("Portuguese", "ENGLISH") gives the language's
// canonical code; any other text is read as a tag.
std::string LanguageCodeFromNameOrCode(absl::string_view text);

// The enumeration's code of the tag's language ("iw" for "he-IL").
std::string GetLegacyLanguageString(absl::string_view text);

// The language subtag of the tag ("pt" for "pt-BR").
std::string GetBaseLanguage(absl::string_view text);

// OK for "und" in any letter case and for every tag that does not normalise to "und"; otherwise
// INVALID_ARGUMENT "Invalid language code [<text>]".
absl::Status ValidateLanguage(absl::string_view text);

// The canonical code of `text` as a parsed tag. INVALID_ARGUMENT, with one of the texts
// "Language code is not valid for use in Translate." (a real tag that normalises to "und"),
// "Language code is ill-formed according to BCP-47.", "Language code is invalid according to
// BCP-47." or "Language code is the empty string." (only with DISALLOW_EMPTY_STRING). A text
// that parses to "und" and is otherwise usable gives "und".
absl::StatusOr<i18n_identifiers::LanguageCode> ParseAndNormalizeLanguageCode(
    absl::string_view text, EmptyStringMode mode);

// Orders language pairs by first code, then second code, bytewise; an absent code reads as "".
struct LanguagePairLess {
  bool operator()(const LanguagePair& a, const LanguagePair& b) const;
};

}  // namespace data
}  // namespace nmt
}  // namespace nlp

#endif  // NLP_NMT_DATA_PUBLIC_LANGUAGE_UTIL_H_
