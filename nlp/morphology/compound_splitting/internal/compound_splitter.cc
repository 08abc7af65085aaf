/*
 * Splits compound words into parts, per language, using a scorer built from each language's
 * compound vocabulary. Create builds a splitter with the default word mapper and one scorer per
 * vocabulary, and collects each language's exception fingerprints. Split maps the word and rejects
 * exceptions. It then removes the longest separable prefix and suffix, runs a cheapest-path search
 * over the character positions of the remaining stem, and rebuilds the parts from back pointers.
 * After that it handles joint morphemes, fills in lemmas and reapplies the word's capitalisation.
 * SplitAndReplace applies Split to each space-separated word of each tab-separated field of a
 * text.
 */
#include "nlp/morphology/compound_splitting/internal/compound_splitter.h"

#include <algorithm>
#include <limits>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "base/singleton.h"
#include "i18n/utf8/letters_and_case.h"
#include "platform/fingerprint_interleaved.h"
#include "util/utf8/internal/unilib.h"

using i18n::languages::Language;

namespace {

constexpr double kMaxCost = std::numeric_limits<double>::max();
// No part is longer than this many characters, whatever the vocabulary says.
constexpr int kMaxPartLength = 50;

// The byte offsets at which the UTF-8 characters of `text` begin, followed by its size. A byte
// that starts no valid sequence counts as one character, and a sequence cut short by the end of
// the text ends there.
std::vector<size_t> CharacterOffsets(absl::string_view text) {
  std::vector<size_t> offsets;
  size_t i = 0;
  while (i < text.size()) {
    offsets.push_back(i);
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // For example, "a中" gives {0, 1, 4}. A text ending in "\xE4\xB8" counts those two bytes as one
    // character, because the step is capped at the bytes that remain.
    size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    i += std::min(length, text.size() - i);
  }
  offsets.push_back(text.size());
  return offsets;
}

// Appends the part to emit for a separable affix when there is one.
void AppendAffixPart(const std::pair<std::string, std::string>& affix,
                     std::vector<std::string>* parts) {
  // Nothing is emitted when no affix was found (first is empty) or when the form to emit (second)
  // is empty.
  if (!affix.first.empty() && !affix.second.empty()) parts->push_back(affix.second);
}

void RestoreCapitalisation(const std::string& word, std::vector<std::string>* parts) {
  const int capitalization =
      GetCapitalizationFromUTF8String(word.data(), static_cast<int>(word.size()));
  // first_upper decides values 2 and 3: value 2 always uppercases the first character, and value 3
  // does so only when the word's own first character is uppercase.
  const bool first_upper =
      capitalization == 2 || (capitalization == 3 && UTF8IsFirstCharUpper(word.c_str()));
  for (std::string& part : *parts) {
    // Value 0 lowercases each part and 1 uppercases all of it; 2 and 3 follow first_upper. Any
    // other value leaves the parts as the search produced them.
    switch (capitalization) {
      case 0:
        part = UniLib::ToLower(part);
        break;
      case 1:
        UTF8UpperString(&part);
        break;
      case 2:
      case 3:
        if (first_upper) {
          UTF8UpperFirstChar(&part);
        } else {
          part = UniLib::ToLower(part);
        }
        break;
      default:
        break;
    }
  }
  if (capitalization > 3) VLOG(1) << "Keep word " << word << " lowercased";
}

}  // namespace

CompoundSplitter::CompoundSplitter() { LOG(FATAL) << "Not supported for mobile applications"; }

CompoundSplitter::CompoundSplitter(std::unique_ptr<nlp::WordMapper> word_mapper)
    : word_mapper_(std::move(word_mapper)) {}

const CompoundSplitter* CompoundSplitter::GetSingletonCompoundSplitter() {
  return Singleton<CompoundSplitter>::get();
}

absl::StatusOr<std::unique_ptr<CompoundSplitter>> CompoundSplitter::Create(
    const nlp::CompoundVocabularies& vocabularies) {
  std::unique_ptr<CompoundSplitter> splitter(
      new CompoundSplitter(std::make_unique<nlp::WordMapper>(nlp::kDefaultWordMapper)));
  absl::Status status = splitter->CreateScorers(vocabularies);
  if (!status.ok()) return status;
  return splitter;
}

