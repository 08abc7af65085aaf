// Splits compound words into their parts, for the languages a compound-splitting model covers.
//
// The model (nlp::CompoundVocabularies) holds one vocabulary per language; a language is
// supported exactly when the model has one. For each word the splitter strips the longest
// separable prefix and suffix, searches the cheapest segmentation of the rest into vocabulary
// words, joint (linking) morphemes between them and an inflection ending on the last part, and
// restores the word's capitalisation on the parts:
//
//   ASSIGN_OR_RETURN(std::unique_ptr<CompoundSplitter> splitter,
//                    CompoundSplitter::Create(vocabularies));
//   std::string text = "Haustür offen";
//   splitter->SplitAndReplace(i18n::languages::GERMAN, &text);  // "Haus Tür offen"
//
// Errors: models are outside data. Create returns INVALID_ARGUMENT for a model with two
// vocabularies of one language or a duplicate morpheme or affix key. The forms that take a
// language code answer false (and change nothing) for a code that names no language.
//
// Thread-safety: immutable after Create; every member is const and may be called from any thread.
#ifndef NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_COMPOUND_SPLITTER_H_
#define NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_COMPOUND_SPLITTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitter_scorer.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitting.pb.h"
#include "nlp/morphology/compound_splitting/internal/word_mapper.h"

struct CompoundSplitterOptions {
  // Appends a joint morpheme found between two parts to the part before it; otherwise it is
  // dropped.
  bool attach_joint_morphemes = false;
};

class CompoundSplitter {
 public:
  // The search state of one character position.
  struct BackPointer {
    int prev = -1;     // where the cheapest part ending here starts; -1 while unreached
    std::string part;  // that part's normalised text; empty at position 0
  };

  // Builds one scorer per vocabulary (see the file comment for the errors).
  static absl::StatusOr<std::unique_ptr<CompoundSplitter>> Create(
      const nlp::CompoundVocabularies& vocabularies);

  // A splitter needs a model: the default constructor, and so GetSingletonCompoundSplitter,
  // stop the process ("Not supported for mobile applications").
  CompoundSplitter();
  static const CompoundSplitter* GetSingletonCompoundSplitter();

  CompoundSplitter(const CompoundSplitter&) = delete;
  CompoundSplitter& operator=(const CompoundSplitter&) = delete;

  bool IsSupportedLanguage(i18n::languages::Language language) const;
  // False for a code that names no language.
  bool IsSupportedLanguage(absl::string_view language_code) const;

  // The scorer of a supported language; any other language is a programming error that stops
  // the process.
  const CompoundSplitterScorer* GetScorer(i18n::languages::Language language) const;

  // Splits `word`. Returns true with the parts in `parts` (re-capitalised like the word), the
  // same parts before re-capitalisation with the last replaced by its base form in `lemmas`, and
  // the joint morphemes between parts in `joints` (when given; "" for a boundary without one).
  // True with `parts` empty means the word is one vocabulary word. False for an unsupported
  // language, a word of the exception list, a word too short to split and a word that cannot be
  // explained. `parts` and `lemmas` must be two distinct non-null vectors; `lemmas` is not
  // cleared first.
  bool Split(const std::string& word, i18n::languages::Language language,
             const CompoundSplitterOptions& options, std::vector<std::string>* parts,
             std::vector<std::string>* lemmas, std::vector<std::string>* joints) const;
  bool Split(const std::string& word, i18n::languages::Language language,
             std::vector<std::string>* parts) const;
  bool Split(const std::string& word, absl::string_view language_code,
             std::vector<std::string>* parts) const;

  // Splits every space-separated word of every tab-separated field of `*text` and writes the
  // text back with the parts in place of split words, single spaces between words and the tabs
  // kept. Returns whether a word was split. An unsupported language (or unknown code) leaves the
  // text untouched and returns false.
  bool SplitAndReplace(i18n::languages::Language language, const CompoundSplitterOptions& options,
                       std::string* text) const;
  bool SplitAndReplace(i18n::languages::Language language, std::string* text) const;
  bool SplitAndReplace(absl::string_view language_code, std::string* text) const;

  // The exception-list key of a word: the low 32 bits of the fingerprint of its lower-case form.
  static uint32_t ExceptionKey(absl::string_view lower_case_word);

 private:
  explicit CompoundSplitter(std::unique_ptr<nlp::WordMapper> word_mapper);
  absl::Status CreateScorers(const nlp::CompoundVocabularies& vocabularies);

  // The cheapest segmentation of `stem` (cut into `offsets`, the byte offsets of its characters
  // and its end) as back pointers, one per character position.
  std::vector<BackPointer> Search(const CompoundSplitterScorer& scorer, const std::string& stem,
                                  const std::vector<size_t>& offsets) const;
  // Removes joint morphemes from the middle parts of a split (attaching them when asked).
  void HandleJointMorphemes(const CompoundSplitterScorer& scorer,
                            const CompoundSplitterOptions& options,
                            std::vector<std::string>* parts,
                            std::vector<std::string>* joints) const;

  absl::flat_hash_map<i18n::languages::Language, std::unique_ptr<CompoundSplitterScorer>>
      scorers_;
  absl::flat_hash_set<std::pair<i18n::languages::Language, uint32_t>> exceptions_;
  std::unique_ptr<nlp::WordMapper> word_mapper_;
};

#endif  // NLP_MORPHOLOGY_COMPOUND_SPLITTING_INTERNAL_COMPOUND_SPLITTER_H_
