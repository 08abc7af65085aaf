/*
 * Builds a VariableValueLengthTrie in two stages. Each entry's single value is copied into a
 * FixedPhraseTable of `value_length`-byte phrases, and its position becomes a 4-byte value for a
 * second entry list under the same key. A builder looked up by `key_trie_type_name` then builds
 * the key trie from that list. The key trie's node ids are copied back into the caller's entries,
 * and the result owns both the key trie and the phrase table.
 */
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie_builder.h"

#include <cstring>
#include <memory>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"

namespace i18n_input {
namespace engine {
namespace hmm {

TrieInterface* VariableValueLengthTrieBuilder::Build(const Options& options,
                                                     std::vector<Entry>* entries) {
  // A negative length would wrap when cast to size_t for the table, so it is refused first.
  if (entries == nullptr || options.value_length < 0) return nullptr;
  std::unique_ptr<FixedPhraseTable> phrase_table(
      new FixedPhraseTable(static_cast<size_t>(options.value_length)));
  if (!phrase_table->Initialize()) return nullptr;
  // `inner` mirrors `entries` index for index, so the node ids can be copied back by position at
  // the end.
  std::vector<Entry> inner(entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    const Entry& entry = (*entries)[i];
    size_t position = 0;
    // Each entry must carry exactly one value. A failed AddPhrase, or a position too large for the
    // 4-byte key trie value, aborts the whole build; the unique_ptrs free what was built so far.
    if (entry.values.size() != 1 ||
        !phrase_table->AddPhrase(entry.values[0].GetConstBasePointer(),
                                 entry.values[0].GetSize(), &position) ||
        position > UINT32_MAX) {
      return nullptr;
    }
    const uint32_t stored = static_cast<uint32_t>(position);
    MemoryChunk value;
    if (!value.Resize(sizeof(stored))) return nullptr;
    // The position is copied in host byte order as the key trie's value.
    std::memcpy(value.GetBasePointer(), &stored, sizeof(stored));
    inner[i].key = entry.key;
    inner[i].values.push_back(value);
  }
  Options inner_options;
  inner_options.alphabet = options.alphabet;
  inner_options.wildcard_char = options.wildcard_char;
  // The key trie stores only positions, so its values are always 4 bytes whatever the phrase
  // length.
  inner_options.value_length = sizeof(uint32_t);
  std::unique_ptr<TrieBuilderInterface> builder(
      TrieBuilderFactory::CreateBuilderByTrieName(options.key_trie_type_name));
  if (builder == nullptr) {
    LOG(ERROR) << "No builder for the key trie type: " << options.key_trie_type_name;
    return nullptr;
  }
  std::unique_ptr<TrieInterface> key_trie(builder->Build(inner_options, &inner));
  if (key_trie == nullptr) return nullptr;
  // The outer trie forwards ids unchanged from the key trie, so these are the caller's node ids as
  // well.
  for (size_t i = 0; i < entries->size(); ++i) (*entries)[i].node_id = inner[i].node_id;
  // Ownership of both parts passes to the new trie; the constructor marks it loaded.
  return new VariableValueLengthTrie(key_trie.release(), phrase_table.release());
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
