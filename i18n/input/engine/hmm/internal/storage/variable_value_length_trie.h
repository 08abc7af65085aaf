// VariableValueLengthTrie: the TrieInterface kind whose values are byte strings held in a phrase
// table. It owns a key trie of any other kind, whose value for each key is a 4-byte phrase
// position (uint32, little-endian), and a phrase table (PhraseTableInterface) holding the value
// bytes at that position. Every operation is forwarded to the key trie; only values are
// translated.
//
//   VariableValueLengthTrie trie;
//   if (trie.Load(chunk) == 0) ...       // key trie and phrase table behind type-name headers
//   MemoryChunk value;
//   uint32_t id;
//   if (trie.GetNodeId("key", &id) && trie.GetValue(id, 0, &value)) ...   // the phrase bytes
//
// Stored form: the key trie's type-name header and image, then the phrase table's type-name
// header and image, each padded to 8.
//
// Errors: nothing throws; false, 0 or null. A failed Load keeps the previous models. A key trie
// value that is not 4 bytes, or a position the table does not hold, makes GetValue false.
// Thread-safety: as its key trie and phrase table; editing needs exclusive access. Iterators and
// editors must be destroyed before the trie.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class VariableValueLengthTrie : public TrieInterface {
 public:
  class KeyIterator;
  class EditorImpl;
  class BFSKeyIterator;

  // Unloaded, with no models.
  VariableValueLengthTrie();
  // Loaded, owning both (neither may be null).
  VariableValueLengthTrie(TrieInterface* key_trie, PhraseTableInterface* phrase_table);
  ~VariableValueLengthTrie() override;
  VariableValueLengthTrie(const VariableValueLengthTrie&) = delete;
  VariableValueLengthTrie& operator=(const VariableValueLengthTrie&) = delete;

  std::string GetClassName() const override { return "VariableValueLengthTrie"; }
  size_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  size_t Size() const override;
  Iterator* GetKeyIterator(LookupType type) const override;
  BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint32_t node_id, std::string* key) const override;
  // The phrase of key `node_id` into `*value` (resized to it); with a null `value` only tests
  // the id.
  bool GetValue(uint32_t node_id, size_t value_index, MemoryChunk* value) const override;
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override;
  bool IsValidKey(absl::string_view key) const override;
  bool IsValidWildCardKey(absl::string_view key) const override;
  // An editor over the key trie's editor; null when the key trie has none.
  Editor* Edit() const override;

 private:
  // The phrase at the position held in `internal` (4 bytes) into `*value`.
  bool GetValueByInternalTrieValue(const MemoryChunk& internal, MemoryChunk* value) const;
  // Appends `value` as a phrase; `*internal` becomes its 4-byte position.
  bool AddValue(const MemoryChunk& value, MemoryChunk* internal) const;
  // Overwrites the phrase at the position in `internal` with `value` (same length only).
  bool UpdateValueByInternalTrieValue(const MemoryChunk& internal,
                                      const MemoryChunk& value) const;

  bool loaded_ = false;
  std::unique_ptr<TrieInterface> key_trie_;
  std::unique_ptr<PhraseTableInterface> phrase_table_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_H_
