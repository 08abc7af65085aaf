// TransliteratorInterface: turns one typed word into its converted forms (romanised or otherwise
// transliterated text). Transliterators are handed out by TransliteratorFactory for a language
// pair and decoder type.
//
//   std::unique_ptr<TransliteratorInterface> t = factory->CreateTransliterator(options);
//   std::string best = t->Transliterate("hangug");
//   std::vector<Result> top = t->Transliterate("hangug", 3);  // best first
//
// A transliterator may refer to state of the factory that made it and must be destroyed first.
// Thread-safety: one call at a time; callers sharing one transliterator serialise their calls.
#ifndef I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_INTERFACE_H_
#define I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_INTERFACE_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace transliteration {

// One item of a top-k answer.
struct Result {
  std::string text;
  float score = 0.0f;
};

class TransliteratorInterface {
 public:
  virtual ~TransliteratorInterface() = default;

  // The best conversion of `input`; empty when there is none.
  virtual std::string Transliterate(absl::string_view input) = 0;
  // At most `k` conversions of `input`, best first, each with its score; empty when there are
  // none or `k` is not positive.
  virtual std::vector<Result> Transliterate(absl::string_view input, int k) = 0;
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_INTERFACE_H_
