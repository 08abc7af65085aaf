/*
 * Stores values of any length by appending each value to a phrase table and keeping only its
 * 4-byte table position as the value in a key trie. The iterator, BFS iterator and editor wrap the
 * key trie's own objects. On read they turn that 4-byte internal value into the phrase bytes. On
 * add they append the phrase first and store the new position. Load reads the key trie and then
 * the phrase table, each behind a name header at 8-byte alignment, and Persist writes them in the
 * same order. Until both parts are present (loaded_), queries return null, false or 0.
 */
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"

#include <cstring>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr size_t kAlignment = 8;
constexpr size_t kInternalValueSize = sizeof(uint32_t);

// Size plus the padding to kAlignment. It mirrors the 8-byte-aligned layout that Persist writes,
// so GetSerializedSizeInBytes agrees with it.
size_t RoundUp8(size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); }

// Only an exactly 4-byte, non-null chunk is a position. memcpy avoids assuming the trie's bytes
// are aligned for uint32_t.
bool ReadPosition(const MemoryChunk& internal, uint32_t* position) {
  if (internal.GetSize() != kInternalValueSize || internal.GetConstBasePointer() == nullptr) {
    return false;
  }
  std::memcpy(position, internal.GetConstBasePointer(), kInternalValueSize);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Wrappers: forward to the key trie's objects, translating values.

class VariableValueLengthTrie::KeyIterator : public TrieInterface::Iterator {
 public:
  KeyIterator(const VariableValueLengthTrie* trie, TrieInterface::Iterator* inner)
      : trie_(trie), inner_(inner) {}

  bool Push(absl::string_view segment) override { return inner_->Push(segment); }
  bool Pop() override { return inner_->Pop(); }
  int GetNumQuerySegments() const override { return inner_->GetNumQuerySegments(); }
  bool GetKey(std::string* key) const override { return inner_->GetKey(key); }
  // The inner 4-byte value lands in scratch_, which is mutable because GetValue is const. With a
  // null value the call only reports whether the entry has a value and skips the phrase lookup.
  bool GetValue(MemoryChunk* value) const override {
    return inner_->GetValue(&scratch_) &&
           (value == nullptr || trie_->GetValueByInternalTrieValue(scratch_, value));
  }
  bool GetValueIndex(size_t* index) const override { return inner_->GetValueIndex(index); }
  bool GetNodeId(uint32_t* node_id) const override { return inner_->GetNodeId(node_id); }
  bool Done() const override { return inner_->Done(); }
  void Next() override { inner_->Next(); }
  void Reset() override { inner_->Reset(); }
  void Destroy() override { delete this; }

 private:
  const VariableValueLengthTrie* trie_;
  // Owns the key trie's iterator and releases it through TrieObjectDeleter when the wrapper is
  // destroyed.
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> inner_;
  mutable MemoryChunk scratch_;
};

class VariableValueLengthTrie::BFSKeyIterator : public TrieInterface::BFSIterator {
 public:
  BFSKeyIterator(const VariableValueLengthTrie* trie, TrieInterface::BFSIterator* inner)
      : trie_(trie), inner_(inner) {}

  void Add(const BFSIteratorInput& edge) override { inner_->Add(edge); }
  void SetSeparator(int position) override { inner_->SetSeparator(position); }
  void ResetFrom(int position) override { inner_->ResetFrom(position); }
  bool PrepareEntries(int position) override { return inner_->PrepareEntries(position); }
  void Next() override { inner_->Next(); }
  bool Done() const override { return inner_->Done(); }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return inner_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return inner_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return inner_->GetPathWeight(status_id, weight);
  }
  bool GetStatusId(uint32_t* status_id) const override { return inner_->GetStatusId(status_id); }
  bool GetNodeId(uint32_t* node_id) const override { return inner_->GetNodeId(node_id); }
  // Same translation as KeyIterator::GetValue: the position read from the key trie becomes the
  // phrase bytes.
  bool GetValue(MemoryChunk* value) const override {
    return inner_->GetValue(&scratch_) &&
           (value == nullptr || trie_->GetValueByInternalTrieValue(scratch_, value));
  }
  bool GetValueIndex(size_t* index) const override { return inner_->GetValueIndex(index); }
  bool GetKey(std::string* key) const override { return inner_->GetKey(key); }
  bool IsKeyExactMatch() const override { return inner_->IsKeyExactMatch(); }
  void SetPruner(BFSPrunerInterface* pruner) override { inner_->SetPruner(pruner); }
  void Destroy() override { delete this; }
  // Not forwarded: the wrapper answers the interface's defaults.
  uint8_t GetBitwiseProperty(uint32_t /*status_id*/) const override { return 0; }
  int GetInputEdgeCount(uint32_t /*status_id*/) const override { return 0; }

 private:
  const VariableValueLengthTrie* trie_;
  std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter> inner_;
  mutable MemoryChunk scratch_;
};

