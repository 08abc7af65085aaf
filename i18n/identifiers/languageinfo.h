// LanguageInfo: answers questions about a language code from a table of likely subtags compiled
// into the library (the CLDR likely-subtags data, hyphenated, in likely_subtags.inc):
//
//   const auto* info = i18n_identifiers::LanguageInfo::GetSingleton();
//   info->AddLikelySubtags(zh);        // "zh-Hans-CN"
//   info->MinimizeSubtags(zh_hant_tw); // "zh-TW"
//   info->GetChineseScriptCode(zh_hk); // Hant
//
// It completes a code with its most likely script and region, removes the subtags the table would
// add back, gives the likely script or region of a code, tells right-to-left and cased scripts,
// rates a script's density, picks the Chinese script of a code, builds a code from optional parts
// and gives the currency of a code's region. ICU serves only for script properties and currencies.
//
// Lookups never fail: a language the table does not know gives an empty optional, an unknown
// script or region falls back to Zzzz or ZZ, and a failed currency lookup gives XXX.
//
// Thread-safe. AddLikelySubtags and MinimizeSubtags remember their answers per code text in a
// lock-free table (a hit takes no lock); it stops growing at kMaxCachedCodes texts, after which
// the answers for new texts are computed on every call.
#ifndef I18N_IDENTIFIERS_LANGUAGEINFO_H_
#define I18N_IDENTIFIERS_LANGUAGEINFO_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/currencycode.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/identifiers/regioncode.h"
#include "i18n/identifiers/scriptcode.h"

namespace i18n_identifiers {

class LanguageInfoImpl;

class LanguageInfo {
 public:
  // The most code texts whose answers are remembered.
  static constexpr size_t kMaxCachedCodes = 4096;

  // The process-wide instance, built on first use and never destroyed.
  static const LanguageInfo* GetSingleton();

  LanguageInfo();
  ~LanguageInfo();
  LanguageInfo(const LanguageInfo&) = delete;
  LanguageInfo& operator=(const LanguageInfo&) = delete;

  // The code completed with its likely script and region ("zh" gives "zh-Hans-CN"; the given
  // subtags always win). Variants, extensions and private use are carried over. Empty when the
  // table knows nothing for the code's language, script and region.
  absl::optional<LanguageCode> AddLikelySubtags(const LanguageCode& code) const;
  // The shortest code whose completion equals the code's ("zh-Hant-TW" gives "zh-TW"); empty
  // when AddLikelySubtags is.
  absl::optional<LanguageCode> MinimizeSubtags(const LanguageCode& code) const;

  // The code's own script, else the likely one; Zzzz when there is none.
  ScriptCode GetLikelyScriptCode(const LanguageCode& code) const;
  // The code's own region, else the likely one; ZZ when there is none.
  RegionCode GetLikelyRegionCode(const LanguageCode& code) const;

  // Whether ICU writes the script right to left (Phlv always counts as right to left).
  static bool IsRightToLeftScript(ScriptCode script);
  // Whether ICU says the script has upper and lower case.
  static bool ScriptHasCapitalization(ScriptCode script);
  // The same for the code's likely script.
  bool IsRightToLeftLanguage(const LanguageCode& code) const;
  bool HasCapitalization(const LanguageCode& code) const;

  // The currency of the code's region (of its likely region when it has neither a region nor a
  // "cu" keyword); XXX when ICU knows none.
  CurrencyCode GetCurrency(const LanguageCode& code) const;

  // A code from optional parts; each missing part is taken from `base`, whose extensions are
  // carried over.
  LanguageCode CreateLanguageCode(const absl::optional<LanguageCode>& language,
                                  absl::optional<ScriptCode> script,
                                  absl::optional<RegionCode> region,
                                  const absl::optional<std::vector<absl::string_view>>& variants,
                                  const LanguageCode& base) const;

  // How many characters a text of the likely script needs for a given content: 3 for Han, Hangul
  // and other logographic scripts, 2 for syllabaries, 1 for alphabets and unknown scripts.
  int GetScriptDensity(const LanguageCode& code) const;

  // For a Chinese code ("zh..."), its own script or else its likely one ("zh-TW" gives Hant);
  // Zzzz for every other language.
  ScriptCode GetChineseScriptCode(const LanguageCode& code) const;

  // The number of code texts whose answers are remembered (at most kMaxCachedCodes).
  static size_t CachedCodeCount();

  // Stops the process unless the compiled-in table is sorted in strictly increasing key order.
  static void CheckIntegrity();

 private:
  std::unique_ptr<LanguageInfoImpl> impl_;
};

// The ICU calls LanguageInfo needs beyond script properties.
class ICUWrapper {
 public:
  static const ICUWrapper* GetSingleton();

  // The currency ICU gives for an ICU locale id ("en-Latn-US"); XXX when it gives none. `time`
  // is accepted for dated lookups but ignored: the current currency is returned.
  CurrencyCode GetCurrency(const char* locale_id, const absl::Time* time) const;

 private:
  ICUWrapper();
  const CanonicalCurrencyCodeConverter* currency_converter_;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGEINFO_H_
