/*
 * Maps a language code to a chain of ICU transliterator IDs and builds that transliterator when
 * the model loads. Codes missing from the table fall back to "Any-Latin". Load first runs the base
 * class's load (the rapid-response rules), then process-wide initialisation and ICU rule
 * registration, and only then creates the transliterator. ApplyModel just forwards text to the
 * transliterator. Because the base class gets apply_on_whole_text set to true, the whole text
 * reaches ApplyModel in one call. The class is registered under the name "ICUTranslitModel".
 */
#include "nlp/plenk/translit/api/icu_translit_model.h"

#include <map>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/plenk/translit/api/portable_init_vorpex.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_macros.h"

namespace translit {
namespace api {
namespace {

// Each value is a semicolon-separated chain that ICU applies step by step from left to right. Keys
// must match the language code exactly, so Hebrew is found under "iw" and "he" falls back. The
// "iw" value has no space after its semicolon, and the test compares it byte for byte. The map is
// heap-allocated and never deleted, so it stays valid during static destruction.
const std::map<std::string, std::string>* const kLanguageTable =
    new std::map<std::string, std::string>{
        {"am", "Amharic-Latin/BGN; Any-Latin"},
        {"az", "Azerbaijani-Latin/BGN; Any-Latin"},
        {"be", "Belarusian-Latin; Any-Latin"},
        {"bg", "Bulgarian-Latin/BGN; Any-Latin"},
        {"bn", "Bengali-Latin; Any-Latin; PostprocessHan"},
        {"dv", "Maldivian-Latin/BGN; Any-Latin"},
        {"el", "Greek-Latin/UNGEGN; Any-Latin; [:Nonspacing Mark:]Remove"},
        {"fa", "Persian-Latin/BGN; Any-Latin"},
        {"gu", "Gujarati-Latin; Any-Latin; PostprocessHan"},
        {"hi", "PreprocessHindi; Any-Latin; PostprocessHindi"},
        {"hy", "Armenian-Latin/BGN; Any-Latin"},
        {"iw", "Hebrew-Latin/BGN;Any-Latin"},
        {"ka", "Georgian-Latin/BGN; Any-Latin"},
        {"kk", "Kazakh-Latin; Any-Latin"},
        {"kn", "Kannada-Latin; Any-Latin; PostprocessHan"},
        {"ko", "Hanja-Hangul; Any-Latin"},
        {"ky", "Kyrgyz-Latin; Any-Latin"},
        {"mk", "Macedonian-Latin/BGN; Any-Latin"},
        {"ml", "Malayalam-Latin_additional; Any-Latin"},
        {"mn", "Mongolian-Latin; Any-Latin"},
        {"mr", "Devanagari-Latin; Any-Latin; PostprocessHan"},
        {"ne", "Devanagari-Latin; Any-Latin; PostprocessHan"},
        {"or", "Oriya-Latin; Any-Latin; PostprocessHan"},
        {"pa", "Gurmukhi-Latin; Any-Latin; PostprocessHan"},
        {"ps", "Pashto-Latin/BGN; Any-Latin"},
        {"ru", "Russian-Latin_BGNprumofix; Any-Latin"},
        {"si", "Sinhalese-Latin; Any-Latin"},
        {"sr", "Serbian-Latin/BGN; Any-Latin"},
        {"ta", "Tamil-Latin; Any-Latin; PostprocessHan"},
        {"te", "Telugu-Latin; Any-Latin; PostprocessHan"},
        {"tg", "Tajik-Latin; Any-Latin"},
        {"th", "Thai-Latin; Any-Latin; PostprocessHan"},
        {"tk", "Turkmen-Latin/BGN; Any-Latin"},
        {"ug", "Uyghur-UyghurPhonemic; Any-Latin"},
        {"uk", "Ukrainian-Latin/BGN; Any-Latin"},
        {"uz", "Uzbek-Latin; Any-Latin"},
        {"yue", "Han-JyutpingBase; Any-Latin"},
        {"zh", "PolyphoneHan-Latin; Any-Latin"},
    };

// Serves both as the fallback ID and as the rule name in the warning text.
constexpr char kGenericId[] = "Any-Latin";

}  // namespace

// Exposes the anonymous table under the public name declared in the header; the tests read its
// size and entries through it.
const std::map<std::string, std::string>& kLangIdToICUId = *kLanguageTable;

ICUTranslitModel::ICUTranslitModel(absl::string_view language,
                                   const TranslitModelConfig& config,
                                   absl::string_view rapid_response, int top_k)
    : TranslitModelInterface(language, config, rapid_response, top_k,
                             /*apply_on_whole_text=*/true) {}

ICUTranslitModel::~ICUTranslitModel() = default;

absl::Status ICUTranslitModel::Load() {
  RETURN_IF_ERROR(TranslitModelInterface::Load());
  // Must run before ICU's Init and CreateICUInstance so the rule files named by the IDs can be
  // found; in the death tests, a rules directory without the file makes creation fail.
  nlp_plenk::utils::PortableInitVorpex();
  i18n_translit::ICUTransliteration::Init();

  std::string id = kGenericId;
  // Example: for "fr" the lookup misses, a warning is logged and id stays "Any-Latin"; for "ru" id
  // becomes "Russian-Latin_BGNprumofix; Any-Latin".
  auto entry = kLangIdToICUId.find(language_);
  if (entry == kLangIdToICUId.end()) {
    LOG(WARNING) << "No ICU translit ID available for language: '" << language_
                 << "'. Using the generic rule '" << kGenericId << "' for romanization.";
  } else {
    id = entry->second;
  }
  // A null result means ICU could not build the ID. RET_CHECK turns that into an INTERNAL status
  // that names the ID, so the load fails instead of the process stopping.
  icu_transliterator_ = i18n_translit::CreateICUInstance(id.c_str());
  RET_CHECK(icu_transliterator_) << "Could not instantiate ICU transliterator with the ID: "
                                 << id;
  return absl::OkStatus();
}

std::string ICUTranslitModel::ApplyModel(absl::string_view text) const {
  // After a failed or missing Load the pointer is null, and this CHECK aborts the process.
  CHECK(icu_transliterator_ != nullptr) << "ApplyModel before a successful Load";
  return icu_transliterator_->Transliterate(text);
}

REGISTER_TRANSLIT_MODEL("ICUTranslitModel", ICUTranslitModel);

}  // namespace api
}  // namespace translit
