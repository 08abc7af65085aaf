/*
 * Maps a stored trie type name to a new, empty trie of the matching class, and answers whether a
 * name is one of the four accepted ones. Both functions compare names exactly, and both log the
 * same error for any other name.
 */
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"

namespace i18n_input {
namespace engine {
namespace hmm {

TrieInterface* TrieFactory::CreateByTypeName(const std::string& name) {
  if (name == "DATrie") return new DATrie;
  // The darts-clone name comes from a constant; the test shows it equals "DartsCloneTrie".
  if (name == kDartsCloneTrieClassName) return new DartsCloneTrie;
  if (name == "MarisaTrie") return new MarisaTrie;
  if (name == "VariableValueLengthTrie") return new VariableValueLengthTrie;
  // Reached only when no name matched. The caller gets null and must check for it before use.
  LOG(ERROR) << "Invalid trie type name: " << name;
  return nullptr;
}

bool TrieFactory::IsValidTypeName(const std::string& name) {
  if (name == "DATrie" || name == kDartsCloneTrieClassName || name == "MarisaTrie" ||
      name == "VariableValueLengthTrie") {
    return true;
  }
  LOG(ERROR) << "Invalid trie type name: " << name;
  return false;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
