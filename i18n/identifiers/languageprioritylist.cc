/*
 * Builds and prints weighted language lists. AddLangAndWeight is the one place that enforces
 * unique codes and the weight range, and every other adder and the text parser go through it. The
 * parser splits text on commas and reads each piece as "lang;q=weight" or as a bare language. It
 * then lower-cases the language, maps a few language names to codes and converts the result with
 * LanguageCodeConverter.
 */
#include "i18n/identifiers/languageprioritylist.h"

#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "re2/re2.h"
#include "strings/case.h"
#include "strings/numbers.h"

namespace i18n_identifiers {
namespace {

// Language names that some clients send instead of codes.
const std::map<std::string, std::string>& AcceptLangHeaderHackMap() {
  // Keys are lower case because the lookup happens after lower-casing.
  static const auto* const accept_lang_header_hack_map = new std::map<std::string, std::string>{
      {"deutsch", "de"}, {"english", "en"}, {"french", "fr"}, {"italian", "it"}};
  return *accept_lang_header_hack_map;
}

// One element with a weight: group 1 is the language text, group 2 the weight.
const RE2& AcceptLangPattern() {
  static const RE2* const kAcceptLangPattern =
      new RE2(R"(\s*([^\s;]+)\s*;\s*q\s*=\s*(\S+)\s*)");
  return *kAcceptLangPattern;
}

}  // namespace

std::string LanguageWeightPairList::ToString() const {
  std::string result;
  for (const LanguageWeightPair& pair : *this) {
    if (!result.empty()) result.append(", ");
    result.append(pair.code.ToString().data(), pair.code.ToString().size());
    // A weight of exactly 1 is written as the code alone, e.g. "fr" rather than "fr;q=1".
    if (pair.weight != 1) {
      result.append(";q=");
      result.append(NUVIOx_strings::RoundTripDtoa(pair.weight));
    }
  }
  return result;
}

LanguagePriorityList& LanguagePriorityList::AddLangAndWeight(LanguageCode&& code, double weight) {
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    // Removal comes before the range check, so an out-of-range weight still deletes an earlier
    // entry. One erase is enough because codes are unique.
    if (it->code == code) {
      list_.erase(it);
      break;
    }
  }
  // Written so that NaN fails too.
  if (!(weight > 0 && weight <= 1)) return *this;
  list_.push_back(LanguageWeightPair{std::move(code), weight});
  return *this;
}

LanguagePriorityList& LanguagePriorityList::AddLangSet(absl::Span<const LanguageCode> codes) {
  for (const LanguageCode& code : codes) AddLangAndWeight(LanguageCode(code), 1);
  return *this;
}

LanguagePriorityList& LanguagePriorityList::AddLangPriorityList(const LanguagePriorityList& other) {
  // Adding a list to itself would erase the very nodes being walked; returning early leaves the
  // list unchanged.
  if (&other == this) return *this;
  for (const LanguageWeightPair& pair : other.list_) {
    AddLangAndWeight(LanguageCode(pair.code), pair.weight);
  }
  return *this;
}

LanguagePriorityList& LanguagePriorityList::AddLangListString(absl::string_view text) {
  return AddLangListStringGeneral(text, true);
}

LanguagePriorityList& LanguagePriorityList::AddLangListStringGeneral(absl::string_view text,
                                                                     bool always_convert) {
  const LanguageCodeConverter& converter = LanguageCodeConverter::GetSingleton();
  for (absl::string_view piece : absl::StrSplit(text, ',', absl::SkipEmpty())) {
    re2::StringPiece matched_language;
    double weight = 1;
    absl::string_view language_text;
    // For "English ; q = 0.7", group 1 is "English" and the weight is 0.7.
    if (RE2::FullMatch(re2::StringPiece(piece.data(), piece.size()), AcceptLangPattern(),
                       &matched_language, &weight)) {
      language_text = absl::string_view(matched_language.data(), matched_language.size());
    } else {
      // A piece without a valid weight part weighs 1; for example "en;q=abc" becomes the language
      // text "en;q=abc".
      language_text = absl::StripAsciiWhitespace(piece);
      weight = 1;
    }
    // This skips pieces made only of blanks, such as " ".
    if (language_text.empty()) continue;
    std::string language = absl::AsciiStrToLower(language_text);
    const auto& hack_map = AcceptLangHeaderHackMap();
    auto mapped = hack_map.find(language);
    if (mapped != hack_map.end()) language = mapped->second;
    LanguageCode code = always_convert ? converter.FromOther(language)
                                       : converter.TryFromOther(language);
    // A text that converts to UNDEFINED is dropped unless it was "und" in any case, so "*"
    // vanishes while "UND" stays as "und".
    if (code == LanguageCode::UNDEFINED() &&
        NUVIOx_strings::AsciiCaseInsensitiveCompare(language_text, "und") != 0) {
      continue;
    }
    AddLangAndWeight(std::move(code), weight);
  }
  return *this;
}

std::ostream& operator<<(std::ostream& out, const LanguagePriorityList& list) {
  return out << list.ToString();
}

}  // namespace i18n_identifiers
