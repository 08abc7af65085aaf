// The languages of the translator: one tag constant per supported language, the set of all of
// them, the normalisation of a tag an app passes in and the engine's code for a tag.
//
// Public tags are two-letter codes; Hebrew, Indonesian and Norwegian use "he", "id" and "no",
// while the engine and model file names use "iw" for Hebrew. Every model pairs one language with
// English. All functions are pure and thread-safe.
#ifndef API_TRANSLATE_LANGUAGE_H_
#define API_TRANSLATE_LANGUAGE_H_

#include <optional>
#include <set>
#include <string>

#include "absl/strings/string_view.h"

extern const char NVOTranslateLanguageAfrikaans[];
extern const char NVOTranslateLanguageAlbanian[];
extern const char NVOTranslateLanguageArabic[];
extern const char NVOTranslateLanguageBelarusian[];
extern const char NVOTranslateLanguageBengali[];
extern const char NVOTranslateLanguageBulgarian[];
extern const char NVOTranslateLanguageCatalan[];
extern const char NVOTranslateLanguageChinese[];
extern const char NVOTranslateLanguageCroatian[];
extern const char NVOTranslateLanguageCzech[];
extern const char NVOTranslateLanguageDanish[];
extern const char NVOTranslateLanguageDutch[];
extern const char NVOTranslateLanguageEnglish[];
extern const char NVOTranslateLanguageEsperanto[];
extern const char NVOTranslateLanguageEstonian[];
extern const char NVOTranslateLanguageFinnish[];
extern const char NVOTranslateLanguageFrench[];
extern const char NVOTranslateLanguageGalician[];
extern const char NVOTranslateLanguageGeorgian[];
extern const char NVOTranslateLanguageGerman[];
extern const char NVOTranslateLanguageGreek[];
extern const char NVOTranslateLanguageGujarati[];
extern const char NVOTranslateLanguageHaitianCreole[];
extern const char NVOTranslateLanguageHebrew[];
extern const char NVOTranslateLanguageHindi[];
extern const char NVOTranslateLanguageHungarian[];
extern const char NVOTranslateLanguageIcelandic[];
extern const char NVOTranslateLanguageIndonesian[];
extern const char NVOTranslateLanguageIrish[];
extern const char NVOTranslateLanguageItalian[];
extern const char NVOTranslateLanguageJapanese[];
extern const char NVOTranslateLanguageKannada[];
extern const char NVOTranslateLanguageKorean[];
extern const char NVOTranslateLanguageLatvian[];
extern const char NVOTranslateLanguageLithuanian[];
extern const char NVOTranslateLanguageMacedonian[];
extern const char NVOTranslateLanguageMalay[];
extern const char NVOTranslateLanguageMaltese[];
extern const char NVOTranslateLanguageMarathi[];
extern const char NVOTranslateLanguageNorwegian[];
extern const char NVOTranslateLanguagePersian[];
extern const char NVOTranslateLanguagePolish[];
extern const char NVOTranslateLanguagePortuguese[];
extern const char NVOTranslateLanguageRomanian[];
extern const char NVOTranslateLanguageRussian[];
extern const char NVOTranslateLanguageSlovak[];
extern const char NVOTranslateLanguageSlovenian[];
extern const char NVOTranslateLanguageSpanish[];
extern const char NVOTranslateLanguageSwahili[];
extern const char NVOTranslateLanguageSwedish[];
extern const char NVOTranslateLanguageTagalog[];
extern const char NVOTranslateLanguageTamil[];
extern const char NVOTranslateLanguageTelugu[];
extern const char NVOTranslateLanguageThai[];
extern const char NVOTranslateLanguageTurkish[];
extern const char NVOTranslateLanguageUkrainian[];
extern const char NVOTranslateLanguageUrdu[];
extern const char NVOTranslateLanguageVietnamese[];
extern const char NVOTranslateLanguageWelsh[];

// A new set of the 59 supported tags on every call.
std::set<std::string> NVOTranslateAllLanguages();

// "iw", "in" and "nb" give "he", "id" and "no" (exact, case-sensitive); any other supported tag
// gives itself; anything else (other case, region subtags, the empty text) gives no value.
std::optional<std::string> NVOTranslateNormalizeLanguageTag(absl::string_view tag);

// The engine's code for a public tag: "he" gives "iw"; every other tag is returned unchanged.
std::string NVOTranslateInternalLanguageCodeForLanguage(absl::string_view tag);

#endif  // API_TRANSLATE_LANGUAGE_H_
