/*
 * Maps the engine's Language enumeration to and from language codes. The constructor fills two
 * tables under the mutex: from_other_, indexed by enum value, and to_other_, keyed by code text.
 * Both come from the language table and the override lists, and a language matcher is built over
 * every code that was mapped. Exact lookups read to_other_ under a reader lock, while best-match
 * lookups also write non-exact entries into it, up to twice the size of the exact table. The free
 * functions at the end add Portuguese, Chinese and written-language special cases around the
 * singleton's lookups.
 */
#include "i18n/identifiers/langenclanguagecodeconverter.h"

#include <cstdint>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "i18n/identifiers/languagecodeconstants.h"
#include "i18n/identifiers/languageprioritylist.h"

namespace i18n_identifiers {

using ::i18n::languages::Language;
namespace languages = ::i18n::languages;

namespace {

// One row of the override tables: a code text and the enumeration value it pairs with.
struct CodeAndLanguage {
  absl::string_view code;
  Language language;
};

// Values whose code differs from the language table's.
constexpr CodeAndLanguage kBothDirectionsOverrides[] = {
    {"mul", languages::TG_UNKNOWN_LANGUAGE}, {"und", languages::UNKNOWN_LANGUAGE},
    {"fil", languages::TAGALOG},             {"jv", languages::JAVANESE},
    {"zh-Hant", languages::CHINESE_T},       {"pt", languages::PORTUGUESE_B},
};

// Values that get no two-way row: their code comes from kForwardsOnly.
constexpr Language kNotBothDirections[] = {languages::PORTUGUESE, languages::TWI,
                                           languages::MOLDAVIAN};

// Codes that map to a value, but not back.
constexpr CodeAndLanguage kBackwardsOnly[] = {
    {"ckb", languages::KURDISH},
    {"kmr", languages::KURDISH},
    {"he", languages::HEBREW},
    {"in", languages::INDONESIAN},
    {"jw", languages::JAVANESE},
    {"ji", languages::YIDDISH},
    {"tl", languages::TAGALOG},
    {"pt-BR", languages::PORTUGUESE_B},
    {"nb", languages::NORWEGIAN},
    {"mo", languages::MOLDAVIAN},
    {"tw", languages::TWI},
    {"sd-IN", languages::SINDHI},
    {"pcm", languages::CREOLES_AND_PIDGINS_ENGLISH_BASED},
};

// Values that map to a code, but not back.
constexpr CodeAndLanguage kForwardsOnly[] = {
    {"pt-PT", languages::PORTUGUESE},
    {"ro", languages::MOLDAVIAN},
    {"tw", languages::TWI},
};

// The code text of a two-way row for `value`.
absl::string_view BothDirectionsCode(Language value) {
  // An override row wins over the language table, and the first row with the value is used.
  for (const CodeAndLanguage& row : kBothDirectionsOverrides) {
    if (row.language == value) return row.code;
  }
  // Otherwise the text comes from the global LanguageCode function for the value.
  return ::LanguageCode(value);
}

bool IsBothDirections(Language value) {
  for (Language excluded : kNotBothDirections) {
    if (excluded == value) return false;
  }
  return true;
}

bool InRange(Language value) {
  // The unsigned cast sends negative values above the limit, so -1, read as 4294967295, is
  // rejected like values at or past NUM_LANGUAGES.
  return static_cast<uint32_t>(value) < static_cast<uint32_t>(languages::NUM_LANGUAGES);
}

// No script, Zzzz or Latn.
bool HasPlainScript(const LanguageCode& code) {
  // Resolved once on the first call and kept for the process.
  static const ScriptCode kLatin = ScriptCodeConverter::GetSingleton()->FromOther("Latn");
  return code.script() == kNoScript || code.script() == kUnknownScript ||
         code.script() == kLatin;
}

}  // namespace

const LanguageEnumLanguageCodeConverter* LanguageEnumLanguageCodeConverter::GetSingleton() {
  static const LanguageEnumLanguageCodeConverter* const converter =
      new LanguageEnumLanguageCodeConverter();
  return converter;
}

LanguageEnumLanguageCodeConverter::LanguageEnumLanguageCodeConverter()
    : language_code_converter_(&LanguageCodeConverter::GetSingleton()),
      from_other_(languages::NUM_LANGUAGES, language_code::UNDEFINED()) {
  LanguagePriorityList supported;
  // The matcher's list starts with "und"; the loop skips UNKNOWN_LANGUAGE, so "und" is not added
  // twice.
  supported.AddLang(LanguageCode(language_code::UNDEFINED()));
  {
    absl::MutexLock lock(&mutex_);
    for (int i = 0; i < languages::NUM_LANGUAGES; ++i) {
      const Language value = static_cast<Language>(i);
      // PORTUGUESE, TWI and MOLDAVIAN get no two-way row. Their codes come from kForwardsOnly
      // instead, and "tw" and "mo" map back to them through kBackwardsOnly.
      if (!IsBothDirections(value)) continue;
      // FromOther may fold a synonym into its preferred code, so a value's two-way code is the
      // folded one.
      LanguageCode code = language_code_converter_->FromOther(BothDirectionsCode(value));
      SetToOther(code, value);
      SetFromOther(value, code);
      if (value != languages::UNKNOWN_LANGUAGE) supported.AddLang(std::move(code));
    }
    for (const CodeAndLanguage& row : kBackwardsOnly) {
      // DISTINGUISH_SYNONYMS keeps texts such as "he" apart from their folded form, so these rows
      // get their own keys; a text already mapped by the first loop would stop the process in
      // SetToOther.
      LanguageCode code =
          language_code_converter_->FromOtherGeneral(row.code, DISTINGUISH_SYNONYMS);
      SetToOther(code, row.language);
      supported.AddLang(std::move(code));
    }
    for (const CodeAndLanguage& row : kForwardsOnly) {
      SetFromOther(row.language,
                   language_code_converter_->FromOtherGeneral(row.code, DISTINGUISH_SYNONYMS));
    }
    // Later best-match entries can at most double the table: with 300 exact rows the cap is 600.
    max_to_other_size_ = 2 * to_other_.size();
  }
  matcher_ = std::make_unique<LanguageMatcher>(supported);
}

LanguageEnumLanguageCodeConverter::~LanguageEnumLanguageCodeConverter() = default;

void LanguageEnumLanguageCodeConverter::SetToOther(const LanguageCode& code, Language value) {
  const std::string s(code.ToString());
  auto existing = to_other_.find(s);
  // Each code text may be mapped only once, and a second mapping is fatal, naming both values. The
  // message dereferences existing only when the check fails, that is, when the find has succeeded.
  CHECK(!to_other_.contains(s)) << s << " is already mapped to "
                                << LanguageEnumName(existing->second.language)
                                << ". Can't map it to " << LanguageEnumName(value);
  to_other_.emplace(s, LookupValue{true, value});
}

void LanguageEnumLanguageCodeConverter::SetFromOther(Language value, const LanguageCode& code) {
  const LanguageCode& mapping = from_other_[value];
  // A value may receive only one code: any slot that no longer holds "und" makes a second mapping
  // fatal.
  CHECK(mapping == language_code::UNDEFINED())
      << LanguageEnumName(value) << " is already mapped to " << mapping
      << ". Can't map it to " << code;
  from_other_[value] = code;
}

Language LanguageEnumLanguageCodeConverter::ToOther(const LanguageCode& code) const {
  absl::ReaderMutexLock lock(&mutex_);
  auto found = to_other_.find(code.ToString());
  // Entries added by best matching are marked not exact and read as unknown here, so they never
  // change exact results.
  if (found == to_other_.end() || !found->second.exact) return languages::UNKNOWN_LANGUAGE;
  return found->second.language;
}

const LanguageCode& LanguageEnumLanguageCodeConverter::FromOther(Language value) const {
  if (!InRange(value)) return language_code::UNDEFINED();
  return from_other_[value];
}

CodeStatus LanguageEnumLanguageCodeConverter::GetStatusFromOther(Language value) const {
  if (!InRange(value)) return ILLFORMED_CODE;
  return language_code_converter_->GetStatus(FromOther(value));
}

CodeStatus LanguageEnumLanguageCodeConverter::GetStatus(const LanguageCode& code) const {
  // A code with no exact row is unknown to this converter even when the language-code converter
  // knows it; "und" itself is passed on to that converter's rating.
  if (ToOther(code) == languages::UNKNOWN_LANGUAGE && code != language_code::UNDEFINED()) {
    return UNKNOWN_CODE;
  }
  return language_code_converter_->GetStatus(code);
}

const LanguageCode& LanguageEnumLanguageCodeConverter::GetUnknown() const {
  return language_code::UNDEFINED();
}

Language LanguageEnumLanguageCodeConverter::ComputeBestMatch(const LanguageCode& code) const {
  static const LanguageCode* const kMoldavian = new LanguageCode(
      LanguageCodeConverter::GetSingleton().FromOtherGeneral("mo", DISTINGUISH_SYNONYMS));
  static const LanguageCode* const kSerboCroatian = new LanguageCode(
      LanguageCodeConverter::GetSingleton().FromOtherGeneral("sh", DISTINGUISH_SYNONYMS));
  const LanguageCode language = code.language_subtag();
  // For example, "ro-MD" or "ro-Latn" returns ROMANIAN directly, and "mo" and "sh", kept unfolded
  // by DISTINGUISH_SYNONYMS, return their own values. A code with another script, such as
  // "sh-Cyrl", goes to the matcher.
  if (HasPlainScript(code)) {
    if (language == language_code::ROMANIAN()) return languages::ROMANIAN;
    if (language == *kMoldavian) return languages::MOLDAVIAN;
    if (language == *kSerboCroatian) return languages::SERBO_CROATIAN;
  }
  const absl::optional<LanguageCode> match = matcher_->GetBestMatchForLang(code);
  if (!match.has_value()) return languages::UNKNOWN_LANGUAGE;
  // This runs under the writer lock taken by ToOtherBestMatch, its only caller in this file.
  auto found = to_other_.find(match->ToString());
  return found != to_other_.end() ? found->second.language : languages::UNKNOWN_LANGUAGE;
}

Language LanguageEnumLanguageCodeConverter::ToOtherBestMatch(const LanguageCode& code) const {
  const absl::string_view text = code.ToString();
  {
    // Fast path: any entry, exact or best-match, answers under the shared lock.
    absl::ReaderMutexLock lock(&mutex_);
    auto found = to_other_.find(text);
    if (found != to_other_.end()) return found->second.language;
  }
  absl::MutexLock lock(&mutex_);
  // The text is looked up again under the exclusive lock, because another thread may have inserted
  // it between the two locks.
  auto found = to_other_.find(text);
  if (found != to_other_.end()) return found->second.language;
  const Language value = ComputeBestMatch(code);
  // Once the cap is reached, results are still computed but no longer remembered.
  if (to_other_.size() < max_to_other_size_) {
    to_other_.emplace(std::string(text), LookupValue{false, value});
  }
  return value;
}

size_t LanguageEnumLanguageCodeConverter::ToOtherSizeForTesting() const {
  absl::ReaderMutexLock lock(&mutex_);
  return to_other_.size();
}

Language HalvyEnumFromLanguageCode(const LanguageCode& code) {
  // For example, "pt" gives PORTUGUESE and "pt-BR" gives PORTUGUESE_B, unlike the table, which
  // maps "pt" to PORTUGUESE_B. "pt-PT" gives PORTUGUESE_P and a region of "ZZ" gives PORTUGUESE,
  // while other Portuguese regions fall through to best matching.
  if (code.language_subtag() == language_code::PORTUGUESE()) {
    if (code == language_code::PORTUGUESE()) return languages::PORTUGUESE;
    const RegionCode region_code = code.region_subtag();
    const absl::string_view region = region_code.ToString();
    if (region == "BR") return languages::PORTUGUESE_B;
    if (region == "PT") return languages::PORTUGUESE_P;
    if (region == "ZZ") return languages::PORTUGUESE;
  }
  return LanguageEnumLanguageCodeConverter::GetSingleton()->ToOtherBestMatch(code);
}

const LanguageCode& HalvyLanguageCodeFromEnum(Language value) {
  // Four values map to fixed constants; every other value takes the singleton's code, which is
  // "und" when out of range.
  switch (value) {
    case languages::PORTUGUESE:
      return language_code::PORTUGUESE();
    case languages::CHINESE:
      return language_code::CHINA_CHINESE();
    case languages::CHINESE_T:
      return language_code::TAIWAN_CHINESE();
    case languages::PORTUGUESE_B:
      return language_code::BRAZILIAN_PORTUGUESE();
    default:
      return LanguageEnumLanguageCodeConverter::GetSingleton()->FromOther(value);
  }
}

Language HackEnumFromLangIdLanguageCode(const LanguageCode& code) {
  const Language value = LanguageEnumLanguageCodeConverter::GetSingleton()->ToOtherBestMatch(code);
  if (value != languages::UNKNOWN_LANGUAGE) return value;
  // Only a code with an explicit script reaches the fallback below, which compares its written
  // language with six fixed texts; for example, "ru-Latn" gives RUSSIAN.
  if (code.script() == kNoScript) return languages::UNKNOWN_LANGUAGE;
  static constexpr CodeAndLanguage kWrittenLanguages[] = {
      {"bg-Latn", languages::BULGARIAN}, {"el-Latn", languages::GREEK},
      {"ks-Deva", languages::KASHMIRI},  {"ms-Arab", languages::MALAY},
      {"pa-Arab", languages::PUNJABI},   {"ru-Latn", languages::RUSSIAN},
  };
  const LanguageCode written = code.written_language();
  for (const CodeAndLanguage& row : kWrittenLanguages) {
    if (written.ToString() == row.code) return row.language;
  }
  return languages::UNKNOWN_LANGUAGE;
}

}  // namespace i18n_identifiers
