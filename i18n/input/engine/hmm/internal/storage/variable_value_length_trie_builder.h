// VariableValueLengthTrieBuilder: builds a VariableValueLengthTrie: each value (exactly
// value_length bytes) goes into a FixedPhraseTable and the keys into a trie of kind
// key_trie_type_name whose values are the 4-byte phrase positions.
//
// Errors: nothing throws; a failed build logs (error level) and answers null. Thread-safety: one
// build per builder at a time; builders keep nothing between builds.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_BUILDER_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class VariableValueLengthTrieBuilder : public TrieBuilderInterface {
 public:
  TrieInterface* Build(const Options& options, std::vector<Entry>* entries) override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_BUILDER_H_