class VariableValueLengthTrie::EditorImpl : public TrieInterface::Editor {
 public:
  EditorImpl(const VariableValueLengthTrie* trie, TrieInterface::Editor* editor,
             TrieInterface::Iterator* iterator)
      : trie_(trie), editor_(editor), iterator_(iterator) {}

  // An existing key is first overwritten in place. A new phrase is appended and the key added with
  // its position only when that fails: the key is absent, or the new value's length differs from
  // the stored one.
  bool Add(absl::string_view key, const MemoryChunk& value, uint32_t* node_id,
           Callback2<unsigned int, unsigned int>* on_node_moved) override {
    if (Update(key, value)) return true;
    if (!trie_->AddValue(value, &scratch_)) return false;
    return editor_->Add(key, scratch_, node_id, on_node_moved);
  }
  // Uses the editor's own exact-match iterator, reset so that an earlier lookup does not affect
  // this one. The key must be present with a 4-byte internal value.
  bool Update(absl::string_view key, const MemoryChunk& value) override {
    iterator_->Reset();
    if (!iterator_->Push(key) || iterator_->Done()) return false;
    if (!iterator_->GetValue(&scratch_)) return false;
    return trie_->UpdateValueByInternalTrieValue(scratch_, value);
  }
  // Only the key trie is changed here; the phrase table is left as it is.
  bool Remove(absl::string_view key) override { return editor_->Remove(key); }
  void Destroy() override { delete this; }

 private:
  const VariableValueLengthTrie* trie_;
  // The iterator reads what the editor changes: it goes first.
  std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter> editor_;
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> iterator_;
  // Holds the 4-byte internal value between lookup and update, or between phrase append and key
  // add.
  MemoryChunk scratch_;
};

// ---------------------------------------------------------------------------------------------
// The trie.

VariableValueLengthTrie::VariableValueLengthTrie() = default;

// Takes ownership of both parts. The trie counts as loaded only if neither is null.
VariableValueLengthTrie::VariableValueLengthTrie(TrieInterface* key_trie,
                                                 PhraseTableInterface* phrase_table)
    : loaded_(key_trie != nullptr && phrase_table != nullptr),
      key_trie_(key_trie),
      phrase_table_(phrase_table) {}

VariableValueLengthTrie::~VariableValueLengthTrie() {
  phrase_table_.reset();
  key_trie_.reset();
}

// offset advances past each model read. If either model fails, 0 is returned. Members are assigned
// only after both succeed, so a failed load keeps the earlier contents and loaded_ state.
size_t VariableValueLengthTrie::Load(const MemoryChunk& chunk) {
  size_t offset = 0;
  std::unique_ptr<TrieInterface> key_trie(
      storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(
          chunk, kAlignment, &offset));
  if (key_trie == nullptr) return 0;
  std::unique_ptr<PhraseTableInterface> phrase_table(
      storage_utils::CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(
          chunk, kAlignment, &offset));
  if (phrase_table == nullptr) return 0;
  phrase_table_ = std::move(phrase_table);
  key_trie_ = std::move(key_trie);
  loaded_ = true;
  // The byte count consumed from chunk.
  return offset;
}

// Writes the two parts in Load's order. It fails before any write when there is no persister or
// nothing is loaded.
bool VariableValueLengthTrie::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  return storage_utils::PersistModelWithNameHeader8BytesAligned(*key_trie_, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*phrase_table_, persister);
}

size_t VariableValueLengthTrie::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // Matches Persist's layout. Each part is a name header of its class name plus 4 bytes, padded,
  // followed by its padded body.
  return RoundUp8(key_trie_->GetClassName().size() + 4) +
         RoundUp8(key_trie_->GetSerializedSizeInBytes()) +
         RoundUp8(phrase_table_->GetClassName().size() + 4) +
         RoundUp8(phrase_table_->GetSerializedSizeInBytes());
}

