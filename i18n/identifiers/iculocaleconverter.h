// IcuLocaleConverter: converts between the engine's language codes and ICU locales, remembering
// recent conversions (both directions share one cache keyed by the tag text):
//
//   const auto* converter = i18n_identifiers::IcuLocaleConverter::GetSingleton();
//   icu::Locale locale = converter->ToOther(en_us);  // en_US
//   LanguageCode code = converter->FromOther(locale);  // "en-US"
//
// Conversions never fail: a code whose text ICU rejects becomes the "und" locale (and its status
// is ILLFORMED_CODE), and a bogus locale becomes "und". Any other ICU failure on a tag is logged
// at ERROR and answered the same way, since tags come from requests.
//
// One converter per process, built on first use and never destroyed. Every operation is const and
// thread-safe: the cache locks one bucket per call.
#ifndef I18N_IDENTIFIERS_ICULOCALECONVERTER_H_
#define I18N_IDENTIFIERS_ICULOCALECONVERTER_H_

#include <ostream>
#include <utility>

#include "i18n/identifiers/codeconverter.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "unicode/locid.h"
#include "util/cache/flat_concurrent_cache.h"
#include "util/cache/short_string.h"

namespace i18n_identifiers {

class IcuLocaleConverter : public CodeConverter<const LanguageCode&, const icu::Locale&,
                                                LanguageCode, icu::Locale> {
 public:
  // The number of conversions the cache is sized for.
  static constexpr uint64_t kCacheCapacity = 212;

  static const IcuLocaleConverter* GetSingleton();

  IcuLocaleConverter(const IcuLocaleConverter&) = delete;
  IcuLocaleConverter& operator=(const IcuLocaleConverter&) = delete;

  // The ICU locale of the code's tag; the "und" locale when ICU rejects the tag.
  icu::Locale ToOther(const LanguageCode& code) const override;
  // The language-code converter's code for the locale's BCP 47 tag; "und" for a bogus locale.
  LanguageCode FromOther(const icu::Locale& locale) const override;
  // ILLFORMED_CODE for a bogus locale; otherwise the language-code converter's status of its tag.
  CodeStatus GetStatusFromOther(const icu::Locale& locale) const override;
  // ILLFORMED_CODE when ICU rejects the code's tag; otherwise the language-code converter's.
  CodeStatus GetStatus(const LanguageCode& code) const override;
  // "und".
  LanguageCode GetUnknown() const override;

  // Whether the cache holds a conversion for `text`; for tests.
  bool IsCachedForTesting(absl::string_view text) const;

 private:
  using CacheKey = NUVIOx_strings::ShortString<15u, false>;
  using CacheValue = std::pair<LanguageCode, icu::Locale>;

  IcuLocaleConverter();

  // Cache keys of the two directions: `direction` is kToOther or kFromOther, then the text.
  static constexpr char kToOther = '>';
  static constexpr char kFromOther = '<';
  static CacheKey Key(char direction, absl::string_view text);
  // The BCP 47 tag of a locale that is not bogus; false (logged) when ICU cannot write it.
  static bool LanguageTagOf(const icu::Locale& locale, std::string* tag);

  mutable util::cache::FlatConcurrentCache<CacheKey, CacheValue> cache_;
  const LanguageCodeConverter* const language_code_converter_;
};

// Writes the code's text, or "nullptr" for a null pointer.
std::ostream& operator<<(std::ostream& out, const LanguageCode* code);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_ICULOCALECONVERTER_H_
