/*
 * Lower-cases token text in place with ICU case maps chosen by the call's language. Initialize
 * parses the options, then InitializeCaseConverters builds converters_ with one slot per language
 * value, and Tokenize indexes that table by options.language. A null slot, an out-of-range
 * language value, or skip_in_inference at an inference call leaves the segments unchanged. Each
 * LowerCaseConverter owns its UCaseMap from construction to destruction, and ToLower only reads
 * it.
 */
#include "nlp/preproc/internal/preproc_lowercaser.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/random/random.h"
#include "absl/status/status.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "unicode/utypes.h"

namespace nlp {
namespace {

using i18n::languages::Language;

// Languages that are never lower-cased.
std::set<Language> ExcludedLanguages() {
  return {i18n::languages::TG_UNKNOWN_LANGUAGE,
          i18n::languages::INTERLINGUA,
          i18n::languages::INTERLINGUE,
          i18n::languages::MOLDAVIAN,
          i18n::languages::CREOLES_AND_PIDGINS_ENGLISH_BASED,
          i18n::languages::CREOLES_AND_PIDGINS_FRENCH_BASED,
          i18n::languages::CREOLES_AND_PIDGINS_PORTUGUESE_BASED,
          i18n::languages::CREOLES_AND_PIDGINS_OTHER,
          i18n::languages::VOLAPUK,
          i18n::languages::MANX,
          i18n::languages::MONTENEGRIN,
          i18n::languages::PAMPANGA};
}

}  // namespace

PreprocLowercaser::LowerCaseConverter::LowerCaseConverter(Language language) {
  UErrorCode status = U_ZERO_ERROR;
  // LanguageCode supplies the locale that selects language-specific rules, and the options
  // argument 0 asks for default case mapping.
  case_map_ = ucasemap_open(LanguageCode(language), 0, &status);
  if (U_FAILURE(status)) {
    // A map that comes back together with an error is closed here, so a failed converter holds
    // nothing and ToLower reports the failure.
    if (case_map_ != nullptr) ucasemap_close(case_map_);
    case_map_ = nullptr;
  }
}

PreprocLowercaser::LowerCaseConverter::~LowerCaseConverter() {
  if (case_map_ != nullptr) ucasemap_close(case_map_);
}

absl::StatusOr<std::string> PreprocLowercaser::LowerCaseConverter::ToLower(
    absl::string_view text) const {
  if (case_map_ == nullptr) return absl::InvalidArgumentError("casemap is nullptr");
  // The first attempt uses a buffer the size of the input, which fits most text because
  // lower-casing usually keeps the byte length.
  std::string result(text.size(), '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucasemap_utf8ToLower(case_map_, result.data(),
                                        static_cast<int32_t>(result.size()), text.data(),
                                        static_cast<int32_t>(text.size()), &status);
  // On overflow ICU returns the length it needs, so this resize already sizes the buffer for the
  // second call; on success it trims the buffer to the bytes written.
  result.resize(length);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // Lower-case forms may be longer than the input (English "İ" has 2 bytes, "i̇" 3).
    status = U_ZERO_ERROR;
    // The status is reset first because ICU functions do nothing when they are handed a failure
    // status.
    length = ucasemap_utf8ToLower(case_map_, result.data(), static_cast<int32_t>(result.size()),
                                  text.data(), static_cast<int32_t>(text.size()), &status);
    result.resize(length);
  }
  // Any error other than an overflow, or a retry that also failed, ends here.
  if (U_FAILURE(status)) {
    return absl::InternalError(absl::StrCat("Lower-casing failed: ", u_errorName(status)));
  }
  return result;
}

PreprocLowercaser::PreprocLowercaser() : excluded_languages_(ExcludedLanguages()) {}

