// What the two mutable word dictionaries (MutableDictionary, SingleTrieMutableDictionary)
// share: the parts of an entry id, record and chunk helpers, the reading of the meta data, the
// forwarding of a trie editor's node moves, the walk state, and the depth-first and breadth-first
// record iterators, written once over the dictionary's walk of one trie's matches and their runs
// of records. Common is the dictionary's walk, derived from by the iterator; it supplies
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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "util/functional/callback.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace mutable_dictionary_internal {

// Entry ids: the key-value bit marks the key side; the position is that of the record in the
// node's run.
inline uint32_t NodeOfEntry(uint64_t entry_id) { return static_cast<uint32_t>(entry_id); }
inline uint32_t PositionOfEntry(uint64_t entry_id) {
  return static_cast<uint32_t>(entry_id >> 32) & kEntryPositionMask;
}
inline bool IsKeySide(uint64_t entry_id) { return (entry_id & kKeyValueEntryBit) != 0; }
inline uint64_t MakeEntryId(bool key_side, uint32_t node, uint32_t position) {
  return (key_side ? kKeyValueEntryBit : 0) | (uint64_t{position & kEntryPositionMask} << 32) |
         node;
}

// The run word at the start of a trie value.
inline constexpr size_t kRunWordSize = 4;

inline uint32_t ReadUint32(const char* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// Makes `*out` a copy of `size` bytes, resizing it only when its size differs.
inline bool CopyToChunk(const char* data, size_t size, MemoryChunk* out) {
  if (out == nullptr) return false;
  if (out->GetSize() != size && !out->Resize(size)) return false;
  if (size > 0) std::memcpy(out->GetBasePointer(), data, size);
  return true;
}

// Writes `size` bytes at `offset` of `*chunk` when they fit.
inline bool WriteAt(const void* data, size_t size, size_t offset, MemoryChunk* chunk) {
  if (size == 0) return true;
  if (offset > chunk->GetSize() || size > chunk->GetSize() - offset) return false;
  std::memcpy(chunk->GetBasePointer() + offset, data, size);
  return true;
}

// Reads the meta data at the start of `chunk` in `header`'s version (the six legacy numbers
// below version 3, else the serialized message with its length header, padded to `alignment`)
// and sets `*offset` past it. On failure, the message to report ("Failed to read in the meta
// data." below version 3, "... meta_data." from 3 on); empty on success.
inline std::string ReadMetaData(const MemoryChunk& chunk, const DataVersionHeader& header,
                                size_t alignment, proto::MutableDictionaryMetaData* meta_data,
                                size_t* offset) {
  if (header.major < 3) {
    MutableDictionary::LegacyMetaData legacy;
    if (legacy.Load(chunk) != MutableDictionary::LegacyMetaData::GetSerializedSizeInBytes()) {
      return "Failed to read in the meta data.";
    }
    MutableDictionary::ConvertLegacyMetaData(legacy, meta_data);
    *offset = MutableDictionary::LegacyMetaData::GetSerializedSizeInBytes();
    return "";
  }
  std::string serialized;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), alignment, offset, &serialized) ||
      !meta_data->ParseFromString(serialized)) {
    return "Failed to read in the meta_data.";
  }
  return "";
}

// Hands a trie editor's node moves (old id, new id) to `Updator::Update`, which keeps the
// records naming the moved string right. Repeatable; the updator is not owned.
template <typename Updator>
class NodeMovedForwarder : public Callback2<unsigned int, unsigned int> {
 public:
  explicit NodeMovedForwarder(Updator* updator) : updator_(updator) {}
  bool IsRepeatable() const override { return true; }
  void Run(unsigned int old_node_id, unsigned int new_node_id) override {
    updator_->Update(old_node_id, new_node_id);
  }

 private:
  Updator* updator_;
};

}  // namespace mutable_dictionary_internal

// The state both dictionaries' walks keep: the trie iterator over one side's strings, the run of
// records of its current match (from the match's run word), the position in the run and the
// record there.
template <typename Dictionary, typename T>
class MutableRunWalk {
 public:
  MutableRunWalk(const Dictionary* dictionary, T* iterator, bool key_side)
      : dictionary_(dictionary), iterator_(iterator), key_side_(key_side) {}
  virtual ~MutableRunWalk() = default;

  virtual int GetCorrespondingIndex() const { return static_cast<int>(position_); }
  virtual int GetCorrespondingSize() const { return static_cast<int>(run_count_); }

 protected:
  void ClearRun() {
    run_start_ = 0;
    run_count_ = 0;
    position_ = 0;
    record_ = nullptr;
    record_size_ = 0;
  }

  // Takes the run of the trie iterator's current match from its value's run word; false (the
  // run left as it was) when the value holds no run word or an empty run.
  bool ReadRunOfMatch() {
    if (!iterator_->GetValue(&node_value_) ||
        node_value_.GetSize() < mutable_dictionary_internal::kRunWordSize) {
      return false;
    }
    const uint32_t word =
        mutable_dictionary_internal::ReadUint32(node_value_.GetConstBasePointer());
    if (RunWordCount(word) == 0) return false;
    run_start_ = RunWordStart(word);
    run_count_ = RunWordCount(word);
    return true;
  }

  bool EntryId(uint64_t* entry_id) const {
    uint32_t node = 0;
    if (entry_id == nullptr || record_ == nullptr || !iterator_->GetNodeId(&node)) return false;
    *entry_id = mutable_dictionary_internal::MakeEntryId(key_side_, node, position_);
    return true;
  }

  const Dictionary* dictionary_;
  std::unique_ptr<T, TrieObjectDeleter> iterator_;
  bool key_side_;
  uint32_t run_start_ = 0;
  uint32_t run_count_ = 0;
  uint32_t position_ = 0;
  const char* record_ = nullptr;
  size_t record_size_ = 0;
  MemoryChunk node_value_;
};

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
