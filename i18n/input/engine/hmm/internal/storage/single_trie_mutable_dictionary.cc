/*
 * Stores key/value string pairs in one trie, a range table and a phrase table. Each string is a
 * trie node whose value starts with a 4-byte run word (start and count in the range table),
 * followed by a 2-byte fingerprint slot. A run lists the phrase ids of records, and each record
 * holds the key node id, the value node id and the key-value payload. A pair's record sits in the
 * run of both its strings, or in one run when key equals value. Loading and persisting move the
 * meta data, trie, range table and phrase table in that order at 8-byte alignment. EditorImpl
 * changes all three tables in place, and the iterators walk trie matches, keeping the records in
 * which the match plays their side.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_options_helper.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/ranked_bfs_key_search.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "util/functional/callback.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Every part of the image, and the named-model headers, start at multiples of 8 bytes.
constexpr size_t kAlignment = 8;
constexpr size_t kRunWordSize = 4;
constexpr size_t kFingerprintSize = 2;
// A trie value is 6 bytes: the run word at bytes 0-3, then the fingerprint at bytes 4-5.
constexpr size_t kTrieValueSize = kRunWordSize + kFingerprintSize;
constexpr size_t kRecordHeaderSize = 8;  // key node id, value node id
// Insertion types for FindOrInsertToTrie. The first adds a string that is missing from the trie;
// the second only finds strings already there.
constexpr int kInsertWhenMissing = 1;
constexpr int kExistingOnly = 2;

using mutable_dictionary_internal::CopyToChunk;
using mutable_dictionary_internal::IsKeySide;
using mutable_dictionary_internal::MakeEntryId;
using mutable_dictionary_internal::NodeOfEntry;
using mutable_dictionary_internal::PositionOfEntry;
using mutable_dictionary_internal::ReadUint32;
using mutable_dictionary_internal::WriteAt;

// A record's first 4 bytes are its key node id and the next 4 its value node id; the payload
// follows.
uint32_t KeyNodeOf(const char* record) { return ReadUint32(record); }
uint32_t ValueNodeOf(const char* record) { return ReadUint32(record + 4); }

// Reports an empty payload: true only when a chunk is given and it resizes to zero bytes.
bool EmptyChunk(MemoryChunk* out) { return out != nullptr && out->Resize(0); }

// Splits a run word into the range table start and record count that RunWordStart and RunWordCount
// extract.
RangeTable::Range RunOfWord(uint32_t word) {
  return {static_cast<int32_t>(RunWordStart(word)), static_cast<int32_t>(RunWordCount(word))};
}

size_t RoundUp8(size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); }

// Size of a model written with a name header: 4 bytes plus the class name, padded, then the
// model's own bytes, padded. For example, a 10-character name and a 100-byte model take
// RoundUp8(14) + RoundUp8(100).
size_t NamedModelSize(const std::string& class_name, size_t size) {
  return RoundUp8(4 + class_name.size()) + RoundUp8(size);
}

absl::Status LoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[SingleTrieMutableDictionary] ", what));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading and storing.

struct SingleTrieMutableDictionary::Contents {
  // Holds the parts while they are read, so that a failed load never touches the dictionary's own
  // members.
  proto::MutableDictionaryMetaData meta_data;
  std::unique_ptr<TrieInterface> trie;
  std::unique_ptr<RangeTable> range_table;
  std::unique_ptr<PhraseTableInterface> phrase_table;
};

SingleTrieMutableDictionary::SingleTrieMutableDictionary() = default;

// Takes the parts into its members and counts as loaded at once, without checking them.
SingleTrieMutableDictionary::SingleTrieMutableDictionary(
    const proto::MutableDictionaryMetaData& meta_data, TrieInterface* trie,
    RangeTable* range_table, PhraseTableInterface* phrase_table)
    : loaded_(true),
      meta_data_(meta_data),
      trie_(trie),
      range_table_(range_table),
      phrase_table_(phrase_table) {}

SingleTrieMutableDictionary::~SingleTrieMutableDictionary() = default;

// Reads the four parts from offset 0. Each read advances offset past its aligned part, and the
// final offset is the number of bytes consumed. It stops at the first part that fails.
absl::StatusOr<size_t> SingleTrieMutableDictionary::ReadContents(const MemoryChunk& chunk,
                                                                 const DataVersionHeader& header,
                                                                 Contents* contents) const {
  size_t offset = 0;
  const std::string meta_data_error = mutable_dictionary_internal::ReadMetaData(
      chunk, header, kAlignment, &contents->meta_data, &offset);
  // ReadMetaData reports failure as a non-empty message, which becomes the status text.
  if (!meta_data_error.empty()) return LoadError(meta_data_error);
  // A negative size would wrap the editor's record size.
  if (contents->meta_data.key_value_payload_size() < 0) {
    // Versions below 3 and version 3 or later get slightly different wording for the same failure.
    return LoadError(header.major < 3 ? "Failed to read in the meta data."
                                      : "Failed to read in the meta_data.");
  }
  contents->trie.reset(storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(
      chunk, kAlignment, &offset));
  if (contents->trie == nullptr) return LoadError("Failed to load the trie.");
  contents->range_table = std::make_unique<RangeTable>();
  // A return of 0 bytes means the range table did not load.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     contents->range_table.get()) == 0) {
    return LoadError("Failed to load the range table.");
  }
  contents->phrase_table.reset(
      storage_utils::CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(
          chunk, kAlignment, &offset));
  if (contents->phrase_table == nullptr) return LoadError("Failed to load the phrase table.");
  return offset;
}

absl::StatusOr<size_t> SingleTrieMutableDictionary::LoadFromMemoryChunkWithVersion(
    const MemoryChunk& chunk, const DataVersionHeader& header) {
  // Everything is read into a local Contents first. The members are replaced only after all four
  // parts succeed, so an error leaves the old contents in place.
  Contents contents;
  absl::StatusOr<size_t> consumed = ReadContents(chunk, header, &contents);
  if (!consumed.ok()) return consumed;
  meta_data_.CopyFrom(contents.meta_data);
  trie_ = std::move(contents.trie);
  range_table_ = std::move(contents.range_table);
  phrase_table_ = std::move(contents.phrase_table);
  loaded_ = true;
  return consumed;
}

// The chunk is always read as a major version 3 image; `name` is ignored.
absl::StatusOr<size_t> SingleTrieMutableDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*name*/) {
  DataVersionHeader header;
  header.major = 3;
  return LoadFromMemoryChunkWithVersion(chunk, header);
}