absl::Status PreprocLowercaser::Initialize(absl::string_view options) {
  // Fields are reset before parsing so a repeated Initialize keeps no earlier values;
  // activate_languages starts empty, which means every language.
  SetMode(PREPROC_TOKENIZE);
  proportion_train_ = 1.0f;
  skip_in_inference_ = false;
  std::string activate_languages;

  absl::StatusOr<ComponentUtilities::OptionList> items =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!items.ok()) return items.status();
  for (const auto& [key, value] : *items) {
    if (key == "proportion_train") {
      if (!absl::SimpleAtof(value, &proportion_train_)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Could not parse float value '", value, "'"));
      }
    } else if (key == "activate_languages") {
      activate_languages = value;
    } else if (key == "skip_in_inference") {
      if (!absl::SimpleAtob(value, &skip_in_inference_)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Could not parse boolean value '", value, "'"));
      }
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option \"", key, "\""));
    }
  }
  // Converters are built only after every option has parsed, so a bad option leaves converters_ as
  // it was.
  return InitializeCaseConverters(activate_languages);
}

absl::Status PreprocLowercaser::InitializeCaseConverters(const std::string& activate_languages) {
  std::set<Language> languages;
  absl::Status status = PreprocUtilities::GetLanguagesFromString(activate_languages, &languages);
  if (!status.ok()) return status;
  // converters_ is rebuilt from scratch, so it ends with NUM_LANGUAGES slots and slot i belongs to
  // language value i.
  converters_.clear();
  for (int value = 0; value < i18n::languages::NUM_LANGUAGES; ++value) {
    const Language language = static_cast<Language>(value);
    // With no listed languages every language is active. The exclusion list applies either way, so
    // listing MANX still gives it no converter.
    const bool active = languages.empty() || languages.count(language) > 0;
    converters_.push_back(active && excluded_languages_.count(language) == 0
                              ? std::make_unique<LowerCaseConverter>(language)
                              : nullptr);
  }
  return absl::OkStatus();
}

absl::Status PreprocLowercaser::Tokenize(const ExtendedPreprocOptions& options,
                                         const std::vector<TokenizableSegment*>& segments) const {
  // apply_operation counts as inference, so it also bypasses the training share and honours
  // skip_in_inference.
  const bool inference = options.inference_mode || options.apply_operation;
  if (inference && skip_in_inference_) return absl::OkStatus();
  // A language value outside the table has no converter: its text is left alone.
  const int slot = static_cast<int>(options.language);
  if (slot < 0 || slot >= static_cast<int>(converters_.size())) return absl::OkStatus();
  const LowerCaseConverter* converter = converters_[slot].get();
  if (converter == nullptr) return absl::OkStatus();

  // The generator is local to the call, so this const method shares no random state between calls.
  absl::BitGen random;
  for (TokenizableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      // Uniform draws from [0, 1), so a share of 1.0 lower-cases every token and 0 lower-cases
      // none; with 0.3, about 70% of tokens are left unchanged. The draw happens before the meta
      // check, so meta tokens also consume draws.
      if (!inference && absl::Uniform(random, 0.0, 1.0) >= proportion_train_) continue;
      if (PreprocUtilities::IsMetaToken(segment->tokens(i))) continue;
      // A context token keeps its text in the surface and an empty raw text; lower-casing the
      // raw text would wipe it.
      const bool surface_only = segment->raw(i).empty();
      absl::StatusOr<std::string> lower =
          converter->ToLower(surface_only ? segment->surface(i) : segment->raw(i));
      // A failure returns at once, and tokens already lower-cased stay lower-cased.
      if (!lower.ok()) return lower.status();
      if (surface_only) {
        segment->segment()->mutable_token(i)->set_surface(*lower);
      } else {
        // The raw text is lower-cased and written back through SetTokenText.
        segment->SetTokenText(i, *lower);
      }
    }
  }
  return absl::OkStatus();
}

// Registers the component under the name PreprocLowercaser, which a spec string names before the
// slash.
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocLowercaser);

}  // namespace nlp