absl::Status CompoundSplitter::CreateScorers(const nlp::CompoundVocabularies& vocabularies) {
  for (const nlp::CompoundVocabulary& vocabulary : vocabularies.vocabulary()) {
    const Language language = static_cast<Language>(vocabulary.language());
    VLOG(1) << "Add vocab for: " << LanguageName(language) << "\t" << vocabulary.entries_size();
    // A second vocabulary for the same language is rejected. Create then discards the partly built
    // splitter, so the exceptions already added do not survive.
    if (scorers_.contains(language)) {
      return absl::InvalidArgumentError(absl::StrCat("Two compound vocabularies for language ",
                                                     vocabulary.language()));
    }
    for (uint64_t exception : vocabulary.exceptions()) {
      // Stored exceptions are cut to 32 bits so that they match the key ExceptionKey computes.
      exceptions_.emplace(language, static_cast<uint32_t>(exception));
    }
    absl::StatusOr<std::unique_ptr<CompoundSplitterScorer>> scorer =
        CompoundSplitterScorer::Create(vocabulary, word_mapper_.get(), 0);
    if (!scorer.ok()) {
      return absl::InvalidArgumentError(absl::StrCat("Compound vocabulary for language ",
                                                     vocabulary.language(), ": ",
                                                     scorer.status().message()));
    }
    scorers_.emplace(language, std::move(*scorer));
  }
  return absl::OkStatus();
}

uint32_t CompoundSplitter::ExceptionKey(absl::string_view lower_case_word) {
  // Only the low 32 bits of the fingerprint are kept. Split looks this key up together with the
  // language.
  return static_cast<uint32_t>(FingerprintInterleavedImplementation(lower_case_word));
}

bool CompoundSplitter::IsSupportedLanguage(Language language) const {
  return scorers_.contains(language);
}

bool CompoundSplitter::IsSupportedLanguage(absl::string_view language_code) const {
  Language language;
  return LanguageFromCode(language_code, &language) && IsSupportedLanguage(language);
}

const CompoundSplitterScorer* CompoundSplitter::GetScorer(Language language) const {
  const auto found = scorers_.find(language);
  // Asking for a language without a scorer stops the process; IsSupportedLanguage is the check to
  // make first.
  CHECK(found != scorers_.end()) << "Map key not found: " << language;
  return found->second.get();
}

std::vector<CompoundSplitter::BackPointer> CompoundSplitter::Search(
    const CompoundSplitterScorer& scorer, const std::string& stem,
    const std::vector<size_t>& offsets) const {
  const int n = static_cast<int>(offsets.size()) - 1;
  const int max_part_length =
      std::min(scorer.vocabulary().GetMaximalWordLength(), kMaxPartLength);
  // cost[k] is the cheapest known cost of covering the first k characters. kMaxCost marks a
  // position that no path has reached yet.
  std::vector<double> cost(n + 1, kMaxCost);
  cost[0] = 0;
  std::vector<BackPointer> back(n + 1);
  std::vector<std::pair<std::string, double>> candidates;
  // Every edge goes from i to a larger j, so cost[i] is final by the time the loop visits i.
  for (int i = 0; i < n; ++i) {
    if (!(cost[i] < kMaxCost)) continue;
    // back[0].part stays empty, so the first part never follows a joint morpheme.
    const bool previous_is_joint = scorer.HasJointMorpheme(back[i].part);
    // The sum is computed in 64 bits so that a very large vocabulary maximum cannot overflow int.
    const int last_end = static_cast<int>(std::min<int64_t>(int64_t{i} + max_part_length, n));
    for (int j = i + 1; j <= last_end; ++j) {
      const std::string substring = stem.substr(offsets[i], offsets[j] - offsets[i]);
      const bool middle = i != 0 && j != n;
      const bool last = j == n;
      // candidates receives the normalised forms of the substring, each with an extra cost added
      // to the scorer's cost.
      scorer.NormalizeWord(substring, &candidates);
      for (const auto& [candidate, extra] : candidates) {
        double local = scorer.Costs(candidate, middle, last) + extra;
        // Two joint morphemes in a row inside the word make the candidate unusable. A last part
        // carrying an end morpheme after a joint is skipped entirely.
        if (middle && previous_is_joint && scorer.HasJointMorpheme(candidate)) local = kMaxCost;
        if (last && previous_is_joint && scorer.HasEndMorpheme(candidate)) continue;
        // The tests are negated comparisons, so a sum that reaches infinity is rejected as well.
        // Strict < keeps the first-found candidate among equal costs.
        if (!(local < kMaxCost) || !(cost[i] + local < cost[j])) continue;
        VLOG(3) << "localcosts: " << local << " " << candidate;
        cost[j] = cost[i] + local;
        back[j].prev = i;
        back[j].part = candidate;
      }
    }
  }
  return back;
}

