// DictionaryInterface: a word dictionary of the input engine, mapping keys (strings of input
// tokens of one category) to values (the words they stand for). Every key-value pair and every
// value is named by a 64-bit entry id:
//   - bit 47 set: a key-value entry; bits 0-31 the key's node id, bits 32-40 the value's position
//     in the key's run of values;
//   - bit 47 clear: a value entry; bits 0-31 the value's node id.
// Each pair carries a key-value payload, each value a value payload and possibly a 16-bit
// fingerprint.
//
// Lookups go through four iterators: depth-first key and value iterators over a query built from
// segments, and breadth-first ones that search the keys (or values) spelled by an input lattice:
//
//   std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
//       dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH));
//   for (bool ok = it && it->Push("ni"); ok && !it->Done(); it->Next()) it->GetValue(&word);
//
// Errors: nothing throws; until a dictionary is loaded every query answers false, 0 or null.
// Ownership: iterators, editors and lexicon views belong to the caller (iterators and editors are
// released with Destroy, lexicon views deleted) and must not outlive the dictionary.
// Thread-safety: a loaded dictionary may be queried from several threads, each with its own
// iterators; loading and editing need exclusive access.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_DICTIONARY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_DICTIONARY_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiter_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_interface.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace keyboard {
namespace decoder {
class LexiconInterface;
}  // namespace decoder
}  // namespace keyboard

namespace i18n_input {
namespace engine {
namespace hmm {

class LatticeBestPathFromStartRecorder;

class DictionaryInterface : public DataModelInterface {
 public:
  enum LookupType : int32_t {
    EXACT_MATCH = 0,     // keys equal to the query
    PREFIX_MATCH = 1,    // keys that begin with the query
    WILDCARD_MATCH = 2,  // only through dictionary_utils::GetTrieIterator
  };

  // Options of a breadth-first search. The first eight and `path_arbiter` mean what the trie
  // options mean (bfs_trie_iterator_base.h) and are passed on to the trie search.
  struct BFSIteratorOptions {
    bool allow_epsilon = true;
    bool allow_duplicate = false;
    int32_t prefix_match_min_units = 0;
    LookupType lookup_type = EXACT_MATCH;
    bool restrict_root_restart = false;
    int32_t wildcard_char = -1;
    int32_t wildcard_low_byte = 0;
    int32_t wildcard_high_byte = 255;
    // Added to the path weight of a key that the lattice only begins.
    float non_exact_match_penalty = 0;
    // When given, a match's path weight also gets the best score from the lattice start to where
    // its path begins. Not owned.
    const LatticeBestPathFromStartRecorder* best_path_recorder = nullptr;
    // When set, a result's ranking score is its path weight plus this function of its key-value
    // and value payloads.
    std::function<float(const MemoryChunk& key_value_payload, const MemoryChunk& value_payload)>
        score_function;
    BFSPathArbiterInterface* path_arbiter = nullptr;  // not owned
    // At most this many results come from capped matches (0 or less: no cap); read by the
    // dictionaries that know capped matches.
    int32_t max_capped_results = 0;
  };

  // Depth-first iterator: the entries whose key (or value) matches the pushed segments.
  class Iterator {
   public:
    virtual bool Push(absl::string_view segment) = 0;
    virtual bool Pop() = 0;
    virtual int GetNumQuerySegments() const = 0;
    virtual bool GetKey(std::string* key) const = 0;
    virtual bool GetValue(std::string* value) const = 0;
    virtual bool GetKeyValuePayload(MemoryChunk* payload) const = 0;
    virtual bool GetValuePayload(MemoryChunk* payload) const = 0;
    virtual bool GetEntryId(uint64_t* entry_id) const = 0;
    virtual bool GetValueFingerprint(uint16_t* fingerprint) const = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    virtual void Reset() = 0;
    virtual void Destroy() = 0;
    virtual ~Iterator() = default;
  };

  // Breadth-first iterator along an input lattice: Add the edges ending at a position, call
  // PrepareEntries(position), read results while !Done(), calling Next() after each.
  class BFSIterator {
   public:
    virtual void Add(const BFSIteratorInput& input) = 0;
    virtual bool PrepareEntries(int position) = 0;
    virtual void ResetFrom(int position) = 0;
    virtual bool GetStatusId(uint32_t* status_id) const = 0;
    virtual bool GetReversedLatticeEdgePath(uint32_t status_id,
                                            std::vector<lib::lattice::EdgeStub>* path) const = 0;
    virtual bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const = 0;
    virtual bool GetPathWeight(uint32_t status_id, float* weight) const = 0;
    virtual bool GetKey(std::string* key) const = 0;
    virtual bool GetValue(std::string* value) const = 0;
    virtual bool GetKeyValuePayload(MemoryChunk* payload) const = 0;
    virtual bool GetValuePayload(MemoryChunk* payload) const = 0;
    virtual bool GetEntryId(uint64_t* entry_id) const = 0;
    virtual bool GetValueFingerprint(uint16_t* fingerprint) const = 0;
    // The current result's ranking score; this version answers 0.
    virtual float GetRankingScore() const { return 0; }
    virtual bool IsKeyExactMatch() const = 0;
    virtual void Next() = 0;
    virtual bool Done() const = 0;
    virtual void SetPruner(BFSPrunerInterface* pruner) = 0;
    virtual void Destroy() = 0;
    virtual ~BFSIterator() = default;
  };

  // In-place editor of an editable dictionary.
  class Editor {
   public:
    virtual bool Add(absl::string_view key, absl::string_view value,
                     const MemoryChunk& key_value_payload, const MemoryChunk& value_payload) = 0;
    virtual bool Update(absl::string_view key, absl::string_view value,
                        const MemoryChunk& key_value_payload, const MemoryChunk& value_payload) = 0;
    virtual bool UpdateKeyValuePayload(absl::string_view key, absl::string_view value,
                                       const MemoryChunk& key_value_payload) = 0;
    virtual bool Remove(absl::string_view key, absl::string_view value) = 0;
    virtual void Destroy() = 0;
    virtual ~Editor() = default;
  };

  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual size_t GetSerializedSizeInBytes() const = 0;
  // This version logs "Get size by version is not supported by the dictionary." and answers 0.
  virtual size_t GetSerializedSizeInBytes(const DataVersionHeader& version) const;
  // The number of key-value pairs.
  virtual size_t Size() const = 0;
  virtual int32_t GetSupportedTokenCategory() const = 0;
  // This version answers true.
  virtual bool ValuesAreFullWords() const;
  virtual Iterator* GetKeyIterator(LookupType type) const = 0;
  virtual Iterator* GetValueIterator(LookupType type) const = 0;
  virtual BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const = 0;
  // This version answers null.
  virtual BFSIterator* GetBFSValueIterator(const BFSIteratorOptions& options) const;
  virtual bool GetKey(uint64_t entry_id, std::string* key) const = 0;
  virtual bool GetValue(uint64_t entry_id, std::string* value) const = 0;
  virtual bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const = 0;
  virtual bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const = 0;
  virtual bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const = 0;
  // An editor owned by the caller, or null for a read-only dictionary.
  virtual Editor* Edit() const = 0;
  // This version answers false.
  virtual bool GetPropertyPayload(MemoryChunk* payload) const;
  // This version answers null.
  virtual keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* config) const;
};

// A deleter for std::unique_ptr that releases iterators and editors through their Destroy.
struct DictionaryObjectDeleter {
  template <typename T>
  void operator()(T* object) const {
    if (object != nullptr) object->Destroy();
  }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_DICTIONARY_INTERFACE_H_
