/*
 * Reads language pairs, either as two separate names or as one text with a separator, into
 * enumeration values or canonical code strings, and prints them back. The enumeration path
 * resolves each name through the language table and logs failures at ERROR. The code path never
 * fails: it maps an empty name to "und" and can also rewrite "fil" and "jv" into the compatible
 * codes held in a small map. Each piece of text goes through the same per-name helper, whichever
 * public entry point was called.
 */
#include "nlp/common/internal/language_pair.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "nlp/nmt/data/public/language_util.h"

namespace nlp {
namespace {

using ::i18n::languages::Language;

// Built once on first use; the heap copy is never freed, so it has no destructor to run at exit.
// Function-local static initialisation makes the first call safe from any thread.
const absl::flat_hash_map<std::string, std::string>& CompatibilityMap() {
  static const auto* const map =
      new absl::flat_hash_map<std::string, std::string>{{"fil", "tl"}, {"jv", "jw"}};
  return *map;
}

// Starts from UNKNOWN_LANGUAGE and returns that same value when the lookup fails, so a
// half-written output is never passed on.
Language ResolveLanguage(absl::string_view name) {
  Language language = i18n::languages::UNKNOWN_LANGUAGE;
  if (!LanguageFromCodeOrName(name, &language)) {
    LOG(ERROR) << "Could not parse language " << name;
    return i18n::languages::UNKNOWN_LANGUAGE;
  }
  return language;
}

// An empty name short-circuits to "und" without consulting the table. The compatibility step
// canonicalises the code again before its map lookup.
std::string CodeOfName(absl::string_view name, bool backwards_compatible) {
  const std::string code = name.empty() ? "und" : nmt::data::LanguageCodeFromNameOrCode(name);
  return backwards_compatible ? GetBackwardsCompatibleLanguageCode(code) : code;
}

// Lets a null separator, or a null name or code from the enumeration, print as nothing.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::pair<Language, Language> GetLanguagePairFromNames(absl::string_view name1,
                                                       absl::string_view name2) {
  const Language source = ResolveLanguage(name1);
  const Language target = ResolveLanguage(name2);
  return {source, target};
}

std::pair<Language, Language> GetLanguagePairFromString(absl::string_view text,
                                                        const std::string& separator) {
  // Empty pieces are kept, so "en|" splits into two pieces, and the empty second name is then
  // resolved (and logged) like any other.
  const std::vector<absl::string_view> names = absl::StrSplit(text, separator);
  if (names.size() != 2) {
    LOG(ERROR) << "Expected two languages separated by '" << separator << "' but got '" << text
               << "'";
    return {i18n::languages::UNKNOWN_LANGUAGE, i18n::languages::UNKNOWN_LANGUAGE};
  }
  return GetLanguagePairFromNames(names[0], names[1]);
}

std::string PrintLanguagePair(const std::pair<Language, Language>& pair) {
  return PrintLanguagePair(pair, " ", /*use_codes=*/false);
}

std::string PrintLanguagePair(const std::pair<Language, Language>& pair, const char* separator,
                              bool use_codes) {
  // Chooses codes or English names once, so both members of the pair use the same form.
  const auto text = [use_codes](Language language) {
    return OrEmpty(use_codes ? ::LanguageCode(language) : ::LanguageName(language));
  };
  return absl::StrCat(text(pair.first), OrEmpty(separator), text(pair.second));
}

std::pair<std::string, std::string> GetLanguageCodePairFromNames(absl::string_view name1,
                                                                 absl::string_view name2,
                                                                 bool backwards_compatible) {
  return {CodeOfName(name1, backwards_compatible), CodeOfName(name2, backwards_compatible)};
}

std::pair<std::string, std::string> GetLanguageCodePairFromString(absl::string_view text,
                                                                  absl::string_view separator,
                                                                  bool backwards_compatible) {
  const std::vector<absl::string_view> names = absl::StrSplit(text, separator);
  // StrSplit yields at least one piece even for empty text, so names[0] always exists. A missing
  // second piece becomes an empty view, which CodeOfName turns into "und". For example, "English"
  // gives {"en", "und"}.
  const absl::string_view second = names.size() > 1 ? names[1] : absl::string_view();
  return GetLanguageCodePairFromNames(names[0], second, backwards_compatible);
}

std::string PrintLanguageCodePair(const std::pair<std::string, std::string>& pair,
                                  const char* separator) {
  return absl::StrCat(pair.first, OrEmpty(separator), pair.second);
}

std::string GetBackwardsCompatibleLanguageCode(absl::string_view name_or_code) {
  // The map keys are canonical codes, so the input is canonicalised first; any spelling that
  // canonicalises to "fil" or "jv" is rewritten, and every other code passes through.
  std::string code = nmt::data::LanguageCodeFromNameOrCode(name_or_code);
  const auto found = CompatibilityMap().find(code);
  return found != CompatibilityMap().end() ? found->second : code;
}

}  // namespace nlp