// Size-returning form of the versioned load: the bytes consumed, or 0 on any error.
size_t SingleTrieMutableDictionary::Load(const MemoryChunk& chunk,
                                         const DataVersionHeader& header) {
  absl::StatusOr<size_t> consumed = LoadFromMemoryChunkWithVersion(chunk, header);
  return consumed.ok() ? *consumed : 0;
}

// Writes the parts in the order ReadContents reads them: serialized meta data, trie with name
// header, range table, phrase table with name header. The && chain stops at the first failed
// write, and whatever was already written stays in the persister.
bool SingleTrieMutableDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  std::string serialized;
  return meta_data_.SerializeToString(&serialized) &&
         buffer_utils::PersistStringAligned(serialized, kAlignment, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*trie_, persister) &&
         storage_utils::PersistModelAligned(*range_table_, kAlignment, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*phrase_table_, persister);
}

// For majors below 3 the meta part has the fixed legacy size. From 3 on, it is the proto's byte
// size plus 4, padded. The other three parts are sized the way Persist writes them.
size_t SingleTrieMutableDictionary::GetSerializedSizeInBytes(
    const DataVersionHeader& header) const {
  if (!loaded_) return 0;
  return (header.major < 3 ? LegacyMetaData::GetSerializedSizeInBytes()
                           : RoundUp8(meta_data_.ByteSizeLong() + 4)) +
         NamedModelSize(trie_->GetClassName(), trie_->GetSerializedSizeInBytes()) +
         RoundUp8(range_table_->GetSerializedSizeInBytes()) +
         NamedModelSize(phrase_table_->GetClassName(), phrase_table_->GetSerializedSizeInBytes());
}

size_t SingleTrieMutableDictionary::GetSerializedSizeInBytes() const {
  DataVersionHeader header;
  header.major = 3;
  return GetSerializedSizeInBytes(header);
}

size_t SingleTrieMutableDictionary::Size() const {
  // A stored count of 0 or less, or an unloaded dictionary, reports 0 entries.
  return loaded_ && meta_data_.entry_count() > 0 ? meta_data_.entry_count() : 0;
}

int32_t SingleTrieMutableDictionary::GetSupportedTokenCategory() const {
  return meta_data_.supported_token_category();
}

int32_t SingleTrieMutableDictionary::GetBytesPerKeyValuePayload() const {
  return meta_data_.key_value_payload_size();
}

// ---------------------------------------------------------------------------------------------
// Queries.

bool SingleTrieMutableDictionary::ReadRun(uint32_t node, MemoryChunk* value,
                                          RangeTable::Range* run) const {
  // The node's trie value must hold at least the 4-byte run word; the fingerprint may be absent.
  if (!trie_->GetValue(node, 0, value) || value->GetSize() < kRunWordSize) return false;
  *run = RunOfWord(ReadUint32(value->GetConstBasePointer()));
  return true;
}

bool SingleTrieMutableDictionary::ReadRecord(const RangeTable::Range& run, uint32_t position,
                                             const char** data, size_t* size) const {
  // Position must fall inside the run. The element's phrase id must be non-negative and its record
  // at least 8 bytes long, so the two node ids can always be read.
  if (position >= static_cast<uint32_t>(run.length)) return false;
  int phrase_id = -1;
  const void* bytes = nullptr;
  size_t length = 0;
  if (!range_table_->GetElementAt(run.start + static_cast<int>(position), &phrase_id) ||
      phrase_id < 0 ||
      !phrase_table_->GetPhrase(static_cast<size_t>(phrase_id), &bytes, &length) ||
      length < kRecordHeaderSize) {
    return false;
  }
  *data = static_cast<const char*>(bytes);
  *size = length;
  return true;
}

// An entry id packs a node, a position in that node's run, and a side. The record found must name
// the node on that side. A run mixes records in which the node is key with records in which it is
// value, so the same position can belong to the other side.
bool SingleTrieMutableDictionary::GetPhraseByEntryId(uint64_t entry_id, const char** data,
                                                     size_t* size) const {
  if (!loaded_) return false;
  MemoryChunk value;
  RangeTable::Range run;
  if (!ReadRun(NodeOfEntry(entry_id), &value, &run) ||
      !ReadRecord(run, PositionOfEntry(entry_id), data, size)) {
    return false;
  }
  const uint32_t own = IsKeySide(entry_id) ? KeyNodeOf(*data) : ValueNodeOf(*data);
  return own == NodeOfEntry(entry_id);
}

bool SingleTrieMutableDictionary::FingerprintOfNode(uint32_t node, uint16_t* fingerprint) const {
  // Only dictionaries whose meta data says values have fingerprints answer. The two bytes after
  // the run word are copied out as they are.
  if (!meta_data_.value_has_fingerprint() || fingerprint == nullptr) return false;
  MemoryChunk value;
  if (!trie_->GetValue(node, 0, &value) || value.GetSize() < kTrieValueSize) return false;
  std::memcpy(fingerprint, value.GetConstBasePointer() + kRunWordSize, kFingerprintSize);
  return true;
}

bool SingleTrieMutableDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  const char* data = nullptr;
  size_t size = 0;
  // The record's key node id is turned back into its text through the trie.
  return key != nullptr && GetPhraseByEntryId(entry_id, &data, &size) &&
         trie_->GetKey(KeyNodeOf(data), key);
}

bool SingleTrieMutableDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  const char* data = nullptr;
  size_t size = 0;
  return value != nullptr && GetPhraseByEntryId(entry_id, &data, &size) &&
         trie_->GetKey(ValueNodeOf(data), value);
}

