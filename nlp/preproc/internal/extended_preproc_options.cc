/*
 * Builds the per-request options value. Constructors settle the language enum and code from each
 * other, the Hollin preset adjusts the cutting fields, and a string map of named options is filled
 * from ":" strings and read back by key.
 */
#include "nlp/preproc/internal/extended_preproc_options.h"

#include <utility>

#include "i18n/identifiers/langenclanguagecodeconverter.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "nlp/components/component_utilities.h"
#include "nlp/nmt/data/public/language_util.h"

namespace nlp {

ExtendedPreprocOptions::ExtendedPreprocOptions()
    : ExtendedPreprocOptions(i18n::languages::UNKNOWN_LANGUAGE, "und") {}

ExtendedPreprocOptions::ExtendedPreprocOptions(i18n::languages::Language language,
                                               absl::string_view language_code)
    : language(language), language_code(language_code) {}

// The code comes from the enumeration converter; for example, ENGLISH gives "en".
ExtendedPreprocOptions::ExtendedPreprocOptions(i18n::languages::Language language)
    : ExtendedPreprocOptions(
          language, i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()
                        ->FromOther(language)
                        .ToString()) {}

// The language is found by parsing the parameter as given, not the normalised member. So
// "pt-Latn-BR" is parsed in full even when the stored code becomes "pt".
ExtendedPreprocOptions::ExtendedPreprocOptions(absl::string_view language_code, bool normalize)
    : ExtendedPreprocOptions(i18n::languages::UNKNOWN_LANGUAGE, language_code) {
  // this-> is needed because the parameter shadows the member of the same name.
  if (normalize) this->language_code = nmt::data::NormalizeLanguageCode(language_code);
  const i18n_identifiers::LanguageCode parsed =
      i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(language_code);
  language =
      i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()->ToOtherBestMatch(parsed);
  // Overrides whatever best match the full code gave, so a normalised "pt" always ends as
  // PORTUGUESE.
  if (normalize && this->language_code == "pt") language = i18n::languages::PORTUGUESE;
}

void ExtendedPreprocOptions::SetHollinOptions() {
  sanitize_input = false;
  token_delimiters = " \t";
  // split_into_segments is left as it was; only the delimiter set is emptied.
  segment_delimiters.clear();
}

bool ExtendedPreprocOptions::HasOption(absl::string_view key) const {
  return options.find(std::string(key)) != options.end();
}

absl::optional<std::string> ExtendedPreprocOptions::GetOption(absl::string_view key) const {
  const auto found = options.find(std::string(key));
  if (found == options.end()) return absl::nullopt;
  return found->second;
}

void ExtendedPreprocOptions::AddOptions(absl::string_view text) {
  ComponentUtilities::OptionList parsed;
  ComponentUtilities::ParseOptionsString(text, &parsed);
  for (std::pair<std::string, std::string>& item : parsed) {
    // emplace leaves an existing key untouched, so the first value wins, both across calls and
    // among duplicates in one text.
    options.emplace(std::move(item.first), std::move(item.second));
  }
}

}  // namespace nlp
