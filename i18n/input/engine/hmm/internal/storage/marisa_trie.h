// MarisaTrie: the read-only TrieInterface kind whose keys live in a succinct trie (marisa::Trie)
// and whose values are L bytes per key, kept in one flat array indexed by the key id.
//
// The stored form is a 16-byte header (u64 image length T, u64 value length L, little-endian),
// the trie image padded to 8 bytes, then the value array (L x number of keys bytes) padded to 8.
// Load maps the image in place from the caller's chunk, so opening a memory-mapped model costs
// only the image checks:
//
//   MarisaTrie trie;
//   if (trie.Load(chunk) == 0) ...               // chunk keeps the bytes alive
//   uint32_t id;
//   MemoryChunk value;
//   if (trie.GetNodeId("word", &id) && trie.GetValue(id, 0, &value)) ...
//
// Node ids are the trie's key ids (0 to Size() - 1); traversable node ids are its LOUDS node ids
// (the root is 0), walked with GetChildrenByTraversableNodeId and friends. Exact and prefix key
// iterators continue each pushed segment from where the previous one stopped; the lattice
// searches keep per path only a trie node, the count of bytes inside a label that the path has
// entered, and the label's node.
//
// Errors: nothing throws. An image is outside data: a malformed one fails Load (0, the previous
// content kept) and is never searched; a search that still meets a fault of the image answers
// false. Until a Load succeeds every query answers false, 0 or null. There is no editor.
// Thread-safety: a loaded trie may be read from any number of threads; each iterator belongs to
// one thread and must be destroyed before the trie.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/marisa/trie.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class MarisaTrie : public TrieInterface {
 public:
  // Bytes of the stored header: T and L.
  static constexpr size_t kHeaderSize = 16;

  class IteratorBase;
  class ExactMatchIterator;
  class PrefixIterator;
  class BFSIteratorBase;
  class BFSExactMatchIterator;
  class BFSPrefixIterator;

  // An unloaded trie with an empty store.
  MarisaTrie();
  // A loaded trie made from parts: `trie_chunk` holds the image that `trie` reads (mapped or
  // not), `value_chunk` the value array of `value_length` bytes per key. Takes `trie`, which
  // must not be null.
  MarisaTrie(const MemoryChunk& trie_chunk, std::unique_ptr<const marisa::Trie> trie,
             const MemoryChunk& value_chunk, uint64_t value_length);
  ~MarisaTrie() override;
  MarisaTrie(const MarisaTrie&) = delete;
  MarisaTrie& operator=(const MarisaTrie&) = delete;

  std::string GetClassName() const override { return "MarisaTrie"; }
  // Reads the stored form from the start of `chunk`, keeping windows on it. Returns the bytes
  // consumed; 0 for a short chunk, an image the trie rejects or whose size is not T, or a value
  // array that does not fit (the previous content then stays).
  size_t Load(const MemoryChunk& chunk) override;
  // Appends the stored form; false for a null persister, an unloaded trie or a failed append.
  bool Persist(StoragePersisterInterface* persister) const override;
  // 16 + roundup8(T) + roundup8(L x number of keys); 0 when unloaded.
  size_t GetSerializedSizeInBytes() const override;
  size_t Size() const override;
  // EXACT_MATCH and PREFIX_MATCH iterators; null for other types and when unloaded.
  Iterator* GetKeyIterator(LookupType type) const override;
  // `lookup_type` 0 (exact) or 1 (prefix); null otherwise and when unloaded.
  BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override;
  // The key of key id `node_id` (written when `key` is given).
  bool GetKey(uint32_t node_id, std::string* key) const override;
  // `value_index` is ignored. False for an id not below Size() or a trie without values;
  // otherwise `*value` becomes a window on the key's L bytes (true with a null `value`).
  bool GetValue(uint32_t node_id, size_t value_index, MemoryChunk* value) const override;
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override;
  bool IsValidKey(absl::string_view /*key*/) const override { return true; }
  bool IsValidWildCardKey(absl::string_view /*key*/) const override { return false; }
  Editor* Edit() const override { return nullptr; }

  // False when the trie holds no key; the root's id is 0.
  bool GetRootTraversableNodeId(uint32_t* id) const override;
  // The labels of the edges into the children of node `id` (one byte, or a whole multi-byte
  // label) and the children's ids, in the trie's child order. Both vectors must be given; true
  // when there is a child.
  bool GetChildrenByTraversableNodeId(uint32_t id, std::vector<std::string>* labels,
                                      std::vector<uint32_t>* child_ids) const override;
  // The whole string from the root to node `id`.
  bool GetKeyByTraversableNodeId(uint32_t id, std::string* key) const override;
  // The label of the edge into node `id` (empty for the root).
  bool GetIncomeEdgeByTraversableNodeId(uint32_t id, std::string* label) const override;
  // The key id of the key ending at node `id`; false when no key ends there.
  bool GetNodeIdByTraversableNodeId(uint32_t id, uint32_t* node_id) const override;

 private:
  // The byte length of the value array.
  uint64_t ValueArraySize() const { return value_length_ * Size(); }

  bool loaded_ = false;
  // The store reads its image in place: the chunk is kept as long as the store and is replaced
  // together with it (the store first).
  MemoryChunk trie_chunk_;
  std::unique_ptr<const marisa::Trie> trie_;
  MemoryChunk value_chunk_;
  uint64_t value_length_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_H_
