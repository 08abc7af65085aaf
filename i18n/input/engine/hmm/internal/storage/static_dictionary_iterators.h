// What the two static word dictionaries (StaticDictionary, SingleTrieStaticDictionary) share:
// the parts of an entry id, the one-byte key-value payload, the meta data flags, and the
// iterators, written once over the dictionary type. The iterators are friends of both
// dictionaries and use the same private members of each:
//   kSingleTrie                         keys and values share one trie: a key with an empty run
//                                       is its own value (stood on once, at
//                                       kSelfValuedPosition), value walks skip the nodes that
//                                       hold no value, and the BFS key search honours the cap
//                                       of capped results;
//   meta_data_.num_entries, RangeFromKeyTrieNodeId, ValueNodeAt, PayloadAt, LastPayload (single
//   trie), ValueTrie(), GetValuePayloadByValueNodeId, GetValueFingerprintByValueNodeId,
//   IsValueNode (single trie).
// Thread-safety: one thread at a time per iterator, as every dictionary iterator.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_options_helper.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/ranked_bfs_key_search.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace static_dictionary_internal {

inline bool IsKeyValueEntry(uint64_t entry_id) { return (entry_id & kKeyValueEntryBit) != 0; }
inline uint32_t NodeIdOf(uint64_t entry_id) { return static_cast<uint32_t>(entry_id); }
inline uint32_t PositionOf(uint64_t entry_id) {
  return static_cast<uint32_t>(entry_id >> 32) & kEntryPositionMask;
}

// Makes `*payload` the one byte `byte` (a null chunk only tests).
inline bool CopyByte(char byte, MemoryChunk* payload) {
  if (payload == nullptr) return true;
  if (payload->GetSize() != 1 && !payload->Resize(1)) return false;
  char* out = payload->GetBasePointer();
  if (out == nullptr) return false;
  *out = byte;
  return true;
}

// The value node at `index` of the key-value table's node column: the compact layout's vector
// when there is one, else a uint32 array, maybe unaligned.
inline uint32_t ValueNodeOfColumn(const FlatVector<32>* vector, const char* column,
                                  uint32_t index) {
  if (vector != nullptr) return vector->at(index);
  uint32_t node = 0;
  std::memcpy(&node, column + size_t{index} * sizeof(node), sizeof(node));
  return node;
}

// The five flag bytes that close both meta data records, in this order.
inline constexpr size_t kMetaDataFlagCount = 5;

template <typename MetaData>
bool ReadMetaDataFlags(const char* base, size_t size, size_t* offset, MetaData* meta_data) {
  uint8_t flags[kMetaDataFlagCount];
  if (!buffer_utils::ReadFromPtr(base, size, sizeof(flags), offset, flags)) return false;
  meta_data->has_fingerprints = flags[0] != 0;
  meta_data->is_compact = flags[1] != 0;
  meta_data->values_only = flags[2] != 0;
  meta_data->builder_flag = flags[3] != 0;
  meta_data->values_are_full_words = flags[4] != 0;
  return true;
}

template <typename MetaData>
bool PersistMetaDataFlags(const MetaData& meta_data, StoragePersisterInterface* persister) {
  const uint8_t flags[kMetaDataFlagCount] = {
      meta_data.has_fingerprints, meta_data.is_compact, meta_data.values_only,
      meta_data.builder_flag, meta_data.values_are_full_words};
  return persister->Append(flags, sizeof(flags));
}

}  // namespace static_dictionary_internal

// Walks the keys of a trie iterator and, at each key, the key's run of (value node, payload)
// entries in the key-value table; runs that leave the table are passed over.
template <typename Dictionary>
class StaticKeyRunIterator : public DictionaryInterface::Iterator {
 public:
  StaticKeyRunIterator(const Dictionary* dictionary, TrieInterface::Iterator* key_iterator)
      : dictionary_(dictionary), key_iterator_(key_iterator) {}

