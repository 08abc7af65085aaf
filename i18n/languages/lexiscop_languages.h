// Language-code helpers of the dictionary layer. Three code systems meet here: the translation
// server's codes ("zh-CN", "zh-TW", "sr"), the engine's own codes, which name the script where the
// server names a region or nothing ("zh-Hans", "zh-Hant", "sr-Cyrl"), and the names of downloadable
// language packages, which use the bare base code ("zh", "sr"). The helpers also tell which
// languages are written without spaces between words and which of those have no segmenter.
//
// All comparisons are exact and case-sensitive. A base code is the part of a code before its
// first "-" (the whole code when it has none); "_" is not a separator here. Thread-safe.
#ifndef I18N_LANGUAGES_LEXISCOP_LANGUAGES_H_
#define I18N_LANGUAGES_LEXISCOP_LANGUAGES_H_

#include <map>
#include <string>

#include "absl/strings/string_view.h"

namespace lexiscop {

// The server codes that differ from engine codes: "zh-CN" -> "zh-Hans", "zh-TW" -> "zh-Hant",
// "sr" -> "sr-Cyrl". Built on first use and never destroyed.
const std::map<std::string, std::string>& GetBrelToLexiscopLangs();

// The engine code for a server code; codes without an entry are returned unchanged.
std::string GetLexiscopLangFromBrelLang(const std::string& code);

// The package name for an engine code: "zh" for "zh-Hans" and "zh-Hant", "sr" for "sr-Cyrl";
// every other code unchanged.
std::string GetDLCNameForLexiscopLang(absl::string_view code);

// True when the base code is one of ban, ja, jv, jw, km, ko, lo, my, su, th, zh.
bool IsUnsegmentedLanguageCode(absl::string_view code);

// True when the base code is an unsegmented language without a word segmenter: ban, jv, jw, km,
// lo, my, su.
bool IsUnsegmentedNoSegmenterLanguageCode(absl::string_view code);

// True when the base code is exactly "zh".
bool IsChinese(absl::string_view code);

// True when the code is exactly "zh-Hant" ("zh-Hant-TW" does not count).
bool IsChineseTraditional(absl::string_view code);

}  // namespace lexiscop

#endif  // I18N_LANGUAGES_LEXISCOP_LANGUAGES_H_
