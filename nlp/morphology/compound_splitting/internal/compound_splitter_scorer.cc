/*
 * Builds one language's model from its message and answers the splitter's questions about it.
 * HashedVocabulary copies the packed entries and sorts them so HasWord can binary-search by the
 * 40-bit hash. CSMorphology::Create fills the morpheme sets and affix maps, stopping at the first
 * duplicate. CompoundSplitterScorer::Create builds one of each, copies the cost weights, and must
 * succeed before any query. Costs, HasWordUsingEndMorphemes and NormalizeWord combine vocabulary
 * lookups with end morphemes, generation suffixes and substitutions.
 */
#include "nlp/morphology/compound_splitting/internal/compound_splitter_scorer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "i18n/utf8/encodingutils.h"
#include "platform/string_hash.h"

namespace {

// Cost of a part that is no vocabulary word; it is finite so std::min with an end-morpheme reading
// can still replace it.
constexpr double kMaxCost = std::numeric_limits<double>::max();

uint64_t HashPart(HashedVocabulary::PackedHashAndValue entry) {
  return entry & HashedVocabulary::kHashMask;
}

// The count lives in the top 24 bits, so shifting by kHashBits leaves only the count.
uint32_t ValuePart(HashedVocabulary::PackedHashAndValue entry) {
  return static_cast<uint32_t>(entry >> HashedVocabulary::kHashBits);
}

// Splits "key/value[/...]" at its first "/"; the value ends at a second "/". Without "/" the
// value is `value_without_slash`.
std::pair<std::string, std::string> SplitKeyedEntry(absl::string_view entry,
                                                    absl::string_view value_without_slash) {
  // E.g. "ab/cd/ef" gives {"ab", "cd"}, "ab/" gives {"ab", ""}, and "ab" gives {"ab",
  // value_without_slash}.
  const size_t slash = entry.find('/');
  if (slash == absl::string_view::npos) {
    return {std::string(entry), std::string(value_without_slash)};
  }
  absl::string_view value = entry.substr(slash + 1);
  value = value.substr(0, value.find('/'));
  return {std::string(entry.substr(0, slash)), std::string(value)};
}

absl::Status InsertValue(CSMorphology::StringSet* set, const std::string& value) {
  // std::set::insert reports false for a value already present; that is turned into the error.
  if (!set->insert(value).second) {
    return absl::InvalidArgumentError(absl::StrCat("duplicate value: ", value));
  }
  return absl::OkStatus();
}

template <typename Mapped>
absl::Status InsertKey(std::map<std::string, Mapped>* map, const std::string& key,
                       Mapped mapped) {
  // emplace never overwrites, so the first entry for a key stays and the repeat is reported.
  if (!map->emplace(key, std::move(mapped)).second) {
    return absl::InvalidArgumentError(absl::StrCat("duplicate key: ", key));
  }
  return absl::OkStatus();
}

// Returns at the first duplicate; entries inserted before it stay in the set, but Create then
// discards the whole morphology.
absl::Status FillSet(const google::protobuf::RepeatedPtrField<std::string>& entries,
                     CSMorphology::StringSet* set) {
  for (const std::string& entry : entries) {
    absl::Status inserted = InsertValue(set, entry);
    if (!inserted.ok()) return inserted;
  }
  return absl::OkStatus();
}

// Fills a separable-affix map: an entry without "/" emits its own key.
absl::Status FillAffixes(const google::protobuf::RepeatedPtrField<std::string>& entries,
                         std::map<std::string, std::string>* map) {
  for (const std::string& entry : entries) {
    // An entry without "/" maps to itself, e.g. "ab" becomes key "ab" with value "ab".
    std::pair<std::string, std::string> keyed = SplitKeyedEntry(entry, entry);
    absl::Status inserted = InsertKey(map, keyed.first, std::move(keyed.second));
    if (!inserted.ok()) return inserted;
  }
  return absl::OkStatus();
}

// The stem of `word` for the end morpheme `morpheme`: the word without it when it ends with it,
// else the word itself.
absl::string_view StemFor(absl::string_view word, absl::string_view morpheme) {
  // An empty morpheme or one the word does not end with leaves the word unchanged; e.g.
  // StemFor("xye", "e") is "xy", and a morpheme equal to the whole word gives an empty stem.
  if (!morpheme.empty() && absl::EndsWith(word, morpheme)) {
    return word.substr(0, word.size() - morpheme.size());
  }
  return word;
}

}  // namespace

