// MarisaTrieBuilder: builds a MarisaTrie (the succinct trie with fixed-length values) from a
// non-empty list of entries whose values all have one length. Keys are ordered by label
// (key_order 0) or weight (1); equal keys share one key id and keep the last value.
//
// Errors: nothing throws; a failed build logs (error level) and answers null. Thread-safety: one
// build per builder at a time; builders keep nothing between builds.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_BUILDER_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class MarisaTrieBuilder : public TrieBuilderInterface {
 public:
  TrieInterface* Build(const Options& options, std::vector<Entry>* entries) override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_BUILDER_H_
