// PreprocLowercaser: lower-cases every token of a segment by the case rules of the call's
// language (Turkish "I" becomes "ı", English "I" becomes "i"), with one ICU case map per
// language opened at Initialize. At a translation (inference) call every token is lower-cased;
// when preparing training data only a random share of the tokens is. Meta tokens keep their text,
// and a few languages without case rules of their own (Manx, Montenegrin, Interlingua, the
// creoles, ...) are never lower-cased.
//
//   "PreprocLowercaser/lc:activate_languages="        // every language
//   "PreprocLowercaser/lc:activate_languages=tr,az"   // Turkish and Azerbaijani only
//
// Options (":"-separated): proportion_train=<float> (1.0; the share of tokens lower-cased at a
// training call), skip_in_inference=<bool>, activate_languages=<codes or names> (the last one
// given counts; empty means all).
//
// Errors: Initialize returns INVALID_ARGUMENT for an unknown option, a malformed value or an
// unknown language. Tokenize returns INVALID_ARGUMENT "casemap is nullptr" when the language's
// case map could not be opened.
//
// Thread-safety: configured once by Initialize, then read-only; Tokenize may run on several
// threads at once (each call has its own random generator).
#ifndef NLP_PREPROC_INTERNAL_PREPROC_LOWERCASER_H_
#define NLP_PREPROC_INTERNAL_PREPROC_LOWERCASER_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/tokenizable_segment.h"
#include "unicode/ucasemap.h"

namespace nlp {

class PreprocLowercaser : public PreprocComponent {
 public:
  // Lower-cases UTF-8 text by one language's rules. Owns its ICU case map.
  class LowerCaseConverter {
   public:
    // Opens a case map for the language's code; a map ICU cannot open stays null.
    explicit LowerCaseConverter(i18n::languages::Language language);
    LowerCaseConverter(const LowerCaseConverter&) = delete;
    LowerCaseConverter& operator=(const LowerCaseConverter&) = delete;
    ~LowerCaseConverter();

    // The lower-cased text; INVALID_ARGUMENT "casemap is nullptr" without a case map.
    absl::StatusOr<std::string> ToLower(absl::string_view text) const;

   private:
    UCaseMap* case_map_ = nullptr;
  };

  PreprocLowercaser();

  absl::Status Initialize(absl::string_view options) override;
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;

  // Appends one converter slot per language, filled for the languages of the comma-separated
  // `activate_languages` (every language when empty) that are not excluded.
  absl::Status InitializeCaseConverters(const std::string& activate_languages);

 private:
  float proportion_train_ = 1.0f;
  bool skip_in_inference_ = false;
  const std::set<i18n::languages::Language> excluded_languages_;
  // Indexed by language value; null where the language is not lower-cased.
  std::vector<std::unique_ptr<LowerCaseConverter>> converters_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_LOWERCASER_H_
