// Builds compound-splitting models for tests: vocabulary entries and exception-list entries are
// computed from plain words with the same hash and fingerprint the splitter uses.
//
//   nlp::CompoundVocabulary* german = AddCompoundVocabulary(&model, i18n::languages::GERMAN, 3, 20);
//   AddCompoundWord(german, "Haus", 1000);
//   AddCompoundException(german, "haustür");
#ifndef TESTING_COMPOUND_VOCABULARY_BUILDER_H_
#define TESTING_COMPOUND_VOCABULARY_BUILDER_H_

#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitter.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitter_scorer.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitting.pb.h"
#include "util/utf8/internal/unilib.h"

// Adds an empty vocabulary for `language` with the two word lengths.
inline nlp::CompoundVocabulary* AddCompoundVocabulary(nlp::CompoundVocabularies* model,
                                                      i18n::languages::Language language,
                                                      int min_word_length, int max_word_length) {
  nlp::CompoundVocabulary* vocabulary = model->add_vocabulary();
  vocabulary->set_language(language);
  vocabulary->set_min_word_length(min_word_length);
  vocabulary->set_max_word_length(max_word_length);
  return vocabulary;
}

// Adds `word` (looked up by its lower-case form) with `count`.
inline void AddCompoundWord(nlp::CompoundVocabulary* vocabulary, absl::string_view word,
                            uint32_t count) {
  vocabulary->add_entries(
      HashedVocabulary::Pack(HashedVocabulary::HashOf(UniLib::ToLower(word)), count));
}

// Puts `word` on the list of words that are never split.
inline void AddCompoundException(nlp::CompoundVocabulary* vocabulary, absl::string_view word) {
  vocabulary->add_exceptions(CompoundSplitter::ExceptionKey(UniLib::ToLower(word)));
}

#endif  // TESTING_COMPOUND_VOCABULARY_BUILDER_H_
