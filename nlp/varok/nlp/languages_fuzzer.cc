// Looks up any bytes as a language code or name: the answer is false with UNKNOWN_LANGUAGE, or a
// row whose code or name equals the text lower-cased.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "absl/log/check.h"
#include "absl/strings/ascii.h"
#include "nlp/varok/nlp/languages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  i18n::languages::Language lang = i18n::languages::ENGLISH;
  if (!varok_nlp::Languages::LanguageFromCodeOrName(text, &lang)) {
    CHECK_EQ(lang, i18n::languages::UNKNOWN_LANGUAGE);
    return 0;
  }
  const std::string lower = absl::AsciiStrToLower(text);
  const auto& codes = varok_nlp::Languages::CodeToLang();
  const auto& names = varok_nlp::Languages::NameToLang();
  const auto code = codes.find(lower);
  const auto name = names.find(lower);
  CHECK((code != codes.end() && code->second == lang) ||
        (name != names.end() && name->second == lang));
  CHECK_GE(static_cast<int>(lang), 0);
  CHECK_LT(static_cast<int>(lang), varok_nlp::Languages::kNumEntries);
  return 0;
}
