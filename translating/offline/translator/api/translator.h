// The second-generation offline neural translator of a dictionary package.
//
// Stand-in: the translator is not built yet. No translator can be created, and one supports no
// language pair. What the dictionary path calls on a translator is virtual, so tests can put one
// of their own in its place.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_

#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "translating/offline/translator/base/translate_instance.h"

namespace translating {
namespace offline {
namespace translator {

class Translator {
 public:
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;
  virtual ~Translator();

  // Whether the loaded models cover the pair of normalised codes; always false here.
  virtual bool IsLanguagePairSupported(absl::string_view source, absl::string_view target) const;
  // Translates a batch of sentences: one result per sentence, in order, or an error status.
  // UNIMPLEMENTED here.
  virtual absl::StatusOr<std::vector<base::TranslationResult>> Translate(
      absl::string_view source, absl::string_view target,
      absl::Span<const absl::string_view> sentences) const;

 protected:
  // For the loaders' test doubles; the real translator comes through its factory.
  Translator() = default;
};

}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