// The entry count is the key trie's; the phrase table is not counted.
size_t VariableValueLengthTrie::Size() const { return loaded_ ? key_trie_->Size() : 0; }

TrieInterface::Iterator* VariableValueLengthTrie::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* inner = key_trie_->GetKeyIterator(type);
  return inner == nullptr ? nullptr : new KeyIterator(this, inner);
}

TrieInterface::BFSIterator* VariableValueLengthTrie::GetBFSIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  TrieInterface::BFSIterator* inner = key_trie_->GetBFSIterator(options);
  return inner == nullptr ? nullptr : new BFSKeyIterator(this, inner);
}

bool VariableValueLengthTrie::GetKey(uint32_t node_id, std::string* key) const {
  return loaded_ && key_trie_->GetKey(node_id, key);
}

// value_index selects one of the node's values. A null value only checks that the value exists.
bool VariableValueLengthTrie::GetValue(uint32_t node_id, size_t value_index,
                                       MemoryChunk* value) const {
  if (!loaded_) return false;
  MemoryChunk internal;
  if (!key_trie_->GetValue(node_id, value_index, &internal)) return false;
  return value == nullptr || GetValueByInternalTrieValue(internal, value);
}

bool VariableValueLengthTrie::GetNodeId(absl::string_view key, uint32_t* node_id) const {
  return loaded_ && key_trie_->GetNodeId(key, node_id);
}

bool VariableValueLengthTrie::IsValidKey(absl::string_view key) const {
  return loaded_ && key_trie_->IsValidKey(key);
}

bool VariableValueLengthTrie::IsValidWildCardKey(absl::string_view key) const {
  return loaded_ && key_trie_->IsValidWildCardKey(key);
}

// The editor is paired with an exact-match iterator that Update needs. If either cannot be made,
// the unique_ptrs free the other and null is returned.
TrieInterface::Editor* VariableValueLengthTrie::Edit() const {
  if (!loaded_) return nullptr;
  std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter> editor(key_trie_->Edit());
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> iterator(
      key_trie_->GetKeyIterator(EXACT_MATCH));
  if (editor == nullptr || iterator == nullptr) return nullptr;
  return new EditorImpl(this, editor.release(), iterator.release());
}

// value is resized only when its size differs. For a zero-length phrase the copy is skipped, so a
// null phrase pointer is never read.
bool VariableValueLengthTrie::GetValueByInternalTrieValue(const MemoryChunk& internal,
                                                          MemoryChunk* value) const {
  uint32_t position;
  if (value == nullptr || !ReadPosition(internal, &position)) return false;
  const void* bytes = nullptr;
  size_t length = 0;
  if (!phrase_table_->GetPhrase(position, &bytes, &length)) return false;
  if (value->GetSize() != length && !value->Resize(length)) return false;
  if (length > 0) std::memcpy(value->GetBasePointer(), bytes, length);
  return true;
}

// The phrase table's position must fit in the 4-byte internal value. A larger position is refused.
bool VariableValueLengthTrie::AddValue(const MemoryChunk& value, MemoryChunk* internal) const {
  size_t position = 0;
  if (!phrase_table_->AddPhrase(value.GetConstBasePointer(), value.GetSize(), &position) ||
      position > UINT32_MAX) {
    return false;
  }
  if (internal->GetSize() != kInternalValueSize && !internal->Resize(kInternalValueSize)) {
    return false;
  }
  const uint32_t stored = static_cast<uint32_t>(position);
  std::memcpy(internal->GetBasePointer(), &stored, kInternalValueSize);
  return true;
}

// The update is done in place and only for a value of the stored length. Otherwise it returns
// false, and EditorImpl::Add falls back to appending a new phrase.
bool VariableValueLengthTrie::UpdateValueByInternalTrieValue(const MemoryChunk& internal,
                                                             const MemoryChunk& value) const {
  uint32_t position;
  if (!ReadPosition(internal, &position)) return false;
  void* bytes = nullptr;
  size_t length = 0;
  if (!phrase_table_->GetMutablePhrase(position, &bytes, &length)) return false;
  if (value.GetSize() != length) return false;
  if (length > 0) std::memcpy(bytes, value.GetConstBasePointer(), length);
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
