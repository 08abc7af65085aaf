// The interface of every transliteration object: engines, the configured model and composite
// pipelines.
#ifndef NLP_PLENK_TRANSLIT_API_TRANSLITERATOR_H_
#define NLP_PLENK_TRANSLIT_API_TRANSLITERATOR_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace translit {
namespace api {

class Transliterator {
 public:
  virtual ~Transliterator() = default;

  // Makes the object ready; called once before any transliteration.
  virtual absl::Status Load() = 0;
  // The best transliteration of `text`.
  virtual std::string GetTransliteration(absl::string_view text) const = 0;
  // Candidates with their scores, best first.
  virtual std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const = 0;
  // A one-line description for logs.
  virtual std::string Info() const = 0;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_TRANSLITERATOR_H_