bool HashedVocabulary::PackedHashAndValueSortVocabulary::operator()(PackedHashAndValue a,
                                                                    PackedHashAndValue b) const {
  // Descending count within one hash puts the largest count first, which is the entry lower_bound
  // in HasWord lands on.
  if (HashPart(a) != HashPart(b)) return HashPart(a) < HashPart(b);
  return ValuePart(a) > ValuePart(b);
}

HashedVocabulary::HashedVocabulary(i18n::languages::Language language,
                                   const nlp::CompoundVocabulary& vocabulary,
                                   const nlp::WordMapper* mapper)
    : mapper_(mapper),
      entries_(vocabulary.entries().begin(), vocabulary.entries().end()),
      language_(language),
      maximal_word_length_(vocabulary.max_word_length()),
      minimal_word_length_(vocabulary.min_word_length()) {
  // HasWord's binary search depends on this order.
  std::sort(entries_.begin(), entries_.end(), PackedHashAndValueSortVocabulary());
}

HashedVocabulary::PackedHashAndValue HashedVocabulary::Pack(uint64_t hash, uint32_t count) {
  // Hash bits above bit 39 are masked away before the count is shifted into the high bits.
  return (hash & kHashMask) | (static_cast<uint64_t>(count) << kHashBits);
}

uint64_t HashedVocabulary::HashOf(absl::string_view mapped_word) {
  return NUVIOx_Hash64StringWithSeed(mapped_word.data(), mapped_word.size(), kHashSeed);
}

bool HashedVocabulary::HasWord(absl::string_view word, uint32_t* value) const {
  if (entries_.empty()) return false;
  // Only the low 40 bits are compared, the same bits the stored entries keep.
  const uint64_t hash =
      HashPart(mapper_ != nullptr ? HashOf(mapper_->MapWord(language_, word)) : HashOf(word));
  // The comparator takes an entry and a bare hash, so the search finds the first entry whose hash
  // is not below `hash`.
  const auto found =
      std::lower_bound(entries_.begin(), entries_.end(), hash,
                       [](PackedHashAndValue entry, uint64_t h) { return HashPart(entry) < h; });
  if (found != entries_.end() && HashPart(*found) == hash) {
    *value = ValuePart(*found);
    return true;
  }
  *value = 0;
  return false;
}

bool HashedVocabulary::HasWord(absl::string_view word) const {
  uint32_t value = 0;
  return HasWord(word, &value);
}

