// The depth-first and breadth-first record iterators of the two mutable word dictionaries
// (MutableDictionary, SingleTrieMutableDictionary), written once over the dictionary's walk of
// one trie's matches and their runs of records. Common is the dictionary's walk, derived from
// by the iterator; it supplies
//   iterator_                  the trie iterator (a unique pointer);
//   void ClearRun();           leaves no current run or record;
//   void SeekRecord();         moves to the first record from the trie iterator's current match;
//   void Step();               moves to the next record, of this run or of a later match;
//   bool EntryId(uint64_t*) const;
// and its constructors. The dictionary's key and value iterators derive from these and answer
// the record questions (key, value, payloads, fingerprint).
// Thread-safety: one thread at a time, as every dictionary iterator.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ITERATORS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ITERATORS_H_

#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename Common>
class MutableRecordIterator : public DictionaryInterface::Iterator, public Common {
 public:
  using TrieIterator = TrieInterface::Iterator;
  using Common::Common;

  bool Push(absl::string_view segment) override {
    const bool pushed = this->iterator_->Push(segment);
    this->ClearRun();
    if (pushed) this->SeekRecord();
    return pushed;
  }
  bool Pop() override {
    this->ClearRun();
    return this->iterator_->Pop();
  }
  void Reset() override {
    this->ClearRun();
    this->iterator_->Reset();
  }
  int GetNumQuerySegments() const override { return this->iterator_->GetNumQuerySegments(); }
  bool Done() const override { return this->iterator_->Done(); }
  void Next() override { this->Step(); }
  bool GetEntryId(uint64_t* entry_id) const override { return this->EntryId(entry_id); }
  void Destroy() override { delete this; }
};

template <typename Common>
class MutableBFSRecordIterator : public DictionaryInterface::BFSIterator, public Common {
 public:
  using TrieIterator = TrieInterface::BFSIterator;
  using Common::Common;

  // An edge that ends at or before the prepared position starts a new search there: the current
  // run is no longer the search's.
  void Add(const BFSIteratorInput& input) override {
    if (input.end <= prepared_position_) this->ClearRun();
    this->iterator_->Add(input);
  }
  bool PrepareEntries(int position) override {
    this->ClearRun();
    prepared_position_ = position;
    const bool prepared = this->iterator_->PrepareEntries(position);
    this->SeekRecord();
    return prepared;
  }
  void ResetFrom(int position) override {
    if (prepared_position_ >= position) this->ClearRun();
    this->iterator_->ResetFrom(position);
  }
  bool GetStatusId(uint32_t* status_id) const override {
    return this->iterator_->GetStatusId(status_id);
  }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return this->iterator_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return this->iterator_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return this->iterator_->GetPathWeight(status_id, weight);
  }
  bool IsKeyExactMatch() const override { return this->iterator_->IsKeyExactMatch(); }
  bool Done() const override { return this->iterator_->Done(); }
  void Next() override { this->Step(); }
  bool GetEntryId(uint64_t* entry_id) const override { return this->EntryId(entry_id); }
  void SetPruner(BFSPrunerInterface* pruner) override { this->iterator_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 private:
  int32_t prepared_position_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ITERATORS_H_
