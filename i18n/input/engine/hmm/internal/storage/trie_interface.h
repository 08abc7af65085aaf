// TrieInterface: the key store behind every dictionary, token table and word-id table of the
// input engine.
//
// A trie names each stored key by a 32-bit node id, which stays valid until the trie is edited
// (an editor reports every id it moves through a Callback2). Every key carries one value, read as
// bytes into a MemoryChunk. Three nested interfaces serve lookups:
//   - Iterator: depth-first lookup of keys equal to, or beginning with, a query built from
//     segments;
//   - BFSIterator: breadth-first search of the keys spelled by paths through an input lattice
//     (see bfs_trie_iterator_base.h);
//   - Editor: in-place changes, for the kinds that allow them.
//
//   std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> it(
//       trie.GetKeyIterator(TrieInterface::PREFIX_MATCH));
//   for (bool ok = it && it->Push("ab"); ok && !it->Done(); it->Next()) it->GetKey(&key);
//
// Errors: nothing throws. Until a trie is loaded every query answers false, 0 or null. Objects
// returned by the iterator factories and Edit belong to the caller, who releases them with their
// Destroy; they read the trie through a plain pointer and must not outlive it.
// Thread-safety: a loaded trie may be queried from several threads, each with its own iterators;
// loading and editing need exclusive access.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiter_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"
#include "i18n/input/engine/lib/lattice/range.h"
#include "util/functional/callback.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TrieInterface {
 public:
  enum LookupType : int32_t {
    EXACT_MATCH = 0,     // keys equal to the query
    PREFIX_MATCH = 1,    // keys that begin with the query
    WILDCARD_MATCH = 2,  // a query segment equal to the wildcard stands for several strings
  };

  struct IteratorOptions {
    LookupType lookup_type = EXACT_MATCH;
    std::string wildcard;
    std::vector<std::string> wildcard_expansions;
  };

  // What each option does is told in bfs_trie_iterator_base.h.
  struct BFSIteratorOptions {
    bool allow_epsilon = true;
    bool allow_duplicate = false;
    int32_t prefix_match_min_units = 0;
    int32_t lookup_type = EXACT_MATCH;
    bool restrict_root_restart = false;
    int32_t wildcard_char = -1;
    int32_t wildcard_low_byte = 0;
    int32_t wildcard_high_byte = 255;
    BFSPathArbiterInterface* path_arbiter = nullptr;  // not owned
  };

  class Iterator {
   public:
    // Appends a segment and moves to the first key matching the whole query. False, ending the
    // iteration and dropping the segment, when no key continues the query.
    virtual bool Push(absl::string_view segment) = 0;
    // Removes the last segment and ends the current iteration; false when there is none.
    virtual bool Pop() = 0;
    virtual int GetNumQuerySegments() const = 0;
    virtual bool GetKey(std::string* key) const = 0;
    virtual bool GetValue(MemoryChunk* value) const = 0;
    virtual bool GetValueIndex(size_t* index) const = 0;
    virtual bool GetNodeId(uint32_t* node_id) const = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    virtual void Reset() = 0;
    virtual void Destroy() = 0;
    virtual ~Iterator() = default;
  };

  class BFSIterator {
   public:
    virtual void Add(const BFSIteratorInput& edge) = 0;
    virtual void SetSeparator(int position) = 0;
    virtual void ResetFrom(int position) = 0;
    virtual bool PrepareEntries(int position) = 0;
    virtual void Next() = 0;
    virtual bool Done() const = 0;
    virtual bool GetReversedLatticeEdgePath(uint32_t status_id,
                                            std::vector<lib::lattice::EdgeStub>* path) const = 0;
    virtual bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const = 0;
    virtual bool GetPathWeight(uint32_t status_id, float* weight) const = 0;
    virtual bool GetStatusId(uint32_t* status_id) const = 0;
    virtual bool GetNodeId(uint32_t* node_id) const = 0;
    virtual bool GetValue(MemoryChunk* value) const = 0;
    virtual bool GetValueIndex(size_t* index) const = 0;
    virtual bool GetKey(std::string* key) const = 0;
    virtual bool IsKeyExactMatch() const = 0;
    virtual void SetPruner(BFSPrunerInterface* pruner) = 0;
    virtual void Destroy() = 0;
    virtual uint8_t GetBitwiseProperty(uint32_t status_id) const = 0;
    virtual int GetInputEdgeCount(uint32_t status_id) const = 0;
    virtual ~BFSIterator() = default;
  };

  class Editor {
   public:
    // Inserts `key` or replaces its value; writes its node id when `node_id` is given and reports
    // moved node ids (old, new) through `on_node_moved` when given (not owned, not deleted).
    virtual bool Add(absl::string_view key, const MemoryChunk& value, uint32_t* node_id,
                     Callback2<unsigned int, unsigned int>* on_node_moved) = 0;
    // Replaces the value of an existing key.
    virtual bool Update(absl::string_view key, const MemoryChunk& value) = 0;
    virtual bool Remove(absl::string_view key) = 0;
    virtual void Destroy() = 0;
    virtual ~Editor() = default;
  };

  virtual ~TrieInterface() = default;

  virtual std::string GetClassName() const = 0;
  // Reads the trie from the start of `chunk`, keeping sub-chunks of it. Returns the bytes consumed;
  // 0 means failure and leaves the trie as it was.
  virtual size_t Load(const MemoryChunk& chunk) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual size_t GetSerializedSizeInBytes() const = 0;
  virtual size_t Size() const = 0;
  virtual Iterator* GetKeyIterator(LookupType type) const = 0;
  virtual Iterator* GetKeyIteratorWithOptions(const IteratorOptions& options) const {
    return GetKeyIterator(options.lookup_type);
  }
  virtual BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const = 0;
  virtual bool GetKey(uint32_t node_id, std::string* key) const = 0;
  // With a null `value` only tests the id (kinds may differ; see each kind).
  virtual bool GetValue(uint32_t node_id, size_t value_index, MemoryChunk* value) const = 0;
  virtual bool GetNodeId(absl::string_view key, uint32_t* node_id) const = 0;
  virtual bool IsValidKey(absl::string_view key) const = 0;
  virtual bool IsValidWildCardKey(absl::string_view key) const = 0;
  virtual Editor* Edit() const = 0;

  // Walking the trie node by node; kinds without such a walk answer false.
  virtual bool GetRootTraversableNodeId(uint32_t* /*id*/) const { return false; }
  virtual bool GetChildrenByTraversableNodeId(uint32_t /*id*/, std::vector<std::string>* /*labels*/,
                                              std::vector<uint32_t>* /*child_ids*/) const {
    return false;
  }
  virtual bool GetKeyByTraversableNodeId(uint32_t /*id*/, std::string* /*key*/) const {
    return false;
  }
  virtual bool GetIncomeEdgeByTraversableNodeId(uint32_t /*id*/, std::string* /*label*/) const {
    return false;
  }
  virtual bool GetNodeIdByTraversableNodeId(uint32_t /*id*/, uint32_t* /*node_id*/) const {
    return false;
  }
};

// A deleter for std::unique_ptr that releases iterators and editors through their Destroy.
struct TrieObjectDeleter {
  template <typename T>
  void operator()(T* object) const {
    if (object != nullptr) object->Destroy();
  }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_INTERFACE_H_
