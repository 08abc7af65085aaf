// The owner of one ICU transliterator, made from an ICU ID (built-in, registered by the rule
// loader, or a compound of both) or from rule text, and the one-time registration of the rule
// files the library's ICU IDs need.
//
//   i18n_translit::ICUTransliteration::Init();
//   std::unique_ptr<i18n_translit::ICUTransliteration> t =
//       i18n_translit::CreateICUInstance("Russian-Latin_BGNprumofix; Any-Latin");
//   if (t != nullptr) std::string latin = t->Transliterate("Привет");
//
// Thread-safety: Init may be called from any thread. `Transliterate` is const and may be called
// from several threads at once (ICU transliterators keep no state between calls).
#ifndef I18N_TRANSLIT_ICU_TRANSLITERATION_H_
#define I18N_TRANSLIT_ICU_TRANSLITERATION_H_

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "unicode/translit.h"

namespace i18n_translit {

class ICUTransliteration {
 public:
  // The transliterator of `id`, forward. An ID that ICU cannot build stops the process; use
  // CreateICUInstance when the ID may name rules from outside the library.
  explicit ICUTransliteration(const char* id);
  // Compiles `rules` forward under the ID "#<decimal Fingerprint2011 of the rules>", without
  // registering it. On failure the "Error parsing rule" status goes into `*status` unless it
  // already holds an error (the first error wins), and the object must not transliterate.
  // `status` must not be null.
  ICUTransliteration(absl::string_view rules, absl::Status* status);
  virtual ~ICUTransliteration();

  ICUTransliteration(const ICUTransliteration&) = delete;
  ICUTransliteration& operator=(const ICUTransliteration&) = delete;

  // The transliteration of UTF-8 `text`, as UTF-8. Stops the process on an object whose rules
  // did not compile.
  virtual std::string Transliterate(absl::string_view text) const;

  // Registers the 27 rule files the library's ICU IDs name, once per process: the first call
  // loads them, concurrent callers wait for it, later calls return at once.
  static void Init();

 private:
  explicit ICUTransliteration(std::unique_ptr<icu::Transliterator> delegate);
  friend std::unique_ptr<ICUTransliteration> CreateICUInstance(const char* id);

  std::unique_ptr<icu::Transliterator> delegate_;
};

// A new transliterator for `id`, forward; null (with the ICU error logged at ERROR) when ICU
// cannot build the ID, for example when it names a rule file that failed to load.
std::unique_ptr<ICUTransliteration> CreateICUInstance(const char* id);

}  // namespace i18n_translit

#endif  // I18N_TRANSLIT_ICU_TRANSLITERATION_H_
