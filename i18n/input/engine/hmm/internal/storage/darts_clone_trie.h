// DartsCloneTrie: the read-only TrieInterface kind over a stored double array (darts-clone unit
// layout) whose keys get dense ids from a minimal perfect hash and carry one fixed-size value
// record each. Nothing in the library builds such a trie; images are loaded as stored.
//
//   DartsCloneTrie trie;
//   if (trie.Load(chunk) == 0) ...                 // regions stay windows on `chunk`
//   uint32_t id;
//   MemoryChunk value;
//   if (trie.GetNodeId("word", &id) && trie.GetValue(id, 0, &value)) ...
//
// Stored form (little-endian): u64 N keys, u64 V bytes per record, u64 L1 and the unit array
// padded to 8, u64 L2 and the perfect hash image padded to 8, then the N x V records in id order
// padded to 8. A key is contained when its walk ends at a unit whose leaf value is 0; its id is
// its perfect hash, so there is no way from an id back to the key (GetKey is refused).
//
// Lookups: an exact-match iterator; a wildcard iterator in which a segment equal to the wildcard
// string stands for each of its expansions; and the lattice search, in which one wildcard byte
// stands for every existing child label in a range.
//
// Errors: nothing throws. The image is outside data: Load checks every length against the chunk
// (0 and the trie unchanged otherwise); walks treat a step outside the unit array as a mismatch;
// every id handed out is below N (a key whose hash is not has no id, and the lattice search skips
// it).
// Thread-safety: a loaded trie is only read; iterators belong to one thread and must be destroyed
// before the trie and before a later Load of it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_CLONE_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_CLONE_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/darts/darts.h"
#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

extern const char kDartsCloneTrieClassName[];

class DartsCloneTrie : public TrieInterface {
 public:
  class Iterator;
  class WildcardIterator;
  class BFSIterator;

  // An unloaded trie.
  DartsCloneTrie();
  // A loaded trie from regions: records of `value_size` bytes for `num_keys` keys. The hash image
  // is loaded without a check: when it fails every id is 0.
  DartsCloneTrie(uint64_t value_size, uint64_t num_keys, const MemoryChunk& units,
                 const MemoryChunk& hash_image, const MemoryChunk& values);
  ~DartsCloneTrie() override;
  DartsCloneTrie(const DartsCloneTrie&) = delete;
  DartsCloneTrie& operator=(const DartsCloneTrie&) = delete;

  std::string GetClassName() const override { return kDartsCloneTrieClassName; }
  size_t Load(const MemoryChunk& chunk) override;
  // Writes the loaded regions back (the hash image as loaded); false for a null persister or an
  // unloaded trie.
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  // N; 0 when unloaded.
  size_t Size() const override;
  // An exact-match iterator for EXACT_MATCH; null otherwise.
  TrieInterface::Iterator* GetKeyIterator(LookupType type) const override;
  // Exact-match and wildcard iterators (the wildcard string and expansions are copied).
  TrieInterface::Iterator* GetKeyIteratorWithOptions(
      const IteratorOptions& options) const override;
  // A lattice search for `lookup_type` 0; `wildcard_char` 0 to 255 stands for every child label
  // from `wildcard_low_byte` to `wildcard_high_byte`.
  TrieInterface::BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override;
  // Refused: logs "GetKey is not supported." and answers false.
  bool GetKey(uint32_t node_id, std::string* key) const override;
  // `*value` becomes a window on record `node_id` (no copy); false for an id not below N or a
  // null `value`. `value_index` is not used.
  bool GetValue(uint32_t node_id, size_t value_index, MemoryChunk* value) const override;
  // The perfect hash of a contained key; false (output untouched) otherwise, and for a contained
  // key whose hash is not below N (only a damaged image gives one). The iterators' ids likewise.
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override;
  // True exactly when `key` holds no NUL byte.
  bool IsValidKey(absl::string_view key) const override;
  bool IsValidWildCardKey(absl::string_view key) const override;
  Editor* Edit() const override { return nullptr; }

  // Whether `key` walks to a unit whose leaf value is 0.
  bool ContainsKey(absl::string_view key) const;

 private:
  bool loaded_ = false;
  uint64_t num_keys_ = 0;
  uint64_t value_size_ = 0;
  MemoryChunk units_;
  MemoryChunk hash_image_;
  MemoryChunk values_;
  std::unique_ptr<Darts::DoubleArrayImpl> double_array_;
  std::unique_ptr<MinimalPerfectHash> hash_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_CLONE_TRIE_H_
