// The options of a translator: its source and target language.
//
//   NVOTranslatorOptions options("iw", NVOTranslateLanguageEnglish);
//   options.sourceLanguage();  // "he"
//
// Each language is stored normalised (translate_language.h); a tag that is not supported is
// stored as no value, and every request of a translator with such options fails. Immutable, so
// shared freely between threads.
#ifndef API_TRANSLATOR_OPTIONS_H_
#define API_TRANSLATOR_OPTIONS_H_

#include <optional>
#include <string>

#include "absl/strings/string_view.h"

class NVOTranslatorOptions {
 public:
  NVOTranslatorOptions(absl::string_view sourceLanguage, absl::string_view targetLanguage);

  const std::optional<std::string>& sourceLanguage() const { return source_language_; }
  const std::optional<std::string>& targetLanguage() const { return target_language_; }

  // "sourceLanguage: <source>, targetLanguage: <target>", an unsupported language printed as
  // "(null)". The translator keys its table of live translators by this text.
  std::string description() const;

 private:
  const std::optional<std::string> source_language_;
  const std::optional<std::string> target_language_;
};

#endif  // API_TRANSLATOR_OPTIONS_H_