bool SingleTrieMutableDictionary::GetKeyValuePayload(uint64_t entry_id,
                                                     MemoryChunk* payload) const {
  const char* data = nullptr;
  size_t size = 0;
  // The payload is whatever follows the 8-byte header. ReadRecord has already ensured the
  // subtraction cannot go below zero.
  return payload != nullptr && GetPhraseByEntryId(entry_id, &data, &size) &&
         CopyToChunk(data + kRecordHeaderSize, size - kRecordHeaderSize, payload);
}

bool SingleTrieMutableDictionary::GetValuePayload(uint64_t /*entry_id*/,
                                                  MemoryChunk* /*payload*/) const {
  // Records carry no value payload, so this always fails.
  return false;
}

bool SingleTrieMutableDictionary::GetValueFingerprint(uint64_t entry_id,
                                                      uint16_t* fingerprint) const {
  const char* data = nullptr;
  size_t size = 0;
  return GetPhraseByEntryId(entry_id, &data, &size) &&
         FingerprintOfNode(ValueNodeOf(data), fingerprint);
}

// Counts every record in the node's run, on either side. An unloaded dictionary or unreadable node
// gives 0.
int SingleTrieMutableDictionary::GetCorrespondingSize(uint64_t entry_id) const {
  if (!loaded_) return 0;
  MemoryChunk value;
  RangeTable::Range run;
  return ReadRun(NodeOfEntry(entry_id), &value, &run) ? run.length : 0;
}

