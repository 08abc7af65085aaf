// Tables of the language-code converter: the lists it builds its lookup tables from, and the
// bit set of valid language subtags. Lists are separated by blanks (and the common tags by
// commas); a map item is key:replacement.
#ifndef I18N_IDENTIFIERS_LANGUAGECODECONVERTER_TABLES_H_
#define I18N_IDENTIFIERS_LANGUAGECODECONVERTER_TABLES_H_

#include <cstdint>

#include "absl/strings/string_view.h"

namespace i18n_identifiers {
namespace language_tag_tables {

extern const char kPseudoLanguages[];
extern const char kGrandfatheredTags[];
extern const char kLanguageAliases[];
extern const char kVariants[];
extern const char kMacrolanguages[];
extern const char kLegacyKeywords[];
extern const char kKeywordValues[];
extern const char kCommonLanguageCodes[];

// True when `subtag` is a registered language subtag of two or three lower-case letters.
bool IsValidLanguageSubtag(absl::string_view subtag);

}  // namespace language_tag_tables
}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGECODECONVERTER_TABLES_H_
