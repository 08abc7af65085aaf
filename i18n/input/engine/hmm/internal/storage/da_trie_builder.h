// DATrieBuilder: builds a DATrie (the editable double array) from entries whose value is the int32
// in the first 4 bytes of their value chunk (host order). Keys must come in byte order (key_order
// 0); refused keys (empty, or with a byte outside the alphabet) are logged and skipped; of
// duplicated keys the last value wins and all share one node id.
//
// Errors: nothing throws; a failed build logs (error level) and answers null. Thread-safety: one
// build per builder at a time; builders keep nothing between builds.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_BUILDER_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DATrieBuilder : public TrieBuilderInterface {
 public:
  TrieInterface* Build(const Options& options, std::vector<Entry>* entries) override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_BUILDER_H_