// Both strings must already be in the trie. The key's run is scanned for the one record naming
// both nodes; its payload is copied out.
bool SingleTrieMutableDictionary::GetKeyValuePayloadByString(absl::string_view key,
                                                             absl::string_view value,
                                                             MemoryChunk* payload) const {
  if (!loaded_ || payload == nullptr) return false;
  uint32_t key_node = 0;
  uint32_t value_node = 0;
  MemoryChunk trie_value;
  RangeTable::Range run;
  if (!trie_->GetNodeId(key, &key_node) || !trie_->GetNodeId(value, &value_node) ||
      !ReadRun(key_node, &trie_value, &run)) {
    return false;
  }
  for (uint32_t i = 0; i < static_cast<uint32_t>(run.length); ++i) {
    int phrase_id = -1;
    // A range table read failure ends the search, while a record that cannot be read is only
    // skipped.
    if (!range_table_->GetElementAt(run.start + static_cast<int>(i), &phrase_id)) return false;
    const char* data = nullptr;
    size_t size = 0;
    if (!ReadRecord(run, i, &data, &size)) continue;
    if (KeyNodeOf(data) == key_node && ValueNodeOf(data) == value_node) {
      return CopyToChunk(data + kRecordHeaderSize, size - kRecordHeaderSize, payload);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The editor.

namespace {

// What the editor changes: the trie through its editor, the runs and the records.
struct StorageWrapper {
  const TrieInterface* trie = nullptr;
  RangeTable* ranges = nullptr;
  PhraseTableInterface* phrases = nullptr;
  std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter> editor;
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> iterator;
  // Handed to the trie editor's Add, so records can be repaired whenever the trie moves a string
  // to a new node.
  std::unique_ptr<Callback2<unsigned int, unsigned int>> on_node_moved;
  const PayloadEncoderInterface* payload_encoder = nullptr;
};

// Rewrites the records of a string the trie moved: every record in its run names it as key,
// value or both.
class NodeIdUpdator {
 public:
  explicit NodeIdUpdator(const StorageWrapper* storage) : storage_(storage) {}

  // Called after the trie moves a string from old_node_id to new_node_id. It reads the run from
  // the string's new node, then rewrites, in every record of that run, each node id equal to the
  // old one. A record with the string as both key and value gets both fields rewritten.
  void Update(unsigned int old_node_id, unsigned int new_node_id) {
    if (old_node_id == new_node_id) return;
    if (!storage_->trie->GetValue(new_node_id, 0, &value_) ||
        value_.GetSize() < kRunWordSize) {
      return;
    }
    const RangeTable::Range run = RunOfWord(ReadUint32(value_.GetConstBasePointer()));
    // A run holds at most 511 records (its count has 9 bits).
    for (int i = 0; i < run.length; ++i) {
      int phrase_id = -1;
      void* record = nullptr;
      size_t size = 0;
      if (!storage_->ranges->GetElementAt(run.start + i, &phrase_id) ||
          !storage_->phrases->GetMutablePhrase(static_cast<size_t>(phrase_id), &record, &size) ||
          size < kRecordHeaderSize) {
        // It stops at the first element it cannot read, leaving the records after it as they were.
        return;
      }
      char* bytes = static_cast<char*>(record);
      const uint32_t moved = new_node_id;
      if (KeyNodeOf(bytes) == old_node_id) std::memcpy(bytes, &moved, 4);
      if (ValueNodeOf(bytes) == old_node_id) std::memcpy(bytes + 4, &moved, 4);
    }
  }

 private:
  const StorageWrapper* storage_;
  // Reused buffer for the moved node's trie value.
  MemoryChunk value_;
};

using NodeMovedCallback = mutable_dictionary_internal::NodeMovedForwarder<NodeIdUpdator>;

}  // namespace

// Edits the dictionary that created it in place. Each successful add or remove changes the entry
// count in the meta data by one.
class SingleTrieMutableDictionary::EditorImpl : public DictionaryInterface::Editor {
 public:
  EditorImpl(SingleTrieMutableDictionary* dictionary, TrieInterface::Editor* editor,
             TrieInterface::Iterator* iterator)
      : dictionary_(dictionary), updator_(&storage_) {
    storage_.trie = dictionary->trie_.get();
    storage_.ranges = dictionary->range_table_.get();
    storage_.phrases = dictionary->phrase_table_.get();
    storage_.editor.reset(editor);
    storage_.iterator.reset(iterator);
    // The forwarder passes each node move to updator_. The editor's own key_value_ and
    // value_value_ are not updated by it, which is why AddOrUpdate looks the key up again.
    storage_.on_node_moved = std::make_unique<NodeMovedCallback>(&updator_);
    storage_.payload_encoder = dictionary->payload_encoder_;
  }

  bool Add(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
           const MemoryChunk& value_payload) override {
    // A new pair needs a key-value payload of exactly the meta data's size, an empty value
    // payload, and two strings the trie accepts.
    return IsValidEntry(key, value, key_value_payload, &value_payload) &&
           AddOrUpdate(key, value, key_value_payload, kInsertWhenMissing);
  }
  bool Update(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
              const MemoryChunk& /*value_payload*/) override {
    // Update ignores the value payload and changes only pairs that already exist.
    return UpdateKeyValuePayload(key, value, key_value_payload);
  }
  bool UpdateKeyValuePayload(absl::string_view key, absl::string_view value,
                             const MemoryChunk& key_value_payload) override {
    return IsValidEntry(key, value, key_value_payload, nullptr) &&
           AddOrUpdate(key, value, key_value_payload, kExistingOnly);
  }
  bool Remove(absl::string_view key, absl::string_view value) override;
  void Destroy() override { delete this; }

 private:
  bool IsValidEntry(absl::string_view key, absl::string_view value,
                    const MemoryChunk& key_value_payload, const MemoryChunk* value_payload) const {
    return key_value_payload.GetSize() ==
               static_cast<size_t>(dictionary_->meta_data_.key_value_payload_size()) &&
           (value_payload == nullptr || value_payload->GetSize() == 0) &&
           storage_.trie->IsValidKey(key) && storage_.trie->IsValidKey(value);
  }

  bool FindOrInsertToTrie(absl::string_view text, int insertion_type, bool with_fingerprint,
                          uint32_t* node, MemoryChunk* value);
  bool AddOrUpdate(absl::string_view key, absl::string_view value,
                   const MemoryChunk& key_value_payload, int insertion_type);
  bool AddOrUpdateSameString(absl::string_view text, const MemoryChunk& key_value_payload,
                             int insertion_type);
  // The position in `run` of the record naming (key node, value node).
  bool LookupPhrase(const RangeTable::Range& run, uint32_t key_node, uint32_t value_node,
                    uint32_t* position) const;
  // Overwrites the payload of the record at `position` of `run`.
  bool UpdatePhrasePayload(const RangeTable::Range& run, uint32_t position,
                           const MemoryChunk& payload);
  // Adds a record (key node, value node, payload); its phrase id into `*phrase_id`.
  bool AddRecord(uint32_t key_node, uint32_t value_node, const MemoryChunk& payload,
                 int* phrase_id);
  // Appends `phrase_id` to `*run` and puts the run in order.
  bool AppendToRun(int phrase_id, RangeTable::Range* run);
  // With a payload encoder, orders `run` by count, largest first.
  void MaybeSortRange(const RangeTable::Range& run);
  // Stores the run word into `*value` and the trie, or removes `text` when the run is empty.
  bool UpdateTrieValueOrRemove(absl::string_view text, const RangeTable::Range& run,
                               MemoryChunk* value);
  // Adds delta to the meta data's entry count, which Persist writes and Size reports.
  void ChangeEntryCount(int delta) {
    dictionary_->meta_data_.set_entry_count(dictionary_->meta_data_.entry_count() + delta);
  }

  SingleTrieMutableDictionary* dictionary_;
  StorageWrapper storage_;
  NodeIdUpdator updator_;
  // record_ is the buffer for building new records. key_value_ and value_value_ hold the current
  // trie values of the key and value strings. scratch_ receives payload copies while runs are
  // sorted.
  MemoryChunk record_;
  MemoryChunk key_value_;
  MemoryChunk value_value_;
  mutable MemoryChunk scratch_;
};

bool SingleTrieMutableDictionary::EditorImpl::FindOrInsertToTrie(absl::string_view text,
                                                                 int insertion_type,
                                                                 bool with_fingerprint,
                                                                 uint32_t* node,
                                                                 MemoryChunk* value) {
  // The exact-match iterator is reused for every lookup, so it must be reset before each push.
  storage_.iterator->Reset();
  if (storage_.iterator->Push(text) && !storage_.iterator->Done() &&
      storage_.iterator->GetNodeId(node) && storage_.iterator->GetValue(value)) {
    return true;
  }
  if (insertion_type != kInsertWhenMissing) return false;
  // A missing string is inserted with a zeroed 6-byte value, meaning an empty run word. When
  // asked, the text's fingerprint is stored at bytes 4-5.
  if (value->GetSize() != kTrieValueSize && !value->Resize(kTrieValueSize)) return false;
  value->SetZeroMemory();
  if (with_fingerprint) {
    const uint16_t fingerprint = MutableDictionaryFingerprint(text);
    WriteAt(&fingerprint, kFingerprintSize, kRunWordSize, value);
  }
  // The trie editor may move other nodes while adding. The callback makes updator_ repair the
  // records that name them.
  return storage_.editor->Add(text, *value, node, storage_.on_node_moved.get());
}

bool SingleTrieMutableDictionary::EditorImpl::LookupPhrase(const RangeTable::Range& run,
                                                           uint32_t key_node, uint32_t value_node,
                                                           uint32_t* position) const {
  // A linear scan of the run. Records that cannot be read are skipped rather than ending the
  // search.
  for (uint32_t i = 0; i < static_cast<uint32_t>(run.length); ++i) {
    const char* data = nullptr;
    size_t size = 0;
    if (dictionary_->ReadRecord(run, i, &data, &size) && KeyNodeOf(data) == key_node &&
        ValueNodeOf(data) == value_node) {
      *position = i;
      return true;
    }
  }
  return false;
}

bool SingleTrieMutableDictionary::EditorImpl::UpdatePhrasePayload(const RangeTable::Range& run,
                                                                  uint32_t position,
                                                                  const MemoryChunk& payload) {
  int phrase_id = -1;
  void* record = nullptr;
  size_t size = 0;
  // A record is never resized, so the new payload must be exactly as long as the stored one.
  if (!storage_.ranges->GetElementAt(run.start + static_cast<int>(position), &phrase_id) ||
      !storage_.phrases->GetMutablePhrase(static_cast<size_t>(phrase_id), &record, &size) ||
      size != kRecordHeaderSize + payload.GetSize()) {
    return false;
  }
  if (payload.GetSize() > 0) {
    std::memcpy(static_cast<char*>(record) + kRecordHeaderSize, payload.GetConstBasePointer(),
                payload.GetSize());
  }
  return true;
}

bool SingleTrieMutableDictionary::EditorImpl::AddRecord(uint32_t key_node, uint32_t value_node,
                                                        const MemoryChunk& payload,
                                                        int* phrase_id) {
  const size_t size = kRecordHeaderSize + payload.GetSize();
  // record_ is reused across adds and resized only when the new record's length differs.
  if (record_.GetSize() != size && !record_.Resize(size)) return false;
  WriteAt(&key_node, 4, 0, &record_);
  WriteAt(&value_node, 4, 4, &record_);
  WriteAt(payload.GetConstBasePointer(), payload.GetSize(), kRecordHeaderSize, &record_);
  size_t id = 0;
  if (!storage_.phrases->AddPhrase(record_.GetConstBasePointer(), record_.GetSize(), &id) ||
      id > static_cast<size_t>(INT32_MAX)) {
    return false;
  }
  *phrase_id = static_cast<int>(id);
  return true;
}

bool SingleTrieMutableDictionary::EditorImpl::AppendToRun(int phrase_id,
                                                          RangeTable::Range* run) {
  // The run may move to the end of the table; its start must still fit the run word.
  const RangeTable::RangeTableHeader* header = storage_.ranges->GetConstRangeTableHeader();
  // The sum is taken in 64 bits, so a large run length cannot wrap the comparison.
  if (header == nullptr ||
      uint64_t{header->num_entries} + static_cast<uint64_t>(run->length) + 2 > kMaxRunStart) {
    return false;
  }
  // An empty run has no elements to insert after, so the one-argument Insert starts a new run.
  // Otherwise the id goes in at position length, the end of the run.
  const bool appended = run->length == 0
                            ? storage_.ranges->Insert(phrase_id, run)
                            : storage_.ranges->Insert(phrase_id, run->length, run);
  if (appended) MaybeSortRange(*run);
  return appended;
}

void SingleTrieMutableDictionary::EditorImpl::MaybeSortRange(const RangeTable::Range& run) {
  const PayloadEncoderInterface* encoder = storage_.payload_encoder;
  // Sorting is skipped when there is no encoder, the range is invalid, or the run starts before
  // element 2.
  if (encoder == nullptr || !storage_.ranges->IsValidRange(run) || run.start < 2) return;
  // Decodes the count from a record's payload with the encoder; a record that cannot be read
  // counts as 0.
  auto count_of = [this, encoder](int phrase_id) {
    const void* bytes = nullptr;
    size_t size = 0;
    int count = 0;
    if (storage_.phrases->GetPhrase(static_cast<size_t>(phrase_id), &bytes, &size) &&
        size >= kRecordHeaderSize &&
        CopyToChunk(static_cast<const char*>(bytes) + kRecordHeaderSize,
                    size - kRecordHeaderSize, &scratch_)) {
      encoder->FromPayload(scratch_, &count, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return count;
  };
  storage_.ranges->SortRange(run, [&count_of](int a, int b) {
    // Larger counts come first. The a != b test keeps an element from ever being ordered before
    // itself.
    return a != b && count_of(a) > count_of(b);
  });
}

bool SingleTrieMutableDictionary::EditorImpl::UpdateTrieValueOrRemove(
    absl::string_view text, const RangeTable::Range& run, MemoryChunk* value) {
  // A run left empty means no record names the string, so the string itself leaves the trie
  // instead of keeping a zero run word.
  if (run.length == 0) return storage_.editor->Remove(text);
  const uint32_t word =
      MakeRunWord(static_cast<uint32_t>(run.start), static_cast<uint32_t>(run.length));
  return WriteAt(&word, kRunWordSize, 0, value) && storage_.editor->Update(text, *value);
}

bool SingleTrieMutableDictionary::EditorImpl::AddOrUpdate(absl::string_view key,
                                                          absl::string_view value,
                                                          const MemoryChunk& key_value_payload,
                                                          int insertion_type) {
  // When key equals value, the pair needs one record in one run, not one in each run of a single
  // node.
  if (key == value) return AddOrUpdateSameString(key, key_value_payload, insertion_type);
  const proto::MutableDictionaryMetaData& meta_data = dictionary_->meta_data_;
  uint32_t key_node = 0;
  uint32_t value_node = 0;
  if (!FindOrInsertToTrie(key, insertion_type, meta_data.key_has_fingerprint(), &key_node,
                          &key_value_) ||
      !FindOrInsertToTrie(value, insertion_type, meta_data.value_has_fingerprint(), &value_node,
                          &value_value_)) {
    return false;
  }
  // Inserting the value may have moved the key's node.
  if (insertion_type == kInsertWhenMissing) {
    // Re-finding the key refreshes both key_node and key_value_, which may have gone stale if the
    // value's insertion moved the key.
    FindOrInsertToTrie(key, kExistingOnly, false, &key_node, &key_value_);
  }
  if (key_value_.GetSize() < kRunWordSize || value_value_.GetSize() < kRunWordSize) return false;
  RangeTable::Range key_run = RunOfWord(ReadUint32(key_value_.GetConstBasePointer()));
  RangeTable::Range value_run = RunOfWord(ReadUint32(value_value_.GetConstBasePointer()));

  uint32_t position = 0;
  // An existing pair keeps its record: only the payload is overwritten, then the run is re-sorted
  // because the encoded count may have changed.
  if (LookupPhrase(key_run, key_node, value_node, &position)) {
    if (!UpdatePhrasePayload(key_run, position, key_value_payload)) return false;
    MaybeSortRange(key_run);
    return true;
  }
  // Update-only calls end here when the pair is missing, though strings found on the way stay in
  // the trie.
  if (insertion_type == kExistingOnly) return false;
  // Both runs must have room for one more record before anything is written.
  if (static_cast<uint32_t>(key_run.length) >= kMaxRunCount ||
      static_cast<uint32_t>(value_run.length) >= kMaxRunCount) {
    return false;
  }
  int phrase_id = -1;
  // Order matters here. The record must exist before its id can go into the runs, and the runs
  // must be final before their words are written back to the trie.
  if (!AddRecord(key_node, value_node, key_value_payload, &phrase_id) ||
      !AppendToRun(phrase_id, &key_run) || !AppendToRun(phrase_id, &value_run) ||
      !UpdateTrieValueOrRemove(key, key_run, &key_value_) ||
      !UpdateTrieValueOrRemove(value, value_run, &value_value_)) {
    return false;
  }
  // The entry count rises only after every step has succeeded.
  ChangeEntryCount(1);
  return true;
}

bool SingleTrieMutableDictionary::EditorImpl::AddOrUpdateSameString(
    absl::string_view text, const MemoryChunk& key_value_payload, int insertion_type) {
  const proto::MutableDictionaryMetaData& meta_data = dictionary_->meta_data_;
  uint32_t node = 0;
  // One node serves as both key and value, so it gets a fingerprint if either side asks for one.
  if (!FindOrInsertToTrie(text, insertion_type,
                          meta_data.key_has_fingerprint() || meta_data.value_has_fingerprint(),
                          &node, &key_value_) ||
      key_value_.GetSize() < kRunWordSize) {
    return false;
  }
  RangeTable::Range run = RunOfWord(ReadUint32(key_value_.GetConstBasePointer()));
  uint32_t position = 0;
  if (LookupPhrase(run, node, node, &position)) {
    if (!UpdatePhrasePayload(run, position, key_value_payload)) return false;
    MaybeSortRange(run);
    return true;
  }
  if (insertion_type == kExistingOnly || static_cast<uint32_t>(run.length) >= kMaxRunCount) {
    return false;
  }
  int phrase_id = -1;
  if (AddRecord(node, node, key_value_payload, &phrase_id) && AppendToRun(phrase_id, &run) &&
      UpdateTrieValueOrRemove(text, run, &key_value_)) {
    ChangeEntryCount(1);
    return true;
  }
  // A string whose run is still empty, such as one just inserted, is removed again when adding its
  // record fails.
  if (run.length == 0) storage_.editor->Remove(text);
  return false;
}

bool SingleTrieMutableDictionary::EditorImpl::Remove(absl::string_view key,
                                                     absl::string_view value) {
  uint32_t key_node = 0;
  uint32_t value_node = 0;
  // Removal only looks strings up and never inserts them.
  if (!FindOrInsertToTrie(key, kExistingOnly, false, &key_node, &key_value_) ||
      key_value_.GetSize() < kRunWordSize) {
    return false;
  }
  RangeTable::Range key_run = RunOfWord(ReadUint32(key_value_.GetConstBasePointer()));
  uint32_t position = 0;
  if (key == value) {
    // ranges->Remove updates key_run in place to its new start and length.
    if (!LookupPhrase(key_run, key_node, key_node, &position) ||
        !storage_.ranges->Remove(position, &key_run)) {
      return false;
    }
    MaybeSortRange(key_run);
    if (!UpdateTrieValueOrRemove(key, key_run, &key_value_)) return false;
    ChangeEntryCount(-1);
    return true;
  }
  if (!FindOrInsertToTrie(value, kExistingOnly, false, &value_node, &value_value_) ||
      value_value_.GetSize() < kRunWordSize) {
    return false;
  }
  RangeTable::Range value_run = RunOfWord(ReadUint32(value_value_.GetConstBasePointer()));
  // The pair's record is dropped from the key's run and then from the value's run. The record
  // itself stays in the phrase table; only its id leaves the runs.
  if (!LookupPhrase(key_run, key_node, value_node, &position) ||
      !storage_.ranges->Remove(position, &key_run)) {
    return false;
  }
  MaybeSortRange(key_run);
  if (!LookupPhrase(value_run, key_node, value_node, &position) ||
      !storage_.ranges->Remove(position, &value_run)) {
    return false;
  }
  MaybeSortRange(value_run);
  // Each string whose run is now empty leaves the trie; the others get their new run words.
  if (!UpdateTrieValueOrRemove(key, key_run, &key_value_) ||
      !UpdateTrieValueOrRemove(value, value_run, &value_value_)) {
    return false;
  }
  ChangeEntryCount(-1);
  return true;
}

DictionaryInterface::Editor* SingleTrieMutableDictionary::Edit() const {
  if (!loaded_) return nullptr;
  // Both trie objects are held in unique_ptrs, so if either one is null the other is still freed.
  std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter> editor(trie_->Edit());
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> iterator(
      trie_->GetKeyIterator(TrieInterface::EXACT_MATCH));
  if (editor == nullptr || iterator == nullptr) return nullptr;
  // Editing changes the dictionary that hands out the editor.
  return new EditorImpl(const_cast<SingleTrieMutableDictionary*>(this), editor.release(),
                        iterator.release());
}

// ---------------------------------------------------------------------------------------------
// Iterators: each walks the trie and, at every match, the records of the match's run in which
// the matched string plays the iterator's part (key or value).

template <typename T>
class SingleTrieMutableDictionary::CommonIterator
    : public MutableRunWalk<SingleTrieMutableDictionary, T> {
  using Walk = MutableRunWalk<SingleTrieMutableDictionary, T>;

 public:
  using Walk::Walk;

 protected:
  using Walk::ClearRun;
  using Walk::dictionary_;
  using Walk::iterator_;
  using Walk::key_side_;
  using Walk::position_;
  using Walk::record_;
  using Walk::record_size_;
  using Walk::run_count_;
  using Walk::run_start_;

  // Moves to the first match, from the trie iterator's current one, with a non-empty run.
  bool ToNextValidCorrespondingRange() {
    // Starts from the trie iterator's current match and moves on until ReadRunOfMatch finds a run
    // for the matched node; it fails once the matches run out.
    ClearRun();
    for (; !iterator_->Done(); iterator_->Next()) {
      if (iterator_->GetNodeId(&node_id_) && this->ReadRunOfMatch()) return true;
    }
    return false;
  }

  // Whether the record at the current position names the current node on this side; loads it.
  bool IsCurrentPhraseValid() {
    // Rebuilds the run from the walk's stored start and count to read one record.
    const RangeTable::Range run = {static_cast<int32_t>(run_start_),
                                   static_cast<int32_t>(run_count_)};
    const char* data = nullptr;
    size_t size = 0;
    if (!dictionary_->ReadRecord(run, position_, &data, &size)) return false;
    // A record in this run belongs to this iterator only if the matched node is its key (for key
    // iterators) or its value (for value iterators).
    if ((key_side_ ? KeyNodeOf(data) : ValueNodeOf(data)) != node_id_) return false;
    record_ = data;
    record_size_ = size;
    return true;
  }

  // Clears the current record first, so a run with nothing valid left reports record_ as null.
  void ToNextValidPhraseInRange() {
    record_ = nullptr;
    record_size_ = 0;
    while (position_ < run_count_ && !IsCurrentPhraseValid()) ++position_;
  }

  // The next valid record of this run or of a later match.
  void ToNextValidPhrase() {
    // Alternates between finishing the current run and moving to the next match with a run, until
    // a record is found or the trie matches end.
    for (;;) {
      ToNextValidPhraseInRange();
      if (record_ != nullptr || iterator_->Done()) return;
      iterator_->Next();
      if (!ToNextValidCorrespondingRange()) return;
      // Each new match's run is searched from its first record.
      position_ = 0;
    }
  }

  void SeekRecord() {
    if (ToNextValidCorrespondingRange()) ToNextValidPhrase();
  }

  void Step() {
    // Advances past the current record, but never beyond the run's end.
    if (position_ < run_count_) ++position_;
    ToNextValidPhrase();
  }

  bool GetPayload(MemoryChunk* payload) const {
    // The payload is everything after the record's 8-byte header.
    return record_ != nullptr &&
           CopyToChunk(record_ + kRecordHeaderSize, record_size_ - kRecordHeaderSize, payload);
  }

  uint32_t node_id_ = 0;
};

class SingleTrieMutableDictionary::DFSIteratorBase
    : public MutableRecordIterator<
          SingleTrieMutableDictionary::CommonIterator<TrieInterface::Iterator>> {
 public:
  using MutableRecordIterator::MutableRecordIterator;
};

class SingleTrieMutableDictionary::BFSIteratorBase
    : public MutableBFSRecordIterator<
          SingleTrieMutableDictionary::CommonIterator<TrieInterface::BFSIterator>> {
 public:
  using MutableBFSRecordIterator::MutableBFSRecordIterator;
};

// Key iterators: the matched string is the record's key.
template <typename Base>
class SingleTrieMutableDictionary::KeyIteratorImpl : public Base {
 public:
  // The trie match is the record's key. The key text comes from the trie iterator, and the value
  // text is looked up from the record's value node.
  KeyIteratorImpl(const SingleTrieMutableDictionary* dictionary,
                  typename Base::TrieIterator* iterator)
      : Base(dictionary, iterator, /*key_side=*/true) {}

  bool GetKey(std::string* key) const override {
    return key != nullptr && this->record_ != nullptr && this->iterator_->GetKey(key);
  }
  bool GetValue(std::string* value) const override {
    if (value == nullptr || this->record_ == nullptr) return false;
    // A record shorter than its header cannot name a value node, so this is logged and refused.
    if (this->record_size_ < kRecordHeaderSize) {
      LOG(ERROR) << "Failed to get value node ID.";
      return false;
    }
    const uint32_t value_node = ValueNodeOf(this->record_);
    if (!this->dictionary_->trie_->GetKey(value_node, value)) {
      LOG(ERROR) << "Failed to get value by " << value_node;
      return false;
    }
    return true;
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return this->GetPayload(payload);
  }
  // Records carry no value payload, so an empty chunk is reported as success.
  bool GetValuePayload(MemoryChunk* payload) const override { return EmptyChunk(payload); }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return this->record_ != nullptr &&
           this->dictionary_->FingerprintOfNode(ValueNodeOf(this->record_), fingerprint);
  }
};

// Value iterators: the matched string is the record's value.
template <typename Base>
class SingleTrieMutableDictionary::ValueIteratorImpl : public Base {
 public:
  // The trie match is the record's value. Its text comes from the trie iterator, and the key text
  // is looked up from the record's key node.
  ValueIteratorImpl(const SingleTrieMutableDictionary* dictionary,
                    typename Base::TrieIterator* iterator)
      : Base(dictionary, iterator, /*key_side=*/false) {}

  bool GetKey(std::string* key) const override {
    return key != nullptr && this->record_ != nullptr &&
           this->dictionary_->trie_->GetKey(KeyNodeOf(this->record_), key);
  }
  bool GetValue(std::string* value) const override {
    return value != nullptr && this->record_ != nullptr && this->iterator_->GetKey(value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return this->GetPayload(payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override { return EmptyChunk(payload); }
  // The matched node is the value itself, so its fingerprint is read from the trie value the walk
  // already holds, without another trie lookup.
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    if (fingerprint == nullptr || this->record_ == nullptr ||
        !this->dictionary_->meta_data_.value_has_fingerprint() ||
        this->node_value_.GetSize() < kTrieValueSize) {
      return false;
    }
    std::memcpy(fingerprint, this->node_value_.GetConstBasePointer() + kRunWordSize,
                kFingerprintSize);
    return true;
  }
};

// ---------------------------------------------------------------------------------------------
// The merged search: the records of every matched key, best ranking score first. Each matched
// key is one node holding its current record; a key's later records wait for its earlier ones.

// A matched key of the merged search, with its current record and the value node it names.
struct SingleTrieMutableKeyMatch : RankedKeyMatch {
  // The current record of this key, its length, and the value node it names.
  const char* record = nullptr;
  size_t record_size = 0;
  uint32_t value_node_id = 0;
};

class SingleTrieMutableDictionary::BFSKeyMergeSortIterator
    : public RankedBFSKeySearch<SingleTrieMutableDictionary::BFSKeyMergeSortIterator,
                                SingleTrieMutableKeyMatch> {
 public:
  using MatchedKeyNode = SingleTrieMutableKeyMatch;

  // Used only when the options carry a score function. The trie search finds matching keys, and
  // each key's records are ranked by the score of their payload.
  BFSKeyMergeSortIterator(const SingleTrieMutableDictionary* dictionary,
                          TrieInterface::BFSIterator* iterator, const BFSIteratorOptions& options)
      : RankedBFSKeySearch(iterator, options), dictionary_(dictionary) {}

  bool GetReversedLatticeEdgePath(uint32_t /*status_id*/,
                                  std::vector<lib::lattice::EdgeStub>* /*path*/) const override {
    // This search keeps no lattice path, so none can be given.
    return false;
  }
  bool GetValue(std::string* value) const override {
    const MatchedKeyNode* top = Top();
    return top != nullptr && value != nullptr &&
           dictionary_->trie_->GetKey(top->value_node_id, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    const MatchedKeyNode* top = Top();
    return top != nullptr && CopyToChunk(top->record + kRecordHeaderSize,
                                         top->record_size - kRecordHeaderSize, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override { return EmptyChunk(payload); }
  bool GetEntryId(uint64_t* entry_id) const override {
    const MatchedKeyNode* top = Top();
    if (top == nullptr || entry_id == nullptr) return false;
    *entry_id = MakeEntryId(true, top->key_node_id, top->position);
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    const MatchedKeyNode* top = Top();
    return top != nullptr && dictionary_->FingerprintOfNode(top->value_node_id, fingerprint);
  }

  // The search's hooks.
  void OnPrepare() {}
  // Steps never ask the search to drop the top node outright.
  bool StepDropsTop(MatchedKeyNode* /*top*/) { return false; }

  // Fills a (possibly recycled) node from the trie search's current match and moves it to its
  // first record; false when the match has no run or no record in which it is the key.
  bool MatchNode(MatchedKeyNode* node) {
    // Nodes may be recycled, so the key node id is cleared before it is filled.
    node->key_node_id = 0;
    if (!trie_iterator_->GetNodeId(&node->key_node_id) || !trie_iterator_->GetValue(&trie_value_) ||
        trie_value_.GetSize() < kRunWordSize) {
      return false;
    }
    const uint32_t word = ReadUint32(trie_value_.GetConstBasePointer());
    // A key whose run is empty has no records and does not join the search.
    if (RunWordCount(word) == 0) return false;
    node->range_start = RunWordStart(word);
    node->range_count = RunWordCount(word);
    node->position = 0;
    node->record = nullptr;
    node->record_size = 0;
    node->value_node_id = 0;
    FillSearchState(node);
    return UpdateNode(node);
  }

  // Moves the node to its first record, from its position on, in which its string is the key,
  // and scores it. False when the run has none left or an element cannot be read.
  bool UpdateNode(MatchedKeyNode* node) {
    const RangeTable::Range run = {static_cast<int32_t>(node->range_start),
                                   static_cast<int32_t>(node->range_count)};
    // Scans from the node's current position, so after a step it resumes with the next record.
    for (; node->position < node->range_count; ++node->position) {
      const int index = run.start + static_cast<int>(node->position);
      int phrase_id = -1;
      const void* bytes = nullptr;
      size_t size = 0;
      if (!dictionary_->range_table_->GetElementAt(index, &phrase_id) ||
          !dictionary_->phrase_table_->GetPhrase(static_cast<size_t>(phrase_id), &bytes,
                                                 &size)) {
        LOG(ERROR) << "Failed to locate value at " << index;
        return false;
      }
      const char* record = static_cast<const char*>(bytes);
      // Records in which this string is the value, or which are too short to name it, are skipped.
      if (size < kRecordHeaderSize || KeyNodeOf(record) != node->key_node_id) continue;
      node->record = record;
      node->record_size = size;
      node->value_node_id = ValueNodeOf(record);
      if (!CopyToChunk(record + kRecordHeaderSize, size - kRecordHeaderSize, &payload_)) {
        return false;
      }
      // The ranking score is the node's path weight plus the score function applied to the payload
      // and an empty value payload.
      node->ranking_score = node->path_weight + options_.score_function(payload_, empty_);
      return true;
    }
    return false;
  }

 private:
  const SingleTrieMutableDictionary* dictionary_;
  MemoryChunk trie_value_;
  MemoryChunk payload_;
  // Passed as the value payload to the score function, since records carry none.
  const MemoryChunk empty_;
};

DictionaryInterface::Iterator* SingleTrieMutableDictionary::GetKeyIterator(
    LookupType type) const {
  if (!loaded_) return nullptr;
  // dictionary_utils chooses the trie iterator for the lookup type; with none, no dictionary
  // iterator is made.
  TrieInterface::Iterator* iterator = dictionary_utils::GetTrieIterator(trie_.get(), type);
  if (iterator == nullptr) return nullptr;
  return new KeyIteratorImpl<DFSIteratorBase>(this, iterator);
}

DictionaryInterface::Iterator* SingleTrieMutableDictionary::GetValueIterator(
    LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* iterator = dictionary_utils::GetTrieIterator(trie_.get(), type);
  if (iterator == nullptr) return nullptr;
  return new ValueIteratorImpl<DFSIteratorBase>(this, iterator);
}

DictionaryInterface::BFSIterator* SingleTrieMutableDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  TrieInterface::BFSIterator* iterator = trie_->GetBFSIterator(ToTrieBFSIteratorOptions(options));
  if (iterator == nullptr) return nullptr;
  // With a score function, records are merged across keys by score. Without one, the plain
  // breadth-first key walk is used.
  if (options.score_function) return new BFSKeyMergeSortIterator(this, iterator, options);
  return new KeyIteratorImpl<BFSIteratorBase>(this, iterator);
}

// Registered under "SingleTrieMutableDictionary" so DataModelFactory can create it by that name.
REGISTER_DATA_MODEL("SingleTrieMutableDictionary", SingleTrieMutableDictionary,
                    "SingleTrieMutableDictionary");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
