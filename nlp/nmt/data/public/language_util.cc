/*
 * Reduces a language code to the shortest form that, after likely subtags are added, still expands
 * to the same code as the full input, using the i18n LanguageInfo likely-subtag data. Transform
 * tags become "und", and private-use tags are looked up in a fixed table. The string, enum and
 * name entry points all feed into NormalizeLanguageCode(const LanguageCode&), and validation and
 * parsing treat a result of "und" as failure. The only shared state is the parsed private-use
 * vector, built once and lined up by index with kPrivateUseTags.
 */
#include "nlp/nmt/data/public/language_util.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/langenclanguagecodeconverter.h"
#include "i18n/identifiers/languagecodeconstants.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "i18n/identifiers/languageinfo.h"
#include "i18n/identifiers/regioncode.h"
#include "i18n/identifiers/scriptcode.h"

namespace nlp {
namespace nmt {
namespace data {
namespace {

using i18n_identifiers::LanguageCode;
using i18n_identifiers::LanguageCodeConverter;
using i18n_identifiers::LanguageInfo;
using i18n_identifiers::RegionCode;
using i18n_identifiers::ScriptCode;

// Returned for codes that cannot be normalized. ValidateLanguage and ParseAndNormalizeLanguageCode
// read this result as "invalid".
constexpr absl::string_view kUndefined = "und";

// Scripts for languages the likely-subtag data knows nothing about, sorted by subtag.
struct DefaultScript {
  absl::string_view language;
  absl::string_view script;
};
// DefaultScriptFor binary-searches this table, so new rows must keep it sorted by language.
constexpr DefaultScript kDefaultScripts[] = {
    {"ber", "Tfng"}, {"hlb", "Deva"}, {"kmz", "Arab"}, {"oj", "Cans"},
    {"stv", "Ethi"}, {"trp", "Latn"}, {"vas", "Deva"},
};

// The private-use tags the data uses, with the code each stands for, in comparison order.
struct PrivateUseTag {
  const char* tag;
  const char* normalized;
};
// NormalizePrivateUse returns the first row whose parsed tag matches, so row order decides between
// rows that parse alike. "nrf-x-gallo" deliberately maps to "und".
constexpr PrivateUseTag kPrivateUseTags[] = {
    {"ar-x-gulf", "afb"},    {"ar-x-levant", "apc"}, {"ar-x-maghrebi", "ar"},
    {"ca-x-valencia", "ca"}, {"en-x-unified", "en"}, {"skr-x-sindhi", "skr"},
    {"skr-x-urdu", "skr"},   {"nrf-x-gallo", "und"}, {"zh-x-dalu", "zh"},
};
// The loop bound in NormalizePrivateUse. PrivateUseCodes has the same length and order.
constexpr size_t kNumPrivateUseTags = std::size(kPrivateUseTags);

// The parsed private-use tags, made once.
const std::vector<LanguageCode>& PrivateUseCodes() {
  // The function-local static is built once on first use, with thread-safe initialisation
  // guaranteed by C++, and is never freed.
  static const auto* const codes = [] {
    auto* parsed = new std::vector<LanguageCode>;
    for (const PrivateUseTag& entry : kPrivateUseTags) {
      parsed->push_back(LanguageCodeConverter::GetSingleton().FromOther(entry.tag));
    }
    return parsed;
  }();
  return *codes;
}

LanguageCode Parse(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOther(text);
}

bool HasScript(const LanguageCode& code) { return code.script() != i18n_identifiers::kNoScript; }

// A code without a region reports "ZZ" here.
bool HasRegion(const LanguageCode& code) { return code.region_subtag().ToString() != "ZZ"; }

// The four-letter name of the code's script; "Zzzz" when it has none.
std::string ScriptName(const LanguageCode& code) {
  const ScriptCode script = HasScript(code) ? code.script() : i18n_identifiers::kUnknownScript;
  return std::string(i18n_identifiers::ScriptCodeConverter::GetSingleton()->ToOther(script));
}

// lower_bound gives the insertion point even for a missing key, so equality must also be checked.
// For example, "ku" lands on the "oj" row and yields nullopt.
absl::optional<absl::string_view> DefaultScriptFor(absl::string_view language) {
  const DefaultScript* end = std::end(kDefaultScripts);
  const DefaultScript* found =
      std::lower_bound(std::begin(kDefaultScripts), end, language,
                       [](const DefaultScript& entry, absl::string_view key) {
                         return entry.language < key;
                       });
  if (found == end || found->language != language) return absl::nullopt;
  return found->script;
}

// The code with its likely script and region added; its own script and region are kept. When the
// data knows nothing of the language, only a script is added (from kDefaultScripts, else none).
LanguageCode AddLikelySubtags(const LanguageCode& code) {
  const LanguageInfo* info = LanguageInfo::GetSingleton();
  if (absl::optional<LanguageCode> maximized = info->AddLikelySubtags(code)) {
    absl::optional<ScriptCode> script;
    if (HasScript(code)) script = code.script();
    absl::optional<RegionCode> region;
    if (HasRegion(code)) region = code.region_subtag();
    return info->CreateLanguageCode(absl::nullopt, script, region, absl::nullopt, *maximized);
  }
  // The fallback path writes "language-Script[-REGION]" as text and parses it back. For example, a
  // bare "ber" becomes "ber-Tfng".
  const LanguageCode language = code.language_subtag();
  std::string script;
  if (HasScript(code)) {
    script = ScriptName(code);
  } else if (absl::optional<absl::string_view> fallback = DefaultScriptFor(language.ToString())) {
    script = std::string(*fallback);
  } else {
    script = ScriptName(language);
  }
  std::string text = absl::StrCat(language.ToString(), "-", script);
  // A region is added only if the input had one, since the fallback invents no region.
  if (HasRegion(code)) absl::StrAppend(&text, "-", code.region_subtag().ToString());
  return Parse(text);
}

std::string NormalizePrivateUse(const LanguageCode& code, absl::string_view language) {
  // The minimized form is compared so that extra likely subtags do not prevent a table match. If
  // minimizing fails, the code is compared as it is.
  const absl::optional<LanguageCode> minimized = LanguageInfo::GetSingleton()->MinimizeSubtags(code);
  const LanguageCode& compared = minimized ? *minimized : code;
  const std::vector<LanguageCode>& known = PrivateUseCodes();
  for (size_t i = 0; i < kNumPrivateUseTags; ++i) {
    if (compared == known[i]) return kPrivateUseTags[i].normalized;
  }
  // "zxx" keeps its whole private-use tag instead of becoming "und".
  if (language == "zxx") return std::string(code.ToString());
  // Only the first 10 occurrences are logged, so an unhandled tag seen often does not flood the
  // log.
  LOG_FIRST_N(ERROR, 10) << "Private tag not handled for: " << code.ToString();
  return std::string(kUndefined);
}

}  // namespace

// Steps: maximize the code (full) and the bare language (base). If they agree, or each of the
// script and region either agrees with base or is explicit while base has none, the language alone
// is returned. Otherwise "language-Script" is tried, then "language-Region", each accepted if it
// maximizes back to full or lacks the other subtag, and else the input text is returned. With the
// usual data, "zh-Hant" expands to zh-Hant-TW while "zh" expands to zh-Hans-CN, and "zh-Hant"
// maximizes back to full, so it is returned.
std::string NormalizeLanguageCode(const LanguageCode& code) {
  const absl::string_view text = code.ToString();
  // The transform check comes first, so a tag with both "-t-" and "-x-" yields "und".
  if (absl::StrContains(text, "-t-")) return std::string(kUndefined);
  const std::string language(code.language_subtag().ToString());
  if (absl::StrContains(text, "-x-")) return NormalizePrivateUse(code, language);

  const LanguageCode full = AddLikelySubtags(code);
  const std::string script = ScriptName(full);
  const std::string region(full.region_subtag().ToString());
  const LanguageCode base = AddLikelySubtags(code.language_subtag());
  if (base == full) return language;

  const bool may_drop_script =
      (!HasScript(base) && HasScript(code)) || base.script() == full.script();
  const bool may_drop_region =
      (base.region_subtag() == RegionCode("ZZ") && HasRegion(code)) ||
      base.region_subtag() == full.region_subtag();
  if (may_drop_script && may_drop_region) return language;

  const std::string with_script = absl::StrCat(language, "-", script);
  const LanguageCode likely_with_script = AddLikelySubtags(Parse(with_script));
  if (likely_with_script == full || !HasRegion(likely_with_script)) return with_script;

  const std::string with_region = absl::StrCat(language, "-", region);
  const LanguageCode likely_with_region = AddLikelySubtags(Parse(with_region));
  if (likely_with_region == full || !HasScript(likely_with_region)) return with_region;

  return std::string(text);
}

std::string NormalizeLanguageCode(absl::string_view text) {
  return NormalizeLanguageCode(Parse(text));
}

// Portuguese goes through the predefined PORTUGUESE code instead of the enum converter.
std::string NormalizeLanguageCode(i18n::languages::Language language) {
  if (language == i18n::languages::PORTUGUESE) {
    return NormalizeLanguageCode(i18n_identifiers::language_code::PORTUGUESE());
  }
  const LanguageCode& code =
      i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()->FromOther(language);
  // The enum's code is turned into text and then parsed again through the string overload.
  return NormalizeLanguageCode(code.ToString());
}

// The comparison is an exact string match, so a code that differs only in letter case does not
// count as normalized.
bool IsNormalized(const LanguageCode& code) {
  return NormalizeLanguageCode(code) == code.ToString();
}

bool IsNormalized(absl::string_view text) { return NormalizeLanguageCode(text) == text; }

// A capital first letter is first tried as a language name such as "German". If that lookup fails,
// for example for "DE", the text is parsed as a code.
std::string LanguageCodeFromNameOrCode(absl::string_view text) {
  if (!text.empty() && absl::ascii_isupper(static_cast<unsigned char>(text[0]))) {
    i18n::languages::Language language;
    if (::LanguageFromName(text, &language)) return NormalizeLanguageCode(language);
  }
  return NormalizeLanguageCode(text);
}

// Only the language subtag is mapped to the enum, so script and region are lost.
std::string GetLegacyLanguageString(absl::string_view text) {
  const i18n::languages::Language language =
      i18n_identifiers::HalvyEnumFromLanguageCode(Parse(text).language_subtag());
  return ::LanguageCode(language);
}

std::string GetBaseLanguage(absl::string_view text) {
  return std::string(Parse(text).language_subtag().ToString());
}

// "und" in any letter case is accepted as valid. Any other text that normalizes to "und" is an
// error.
absl::Status ValidateLanguage(absl::string_view text) {
  if (absl::EqualsIgnoreCase(text, kUndefined)) return absl::OkStatus();
  if (NormalizeLanguageCode(text) == kUndefined) {
    return absl::InvalidArgumentError(absl::StrCat("Invalid language code [", text, "]"));
  }
  return absl::OkStatus();
}

// When normalizing gives "und", a parse that succeeded means the code is refused. Otherwise the
// converter's status tells an ill-formed code from an unknown one, and any other status returns
// UNDEFINED.
absl::StatusOr<LanguageCode> ParseAndNormalizeLanguageCode(absl::string_view text,
                                                           EmptyStringMode mode) {
  const LanguageCodeConverter& converter = LanguageCodeConverter::GetSingleton();
  const LanguageCode parsed = converter.FromOther(text);
  const std::string normalized = NormalizeLanguageCode(parsed);
  if (absl::EqualsIgnoreCase(normalized, kUndefined)) {
    if (parsed != LanguageCode::UNDEFINED()) {
      return absl::InvalidArgumentError("Language code is not valid for use in Translate.");
    }
    switch (converter.GetStatusFromOther(text)) {
      case i18n_identifiers::ILLFORMED_CODE:
        return absl::InvalidArgumentError("Language code is ill-formed according to BCP-47.");
      case i18n_identifiers::UNKNOWN_CODE:
        return absl::InvalidArgumentError("Language code is invalid according to BCP-47.");
      default:
        return LanguageCode::UNDEFINED();
    }
  }
  if (mode == DISALLOW_EMPTY_STRING && text.empty()) {
    return absl::InvalidArgumentError("Language code is the empty string.");
  }
  // Returns the normalized code parsed again, not the parsed input.
  return converter.FromOther(normalized);
}

// Orders pairs by first_language, then by second_language, which gives a strict weak ordering for
// sorted containers.
bool LanguagePairLess::operator()(const LanguagePair& a, const LanguagePair& b) const {
  if (a.first_language() != b.first_language()) return a.first_language() < b.first_language();
  return a.second_language() < b.second_language();
}

}  // namespace data
}  // namespace nmt
}  // namespace nlp