void CompoundSplitter::HandleJointMorphemes(const CompoundSplitterScorer& scorer,
                                            const CompoundSplitterOptions& options,
                                            std::vector<std::string>* parts,
                                            std::vector<std::string>* joints) const {
  // With fewer than three parts there is no inner part, and only inner parts can be joint
  // morphemes.
  if (parts->size() < 3) return;
  bool previous_was_joint = false;
  for (size_t i = 1; i + 1 < parts->size(); ++i) {
    std::string& part = (*parts)[i];
    VLOG(1) << "Compound part: " << part;
    if (scorer.HasJointMorpheme(part)) {
      // The joint is optionally glued onto the previous part and then blanked. Split removes the
      // blanked entry afterwards.
      if (options.attach_joint_morphemes) (*parts)[i - 1] += part;
      if (joints != nullptr) joints->push_back(part);
      part.clear();
      previous_was_joint = true;
    } else {
      // joints gets one entry per inner gap. For the parts A, s, B, C, D, where s is a joint, the
      // result is ["s", ""]: B follows the joint and adds nothing, while C adds an empty entry.
      if (joints != nullptr && !previous_was_joint) joints->emplace_back();
      previous_was_joint = false;
    }
  }
}

bool CompoundSplitter::Split(const std::string& word, Language language,
                             const CompoundSplitterOptions& options,
                             std::vector<std::string>* parts, std::vector<std::string>* lemmas,
                             std::vector<std::string>* joints) const {
  // parts and lemmas are required and must be different vectors; joints is optional.
  CHECK(parts != nullptr && lemmas != nullptr && parts != lemmas);
  // Clearing here means every false return leaves parts empty. lemmas is written only on the full
  // split path.
  parts->clear();
  if (joints != nullptr) joints->clear();
  const auto found = scorers_.find(language);
  if (found == scorers_.end()) {
    VLOG(1) << "Unsupported language " << LanguageName(language);
    return false;
  }
  const CompoundSplitterScorer& scorer = *found->second;

  // The exception lookup uses the whole mapped word, before any affix is removed.
  const std::string mapped = word_mapper_->MapWord(language, word);
  const uint32_t hash = ExceptionKey(mapped);
  VLOG(5) << "HASH: " << mapped << "\t" << hash;
  if (exceptions_.contains(std::make_pair(language, hash))) {
    VLOG(1) << "Word " << word << " found in exception list";
    return false;
  }

  // The prefix is matched on the original word and the suffix on what remains; only the remaining
  // stem is mapped again.
  const std::pair<std::string, std::string> prefix = scorer.GetLongestSeparablePrefix(word);
  std::string stem = word.substr(prefix.first.size());
  const std::pair<std::string, std::string> suffix = scorer.GetLongestSeparableSuffix(stem);
  stem.resize(stem.size() - suffix.first.size());
  stem = word_mapper_->MapWord(language, stem);
  VLOG(1) << "SEPARABLE PREFIX: " << prefix.first << " " << prefix.second;
  VLOG(1) << "SEPARABLE SUFFIX: " << suffix.first << " " << suffix.second;
  VLOG(1) << "Preprocessed input text: " << stem;
  const bool has_affix = !prefix.first.empty() || !suffix.first.empty();

  const std::vector<size_t> offsets = CharacterOffsets(stem);
  const int64_t n = static_cast<int64_t>(offsets.size()) - 1;
  // Two parts need at least twice the minimum length. With min_word_length 3, a 5-character stem
  // without affixes returns false.
  if (n < 2 * int64_t{scorer.min_word_length()} && !has_affix) {
    VLOG(1) << "CS WORD TOO SHORT";
    return false;
  }

  const std::vector<BackPointer> back = Search(scorer, stem, offsets);
  // A prev of -1 means the search never reached the end of the stem.
  const int p = back[n].prev;
  if (p == -1 && !has_affix) {
    VLOG(1) << "CS NOTHING FOUND";
    return false;
  }
  // p == 0 means a single part covers the whole stem. The word is accepted, but parts stay empty
  // unless affixes supply them.
  if (p <= 0) {
    if (!has_affix) {
      VLOG(1) << "CS WORD CAN BE EXPLAINED BUT NO SPLITS FOUND";
      return true;
    }
    AppendAffixPart(prefix, parts);
    if (!stem.empty()) parts->push_back(stem);
    AppendAffixPart(suffix, parts);
    VLOG(1) << "CS WORD CAN BE EXPLAINED WITH SEPARABLE AFFIXES";
    return true;
  }

  VLOG(2) << "Scores for word " << word;
  // The parts are collected from back to front (suffix, back pointers, prefix) and then reversed
  // into reading order.
  AppendAffixPart(suffix, parts);
  for (int k = static_cast<int>(n); k != 0; k = back[k].prev) {
    VLOG(2) << back[k].part;
    parts->push_back(back[k].part);
  }
  AppendAffixPart(prefix, parts);
  std::reverse(parts->begin(), parts->end());

  // After the joint handling, the join and re-split drop the blanked joint entries and also break
  // apart any part that contains a space.
  HandleJointMorphemes(scorer, options, parts, joints);
  *parts = absl::StrSplit(absl::StrJoin(*parts, " "), ' ', absl::SkipEmpty());

  *lemmas = *parts;
  // lemmas starts as a copy of parts, and only the last lemma is handed to the scorer to rewrite.
  // count is only an output here.
  if (!lemmas->empty()) {
    uint32_t count = 0;
    scorer.HasWordUsingEndMorphemes(parts->back(), &lemmas->back(), &count);
  }
  // Recasing happens after the lemmas are copied, so the lemmas keep the case the search produced.
  RestoreCapitalisation(word, parts);
  return true;
}

