// Runs arbitrary text through the readers of request language tags: the priority-list parser
// (strict and lenient), likely subtags, the ICU locale converter, the matcher and the enumeration
// converter. Nothing may stop the process, and a parsed list must keep its invariants (distinct
// codes, weights in (0, 1]) and read back the same from its printed form.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <set>
#include <string>

#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "i18n/identifiers/iculocaleconverter.h"
#include "i18n/identifiers/langenclanguagecodeconverter.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "i18n/identifiers/languageinfo.h"
#include "i18n/identifiers/languagematcher.h"
#include "i18n/identifiers/languageprioritylist.h"

namespace {

using i18n_identifiers::LanguageCode;
using i18n_identifiers::LanguagePriorityList;

// Checks the list's invariants; returns whether its printed form can be read back, which it
// cannot when it holds the root code ("root" converts to it, and it prints as nothing).
bool CheckInvariants(const LanguagePriorityList& list) {
  std::set<std::string> seen;
  bool printable = true;
  for (const auto& pair : list.GetList()) {
    if (!(pair.weight > 0 && pair.weight <= 1)) std::abort();
    if (!seen.insert(std::string(pair.code.ToString())).second) std::abort();
    if (pair.code.ToString().empty()) printable = false;
  }
  return printable;
}

void AskAbout(const LanguageCode& code) {
  const auto* info = i18n_identifiers::LanguageInfo::GetSingleton();
  info->AddLikelySubtags(code);
  info->MinimizeSubtags(code);
  info->GetScriptDensity(code);
  info->GetChineseScriptCode(code);
  info->IsRightToLeftLanguage(code);
  info->GetCurrency(code);
  info->CreateLanguageCode(absl::nullopt, absl::nullopt, absl::nullopt, absl::nullopt, code);

  const auto* locales = i18n_identifiers::IcuLocaleConverter::GetSingleton();
  locales->FromOther(locales->ToOther(code));
  locales->GetStatus(code);

  i18n_identifiers::HalvyEnumFromLanguageCode(code);
  i18n_identifiers::HackEnumFromLangIdLanguageCode(code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const absl::string_view text(reinterpret_cast<const char*>(data), size);

  for (bool always_convert : {true, false}) {
    LanguagePriorityList list;
    list.AddLangListStringGeneral(text, always_convert);
    if (CheckInvariants(list)) {
      LanguagePriorityList again;
      again.AddLangListString(list.ToString());
      if (again.ToString() != list.ToString()) std::abort();
    }
    for (const auto& pair : list.GetList()) AskAbout(pair.code);

    static const auto* const matcher = new i18n_identifiers::LanguageMatcher(
        LanguagePriorityList().AddLangListString("en, fr;q=0.9, zh-Hant;q=0.5, und"));
    matcher->GetBestMatchForLangPriorityList(list);
  }

  const auto& converter = i18n_identifiers::LanguageCodeConverter::GetSingleton();
  for (absl::string_view piece : absl::StrSplit(text, ',', absl::SkipEmpty())) {
    AskAbout(converter.TryFromOther(piece));
    // The text verbatim, as a caller holding an unparsed code would pass it.
    const i18n_identifiers::LanguageCode verbatim(piece);
    const auto* locales = i18n_identifiers::IcuLocaleConverter::GetSingleton();
    locales->ToOther(verbatim);
    locales->GetStatus(verbatim);
    i18n_identifiers::LanguageInfo::GetSingleton()->AddLikelySubtags(verbatim);
  }
  return 0;
}
