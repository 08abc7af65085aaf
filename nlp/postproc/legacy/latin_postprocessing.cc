/*
 * Implements the passes of LatinPostProcessor on a PreProcText. RemoveSuffixes and
 * SelectiveTrueCase both flatten the text into one string, with tokens joined by spaces and units
 * by tabs, and hand it back to Set. After either of them, each token carries only its matching
 * string and default flags. MapCharactersInToken works on one string, and MergeContractions only
 * sets attached_to_next_ flags, so neither changes the token count. SelectiveTitleCase and
 * MergeCompoundParts leave the text untouched.
 */
#include "nlp/postproc/legacy/latin_postprocessing.h"

#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "i18n/icu/case_mapping.h"
#include "nlp/postproc/internal/postproc_utilities.h"
#include "nlp/preproc/internal/char_classes.h"

namespace nlp {
namespace legacy_postproc {

const char kTrueBylineEndToken[] = "--";

namespace {

constexpr absl::string_view kBylineMarker = "#--#";

// Compares whole words, so only a token that is exactly ".", "!", "?" or the byline marker ends a
// sentence; a token such as "etc." does not.
bool EndsSentence(absl::string_view word) {
  return word == "." || word == "!" || word == "?" || word == kBylineMarker;
}

// The words of a unit's non-empty matching strings.
std::vector<std::string> UnitWords(const TextUnit& unit) {
  // Splitting on single spaces with SkipEmpty drops empty matching strings, and it also cuts a
  // matching string that holds a space into several words.
  return absl::StrSplit(unit.GetString(" ", ""), ' ', absl::SkipEmpty());
}

// The auxiliaries that take the negation "n't" ("ca" of can't, "wo" of won't, "sha" of shan't).
const absl::flat_hash_set<std::string>& FirstTokens() {
  // Built once on first call and never freed, so the set outlives static destruction. The entries
  // are lower-case, so callers lower-case a word before the lookup.
  static const absl::flat_hash_set<std::string>* const first_tokens =
      new absl::flat_hash_set<std::string>{
          "might", "are", "ca",     "could", "did",  "do",    "does",  "had", "has", "have",
          "is",    "need", "ai",    "should", "was", "were",  "would", "must", "wo", "sha"};
  return *first_tokens;
}

}  // namespace

void LatinPostProcessor::RemoveSuffixes(PreProcText* text) const {
  std::vector<std::string> units;
  units.reserve(text->NUnits());
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    std::vector<absl::string_view> strings;
    strings.reserve(unit->NTokens());
    // Takes string_, not the raw string, so whatever the raw string held beyond the matching
    // string is gone once Set rebuilds the text.
    for (int i = 0; i < unit->NTokens(); ++i) strings.push_back(unit->GetToken(i)->string_);
    units.push_back(absl::StrJoin(strings, " "));
  }
  // Tabs keep unit boundaries, so a unit whose tokens are all empty survives as an empty unit. An
  // empty token leaves only an extra space, which yields no token.
  text->Set(absl::StrJoin(units, "\t"));
}

void LatinPostProcessor::ToTitleFirstCharOfSentence(std::vector<std::string>* words) const {
  bool sentence_started = false;
  for (std::string& word : *words) {
    // Leading punctuation is stepped over, so in "« bonjour »" it is "bonjour" that gets
    // title-cased. After an end word the flag drops, and the next non-punctuation word is
    // capitalised: "le chat . il" gives "Le chat . Il".
    if (!sentence_started && !CharClasses::IsPunctuation(word)) {
      VLOG(5) << "Before: " << word;
      zellicu::ToTitleFirst(LanguageCode(language_), &word);
      VLOG(5) << "After: " << word;
      sentence_started = true;
    }
    if (EndsSentence(word)) sentence_started = false;
  }
}

void LatinPostProcessor::SelectiveTrueCase(absl::string_view source_text,
                                           bool is_partial_sentence,
                                           bool /*is_title_or_headline*/,
                                           PreProcText* text) const {
  // A target sentence is capitalised only when its source did not begin in lower case.
  const bool capitalize =
      !is_partial_sentence && !PostprocUtilities::StartsWithLowerCase(source_text);
  VLOG(2) << "source_sentence: '" << source_text << "'";
  std::vector<std::string> units;
  units.reserve(text->NUnits());
  for (int u = 0; u < text->NUnits(); ++u) {
    std::vector<std::string> words = UnitWords(*text->GetUnit(u));
    // An empty unit still gets an empty slot, so the tab join keeps every unit in its position and
    // the unit count unchanged.
    if (words.empty()) {
      units.emplace_back();
      continue;
    }
    VLOG(1) << "TrueCase input (" << capitalize << "," << capitalize << "): '"
            << absl::StrJoin(words, " ") << "'";
    if (capitalize) {
      ToTitleFirstCharOfSentence(&words);
      VLOG(5) << "After Upper: " << absl::StrJoin(words, " ");
    }
    for (std::string& word : words) {
      // Replaced only after casing, so the marker still ends a sentence: "a b #--# c" with source
      // "A" gives "A b -- C".
      if (word == kBylineMarker) word = kTrueBylineEndToken;
    }
    VLOG(1) << "TrueCase output (" << capitalize << "," << capitalize << "): '"
            << absl::StrJoin(words, " ") << "'";
    units.push_back(absl::StrJoin(words, " "));
  }
  text->Set(absl::StrJoin(units, "\t"));
  VLOG(3) << "LatinPostProcessor::PostProcess() After SelectiveTrueCase(): "
          << text->GetRawString(" ", "\n");
}

void LatinPostProcessor::SelectiveTitleCase(absl::string_view /*source_text*/,
                                            bool /*is_partial_sentence*/,
                                            bool /*is_title_or_headline*/,
                                            PreProcText* /*text*/) const {}

void LatinPostProcessor::MapCharactersInToken(const Language& language, std::string* s) const {
  // Only Romanian changes. StrReplaceAll makes one pass, so each cedilla letter is mapped once and
  // the output is never rescanned.
  if (language != i18n::languages::ROMANIAN) return;
  // Romanian is written with the comma-below letters; the cedilla ones are a legacy encoding.
  *s = absl::StrReplaceAll(*s, {{"\u015F", "\u0219"},
                                {"\u015E", "\u0218"},
                                {"\u0163", "\u021B"},
                                {"\u0162", "\u021A"}});
}

void LatinPostProcessor::MergeCompoundParts(Language /*language*/,
                                            PreProcText* /*text*/) const {}

void LatinPostProcessor::MergeContractions(Language language, PreProcText* text) const {
  if (language != i18n::languages::ENGLISH) return;
  const absl::flat_hash_set<std::string>& first_tokens = FirstTokens();
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int i = 1; i < unit->NTokens(); ++i) {
      // Starts at token 1 because the auxiliary must come before "n't". Lower-casing is ASCII
      // only, so "N'T" matches, but "n’t" with a typographic apostrophe does not.
      if (absl::AsciiStrToLower(unit->GetToken(i)->string_) != "n't") continue;
      ::Token* previous = unit->GetToken(i - 1);
      if (first_tokens.contains(absl::AsciiStrToLower(previous->string_))) {
        // Only the flag changes, so "do n't" renders as "don't" while both tokens remain.
        previous->attached_to_next_ = true;
      }
    }
  }
}

}  // namespace legacy_postproc
}  // namespace nlp
