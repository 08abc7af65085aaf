/*
 * Converts language codes between the server, engine and package naming schemes, and sorts codes
 * into groups by their base code. It uses two fixed lists and one map that is built once. Every
 * lookup is an exact match, so a variant in case or separator comes back unchanged or unmatched.
 */
#include "i18n/languages/lexiscop_languages.h"

#include <algorithm>
#include <iterator>

namespace lexiscop {
namespace {

// Every entry of the no-segmenter list below also appears here. The unsegmented codes left out of
// that list are ja, ko, th and zh.
constexpr absl::string_view kUnsegmentedBaseLanguageCodes[] = {"ban", "ja", "jv", "jw", "km", "ko",
                                                               "lo",  "my", "su", "th", "zh"};

constexpr absl::string_view kUnsegmentedNoSegmenterBaseLanguageCodes[] = {"ban", "jv", "jw", "km",
                                                                          "lo",  "my", "su"};

// find returns npos when the code has no '-', and substr(0, npos) then keeps the whole code. So
// "zh-Hant-TW" gives "zh", "ban" gives "ban" and "" gives "".
absl::string_view BaseCode(absl::string_view code) { return code.substr(0, code.find('-')); }

template <size_t N>
bool Contains(const absl::string_view (&codes)[N], absl::string_view code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

}  // namespace

const std::map<std::string, std::string>& GetBrelToLexiscopLangs() {
  // The map is allocated once and never freed, so no destructor runs on it at exit.
  static const auto* const brel_to_lexiscop_langs = new std::map<std::string, std::string>{
      {"zh-CN", "zh-Hans"}, {"zh-TW", "zh-Hant"}, {"sr", "sr-Cyrl"}};
  return *brel_to_lexiscop_langs;
}

std::string GetLexiscopLangFromBrelLang(const std::string& code) {
  const auto& langs = GetBrelToLexiscopLangs();
  auto it = langs.find(code);
  return it != langs.end() ? it->second : code;
}

std::string GetDLCNameForLexiscopLang(absl::string_view code) {
  if (code == "zh-Hans" || code == "zh-Hant") return "zh";
  if (code == "sr-Cyrl") return "sr";
  return std::string(code);
}

bool IsUnsegmentedLanguageCode(absl::string_view code) {
  return Contains(kUnsegmentedBaseLanguageCodes, BaseCode(code));
}

bool IsUnsegmentedNoSegmenterLanguageCode(absl::string_view code) {
  return Contains(kUnsegmentedNoSegmenterBaseLanguageCodes, BaseCode(code));
}

bool IsChinese(absl::string_view code) { return BaseCode(code) == "zh"; }

bool IsChineseTraditional(absl::string_view code) { return code == "zh-Hant"; }

}  // namespace lexiscop
