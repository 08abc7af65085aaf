/*
 * Defines the 59 public tag constants and lists them once in kAllLanguages. From that list it
 * builds both the sorted set handed to callers and a hash set used for lookups. Normalisation
 * first maps three legacy aliases to their current tags, then accepts only tags found in the hash
 * set, so a constant missing from kAllLanguages is neither listed nor accepted. The engine code
 * reverses only the Hebrew alias.
 */
#include "api/translate_language.h"

#include "absl/container/flat_hash_set.h"

const char NVOTranslateLanguageAfrikaans[] = "af";
const char NVOTranslateLanguageAlbanian[] = "sq";
const char NVOTranslateLanguageArabic[] = "ar";
const char NVOTranslateLanguageBelarusian[] = "be";
const char NVOTranslateLanguageBengali[] = "bn";
const char NVOTranslateLanguageBulgarian[] = "bg";
const char NVOTranslateLanguageCatalan[] = "ca";
const char NVOTranslateLanguageChinese[] = "zh";
const char NVOTranslateLanguageCroatian[] = "hr";
const char NVOTranslateLanguageCzech[] = "cs";
const char NVOTranslateLanguageDanish[] = "da";
const char NVOTranslateLanguageDutch[] = "nl";
const char NVOTranslateLanguageEnglish[] = "en";
const char NVOTranslateLanguageEsperanto[] = "eo";
const char NVOTranslateLanguageEstonian[] = "et";
const char NVOTranslateLanguageFinnish[] = "fi";
const char NVOTranslateLanguageFrench[] = "fr";
const char NVOTranslateLanguageGalician[] = "gl";
const char NVOTranslateLanguageGeorgian[] = "ka";
const char NVOTranslateLanguageGerman[] = "de";
const char NVOTranslateLanguageGreek[] = "el";
const char NVOTranslateLanguageGujarati[] = "gu";
const char NVOTranslateLanguageHaitianCreole[] = "ht";
const char NVOTranslateLanguageHebrew[] = "he";
const char NVOTranslateLanguageHindi[] = "hi";
const char NVOTranslateLanguageHungarian[] = "hu";
const char NVOTranslateLanguageIcelandic[] = "is";
const char NVOTranslateLanguageIndonesian[] = "id";
const char NVOTranslateLanguageIrish[] = "ga";
const char NVOTranslateLanguageItalian[] = "it";
const char NVOTranslateLanguageJapanese[] = "ja";
const char NVOTranslateLanguageKannada[] = "kn";
const char NVOTranslateLanguageKorean[] = "ko";
const char NVOTranslateLanguageLatvian[] = "lv";
const char NVOTranslateLanguageLithuanian[] = "lt";
const char NVOTranslateLanguageMacedonian[] = "mk";
const char NVOTranslateLanguageMalay[] = "ms";
const char NVOTranslateLanguageMaltese[] = "mt";
const char NVOTranslateLanguageMarathi[] = "mr";
const char NVOTranslateLanguageNorwegian[] = "no";
const char NVOTranslateLanguagePersian[] = "fa";
const char NVOTranslateLanguagePolish[] = "pl";
const char NVOTranslateLanguagePortuguese[] = "pt";
const char NVOTranslateLanguageRomanian[] = "ro";
const char NVOTranslateLanguageRussian[] = "ru";
const char NVOTranslateLanguageSlovak[] = "sk";
const char NVOTranslateLanguageSlovenian[] = "sl";
const char NVOTranslateLanguageSpanish[] = "es";
const char NVOTranslateLanguageSwahili[] = "sw";
const char NVOTranslateLanguageSwedish[] = "sv";
const char NVOTranslateLanguageTagalog[] = "tl";
const char NVOTranslateLanguageTamil[] = "ta";
const char NVOTranslateLanguageTelugu[] = "te";
const char NVOTranslateLanguageThai[] = "th";
const char NVOTranslateLanguageTurkish[] = "tr";
const char NVOTranslateLanguageUkrainian[] = "uk";
const char NVOTranslateLanguageUrdu[] = "ur";
const char NVOTranslateLanguageVietnamese[] = "vi";
const char NVOTranslateLanguageWelsh[] = "cy";

