// Fuzz target: language codes and names as apps pass them in. A code or name that finds a language
// finds the same one in any ASCII case (and codes with "_" and "-" swapped); the underscore form
// never writes past its buffer and fails exactly when the code does not fit; the dictionary
// layer's code helpers accept any text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "i18n/languages/lexiscop_languages.h"

namespace {

using i18n::languages::Language;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  Language language;
  const bool found = LanguageFromCode(text, &language);
  if (!found) CHECK_EQ(language, i18n::languages::UNKNOWN_LANGUAGE);
  for (const std::string& variant :
       {absl::AsciiStrToUpper(text), absl::AsciiStrToLower(text),
        absl::StrReplaceAll(text, {{"_", "-"}, {"-", "_"}})}) {
    Language other;
    CHECK_EQ(LanguageFromCode(variant, &other), found) << variant;
    CHECK_EQ(other, language) << variant;
  }
  if (found) {
    CHECK(LanguageEnumName(language) != nullptr);
    CHECK(LanguageCode(language) != nullptr);
  }
  Language by_name;
  const bool named = LanguageFromName(text, &by_name);
  Language either;
  CHECK_EQ(LanguageFromCodeOrName(text, &either), found || named);
  CHECK_EQ(either, found ? language : by_name);
  CHECK(LanguageNameFromCode(text) != nullptr);

  for (int out_size : {0, 1, 2, 3, 6, 9, 16, 64}) {
    std::unique_ptr<char[]> out(new char[out_size > 0 ? out_size : 1]);
    const bool fits = LanguageCodeToUnderscoreForm(text, out.get(), out_size);
    CHECK_EQ(fits, static_cast<int>(size) + 1 <= out_size) << out_size;
    if (fits && text.find('\0') == std::string::npos) CHECK_EQ(std::strlen(out.get()), size);
    if (!fits && out_size > 0) CHECK_EQ(out[0], '\0');
  }

  lexiscop::GetLexiscopLangFromBrelLang(text);
  lexiscop::GetDLCNameForLexiscopLang(text);
  const bool unsegmented = lexiscop::IsUnsegmentedLanguageCode(text);
  CHECK(!lexiscop::IsUnsegmentedNoSegmenterLanguageCode(text) || unsegmented);
  CHECK(!lexiscop::IsChinese(text) || unsegmented);
  lexiscop::IsChineseTraditional(text);
  return 0;
}
