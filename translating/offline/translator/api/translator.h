// The second-generation offline neural translator of a dictionary package.
//
// Stand-in: the translator is not built yet. No translator can be created, and one supports no
// language pair.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_

#include "absl/strings/string_view.h"

namespace translating {
namespace offline {
namespace translator {

class Translator {
 public:
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;
  virtual ~Translator();

  // Whether the loaded models cover the pair of normalised codes; always false here.
  bool IsLanguagePairSupported(absl::string_view source, absl::string_view target) const;

 protected:
  // For the loaders' test doubles; the real translator comes through its factory.
  Translator() = default;
};

}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
