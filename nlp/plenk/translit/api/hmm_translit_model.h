// `HMMTranslitModel`: the engine of the HMM method, created by name ("HMMTranslitModel") from the
// engine registry. It romanises a piece of text with the input engine's HMM decoder, reached
// through the input engine's transliteration front end: Load describes the model's scheme files
// ("data_scheme.jpg", "setting_scheme.jpg", both binary) in a factory configuration for the pair
// (language, "en"), has the factory load them, from the model directory or, without a model
// path, from the resource map, and keeps one transliterator for the pair.
//
// Texts are romanised piece by piece between single spaces (by the engine base). The decoder
// gives a piece's words separated by spaces, each with a trailing "_" ("han_ guk_"); the model
// joins them and drops one trailing "_" from every word longer than one character ("hanguk"). A
// piece without a conversion comes back unchanged.
//
// Errors of Load: the rapid-response rules' error; INTERNAL naming the language when the factory
// cannot be made or holds no transliterator for the pair (for example when the setting scheme is
// missing; the factory's ERROR lines say why).
//
// Thread-safety: Load once; then one call at a time (the transliterator keeps per-call state in
// its engine).
#ifndef NLP_PLENK_TRANSLIT_API_HMM_TRANSLIT_MODEL_H_
#define NLP_PLENK_TRANSLIT_API_HMM_TRANSLIT_MODEL_H_

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/input/transliteration/api/transliterator_factory.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

class HMMTranslitModel : public TranslitModelInterface {
 public:
  static constexpr char kHMMDataSchemeFileName[] = "data_scheme.jpg";
  static constexpr char kHMMSettingSchemeFileName[] = "setting_scheme.jpg";

  HMMTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                   absl::string_view rapid_response, int top_k);
  ~HMMTranslitModel() override;

  // The rapid-response rules, then the factory and the transliterator for (language, "en").
  absl::Status Load() override;
  // The romanisation of one piece of text; the piece itself when it has none.
  std::string ApplyModel(absl::string_view text) const override;

 private:
  std::unique_ptr<i18n_input::transliteration::TransliteratorFactory> factory_;
  // Refers to the factory's state: declared after it, so destroyed first.
  std::unique_ptr<i18n_input::transliteration::TransliteratorInterface> transliterator_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_HMM_TRANSLIT_MODEL_H_
