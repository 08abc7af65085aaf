// Language names as people and configuration files write them ("Portuguese (Brazilian)",
// "sorani", "ENGLISH", "pt-br") turned into canonical language codes, and codes back into the
// names that map to them.
//
//   nlp::GetLanguageCode("Portuguese (Brazilian)").ToString();  // the canonical code of "pt-BR"
//   nlp::GetDisplayLanguageNames("CKB");                      // {"central kurdish", "sorani"}
//
// Names are looked up, ignoring ASCII case, in a fixed table of English names; a text that is not
// in the table is read as a capitalised name of the language enumeration or as a language tag.
// Nothing here fails: an unusable text gives the undefined code "und".
//
// Thread-safety: every function may be called from any thread; the tables are built once.
#ifndef NLP_COMMON_INTERNAL_LANGUAGE_NAME_TO_CODE_H_
#define NLP_COMMON_INTERNAL_LANGUAGE_NAME_TO_CODE_H_

#include <set>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/identifiers/languagecode.h"

namespace nlp {

// The canonical code of a language name, an enumeration name or a tag.
i18n_identifiers::LanguageCode GetLanguageCode(absl::string_view name);

// The lower-case names of the table that map to `code` (ASCII case ignored); empty when none do.
std::set<std::string> GetDisplayLanguageNames(absl::string_view code);

}  // namespace nlp

#endif  // NLP_COMMON_INTERNAL_LANGUAGE_NAME_TO_CODE_H_
