// StaticDictionary: the read-only word dictionary of the input engine. Keys live in a key trie,
// values in a value trie (any trie kinds, named in the meta data); the key-value table lists, for
// each pair, the value's node id and one payload byte, the pairs of one key forming a contiguous
// run. A value's payload is its value-trie value; values may carry 16-bit fingerprints.
// Registered as the data model "StaticDictionary".
//
// Two layouts of the table:
//   - basic: the key trie's value for a key is a 32-bit run word, start << 9 | count (so at most
//     511 values per key), and the value-node column is a plain uint32 array;
//   - compact: the column is a FlatVector<32> and the runs come from KeyValueTableIndex, which
//     lists only the keys with two or more values (key node ids are the dense ordinals 0..K-1 of
//     the keys in table order).
//
// Image (every section padded to 8): the meta data record; unless values_only: the key trie, a
// u64 column length N, the N-byte node column, the num_entries-byte payload column and (compact)
// the index's two FlatVector<32> images; the value trie; with fingerprints, one uint16 per
// value-trie node.
//
// Errors: loads fail with internal errors naming the section ("[StaticDictionary] Failed to load
// the value trie."), keeping the previous contents. An image is outside data: every column is
// checked against num_entries and the tries' sizes before it is used, so a bad image fails to
// load or answers false, and never reads outside the chunk. Thread-safety: a loaded dictionary
// may be queried from several threads, each with its own iterators.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Entry ids of the word dictionaries.
inline constexpr uint64_t kKeyValueEntryBit = uint64_t{1} << 47;
inline constexpr uint32_t kEntryPositionMask = 0x1FF;
// The position of a self-valued key (a single-trie key that is its own value) in its entry id.
inline constexpr uint32_t kSelfValuedPosition = 0x1FF;

// The entry id of the value at `position` (masked to 9 bits) in the run of key `key_node_id`.
inline uint64_t MakeKeyValueEntryId(uint32_t key_node_id, uint32_t position) {
  return kKeyValueEntryBit | (uint64_t{position & kEntryPositionMask} << 32) | key_node_id;
}

// The iterators of the static dictionaries (static_dictionary_iterators.h).
template <typename Dictionary>
class StaticKeyRunIterator;
template <typename Dictionary>
class StaticValueIterator;
template <typename Dictionary>
class StaticBFSValueIterator;
template <typename Dictionary>
class StaticBFSKeySearch;
template <typename Dictionary>
struct StaticIteratorFactory;

class StaticDictionary : public DictionaryInterface {
 public:
  struct MetaData {
    std::string key_trie_type;
    std::string value_trie_type;
    uint32_t num_entries = 0;
    uint32_t token_category = 0;
    bool has_fingerprints = false;
    bool is_compact = false;
    bool values_only = false;
    bool builder_flag = true;
    bool values_are_full_words = true;

    // The record: u32 length and bytes of each type name, the two u32 numbers, five flag bytes.
    size_t Load(const MemoryChunk& chunk);
    bool Persist(StoragePersisterInterface* persister) const;
    size_t GetSerializedSizeInBytes() const {
      return key_trie_type.size() + value_trie_type.size() + 21;
    }
  };

  // The runs of the compact layout: the key node ids (ascending) of the keys with two or more
  // values, each with the table index of its first value, ending with the sentinel row (number of
  // keys, num_entries). Keys not listed have one value.
  class KeyValueTableIndex {
   public:
    KeyValueTableIndex() = default;
    // Takes both tables.
    KeyValueTableIndex(FlatVector<32>* key_node_ids, FlatVector<32>* start_indices)
        : key_node_ids_(key_node_ids), start_indices_(start_indices) {}

    // Reads the two tables, each padded to 8; 0 when either fails or their lengths differ or are
    // 0 (no sentinel row).
    size_t Load(const MemoryChunk& chunk);
    bool Persist(StoragePersisterInterface* persister) const;
    size_t GetSerializedSizeInBytes() const;

    // The run of a key; false for a node id the tables cannot place.
    bool RangeFromKeyTrieNodeId(uint32_t node, uint32_t* start, uint32_t* count) const;

   private:
    std::unique_ptr<FlatVector<32>> key_node_ids_;
    std::unique_ptr<FlatVector<32>> start_indices_;
  };

