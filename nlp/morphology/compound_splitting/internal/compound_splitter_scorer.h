// One language's compound-splitting model in memory, and the questions the compound splitter
// asks of it: is a string a vocabulary word and how frequent, what does a candidate part cost, is
// it a joint (linking) or end morpheme, which separable prefix or suffix does a word carry, and
// which other spellings should be tried for a substring.
//
//   HashedVocabulary      the word list: sorted 64-bit entries of a 40-bit hash and a 24-bit count
//   CSMorphology          the morpheme sets and affix maps
//   CompoundSplitterScorer  owns one of each, reads the cost weights and scores parts
//
// All are built from one nlp::CompoundVocabulary message and are immutable afterwards, so every
// const member may be called from any thread.
//
// Errors: models are outside data. A morpheme list that holds an entry (or a keyed list a key)
// twice makes Create return INVALID_ARGUMENT ("duplicate value: ..." / "duplicate key: ...").
// Nothing else in a model is refused: odd lengths or weights only make splits rarer.
#ifndef NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_COMPOUND_SPLITTER_SCORER_H_
#define NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_COMPOUND_SPLITTER_SCORER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitting.pb.h"
#include "nlp/morphology/compound_splitting/internal/word_mapper.h"

// The vocabulary of one language: for each word the low 40 bits of
// NUVIOx_Hash64StringWithSeed(mapped word, kHashSeed) and its count. Words whose hashes agree in
// the low 40 bits are indistinguishable; of such entries the one with the largest count answers.
class HashedVocabulary {
 public:
  // Bits 0 to 39 the hash, bits 40 to 63 the count.
  using PackedHashAndValue = uint64_t;

  static constexpr uint64_t kHashSeed = 0x2b992ddfa23249d6ULL;
  static constexpr int kHashBits = 40;
  static constexpr uint64_t kHashMask = (uint64_t{1} << kHashBits) - 1;

  // Orders by hash, and for equal hashes by descending count.
  struct PackedHashAndValueSortVocabulary {
    bool operator()(PackedHashAndValue a, PackedHashAndValue b) const;
  };

  // `mapper` (not owned, may be null) is applied to every word before it is hashed.
  HashedVocabulary(i18n::languages::Language language, const nlp::CompoundVocabulary& vocabulary,
                   const nlp::WordMapper* mapper);

  // The entry for `word`: true and its count in `*value`; false and 0 when absent (with no
  // entries at all `*value` is left as it was).
  bool HasWord(absl::string_view word, uint32_t* value) const;
  bool HasWord(absl::string_view word) const;

  // The entry `word` would be stored under.
  static PackedHashAndValue Pack(uint64_t hash, uint32_t count);
  static uint64_t HashOf(absl::string_view mapped_word);

  size_t size() const { return entries_.size(); }
  int GetMaximalWordLength() const { return maximal_word_length_; }
  int GetMinimalWordLength() const { return minimal_word_length_; }

  // A copy of the entries in ascending numeric order.
  std::vector<uint64_t> Print() const;

 private:
  const nlp::WordMapper* mapper_;
  std::vector<PackedHashAndValue> entries_;
  i18n::languages::Language language_;
  int maximal_word_length_;
  int minimal_word_length_;
};

// The morphemes and affixes of one language. Every set and map is ordered byte-wise, and that is
// the order in which the scorer tries entries.
class CSMorphology {
 public:
  // INVALID_ARGUMENT for a duplicate entry of a list or a duplicate key of a keyed list.
  static absl::StatusOr<std::unique_ptr<CSMorphology>> Create(
      const nlp::CompoundMorphemes& morphemes);

  using StringSet = std::set<std::string, std::less<>>;

  StringSet joint_morphemes_;
  StringSet end_morphemes_;
  StringSet stemmer_suffixes_;
  StringSet generation_suffixes_;
  std::map<std::string, std::string> separable_suffixes_;
  std::map<std::string, std::string> separable_prefixes_;
  std::map<std::string, StringSet> substitutions_;

 private:
  CSMorphology() = default;
};

class CompoundSplitterScorer {
 public:
  // Strings of at most `max_joint_morpheme_length` characters count as joint morphemes besides
  // the listed ones (the splitter passes 0: only the empty string). `word_mapper` must not be
  // null and must outlive the scorer. Errors: those of CSMorphology::Create.
  static absl::StatusOr<std::unique_ptr<CompoundSplitterScorer>> Create(
      const nlp::CompoundVocabulary& vocabulary, const nlp::WordMapper* word_mapper,
      int max_joint_morpheme_length = 0);

  // The cost of `part` as a part of a split: the joint-morpheme cost when `allow_joint` and it is
  // one; else base_cost - ln(count) for a vocabulary word (infinite for count 0) or the largest
  // finite double; for the last part also the cheapest end-morpheme reading.
  double Costs(const std::string& part, bool allow_joint, bool is_last) const;

  bool HasJointMorpheme(absl::string_view s) const;
  bool HasEndMorpheme(absl::string_view s) const;
  bool HasWord(absl::string_view word) const { return vocabulary_->HasWord(word); }
  bool HasWord(absl::string_view word, uint32_t* count) const {
    return vocabulary_->HasWord(word, count);
  }

  // The cheapest vocabulary reading of `word`: the word itself or its stem for an end morpheme.
  // Stores the base form (empty when none) and its count; returns whether the count is non-zero.
  bool HasWordUsingEndMorphemes(const std::string& word, std::string* base,
                                uint32_t* count) const;

  // The longest separable prefix (suffix) of `word` and the part to emit for it; two empty
  // strings when none matches.
  std::pair<std::string, std::string> GetLongestSeparablePrefix(absl::string_view word) const;
  std::pair<std::string, std::string> GetLongestSeparableSuffix(absl::string_view word) const;

  // Fills `candidates` with the spellings to try for `word` and their extra costs: the word
  // itself first, then stem + generation suffix forms, then substitutions.
  void NormalizeWord(const std::string& word,
                     std::vector<std::pair<std::string, double>>* candidates) const;

  i18n::languages::Language language() const { return language_; }
  int min_word_length() const { return min_word_length_; }
  const HashedVocabulary& vocabulary() const { return *vocabulary_; }

 private:
  CompoundSplitterScorer() = default;

  // base_cost_ - ln(count).
  double WordCost(uint32_t count) const;
  static std::pair<std::string, std::string> GetLongestSeaprableAffix(
      const std::map<std::string, std::string>& map, absl::string_view word, bool suffix);

  i18n::languages::Language language_ = i18n::languages::UNKNOWN_LANGUAGE;
  std::unique_ptr<CSMorphology> morphology_;
  std::unique_ptr<HashedVocabulary> vocabulary_;
  double base_cost_ = 20;
  double joint_morpheme_cost_ = 0;
  double end_morpheme_cost_ = 0;
  double substitution_cost_ = 1;
  int max_joint_morpheme_length_ = 0;
  int min_word_length_ = 0;
};

#endif  // NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_COMPOUND_SPLITTER_SCORER_H_