namespace {

// A tag must appear here to be returned by NVOTranslateAllLanguages or accepted by normalisation.
// The views in SupportedTags point into these arrays, which have static storage.
constexpr const char* kAllLanguages[] = {
    NVOTranslateLanguageAfrikaans,
    NVOTranslateLanguageAlbanian,
    NVOTranslateLanguageArabic,
    NVOTranslateLanguageBelarusian,
    NVOTranslateLanguageBengali,
    NVOTranslateLanguageBulgarian,
    NVOTranslateLanguageCatalan,
    NVOTranslateLanguageChinese,
    NVOTranslateLanguageCroatian,
    NVOTranslateLanguageCzech,
    NVOTranslateLanguageDanish,
    NVOTranslateLanguageDutch,
    NVOTranslateLanguageEnglish,
    NVOTranslateLanguageEsperanto,
    NVOTranslateLanguageEstonian,
    NVOTranslateLanguageFinnish,
    NVOTranslateLanguageFrench,
    NVOTranslateLanguageGalician,
    NVOTranslateLanguageGeorgian,
    NVOTranslateLanguageGerman,
    NVOTranslateLanguageGreek,
    NVOTranslateLanguageGujarati,
    NVOTranslateLanguageHaitianCreole,
    NVOTranslateLanguageHebrew,
    NVOTranslateLanguageHindi,
    NVOTranslateLanguageHungarian,
    NVOTranslateLanguageIcelandic,
    NVOTranslateLanguageIndonesian,
    NVOTranslateLanguageIrish,
    NVOTranslateLanguageItalian,
    NVOTranslateLanguageJapanese,
    NVOTranslateLanguageKannada,
    NVOTranslateLanguageKorean,
    NVOTranslateLanguageLatvian,
    NVOTranslateLanguageLithuanian,
    NVOTranslateLanguageMacedonian,
    NVOTranslateLanguageMalay,
    NVOTranslateLanguageMaltese,
    NVOTranslateLanguageMarathi,
    NVOTranslateLanguageNorwegian,
    NVOTranslateLanguagePersian,
    NVOTranslateLanguagePolish,
    NVOTranslateLanguagePortuguese,
    NVOTranslateLanguageRomanian,
    NVOTranslateLanguageRussian,
    NVOTranslateLanguageSlovak,
    NVOTranslateLanguageSlovenian,
    NVOTranslateLanguageSpanish,
    NVOTranslateLanguageSwahili,
    NVOTranslateLanguageSwedish,
    NVOTranslateLanguageTagalog,
    NVOTranslateLanguageTamil,
    NVOTranslateLanguageTelugu,
    NVOTranslateLanguageThai,
    NVOTranslateLanguageTurkish,
    NVOTranslateLanguageUkrainian,
    NVOTranslateLanguageUrdu,
    NVOTranslateLanguageVietnamese,
    NVOTranslateLanguageWelsh,
};

const absl::flat_hash_set<absl::string_view>& SupportedTags() {
  // Built once, on the first call, by a function-local static initialisation, and never freed, so
  // the views it holds stay valid for the whole process.
  static const auto* const tags =
      new absl::flat_hash_set<absl::string_view>(std::begin(kAllLanguages), std::end(kAllLanguages));
  return *tags;
}

}  // namespace

std::set<std::string> NVOTranslateAllLanguages() {
  // Copies each tag into a std::string, so every call returns a new, independent sorted set.
  return std::set<std::string>(std::begin(kAllLanguages), std::end(kAllLanguages));
}

std::optional<std::string> NVOTranslateNormalizeLanguageTag(absl::string_view tag) {
  // The aliases are checked before the lookup because they are not in the supported set. Matching
  // is exact, so "IW" or "iw-IL" fall through and give no value.
  if (tag == "iw") return std::string(NVOTranslateLanguageHebrew);
  if (tag == "in") return std::string(NVOTranslateLanguageIndonesian);
  if (tag == "nb") return std::string(NVOTranslateLanguageNorwegian);
  // Returns a copy of the input, so "cy" gives "cy". The empty text is not in the set and gives no
  // value.
  if (SupportedTags().contains(tag)) return std::string(tag);
  return std::nullopt;
}

std::string NVOTranslateInternalLanguageCodeForLanguage(absl::string_view tag) {
  // Compares content, not pointers. Only "he" changes, so "id" stays "id" even though "in" is
  // accepted as its alias on input.
  if (tag == NVOTranslateLanguageHebrew) return "iw";
  return std::string(tag);
}
