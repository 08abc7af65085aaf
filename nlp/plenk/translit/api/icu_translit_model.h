// The ICU engine: romanises with an ICU transliterator chosen by language from a fixed table of
// (compound) ICU IDs, "Any-Latin" for languages without an entry. It needs no model files and is
// created by name, "ICUTranslitModel", from the engine registry.
//
// Thread-safety: Load once, then GetTransliteration from any number of threads.
#ifndef NLP_PLENK_TRANSLIT_API_ICU_TRANSLIT_MODEL_H_
#define NLP_PLENK_TRANSLIT_API_ICU_TRANSLIT_MODEL_H_

#include <map>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/translit/icu_transliteration.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

// Language code -> the ICU ID that romanises it; 38 entries.
extern const std::map<std::string, std::string>& kLangIdToICUId;

class ICUTranslitModel : public TranslitModelInterface {
 public:
  ICUTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                   absl::string_view rapid_response, int top_k);
  ~ICUTranslitModel() override;

  // Loads the rapid-response rules, starts the process once (which mounts the rule files),
  // registers the library's rule files and builds the language's transliterator. Fails with the
  // rules' error, or INTERNAL "Could not instantiate ICU transliterator with the ID: <id>" when
  // ICU cannot build the ID (for example with a rules directory that lacks a file it names).
  absl::Status Load() override;
  // The whole text transliterated; only valid after a successful Load.
  std::string ApplyModel(absl::string_view text) const override;

 private:
  std::unique_ptr<i18n_translit::ICUTransliteration> icu_transliterator_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_ICU_TRANSLIT_MODEL_H_