  using KeyIterator = StaticKeyRunIterator<StaticDictionary>;
  using ValueIterator = StaticValueIterator<StaticDictionary>;
  using BFSKeyIterator = StaticBFSKeySearch<StaticDictionary>;
  using BFSValueIterator = StaticBFSValueIterator<StaticDictionary>;

  StaticDictionary();
  // A loaded dictionary made from parts (the builder's): takes both tries (the key trie may be
  // null when values_only) and the index (compact layout), shares the chunks.
  StaticDictionary(const MetaData& meta_data, TrieInterface* key_trie, TrieInterface* value_trie,
                   const MemoryChunk& key_value_nodes, const MemoryChunk& key_value_payloads,
                   const MemoryChunk& fingerprints, KeyValueTableIndex* index);
  ~StaticDictionary() override;
  StaticDictionary(const StaticDictionary&) = delete;
  StaticDictionary& operator=(const StaticDictionary&) = delete;

  // Reads the image at the start of `chunk` (`name` is not used); the bytes consumed.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  using DictionaryInterface::GetSerializedSizeInBytes;
  size_t Size() const override;
  int32_t GetSupportedTokenCategory() const override;
  bool ValuesAreFullWords() const override;
  // EXACT_MATCH or PREFIX_MATCH; null otherwise, when unloaded or values_only.
  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  BFSIterator* GetBFSValueIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  // Key-value entries only; `*payload` becomes the one payload byte (a null chunk only tests).
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  Editor* Edit() const override { return nullptr; }

  // The key node id of a key-value entry.
  bool GetKeyNodeIdByEntryId(uint64_t entry_id, uint32_t* key_node_id) const;
  bool GetValueNodeIdByEntryId(uint64_t entry_id, uint32_t* value_node_id) const;
  bool GetIndexInKVTableByEntryId(uint64_t entry_id, uint32_t* index) const;
  // The run of a key node; either out-pointer may be null.
  bool RangeFromKeyTrieNodeId(uint32_t key_node_id, uint32_t* start, uint32_t* count) const;

 private:
  struct Contents;
  // The iterators shared with SingleTrieStaticDictionary (static_dictionary_iterators.h) read
  // the members below.
  template <typename Dictionary>
  friend class StaticKeyRunIterator;
  template <typename Dictionary, typename Interface, typename TrieIterator>
  friend class StaticValueWalk;
  template <typename Dictionary>
  friend class StaticBFSKeySearch;
  template <typename Dictionary>
  friend struct StaticIteratorFactory;
  // Keys and values live in two tries.
  static constexpr bool kSingleTrie = false;

  absl::StatusOr<size_t> ReadContents(const MemoryChunk& chunk, Contents* contents) const;
  // The value node id at table index `index` (< num_entries).
  uint32_t ValueNodeAt(uint32_t index) const;
  // Whether the columns hold num_entries entries and the fingerprints one per value node.
  bool HasConsistentTables() const;
  bool PayloadAt(uint32_t index, MemoryChunk* payload) const;
  bool GetValueFingerprintByValueNodeId(uint32_t value_node_id, uint16_t* fingerprint) const;
  // The value trie's value of a value node.
  bool GetValuePayloadByValueNodeId(uint32_t value_node_id, MemoryChunk* payload) const {
    return value_trie_->GetValue(value_node_id, 0, payload);
  }
  const TrieInterface* KeyTrie() const { return key_trie_.get(); }
  const TrieInterface* ValueTrie() const { return value_trie_.get(); }

  bool loaded_ = false;
  MetaData meta_data_;
  std::unique_ptr<TrieInterface> key_trie_;
  std::unique_ptr<TrieInterface> value_trie_;
  MemoryChunk key_value_node_chunk_;
  const char* key_value_nodes_ = nullptr;  // basic layout: uint32 per entry, maybe unaligned
  std::unique_ptr<FlatVector<32>> key_value_node_vector_;  // compact layout
  MemoryChunk key_value_payload_chunk_;
  const char* key_value_payloads_ = nullptr;
  MemoryChunk fingerprint_chunk_;
  const char* fingerprints_ = nullptr;  // uint16 per value node, maybe unaligned
  std::unique_ptr<KeyValueTableIndex> key_value_table_index_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_H_
