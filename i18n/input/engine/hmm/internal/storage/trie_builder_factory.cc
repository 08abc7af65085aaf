/*
 * Maps a trie type name to a new builder owned by the caller. The darts-clone name is refused with
 * an error log, and any unknown name gets null without one.
 */
#include "i18n/input/engine/hmm/internal/storage/trie_builder_factory.h"

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie_builder.h"
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie_builder.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie_builder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

TrieBuilderInterface* TrieBuilderFactory::CreateBuilderByTrieName(absl::string_view name) {
  if (name == "DATrie") return new DATrieBuilder;
  if (name == "MarisaTrie") return new MarisaTrieBuilder;
  if (name == "VariableValueLengthTrie") return new VariableValueLengthTrieBuilder;
  // Logs, then falls through to the shared null return.
  if (name == kDartsCloneTrieClassName) {
    LOG(ERROR) << "Does not support building darts-clone in client.";
  }
  return nullptr;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