std::vector<uint64_t> HashedVocabulary::Print() const {
  // Plain numeric order is dominated by the count bits, so this differs from the lookup order of
  // entries_.
  std::vector<uint64_t> sorted(entries_.begin(), entries_.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

absl::StatusOr<std::unique_ptr<CSMorphology>> CSMorphology::Create(
    const nlp::CompoundMorphemes& morphemes) {
  // Each list is read only while the status is still OK, in the order joint, end, stemmer,
  // generation, substitutions, prefixes, suffixes; the first error is returned.
  std::unique_ptr<CSMorphology> morphology(new CSMorphology);
  absl::Status status = FillSet(morphemes.joint_morphemes(), &morphology->joint_morphemes_);
  if (status.ok()) status = FillSet(morphemes.end_morphemes(), &morphology->end_morphemes_);
  if (status.ok()) {
    status = FillSet(morphemes.stemmer_suffixes(), &morphology->stemmer_suffixes_);
  }
  if (status.ok()) {
    status = FillSet(morphemes.generation_suffixes(), &morphology->generation_suffixes_);
  }
  for (int i = 0; status.ok() && i < morphemes.substitutions_size(); ++i) {
    // E.g. "en/e" adds "e" to the replacements of ending "en"; an entry without "/" adds the empty
    // replacement. Repeating a key with a new value is allowed; only an identical key and value
    // pair fails.
    std::pair<std::string, std::string> keyed = SplitKeyedEntry(morphemes.substitutions(i), "");
    status = InsertValue(&morphology->substitutions_[keyed.first], keyed.second);
  }
  if (status.ok()) {
    status = FillAffixes(morphemes.separable_prefixes(), &morphology->separable_prefixes_);
  }
  if (status.ok()) {
    status = FillAffixes(morphemes.separable_suffixes(), &morphology->separable_suffixes_);
  }
  if (!status.ok()) return status;
  return morphology;
}

absl::StatusOr<std::unique_ptr<CompoundSplitterScorer>> CompoundSplitterScorer::Create(
    const nlp::CompoundVocabulary& vocabulary, const nlp::WordMapper* word_mapper,
    int max_joint_morpheme_length) {
  // A null mapper stops the process rather than returning a status.
  CHECK(word_mapper != nullptr);
  std::unique_ptr<CompoundSplitterScorer> scorer(new CompoundSplitterScorer);
  // The language number is taken as it stands; no check that it names a language.
  scorer->language_ = static_cast<i18n::languages::Language>(vocabulary.language());
  absl::StatusOr<std::unique_ptr<CSMorphology>> morphology =
      CSMorphology::Create(vocabulary.morphemes());
  if (!morphology.ok()) return morphology.status();
  scorer->morphology_ = std::move(*morphology);
  scorer->vocabulary_ =
      std::make_unique<HashedVocabulary>(scorer->language_, vocabulary, word_mapper);
  const nlp::CompoundWeights& weights = vocabulary.weights();
  scorer->base_cost_ = weights.base_cost();
  scorer->joint_morpheme_cost_ = weights.joint_morpheme_cost();
  scorer->end_morpheme_cost_ = weights.end_morpheme_cost();
  scorer->substitution_cost_ = weights.substitution_cost();
  scorer->max_joint_morpheme_length_ = max_joint_morpheme_length;
  // Read back from the vocabulary so NormalizeWord can drop generated forms that are too short.
  scorer->min_word_length_ = scorer->vocabulary_->GetMinimalWordLength();
  return scorer;
}

double CompoundSplitterScorer::WordCost(uint32_t count) const {
  // E.g. with base 20, count 1 costs 20 and count 100 costs about 15.4; count 0 gives -ln(0), an
  // infinite cost.
  return base_cost_ - std::log(static_cast<double>(count));
}

double CompoundSplitterScorer::Costs(const std::string& part, bool allow_joint,
                                     bool is_last) const {
  // Tested before the vocabulary, so with `allow_joint` a string that is both a joint morpheme and
  // a word always gets the joint cost.
  if (allow_joint && HasJointMorpheme(part)) return joint_morpheme_cost_;
  uint32_t count = 0;
  double cost = vocabulary_->HasWord(part, &count) ? WordCost(count) : kMaxCost;
  if (!is_last) return cost;
  // When a morpheme does not end the part, StemFor returns the part itself, which is then read
  // again with the end cost added. E.g. base 20, end cost 1, "xye" absent and "xy" with count 100
  // gives about 16.4.
  for (const std::string& morpheme : morphology_->end_morphemes_) {
    const absl::string_view stem = StemFor(part, morpheme);
    if (vocabulary_->HasWord(stem, &count)) {
      cost = std::min(cost, end_morpheme_cost_ + WordCost(count));
    }
  }
  return cost;
}

bool CompoundSplitterScorer::HasJointMorpheme(absl::string_view s) const {
  // The length limit counts UTF-8 characters, not bytes.
  return morphology_->joint_morphemes_.count(s) > 0 ||
         EncodingUtils::UTF8StrLen(s) <= max_joint_morpheme_length_;
}

bool CompoundSplitterScorer::HasEndMorpheme(absl::string_view s) const {
  return morphology_->end_morphemes_.count(s) > 0;
}

bool CompoundSplitterScorer::HasWordUsingEndMorphemes(const std::string& word,
                                                      std::string* base,
                                                      uint32_t* count) const {
  // `base` is empty whenever no reading is found.
  base->clear();
  uint32_t found_count = 0;
  double best_cost = kMaxCost;
  uint32_t c = 0;
  if (vocabulary_->HasWord(word, &c)) {
    *base = word;
    found_count = c;
    best_cost = WordCost(c);
  }
  for (const std::string& morpheme : morphology_->end_morphemes_) {
    const absl::string_view stem = StemFor(word, morpheme);
    // Only a strictly cheaper reading replaces the current one, so on a tie the whole word, then
    // the byte-wise first morpheme, wins.
    if (vocabulary_->HasWord(stem, &c) && end_morpheme_cost_ + WordCost(c) < best_cost) {
      base->assign(stem.data(), stem.size());
      found_count = c;
      best_cost = end_morpheme_cost_ + WordCost(c);
    }
  }
  *count = found_count;
  // A vocabulary entry stored with count 0 still sets `base` but yields false.
  return found_count != 0;
}

std::pair<std::string, std::string> CompoundSplitterScorer::GetLongestSeparablePrefix(
    absl::string_view word) const {
  return GetLongestSeaprableAffix(morphology_->separable_prefixes_, word, false);
}

std::pair<std::string, std::string> CompoundSplitterScorer::GetLongestSeparableSuffix(
    absl::string_view word) const {
  return GetLongestSeaprableAffix(morphology_->separable_suffixes_, word, true);
}

std::pair<std::string, std::string> CompoundSplitterScorer::GetLongestSeaprableAffix(
    const std::map<std::string, std::string>& map, absl::string_view word, bool suffix) {
  std::pair<std::string, std::string> result;
  for (const auto& entry : map) {
    // Keys no longer than the current best are skipped, so among equally long matches the
    // byte-wise first wins and an empty key is never chosen. E.g. prefixes "ab" and "abc" on
    // "abcd" give "abc".
    if (entry.first.size() <= result.first.size()) continue;
    const bool matches =
        suffix ? absl::EndsWith(word, entry.first) : absl::StartsWith(word, entry.first);
    if (matches) result = entry;
  }
  return result;
}

void CompoundSplitterScorer::NormalizeWord(
    const std::string& word, std::vector<std::pair<std::string, double>>* candidates) const {
  candidates->clear();
  // The word itself always comes first and adds no cost.
  candidates->emplace_back(word, 0.0);
  for (const std::string& stemmer_suffix : morphology_->stemmer_suffixes_) {
    VLOG(1) << "stemmer_suffix: " << stemmer_suffix;
    // The word must be strictly longer than the suffix, so the stem is never empty.
    if (word.size() <= stemmer_suffix.size() || !absl::EndsWith(word, stemmer_suffix)) continue;
    const std::string stem = word.substr(0, word.size() - stemmer_suffix.size());
    VLOG(1) << "  STEM: " << stem;
    for (const std::string& generation_suffix : morphology_->generation_suffixes_) {
      std::string candidate = stem + generation_suffix;
      VLOG(1) << " GEN: " << candidate;
      // The limit is compared against the byte length of the candidate.
      if (static_cast<int64_t>(candidate.size()) >= min_word_length_) {
        candidates->emplace_back(std::move(candidate), 0.0);
      }
    }
  }
  for (const auto& substitution : morphology_->substitutions_) {
    const std::string& ending = substitution.first;
    // As above, an ending equal to the whole word is skipped.
    if (word.size() <= ending.size() || !absl::EndsWith(word, ending)) continue;
    for (const std::string& replacement : substitution.second) {
      VLOG(1) << "subst morpheme: " << ending << "/" << replacement;
      std::string candidate = word.substr(0, word.size() - ending.size()) + replacement;
      VLOG(1) << " GEN: " << candidate;
      // E.g. "xyen" with substitution "en/e" yields "xye" at substitution_cost_; an empty result
      // or one equal to the word is not added.
      if (!candidate.empty() && candidate != word) {
        candidates->emplace_back(std::move(candidate), substitution_cost_);
      }
    }
  }
}
