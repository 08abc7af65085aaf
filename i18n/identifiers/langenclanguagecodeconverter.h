// LanguageEnumLanguageCodeConverter: converts between the engine's closed language enumeration
// (i18n::languages::Language) and BCP 47 language codes, with tables of its own:
//
//   const auto* converter = i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton();
//   converter->FromOther(i18n::languages::CHINESE_T);  // "zh-Hant"
//   converter->ToOther(pt);                            // PORTUGUESE_B (exact entries only)
//   converter->ToOtherBestMatch(zh_tw);                // CHINESE_T, through the language matcher
//
// Every value has exactly one code; a code maps to a value exactly (from the tables) or by best
// match. Best matches are remembered per code text until the table holds twice its built size;
// later ones are computed on every call. Nothing fails: unknown codes give UNKNOWN_LANGUAGE and
// out-of-range values give "und". A broken built-in table stops the process at construction.
//
// Also HalvyEnumFromLanguageCode and HalvyLanguageCodeFromEnum, which give Portuguese and Chinese
// regional codes their own treatment, and HackEnumFromLangIdLanguageCode, which resolves a few
// romanised or alternative-script codes that a language identifier produces.
//
// Thread-safe: lookups share a reader lock; a best-match miss computes under the writer lock, so
// concurrent misses are serialised and each answer is remembered once.
#ifndef I18N_IDENTIFIERS_LANGENCLANGUAGECODECONVERTER_H_
#define I18N_IDENTIFIERS_LANGENCLANGUAGECODECONVERTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "i18n/identifiers/codeconverter.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "i18n/identifiers/languagematcher.h"
#include "i18n/languages/internal/languages.h"

namespace i18n_identifiers {

class LanguageEnumLanguageCodeConverter
    : public CodeConverter<const LanguageCode&, i18n::languages::Language, const LanguageCode&,
                           i18n::languages::Language> {
 public:
  // One entry of the code-to-value table.
  struct LookupValue {
    bool exact;  // from the tables; false for a remembered best match
    i18n::languages::Language language;
  };

  // The process-wide instance, built on first use and never destroyed.
  static const LanguageEnumLanguageCodeConverter* GetSingleton();

  LanguageEnumLanguageCodeConverter(const LanguageEnumLanguageCodeConverter&) = delete;
  LanguageEnumLanguageCodeConverter& operator=(const LanguageEnumLanguageCodeConverter&) = delete;
  ~LanguageEnumLanguageCodeConverter() override;

  // The value of the code's exact table entry; UNKNOWN_LANGUAGE when there is none.
  i18n::languages::Language ToOther(const LanguageCode& code) const override;
  // The value's code; "und" for a value outside the enumeration.
  const LanguageCode& FromOther(i18n::languages::Language value) const override;
  // ILLFORMED_CODE for a value outside the enumeration; else the status of its code.
  CodeStatus GetStatusFromOther(i18n::languages::Language value) const override;
  // UNKNOWN_CODE for a code other than "und" without an exact entry; else the language-code
  // converter's status.
  CodeStatus GetStatus(const LanguageCode& code) const override;
  // "und".
  const LanguageCode& GetUnknown() const override;

  // The value for the code, exact or by best match: "ro"/"mo" and "sh" without a script other
  // than Latn are ROMANIAN, MOLDAVIAN and SERBO_CROATIAN; any other code goes to the language
  // matcher over every code of the tables, and a code far from all of them is UNKNOWN_LANGUAGE.
  i18n::languages::Language ToOtherBestMatch(const LanguageCode& code) const;

  // The number of code texts the table holds: exact entries and remembered best matches.
  size_t ToOtherSizeForTesting() const;
  // The most entries the table may hold.
  size_t MaxToOtherSizeForTesting() const { return max_to_other_size_; }

 private:
  LanguageEnumLanguageCodeConverter();

  void SetToOther(const LanguageCode& code, i18n::languages::Language value)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void SetFromOther(i18n::languages::Language value, const LanguageCode& code);
  // The value by the special rules or the matcher; no table access.
  i18n::languages::Language ComputeBestMatch(const LanguageCode& code) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const LanguageCodeConverter* const language_code_converter_;
  std::vector<LanguageCode> from_other_;
  mutable absl::Mutex mutex_;
  mutable absl::flat_hash_map<std::string, LookupValue> to_other_ ABSL_GUARDED_BY(mutex_);
  uint64_t max_to_other_size_ = 0;
  std::unique_ptr<LanguageMatcher> matcher_;
};

// PORTUGUESE for "pt" and pt without a region, PORTUGUESE_B for pt-BR, PORTUGUESE_P for pt-PT;
// every other code by ToOtherBestMatch.
i18n::languages::Language HalvyEnumFromLanguageCode(const LanguageCode& code);
// "pt" for PORTUGUESE, "zh-CN" for CHINESE, "zh-TW" for CHINESE_T, "pt-BR" for PORTUGUESE_B;
// every other value by FromOther.
const LanguageCode& HalvyLanguageCodeFromEnum(i18n::languages::Language value);
// ToOtherBestMatch; when that is UNKNOWN_LANGUAGE, a few language-script pairs a language
// identifier produces: bg-Latn, el-Latn, ks-Deva, ms-Arab, pa-Arab and ru-Latn.
i18n::languages::Language HackEnumFromLangIdLanguageCode(const LanguageCode& code);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGENCLANGUAGECODECONVERTER_H_
