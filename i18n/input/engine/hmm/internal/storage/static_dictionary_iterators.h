// The iterators the two static word dictionaries (StaticDictionary, SingleTrieStaticDictionary)
// share, written once over what each dictionary says about its tables. Each dictionary's
// iterator derives from one of these (CRTP) and supplies the hooks named below.
//
// StaticKeyRunIterator<Derived, kSelfValuedKeys>: walks the keys of a trie iterator and, at each
// key, the key's run of (value node, payload) entries in the key-value table. With
// kSelfValuedKeys a key whose run is empty is its own value and is stood on once, at position
// kSelfValuedPosition. Hooks:
//   bool Range(uint32_t key_node, uint32_t* start, uint32_t* count) const;
//   uint32_t NumEntries() const;
//   uint32_t ValueNodeAt(uint32_t index) const;          // index < NumEntries()
//   bool PayloadAt(uint32_t index, MemoryChunk* payload) const;
//   bool SelfValuedPayload(MemoryChunk* payload) const;  // with kSelfValuedKeys
//   bool ValueString(uint32_t value_node, std::string* value) const;
//   bool ValuePayload(uint32_t value_node, MemoryChunk* payload) const;
//   bool ValueFingerprint(uint32_t value_node, uint16_t* fingerprint) const;
//
// StaticValueIterator<Derived> and StaticBFSValueIterator<Derived>: the depth-first and
// breadth-first walks of the value strings; the entry id of a value is its node id. Hooks:
//   static constexpr bool kSkipsNonValues;  // stand only on nodes IsValueNode accepts
//   bool IsValueNode(uint32_t node) const;  // with kSkipsNonValues
//   bool ValuePayloadAt(const TrieIterator& iterator, MemoryChunk* payload) const;
//   bool ValueFingerprint(uint32_t value_node, uint16_t* fingerprint) const;
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename Derived, bool kSelfValuedKeys>
class StaticKeyRunIterator : public DictionaryInterface::Iterator {
 public:
  explicit StaticKeyRunIterator(TrieInterface::Iterator* key_iterator)
      : key_iterator_(key_iterator) {}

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
    return ValueNode(&node) && self().ValueString(node, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    if constexpr (kSelfValuedKeys) {
      if (SelfValued()) return self().SelfValuedPayload(payload);
    }
    const uint64_t index = uint64_t{range_start_} + position_;
    return index < self().NumEntries() && self().PayloadAt(static_cast<uint32_t>(index), payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    uint32_t node = 0;
    return ValueNode(&node) && self().ValuePayload(node, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    uint32_t node = 0;
    if (!key_iterator_->GetNodeId(&node)) return false;
    if (entry_id != nullptr) *entry_id = MakeKeyValueEntryId(node, position_);
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return ValueNode(&node) && self().ValueFingerprint(node, fingerprint);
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

  // Moves to the first key from the trie iterator's position that is self-valued (where keys
  // may be) or whose run lies inside the table.
  void ToNextValueRange() {
    while (!key_iterator_->Done()) {
      uint32_t node = 0;
      if (key_iterator_->GetNodeId(&node) && self().Range(node, &range_start_, &range_count_)) {
        if (kSelfValuedKeys && range_count_ == 0) {
          position_ = kSelfValuedPosition;
          return;
        }
        if (uint64_t{range_start_} + range_count_ <= self().NumEntries()) {
          position_ = 0;
          return;
        }
      }
      ClearRange();
      key_iterator_->Next();
    }
  }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  bool SelfValued() const {
    return kSelfValuedKeys && range_count_ == 0 && position_ == kSelfValuedPosition;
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
    if (index >= self().NumEntries()) return false;
    *node = self().ValueNodeAt(static_cast<uint32_t>(index));
    return true;
  }

  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> key_iterator_;
  uint32_t range_start_ = 0;
  uint32_t range_count_ = 0;
  uint32_t position_ = 0;
};

// What the depth-first and breadth-first value walks answer alike; Interface is the dictionary
// iterator interface, TrieIterator the trie's.
template <typename Derived, typename Interface, typename TrieIterator>
class StaticValueWalk : public Interface {
 public:
  explicit StaticValueWalk(TrieIterator* value_iterator) : value_iterator_(value_iterator) {}

  bool GetKey(std::string* /*key*/) const override { return false; }
  bool GetValue(std::string* value) const override { return value_iterator_->GetKey(value); }
  bool GetKeyValuePayload(MemoryChunk* /*payload*/) const override { return false; }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return self().ValuePayloadAt(*value_iterator_, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    uint32_t node = 0;
    if (!value_iterator_->GetNodeId(&node)) return false;
    if (entry_id != nullptr) *entry_id = node;
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return value_iterator_->GetNodeId(&node) && self().ValueFingerprint(node, fingerprint);
  }
  bool Done() const override { return value_iterator_->Done(); }
  void Next() override {
    value_iterator_->Next();
    SkipNonValues();
  }
  void Destroy() override { delete this; }

 protected:
  // Steps over the nodes that hold no value, where the trie holds other strings too.
  void SkipNonValues() {
    if constexpr (Derived::kSkipsNonValues) {
      uint32_t node = 0;
      while (!value_iterator_->Done() &&
             !(value_iterator_->GetNodeId(&node) && self().IsValueNode(node))) {
        value_iterator_->Next();
      }
    }
  }

  std::unique_ptr<TrieIterator, TrieObjectDeleter> value_iterator_;

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

template <typename Derived>
class StaticValueIterator
    : public StaticValueWalk<Derived, DictionaryInterface::Iterator, TrieInterface::Iterator> {
 public:
  using Walk = StaticValueWalk<Derived, DictionaryInterface::Iterator, TrieInterface::Iterator>;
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

template <typename Derived>
class StaticBFSValueIterator : public StaticValueWalk<Derived, DictionaryInterface::BFSIterator,
                                                      TrieInterface::BFSIterator> {
 public:
  using Walk =
      StaticValueWalk<Derived, DictionaryInterface::BFSIterator, TrieInterface::BFSIterator>;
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

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_
