// Feeds arbitrary bytes to every entry point as a language tag or name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/nmt/data/public/language_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace nlp::nmt::data;  // NOLINT
  static_cast<void>(NormalizeLanguageCode(text));
  static_cast<void>(IsNormalized(text));
  static_cast<void>(LanguageCodeFromNameOrCode(text));
  static_cast<void>(GetLegacyLanguageString(text));
  static_cast<void>(GetBaseLanguage(text));
  static_cast<void>(ValidateLanguage(text));
  static_cast<void>(ParseAndNormalizeLanguageCode(text, DISALLOW_EMPTY_STRING));
  return 0;
}
