// `varok_nlp::Languages`: the decoder library's own table of the engine's languages, with lookups
// from a name or code to the enumeration value and back.
//
//   i18n::languages::Language lang;
//   if (varok_nlp::Languages::LanguageFromCodeOrName("heb", &lang)) {
//     varok_nlp::Languages::LanguageCode(lang);  // "iw"
//   }
//
// A lookup lower-cases ASCII letters only and never trims. Codes are a row's code and ISO 639-2
// code; a row with neither answers to its further code ("zh-TW", "pt-BR", "un"), while the further
// codes of other rows ("he", "nb", "zh-CN") are no keys. Names are the rows' names plus
// "chinese_t". An unmatched text answers false and UNKNOWN_LANGUAGE (26).
//
// The table and both maps are built when the library is loaded and only read afterwards: any
// thread may look up without locks. `LanguageName` and `LanguageCode` take the values 0 to 182
// only; any other value is a programming error and stops the process.
#ifndef NLP_VAROK_NLP_LANGUAGES_H_
#define NLP_VAROK_NLP_LANGUAGES_H_

#include <stdint.h>

#include <map>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"

namespace varok_nlp {

class Languages {
 public:
  using Language = i18n::languages::Language;

  struct LanguageEntry {
    int32_t language;
    std::string name;
    std::string code;
    std::string iso_639_2;
    std::string other;
  };

  static constexpr int kNumEntries = 183;

  // Row i describes the enumeration value i.
  static const LanguageEntry* LanguageTable();
  // Lower-case name to language; 184 keys.
  static const std::map<std::string, Language>& NameToLang();
  // Lower-case code to language; 334 keys.
  static const std::map<std::string, Language>& CodeToLang();

  static bool LanguageFromName(absl::string_view name, Language* lang);
  static bool LanguageFromCode(absl::string_view code, Language* lang);
  // By code first, then by name.
  static bool LanguageFromCodeOrName(absl::string_view text, Language* lang);

  // The row's name ("ENGLISH", "ChineseT").
  static const std::string& LanguageName(const Language& lang);
  // The row's code, else its ISO 639-2 code, else its further code.
  static const std::string& LanguageCode(const Language& lang);

  // Build the two maps from the table; a repeated key or a row without any code stops the process.
  static std::map<std::string, Language> GetNameToLang();
  static std::map<std::string, Language> GetCodeToLang();

 private:
  static const LanguageEntry& Entry(const Language& lang);
};

}  // namespace varok_nlp

#endif  // NLP_VAROK_NLP_LANGUAGES_H_
