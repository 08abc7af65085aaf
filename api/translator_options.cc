/*
 * Builds translator options by normalising each language tag, and prints both sides as text that
 * serves as a key.
 */
#include "api/translator_options.h"

#include "absl/strings/str_cat.h"
#include "api/translate_language.h"

namespace {

// What the platform prints for a missing object.
constexpr absl::string_view kNilText = "(null)";

}  // namespace

NVOTranslatorOptions::NVOTranslatorOptions(absl::string_view sourceLanguage,
                                           absl::string_view targetLanguage)
    : source_language_(NVOTranslateNormalizeLanguageTag(sourceLanguage)),
      target_language_(NVOTranslateNormalizeLanguageTag(targetLanguage)) {}

// An unsupported side prints as "(null)", so two pairs with different unsupported tags and the
// same other side print alike.
std::string NVOTranslatorOptions::description() const {
  return absl::StrCat("sourceLanguage: ", source_language_ ? *source_language_ : kNilText,
                      ", targetLanguage: ", target_language_ ? *target_language_ : kNilText);
}
