// TrieFactory: makes an empty trie of a kind named by its stored type name ("DATrie",
// "DartsCloneTrie", "MarisaTrie", "VariableValueLengthTrie"), for the type-name header loader:
//
//   std::unique_ptr<TrieInterface> trie(
//       storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(chunk, 8,
//                                                                                 &offset));
//
// Names are compared exactly. Errors: an unknown name logs "Invalid trie type name: <name>" at
// error level. Thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_FACTORY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_FACTORY_H_

#include <string>

#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TrieFactory {
 public:
  // A new, unloaded trie of kind `name` (owned by the caller), or null.
  static TrieInterface* CreateByTypeName(const std::string& name);
  // Whether `name` names a trie kind.
  static bool IsValidTypeName(const std::string& name);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_FACTORY_H_