bool CompoundSplitter::Split(const std::string& word, Language language,
                             std::vector<std::string>* parts) const {
  std::vector<std::string> lemmas;
  // This uses default options, and the lemmas are thrown away.
  return Split(word, language, CompoundSplitterOptions(), parts, &lemmas, nullptr);
}

bool CompoundSplitter::Split(const std::string& word, absl::string_view language_code,
                             std::vector<std::string>* parts) const {
  Language language;
  if (!LanguageFromCode(language_code, &language)) {
    // parts is cleared here because the inner Split, which would clear it, is never reached.
    parts->clear();
    return false;
  }
  return Split(word, language, parts);
}

bool CompoundSplitter::SplitAndReplace(Language language, const CompoundSplitterOptions& options,
                                       std::string* text) const {
  if (!IsSupportedLanguage(language)) return false;
  bool split_any = false;
  std::vector<std::string> fields;
  // Tab-separated fields are kept, empty ones included. Within a field, runs of spaces collapse to
  // one because empty pieces are skipped.
  for (absl::string_view field : absl::StrSplit(*text, '\t')) {
    VLOG(1) << field;
    std::vector<std::string> words;
    for (absl::string_view piece : absl::StrSplit(field, ' ', absl::SkipEmpty())) {
      std::vector<std::string> parts;
      std::vector<std::string> lemmas;
      const std::string word(piece);
      Split(word, language, options, &parts, &lemmas, nullptr);
      // Empty parts, including an accepted word that gave no split, keep the original word
      // unchanged.
      if (parts.empty()) {
        words.push_back(word);
      } else {
        words.insert(words.end(), parts.begin(), parts.end());
        split_any = true;
      }
    }
    fields.push_back(absl::StrJoin(words, " "));
  }
  *text = absl::StrJoin(fields, "\t");
  VLOG(1) << *text;
  return split_any;
}

bool CompoundSplitter::SplitAndReplace(Language language, std::string* text) const {
  return SplitAndReplace(language, CompoundSplitterOptions(), text);
}

bool CompoundSplitter::SplitAndReplace(absl::string_view language_code, std::string* text) const {
  Language language;
  if (!LanguageFromCode(language_code, &language)) return false;
  return SplitAndReplace(language, text);
}
