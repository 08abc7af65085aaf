// LanguageMatcher: picks, for a desired language code or a weighted list of them, the closest of a
// fixed set of supported codes. The matching is ICU's locale matcher with its built-in
// language-distance data; codes reach ICU through IcuLocaleConverter.
//
//   LanguageMatcher::Builder builder;
//   builder.supported_languages_ = {zh, zh_hant};
//   LanguageMatcher matcher(builder);
//   matcher.GetBestMatchForLang(zh_tw);  // zh-Hant
//
// No query fails: codes ICU cannot read arrive as "und", and a desired code with no acceptable
// match gives the default (by default the first supported code), or nothing when the matcher has
// no default. ICU errors are logged at ERROR and otherwise ignored.
//
// A matcher is immutable after construction; any number of threads may query it at once.
#ifndef I18N_IDENTIFIERS_LANGUAGEMATCHER_H_
#define I18N_IDENTIFIERS_LANGUAGEMATCHER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/iculocaleconverter.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/identifiers/languageprioritylist.h"
#include "unicode/localematcher.h"

namespace i18n_identifiers {

class LanguageMatcher {
 public:
  // The settings of a matcher; public fields.
  struct Builder {
    // Replaces the supported codes by the list's, by decreasing weight; equal weights keep their
    // list order.
    Builder& SetSupportedLanguagesFromPriorityList(const LanguagePriorityList& list);
    // "LanguageMatcher::Builder(supported=[en, fr] default=en only-two-way)".
    std::string ToDebugString() const;

    // The supported codes, in priority order.
    std::vector<LanguageCode> supported_languages_;
    // The answer when nothing matches; the first supported code when unset.
    absl::optional<LanguageCode> default_language_;
    // Whether there is a default answer at all.
    bool use_default_ = true;
    // Prefer a script match over a language match.
    bool favor_script_ = false;
    // Lower the score of later desired codes.
    bool demote_per_desired_language_ = true;
    // 0: one-way matches allowed; 1: only two-way matches.
    int direction_ = 0;
    // A pair whose distance is the largest accepted; both or neither.
    absl::optional<LanguageCode> max_distance_desired_;
    absl::optional<LanguageCode> max_distance_supported_;
  };

  explicit LanguageMatcher(const Builder& builder);
  // A matcher with default settings over the list's codes.
  explicit LanguageMatcher(const LanguagePriorityList& supported);
  LanguageMatcher(LanguageMatcher&& other) noexcept;
  LanguageMatcher& operator=(LanguageMatcher&& other) noexcept;
  LanguageMatcher(const LanguageMatcher&) = delete;
  LanguageMatcher& operator=(const LanguageMatcher&) = delete;
  ~LanguageMatcher();

  // The supported code closest to `desired`; the default when none is close enough.
  absl::optional<LanguageCode> GetBestMatchForLang(const LanguageCode& desired) const;
  // The same for a weighted list: heavier codes first, earlier codes of equal weight first.
  absl::optional<LanguageCode> GetBestMatchForLangPriorityList(
      const LanguagePriorityList& desired) const;
  // The same for an Accept-Language text (LanguagePriorityList::AddLangListString).
  absl::optional<LanguageCode> GetBestMatchForLangListString(absl::string_view text) const;
  // ICU's index into the supported codes; -1 when ICU picks none.
  int GetBestSupportedIndexForLang(const LanguageCode& desired) const;
  // Whether ICU counts the two as a match under this matcher's settings.
  bool IsMatch(const LanguageCode& desired, const LanguageCode& supported) const;
  // ICU's score of the pair under default settings: 1 for identical codes, lower for more
  // distant ones.
  static double Match(const LanguageCode& desired, const LanguageCode& supported);

 private:
  absl::optional<LanguageCode> CodeAt(int32_t supported_index) const;

  const IcuLocaleConverter* locale_converter_;
  std::unique_ptr<icu::LocaleMatcher> icu_matcher_;
  std::vector<LanguageCode> supported_languages_;
  absl::optional<LanguageCode> default_language_;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGEMATCHER_H_
