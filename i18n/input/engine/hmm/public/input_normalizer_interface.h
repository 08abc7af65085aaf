// InputNormalizerInterface: rewrites each input string the engine appends before it is decoded
// (for example Hangul into romanised sound units). Normalizers are created by registered name
// from the engine's decoder setting:
//
//   std::unique_ptr<InputNormalizerInterface> normalizer(
//       InputNormalizerRegisterer::CreateByNameOrDie("KoreanPronunciationGenerator"));
//   std::string text = normalizer->NormalizeInput(input);
//   if (text.empty()) text = input;   // no normal form: the input is used as it came
//
// Creating by a name that was never registered stops the process (the registry's lookup).
// Thread-safety: NormalizeInput is const; implementations say whether they may be shared.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_INPUT_NORMALIZER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_INPUT_NORMALIZER_INTERFACE_H_

#include <string>

#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class InputNormalizerInterface {
 public:
  virtual ~InputNormalizerInterface() = default;
  // The normal form of `input`, or the empty string when it has none.
  virtual std::string NormalizeInput(const std::string& input) const = 0;
};

// The process-wide registry of input normalizers; creators take no arguments and return a new
// instance owned by the caller.
using InputNormalizerRegisterer = util_registration::FactoryRegisterer<InputNormalizerInterface*>;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_INPUT_NORMALIZER_INTERFACE_H_