  bool Push(absl::string_view segment) override {
    const bool pushed = key_iterator_->Push(segment);
    if (pushed) ToNextValueRange();
    return pushed;
  }
  bool Pop() override {
    ClearRange();
    return key_iterator_->Pop();
  }
  int GetNumQuerySegments() const override { return key_iterator_->GetNumQuerySegments(); }
  bool GetKey(std::string* key) const override { return key_iterator_->GetKey(key); }
  bool GetValue(std::string* value) const override {
    uint32_t node = 0;
    return ValueNode(&node) && dictionary_->ValueTrie()->GetKey(node, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    if constexpr (Dictionary::kSingleTrie) {
      if (SelfValued()) return dictionary_->LastPayload(payload);
    }
    const uint64_t index = uint64_t{range_start_} + position_;
    return index < dictionary_->meta_data_.num_entries &&
           dictionary_->PayloadAt(static_cast<uint32_t>(index), payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    uint32_t node = 0;
    return ValueNode(&node) && dictionary_->GetValuePayloadByValueNodeId(node, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    uint32_t node = 0;
    if (!key_iterator_->GetNodeId(&node)) return false;
    if (entry_id != nullptr) *entry_id = MakeKeyValueEntryId(node, position_);
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return ValueNode(&node) && dictionary_->GetValueFingerprintByValueNodeId(node, fingerprint);
  }
  bool Done() const override { return key_iterator_->Done(); }
  void Next() override {
    if (position_ < range_count_ && ++position_ < range_count_) return;
    key_iterator_->Next();
    ToNextValueRange();
  }
  void Reset() override {
    key_iterator_->Reset();
    ClearRange();
  }
  void Destroy() override { delete this; }

  // Moves to the first key from the trie iterator's position that is self-valued (single trie)
  // or whose run lies inside the table.
  void ToNextValueRange() {
    while (!key_iterator_->Done()) {
      uint32_t node = 0;
      if (key_iterator_->GetNodeId(&node) &&
          dictionary_->RangeFromKeyTrieNodeId(node, &range_start_, &range_count_)) {
        if (Dictionary::kSingleTrie && range_count_ == 0) {
          position_ = kSelfValuedPosition;
          return;
        }
        if (uint64_t{range_start_} + range_count_ <= dictionary_->meta_data_.num_entries) {
          position_ = 0;
          return;
        }
      }
      ClearRange();
      key_iterator_->Next();
    }
  }

 private:
  bool SelfValued() const {
    return Dictionary::kSingleTrie && range_count_ == 0 && position_ == kSelfValuedPosition;
  }

  void ClearRange() {
    range_start_ = 0;
    range_count_ = 0;
    position_ = 0;
  }

  // The value node of the current entry: the key's own node when self-valued.
  bool ValueNode(uint32_t* node) const {
    if (SelfValued()) return key_iterator_->GetNodeId(node);
    const uint64_t index = uint64_t{range_start_} + position_;
    if (index >= dictionary_->meta_data_.num_entries) return false;
    *node = dictionary_->ValueNodeAt(static_cast<uint32_t>(index));
    return true;
  }

  const Dictionary* dictionary_;
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> key_iterator_;
  uint32_t range_start_ = 0;
  uint32_t range_count_ = 0;
  uint32_t position_ = 0;
};

// What the depth-first and breadth-first value walks answer alike: the entry id of a value is
// its node id. Interface is the dictionary iterator interface, TrieIterator the trie's.
template <typename Dictionary, typename Interface, typename TrieIterator>
class StaticValueWalk : public Interface {
 public:
  StaticValueWalk(const Dictionary* dictionary, TrieIterator* value_iterator)
      : dictionary_(dictionary), value_iterator_(value_iterator) {}

  bool GetKey(std::string* /*key*/) const override { return false; }
  bool GetValue(std::string* value) const override { return value_iterator_->GetKey(value); }
  bool GetKeyValuePayload(MemoryChunk* /*payload*/) const override { return false; }
  // The value trie's own value, or (single trie) the payload kept for the node.
  bool GetValuePayload(MemoryChunk* payload) const override {
    if constexpr (Dictionary::kSingleTrie) {
      uint32_t node = 0;
      return value_iterator_->GetNodeId(&node) &&
             dictionary_->GetValuePayloadByValueNodeId(node, payload);
    } else {
      return value_iterator_->GetValue(payload);
    }
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    uint32_t node = 0;
    if (!value_iterator_->GetNodeId(&node)) return false;
    if (entry_id != nullptr) *entry_id = node;
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return value_iterator_->GetNodeId(&node) &&
           dictionary_->GetValueFingerprintByValueNodeId(node, fingerprint);
  }
  bool Done() const override { return value_iterator_->Done(); }
  void Next() override {
    value_iterator_->Next();
    SkipNonValues();
  }
  void Destroy() override { delete this; }

 protected:
  // Steps over the nodes that hold no value, where the trie holds the keys too.
  void SkipNonValues() {
    if constexpr (Dictionary::kSingleTrie) {
      uint32_t node = 0;
      while (!value_iterator_->Done() &&
             !(value_iterator_->GetNodeId(&node) && dictionary_->IsValueNode(node))) {
        value_iterator_->Next();
      }
    }
  }

  const Dictionary* dictionary_;
  std::unique_ptr<TrieIterator, TrieObjectDeleter> value_iterator_;
};

template <typename Dictionary>
class StaticValueIterator
    : public StaticValueWalk<Dictionary, DictionaryInterface::Iterator, TrieInterface::Iterator> {
 public:
  using Walk = StaticValueWalk<Dictionary, DictionaryInterface::Iterator, TrieInterface::Iterator>;
  using Walk::Walk;

  bool Push(absl::string_view segment) override {
    const bool pushed = this->value_iterator_->Push(segment);
    if (pushed) this->SkipNonValues();
    return pushed;
  }
  bool Pop() override { return this->value_iterator_->Pop(); }
  int GetNumQuerySegments() const override { return this->value_iterator_->GetNumQuerySegments(); }
  void Reset() override { this->value_iterator_->Reset(); }
};

template <typename Dictionary>
class StaticBFSValueIterator : public StaticValueWalk<Dictionary, DictionaryInterface::BFSIterator,
                                                      TrieInterface::BFSIterator> {
 public:
  using Walk =
      StaticValueWalk<Dictionary, DictionaryInterface::BFSIterator, TrieInterface::BFSIterator>;
  using Walk::Walk;

  void Add(const BFSIteratorInput& input) override { this->value_iterator_->Add(input); }
  bool PrepareEntries(int position) override {
    const bool prepared = this->value_iterator_->PrepareEntries(position);
    this->SkipNonValues();
    return prepared;
  }
  void ResetFrom(int position) override { this->value_iterator_->ResetFrom(position); }
  bool GetStatusId(uint32_t* status_id) const override {
    return this->value_iterator_->GetStatusId(status_id);
  }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return this->value_iterator_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return this->value_iterator_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return this->value_iterator_->GetPathWeight(status_id, weight);
  }
  bool IsKeyExactMatch() const override { return this->value_iterator_->IsKeyExactMatch(); }
  void SetPruner(BFSPrunerInterface* pruner) override { this->value_iterator_->SetPruner(pruner); }
};

// A matched key of the static dictionaries' breadth-first key search: the value node of its
// current entry (its own node when self-valued) and whether it counts against the cap of capped
// results (single trie).
struct StaticKeyMatch : RankedKeyMatch {
  uint32_t value_node_id = 0;
  bool capped = false;
};

// Finds the keys the lattice spells and hands out their (key, value) pairs best score first.
template <typename Dictionary>
class StaticBFSKeySearch
    : public RankedBFSKeySearch<StaticBFSKeySearch<Dictionary>, StaticKeyMatch> {
  using Search = RankedBFSKeySearch<StaticBFSKeySearch<Dictionary>, StaticKeyMatch>;

 public:
  using MatchedNode = StaticKeyMatch;

  StaticBFSKeySearch(const Dictionary* dictionary, TrieInterface::BFSIterator* key_iterator,
                     const DictionaryInterface::BFSIteratorOptions& options)
      : Search(key_iterator, options), dictionary_(dictionary) {}

  bool GetValue(std::string* value) const override {
    const MatchedNode* top = this->Top();
    return top != nullptr && HasValue(*top) &&
           dictionary_->ValueTrie()->GetKey(top->value_node_id, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    const MatchedNode* top = this->Top();
    if (top == nullptr) return false;
    if constexpr (Dictionary::kSingleTrie) {
      if (top->range_count == 0) return dictionary_->LastPayload(payload);
    }
    return HasValue(*top) && dictionary_->PayloadAt(Index(*top), payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    const MatchedNode* top = this->Top();
    return top != nullptr && HasValue(*top) &&
           dictionary_->GetValuePayloadByValueNodeId(top->value_node_id, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    const MatchedNode* top = this->Top();
    if (top == nullptr) return false;
    if (entry_id != nullptr) *entry_id = MakeKeyValueEntryId(top->key_node_id, top->position);
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    const MatchedNode* top = this->Top();
    return top != nullptr && HasValue(*top) &&
           dictionary_->GetValueFingerprintByValueNodeId(top->value_node_id, fingerprint);
  }

  // The search's hooks.
  void OnPrepare() { capped_count_ = 0; }

  // Reaching the cap drops every capped match, this one included. Only a capped result counts
  // and triggers the drop, so the results after it advance as usual.
  bool StepDropsTop(MatchedNode* top) {
    if (!Dictionary::kSingleTrie || !top->capped || ++capped_count_ < CappedLimit()) return false;
    DropCappedNodes();
    return true;
  }

  // Every match is kept, on the first entry of its run (a self-valued key at
  // kSelfValuedPosition).
  bool MatchNode(MatchedNode* node) {
    TrieInterface::BFSIterator* trie = this->trie_iterator_.get();
    node->key_node_id = 0;
    trie->GetNodeId(&node->key_node_id);
    node->range_start = 0;
    node->range_count = 0;
    dictionary_->RangeFromKeyTrieNodeId(node->key_node_id, &node->range_start, &node->range_count);
    node->position = SelfValued(*node) ? kSelfValuedPosition : 0;
    this->FillSearchState(node);
    node->capped = Dictionary::kSingleTrie &&
                   (trie->GetBitwiseProperty(node->status_id) & 1) != 0 &&
                   trie->GetInputEdgeCount(node->status_id) > 1;
    return UpdateNode(node);
  }

  // Sets the node's value and ranking score for its current position.
  bool UpdateNode(MatchedNode* node) {
    const bool self_valued = SelfValued(*node);
    const bool has_value = HasValue(*node);
    node->value_node_id = 0;
    if (self_valued) {
      node->value_node_id = node->key_node_id;
    } else if (has_value) {
      node->value_node_id = dictionary_->ValueNodeAt(Index(*node));
    }
    node->ranking_score = node->path_weight;
    if (!this->options_.score_function) return true;
    key_value_payload_.Free();
    value_payload_.Free();
    if constexpr (Dictionary::kSingleTrie) {
      if (self_valued) dictionary_->LastPayload(&key_value_payload_);
    }
    if (!self_valued && has_value) dictionary_->PayloadAt(Index(*node), &key_value_payload_);
    if (has_value) {
      dictionary_->GetValuePayloadByValueNodeId(node->value_node_id, &value_payload_);
    }
    node->ranking_score += this->options_.score_function(key_value_payload_, value_payload_);
    return true;
  }

 private:
  // A single-trie key with an empty run is its own value.
  static bool SelfValued(const MatchedNode& node) {
    return Dictionary::kSingleTrie && node.range_count == 0;
  }
  static uint32_t Index(const MatchedNode& node) {
    const uint64_t index = uint64_t{node.range_start} + node.position;
    return index > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(index);
  }
  // A self-valued key has its value; another while its position is in the table.
  bool HasValue(const MatchedNode& node) const {
    return SelfValued(node) ||
           uint64_t{node.range_start} + node.position < dictionary_->meta_data_.num_entries;
  }

  // The number of capped results allowed; a cap of 0 or less means no cap.
  uint32_t CappedLimit() const {
    const int cap = this->options_.max_capped_results;
    return cap >= 1 ? static_cast<uint32_t>(cap) : UINT32_MAX;
  }

  // Once the cap is reached, capped matches give no further results.
  void DropCappedNodes() {
    std::vector<int>& heap = this->heap_;
    for (size_t i = 0; i < heap.size();) {
      if (this->matched_nodes_[heap[i]]->capped) {
        heap[i] = heap.back();
        heap.pop_back();
      } else {
        ++i;
      }
    }
    std::make_heap(heap.begin(), heap.end(), this->HeapOrder());
  }

  const Dictionary* dictionary_;
  MemoryChunk key_value_payload_;
  MemoryChunk value_payload_;
  uint32_t capped_count_ = 0;
};

// The iterator factories of both dictionaries: null when unloaded, for lookup types other than
// exact and prefix match (depth first) and, for keys, when the dictionary holds values only.
template <typename Dictionary>
struct StaticIteratorFactory {
  static bool Walkable(DictionaryInterface::LookupType type) {
    return type == DictionaryInterface::EXACT_MATCH || type == DictionaryInterface::PREFIX_MATCH;
  }

  static DictionaryInterface::Iterator* NewKeyIterator(const Dictionary* dictionary,
                                                       DictionaryInterface::LookupType type) {
    if (!dictionary->loaded_ || dictionary->meta_data_.values_only || !Walkable(type)) {
      return nullptr;
    }
    TrieInterface::Iterator* it =
        dictionary->KeyTrie()->GetKeyIterator(static_cast<TrieInterface::LookupType>(type));
    return it == nullptr ? nullptr : new StaticKeyRunIterator<Dictionary>(dictionary, it);
  }

  static DictionaryInterface::Iterator* NewValueIterator(const Dictionary* dictionary,
                                                         DictionaryInterface::LookupType type) {
    if (!dictionary->loaded_ || !Walkable(type)) return nullptr;
    TrieInterface::Iterator* it =
        dictionary->ValueTrie()->GetKeyIterator(static_cast<TrieInterface::LookupType>(type));
    return it == nullptr ? nullptr : new StaticValueIterator<Dictionary>(dictionary, it);
  }

  static DictionaryInterface::BFSIterator* NewBFSKeyIterator(
      const Dictionary* dictionary, const DictionaryInterface::BFSIteratorOptions& options) {
    if (!dictionary->loaded_ || dictionary->meta_data_.values_only) return nullptr;
    TrieInterface::BFSIterator* it =
        dictionary->KeyTrie()->GetBFSIterator(ToTrieBFSIteratorOptions(options));
    return it == nullptr ? nullptr : new StaticBFSKeySearch<Dictionary>(dictionary, it, options);
  }

  static DictionaryInterface::BFSIterator* NewBFSValueIterator(
      const Dictionary* dictionary, const DictionaryInterface::BFSIteratorOptions& options) {
    if (!dictionary->loaded_) return nullptr;
    TrieInterface::BFSIterator* it =
        dictionary->ValueTrie()->GetBFSIterator(ToTrieBFSIteratorOptions(options));
    return it == nullptr ? nullptr : new StaticBFSValueIterator<Dictionary>(dictionary, it);
  }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_
