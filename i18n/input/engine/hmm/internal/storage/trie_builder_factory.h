// TrieBuilderFactory: makes the builder of a trie kind by the kind's type name: "DATrie",
// "MarisaTrie" and "VariableValueLengthTrie" can be built; "DartsCloneTrie" is read-only here
// and is refused with the error log line "Does not support building darts-clone in client.";
// any other name is refused silently. Thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_FACTORY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_FACTORY_H_

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TrieBuilderFactory {
 public:
  // A new builder (owned by the caller), or null.
  static TrieBuilderInterface* CreateBuilderByTrieName(absl::string_view name);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_FACTORY_H_
