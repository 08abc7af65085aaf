// SingleTrieStaticDictionary: the read-only word dictionary whose keys and values live in one
// data trie. A node's string may be a key, a value or both; per-node flags mark the values. A key
// lists its values through the key-value table (runs as in StaticDictionary, basic or compact),
// or, when its run is empty, is its own value (a self-valued key): iterators stand on it once,
// at position 511, and its entry id carries position 511. Value payloads and fingerprints are
// kept per node in sparse vectors. Registered as the data model "SingleTrieStaticDictionary".
//
// Image (sections padded to 8; "with length" = u64 length, bytes, padding): the meta data
// record; unless values_only: the value-node column with length, the payload column with
// length and (compact) the unary index BitVector; the data trie; the node flag table with length
// (a FlatVector<32>); with fingerprints, a SparseVector<uint16> with length; the value payloads,
// a SparseVector<MemoryChunk> with length.
//
// The compact index is a unary code over the data-trie nodes: per node a set bit followed by one
// clear bit per key-value entry, then a final set bit.
//
// Errors: section failures are internal errors naming the section and keep the previous
// contents; tables that do not map or do not fit the entry count fail with "Initialization
// failed." and leave the dictionary unloaded. An image is outside data: every position is checked
// before use. Thread-safety: a loaded dictionary may be queried from several threads, each with
// its own iterators and lexicon views.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/sparse_vector.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class SingleTrieStaticDictionary : public DictionaryInterface {
 public:
  struct MetaData {
    std::string data_trie_type;
    uint32_t num_entries = 0;
    uint32_t token_category = 0;
    bool has_fingerprints = false;
    bool is_compact = false;
    bool values_only = false;
    bool builder_flag = true;
    bool values_are_full_words = true;

    // u32 length and bytes of the type name padded to 8, the two u32 numbers, five flag bytes.
    size_t Load(const MemoryChunk& chunk);
    bool Persist(StoragePersisterInterface* persister) const;
    size_t GetSerializedSizeInBytes() const;
  };

  class KeyValueTableIndex {
   public:
    KeyValueTableIndex() = default;
    // Takes `bits`, which must support select1.
    explicit KeyValueTableIndex(BitVector* bits) : bit_vector_(bits), loaded_(bits != nullptr) {}

    size_t Load(const MemoryChunk& chunk);
    // Fails when not loaded.
    bool Persist(StoragePersisterInterface* persister) const;
    size_t GetSerializedSizeInBytes() const;
    // The run of a node; false for a node the code does not reach.
    bool RangeFromTrieNodeId(uint32_t node, uint32_t* start, uint32_t* count) const;
    bool loaded() const { return loaded_; }

   private:
    std::unique_ptr<BitVector> bit_vector_;
    bool loaded_ = false;
  };

  using KeyIterator = StaticKeyRunIterator<SingleTrieStaticDictionary>;
  using ValueIterator = StaticValueIterator<SingleTrieStaticDictionary>;
  using BFSKeyIterator = StaticBFSKeySearch<SingleTrieStaticDictionary>;
  using BFSValueIterator = StaticBFSValueIterator<SingleTrieStaticDictionary>;
  class TraversableLexiconImpl;

  SingleTrieStaticDictionary();
  // The builder's: takes the trie and the index, shares the chunks; loaded when the tables map.
  SingleTrieStaticDictionary(const MetaData& meta_data, TrieInterface* data_trie,
                             const MemoryChunk& node_flags, const MemoryChunk& key_value_nodes,
                             const MemoryChunk& key_value_payloads, const MemoryChunk& fingerprints,
                             const MemoryChunk& value_payloads, KeyValueTableIndex* index);
  ~SingleTrieStaticDictionary() override;
  SingleTrieStaticDictionary(const SingleTrieStaticDictionary&) = delete;
  SingleTrieStaticDictionary& operator=(const SingleTrieStaticDictionary&) = delete;

  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  using DictionaryInterface::GetSerializedSizeInBytes;
  size_t Size() const override;
  int32_t GetSupportedTokenCategory() const override;
  bool ValuesAreFullWords() const override;
  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  BFSIterator* GetBFSValueIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  Editor* Edit() const override { return nullptr; }
  // A new lexicon view over the data trie, owned by the caller (null when unloaded); `name` is
  // not used.
  keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* name) const override;

  bool GetValuePayloadByValueNodeId(uint32_t node, MemoryChunk* payload) const;
  bool GetValueFingerprintByValueNodeId(uint32_t node, uint16_t* fingerprint) const;
  bool RangeFromKeyTrieNodeId(uint32_t key_node_id, uint32_t* start, uint32_t* count) const;
  bool GetIndexInKVTableByEntryId(uint64_t entry_id, uint32_t* index) const;
  bool GetValueNodeIdByEntryId(uint64_t entry_id, uint32_t* value_node_id) const;
  bool GetKeyNodeIdByEntryId(uint64_t entry_id, uint32_t* key_node_id) const;

 private:
  struct Contents;
  // The iterators shared with StaticDictionary (static_dictionary_iterators.h) read
  // the members below.
  template <typename Dictionary>
  friend class StaticKeyRunIterator;
  template <typename Dictionary, typename Interface, typename TrieIterator>
  friend class StaticValueWalk;
  template <typename Dictionary>
  friend class StaticBFSKeySearch;
  template <typename Dictionary>
  friend struct StaticIteratorFactory;
  // Keys and values share the data trie.
  static constexpr bool kSingleTrie = true;
  const TrieInterface* KeyTrie() const { return data_trie_.get(); }
  const TrieInterface* ValueTrie() const { return data_trie_.get(); }

  absl::StatusOr<size_t> ReadContents(const MemoryChunk& chunk, Contents* contents) const;
  // Maps the structured tables over the chunks and checks them against the entry count.
  bool Initialize();
  void LogSizes() const;
  uint32_t ValueNodeAt(uint32_t index) const;
  bool PayloadAt(uint32_t index, MemoryChunk* payload) const;
  // The key-value payload of a self-valued key: the column's last byte.
  bool LastPayload(MemoryChunk* payload) const;
  bool IsValueNode(uint32_t node) const;

  bool loaded_ = false;
  MetaData meta_data_;
  std::unique_ptr<TrieInterface> data_trie_;
  MemoryChunk node_flag_chunk_;
  std::unique_ptr<FlatVector<32>> node_flag_vector_;
  MemoryChunk key_value_node_chunk_;
  const char* key_value_nodes_ = nullptr;
  std::unique_ptr<FlatVector<32>> key_value_node_vector_;
  MemoryChunk key_value_payload_chunk_;
  const char* key_value_payloads_ = nullptr;
  MemoryChunk fingerprint_chunk_;
  std::unique_ptr<SparseVector<uint16_t>> fingerprints_;
  MemoryChunk value_payload_chunk_;
  std::unique_ptr<SparseVector<MemoryChunk>> value_payloads_;
  std::unique_ptr<KeyValueTableIndex> key_value_table_index_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_H_
