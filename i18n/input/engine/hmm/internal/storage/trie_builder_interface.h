// TrieBuilderInterface: builds a trie of one kind from a list of entries (key, one value, weight)
// and reports the node id each key received. Builders are made by TrieBuilderFactory
// (trie_builder_factory.h) from the trie's type name.
//
//   std::unique_ptr<TrieBuilderInterface> builder(
//       TrieBuilderFactory::CreateBuilderByTrieName("MarisaTrie"));
//   std::unique_ptr<TrieInterface> trie(builder->Build(TrieBuilderInterface::Options(), &entries));
//   // entries[i].node_id now names entries[i].key in `trie`
//
// Errors: nothing throws; a failed build logs why and answers null, releasing what it made.
// Thread-safety: a builder keeps no state between builds; one build per builder at a time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TrieBuilderInterface {
 public:
  struct Entry {
    absl::string_view key;  // not owned: kept alive by the caller during Build
    std::vector<MemoryChunk> values;  // every builder needs exactly one
    float weight = 0;  // used only for weight order
    uint32_t node_id = 0;  // written by Build
  };

  struct Options {
    Options() {
      for (int c = 1; c <= 255; ++c) alphabet.push_back(static_cast<char>(c));
    }
    // The key bytes (the double-array kind keeps only these); default every byte 1 to 255.
    std::vector<char> alphabet;
    // The double-array kind's wildcard byte (its low byte).
    uint32_t wildcard_char = 0;
    // 0: keys in byte order; 1: by weight; others: the succinct builder's defaults.
    int32_t key_order = 0;
    // The kind that holds the keys of a VariableValueLengthTrie.
    std::string key_trie_type_name;
    // The fixed value length of a VariableValueLengthTrie's phrase table; -1 when unset.
    int32_t value_length = -1;
  };

  virtual ~TrieBuilderInterface() = default;

  // A new trie holding the entries (owned by the caller), or null. Writes each entry's node id.
  virtual TrieInterface* Build(const Options& options, std::vector<Entry>* entries) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_INTERFACE_H_
