/*
 * Stores a two-way dictionary of (key, value) pairs in a key trie and a value trie. Each string's
 * trie value starts with a 4-byte run word that locates a run in that side's RangeTable, and the
 * run's elements are phrase ids of records in that side's phrase table. Each record opens with the
 * 4-byte node id of the paired string on the other side. Key-side records then carry the key-value
 * payload, while the value payload sits in the value trie value after its header. Loading and
 * Persist handle the meta data, both tries, both range tables and both phrase tables in that
 * order, 8-byte aligned. The editor keeps both sides mirrored, and iterators and a lexicon view
 * walk the tries.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_options_helper.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "util/functional/callback.h"
#include "util/hash/crc.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Every serialized part starts on a multiple of this many bytes.
constexpr size_t kAlignment = 8;
// Size of the run word at the start of every trie value; a fingerprint, when kept, follows it at
// byte 4.
constexpr size_t kRunWordSize = 4;
// Size of the node id that opens every record, naming the paired string's node in the other trie.
constexpr size_t kNodeIdSize = 4;
constexpr size_t kFingerprintSize = 2;
// Insertion modes for FindOrInsertToTrie and AddOrUpdate: kInsertWhenMissing adds absent strings
// (Add), while kExistingOnly fails on them (Update, UpdateKeyValuePayload, Remove).
constexpr int kInsertWhenMissing = 1;
constexpr int kExistingOnly = 2;

using mutable_dictionary_internal::CopyToChunk;
using mutable_dictionary_internal::IsKeySide;
using mutable_dictionary_internal::MakeEntryId;
using mutable_dictionary_internal::NodeOfEntry;
using mutable_dictionary_internal::PositionOfEntry;
using mutable_dictionary_internal::ReadUint32;
using mutable_dictionary_internal::WriteAt;

// Adds to n the padding buffer_utils gives for 8-byte alignment. The serialized-size sums use this
// for every part so that they match the aligned writes.
size_t RoundUp8(size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); }

// Bytes taken by a model written with a name header: a 4-byte field plus the class name, padded,
// then the padded model. For a 3-byte name and a 10-byte model that is 8 + 16 = 24 bytes.
size_t NamedModelSize(const std::string& class_name, size_t size) {
  return RoundUp8(4 + class_name.size()) + RoundUp8(size);
}

// Wraps a load failure as an internal error tagged with the class name, so every ReadContents
// error reads alike.
absl::Status LoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[MutableDictionary] ", what));
}

}  // namespace

// Two-byte check value stored after the run word of new strings on a side that keeps fingerprints.
// It is the low 16 bits of a 16-bit CRC of the text's bytes, started from the CRC's empty state,
// so equal texts always give equal values.
uint16_t MutableDictionaryFingerprint(absl::string_view text) {
  const CRC* crc = CRC::Default(16, 0);
  uint64_t lo = 0;
  uint64_t hi = 0;
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, text.data(), static_cast<int64_t>(text.size()));
  return static_cast<uint16_t>(lo & 0xFFFF);
}

// ---------------------------------------------------------------------------------------------
// Meta data and loading.

size_t MutableDictionary::LegacyMetaData::Load(const MemoryChunk& chunk) {
  // A chunk shorter than the six fixed fields is rejected with 0 bytes consumed, and the fields
  // keep their old values.
  if (chunk.GetSize() < GetSerializedSizeInBytes()) {
    LOG(ERROR) << "Failed to load meta data for user dictionary.";
    return 0;
  }
  int32_t numbers[6];
  // memcpy reads the six int32 values in stored order without needing the chunk pointer to be
  // aligned for int32.
  std::memcpy(numbers, chunk.GetConstBasePointer(), sizeof(numbers));
  reserved = numbers[0];
  key_value_payload_size = numbers[1];
  value_payload_size = numbers[2];
  key_has_fingerprint = numbers[3];
  value_has_fingerprint = numbers[4];
  entry_count = numbers[5];
  return GetSerializedSizeInBytes();
}

// Maps the fixed legacy fields onto the proto meta data. Nonzero flags become true, the reserved
// field is dropped, and the token category is set to 0 because the legacy form keeps none.
void MutableDictionary::ConvertLegacyMetaData(const LegacyMetaData& legacy,
                                              proto::MutableDictionaryMetaData* meta_data) {
  meta_data->set_key_value_payload_size(legacy.key_value_payload_size);
  meta_data->set_value_payload_size(legacy.value_payload_size);
  meta_data->set_key_has_fingerprint(legacy.key_has_fingerprint != 0);
  meta_data->set_value_has_fingerprint(legacy.value_has_fingerprint != 0);
  meta_data->set_entry_count(legacy.entry_count);
  meta_data->set_supported_token_category(0);
}

// Holds everything ReadContents builds, so a load that fails part-way leaves the dictionary's own
// members untouched.
struct MutableDictionary::Contents {
  proto::MutableDictionaryMetaData meta_data;
  std::unique_ptr<TrieInterface> key_trie;
  std::unique_ptr<TrieInterface> value_trie;
  std::unique_ptr<RangeTable> key_value_ranges;
  std::unique_ptr<RangeTable> value_key_ranges;
  std::unique_ptr<PhraseTableInterface> key_value_phrases;
  std::unique_ptr<PhraseTableInterface> value_key_phrases;
};

MutableDictionary::MutableDictionary() = default;

// Builds an already loaded dictionary from ready parts. The pointers go into the owning members,
// so the dictionary takes them over.
MutableDictionary::MutableDictionary(const proto::MutableDictionaryMetaData& meta_data,
                                     TrieInterface* key_trie, TrieInterface* value_trie,
                                     RangeTable* key_value_ranges, RangeTable* value_key_ranges,
                                     PhraseTableInterface* key_value_phrases,
                                     PhraseTableInterface* value_key_phrases)
    : loaded_(true),
      meta_data_(meta_data),
      key_trie_(key_trie),
      value_trie_(value_trie),
      key_value_range_table_(key_value_ranges),
      value_key_range_table_(value_key_ranges),
      key_value_phrase_table_(key_value_phrases),
      value_key_phrase_table_(value_key_phrases) {}

MutableDictionary::~MutableDictionary() = default;

// Reads the parts in the order Persist writes them and returns the total bytes consumed. Each
// helper moves `offset` past its part and the alignment padding. The first part that fails ends
// the read with an error naming that part.
absl::StatusOr<size_t> MutableDictionary::ReadContents(const MemoryChunk& chunk,
                                                       const DataVersionHeader& header,
                                                       Contents* contents) const {
  size_t offset = 0;
  const std::string meta_data_error = mutable_dictionary_internal::ReadMetaData(
      chunk, header, kAlignment, &contents->meta_data, &offset);
  if (!meta_data_error.empty()) return LoadError(meta_data_error);
  // Negative sizes would wrap the editor's record sizes.
  if (contents->meta_data.key_value_payload_size() < 0 ||
      contents->meta_data.value_payload_size() < 0) {
    return LoadError(header.major < 3 ? "Failed to read in the meta data."
                                      : "Failed to read in the meta_data.");
  }
  contents->key_trie.reset(
      storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(
          chunk, kAlignment, &offset));
  if (contents->key_trie == nullptr) return LoadError("Failed to load the key trie.");
  contents->value_trie.reset(
      storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(
          chunk, kAlignment, &offset));
  if (contents->value_trie == nullptr) return LoadError("Failed to load the value trie.");
  // Range tables are concrete types loaded in place with no name header, unlike the tries and
  // phrase tables, which are created from their name header by a factory.
  contents->key_value_ranges = std::make_unique<RangeTable>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     contents->key_value_ranges.get()) == 0) {
    return LoadError("Failed to load the key-value range table.");
  }
  contents->value_key_ranges = std::make_unique<RangeTable>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     contents->value_key_ranges.get()) == 0) {
    return LoadError("Failed to load the value-key range table.");
  }
  contents->key_value_phrases.reset(
      storage_utils::CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(
          chunk, kAlignment, &offset));
  if (contents->key_value_phrases == nullptr) {
    return LoadError("Failed to load the key-value phrase table.");
  }
  contents->value_key_phrases.reset(
      storage_utils::CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(
          chunk, kAlignment, &offset));
  if (contents->value_key_phrases == nullptr) {
    return LoadError("Failed to load the value-key phrase table.");
  }
  return offset;
}

absl::StatusOr<size_t> MutableDictionary::LoadFromMemoryChunkWithVersion(
    const MemoryChunk& chunk, const DataVersionHeader& header) {
  Contents contents;
  absl::StatusOr<size_t> consumed = ReadContents(chunk, header, &contents);
  if (!consumed.ok()) return consumed;
  // Reached only after every part has loaded. The old parts are freed as the new ones move in, and
  // loaded_ turns true only here.
  meta_data_.CopyFrom(contents.meta_data);
  key_trie_ = std::move(contents.key_trie);
  value_trie_ = std::move(contents.value_trie);
  key_value_range_table_ = std::move(contents.key_value_ranges);
  value_key_range_table_ = std::move(contents.value_key_ranges);
  key_value_phrase_table_ = std::move(contents.key_value_phrases);
  value_key_phrase_table_ = std::move(contents.value_key_phrases);
  loaded_ = true;
  return consumed;
}

// Loads with a version-3 header, which selects the proto meta data form; the name argument is not
// used.
absl::StatusOr<size_t> MutableDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                              const std::string& /*name*/) {
  DataVersionHeader header;
  header.major = 3;
  return LoadFromMemoryChunkWithVersion(chunk, header);
}

// Interface form of loading: any error becomes 0 bytes consumed, and the reason stays only in the
// discarded status.
size_t MutableDictionary::Load(const MemoryChunk& chunk, const DataVersionHeader& header) {
  absl::StatusOr<size_t> consumed = LoadFromMemoryChunkWithVersion(chunk, header);
  return consumed.ok() ? *consumed : 0;
}

// Writes the proto meta data and then the six parts in ReadContents' order. Nothing is written for
// a null persister or an unloaded dictionary, and the first failing part stops the chain, so later
// parts are not written.
bool MutableDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  std::string serialized;
  return meta_data_.SerializeToString(&serialized) &&
         buffer_utils::PersistStringAligned(serialized, kAlignment, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*key_trie_, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*value_trie_, persister) &&
         storage_utils::PersistModelAligned(*key_value_range_table_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*value_key_range_table_, kAlignment, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*key_value_phrase_table_,
                                                                persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*value_key_phrase_table_,
                                                                persister);
}

// Mirrors the layout: meta data, then tries and phrase tables with name headers and range tables
// without, each padded to 8 bytes. Before major version 3 the meta data counts as the fixed legacy
// block. From version 3 on it is the serialized proto plus a 4-byte field, so a 20-byte proto
// takes 24 bytes.
size_t MutableDictionary::GetSerializedSizeInBytes(const DataVersionHeader& header) const {
  if (!loaded_) return 0;
  size_t size = header.major < 3 ? LegacyMetaData::GetSerializedSizeInBytes()
                                 : RoundUp8(meta_data_.ByteSizeLong() + 4);
  for (const TrieInterface* trie : {key_trie_.get(), value_trie_.get()}) {
    size += NamedModelSize(trie->GetClassName(), trie->GetSerializedSizeInBytes());
  }
  size += RoundUp8(key_value_range_table_->GetSerializedSizeInBytes());
  size += RoundUp8(value_key_range_table_->GetSerializedSizeInBytes());
  for (const PhraseTableInterface* table :
       {key_value_phrase_table_.get(), value_key_phrase_table_.get()}) {
    size += NamedModelSize(table->GetClassName(), table->GetSerializedSizeInBytes());
  }
  return size;
}

// Size for the version-3 layout, which is the one Persist writes.
size_t MutableDictionary::GetSerializedSizeInBytes() const {
  DataVersionHeader header;
  header.major = 3;
  return GetSerializedSizeInBytes(header);
}

// A non-positive stored count reads as 0, as does an unloaded dictionary.
size_t MutableDictionary::Size() const {
  return loaded_ && meta_data_.entry_count() > 0 ? meta_data_.entry_count() : 0;
}

int32_t MutableDictionary::GetSupportedTokenCategory() const {
  return meta_data_.supported_token_category();
}

int32_t MutableDictionary::GetBytesPerKeyValuePayload() const {
  return meta_data_.key_value_payload_size();
}

// ---------------------------------------------------------------------------------------------
// Reading runs and records.

MutableDictionary::Side MutableDictionary::KeySide() const {
  return {key_trie_.get(), key_value_range_table_.get(), key_value_phrase_table_.get()};
}

MutableDictionary::Side MutableDictionary::ValueSide() const {
  return {value_trie_.get(), value_key_range_table_.get(), value_key_phrase_table_.get()};
}

// An entry id tells which side it belongs to; the node and position it also holds index into that
// side.
MutableDictionary::Side MutableDictionary::SideOf(uint64_t entry_id) const {
  return IsKeySide(entry_id) ? KeySide() : ValueSide();
}

// Reads the run of `node`. The trie value goes into `*value`, the caller's buffer, and its first 4
// bytes give the run's start and record count. Fails when the node has no value or the value is
// shorter than a run word.
bool MutableDictionary::ReadRun(const Side& side, uint32_t node, MemoryChunk* value,
                                RangeTable::Range* run) {
  if (!side.trie->GetValue(node, 0, value) || value->GetSize() < kRunWordSize) return false;
  const uint32_t word = ReadUint32(value->GetConstBasePointer());
  run->start = static_cast<int32_t>(RunWordStart(word));
  run->length = static_cast<int32_t>(RunWordCount(word));
  return true;
}

// Finds the record at `position` within `run`: the range table element at run.start + position is
// a phrase id, and that phrase's bytes are the record. For a run starting at 40 with 3 records,
// this reads elements 40 to 42. `*data` points into the phrase table, and records shorter than a
// node id are refused.
bool MutableDictionary::ReadRecord(const Side& side, const RangeTable::Range& run,
                                   uint32_t position, const char** data, size_t* size) {
  if (position >= static_cast<uint32_t>(run.length)) return false;
  int phrase_id = -1;
  if (!side.ranges->GetElementAt(run.start + static_cast<int>(position), &phrase_id) ||
      phrase_id < 0) {
    return false;
  }
  const void* bytes = nullptr;
  size_t length = 0;
  if (!side.phrases->GetPhrase(static_cast<size_t>(phrase_id), &bytes, &length) ||
      length < kNodeIdSize) {
    return false;
  }
  *data = static_cast<const char*>(bytes);
  *size = length;
  return true;
}

// Linear search for the first record of `run` whose leading node id equals `node`. Unreadable
// records are passed over, so the cost grows with the run length.
bool MutableDictionary::FindRecordNaming(const Side& side, const RangeTable::Range& run,
                                         uint32_t node, uint32_t* position) {
  for (uint32_t i = 0; i < static_cast<uint32_t>(run.length); ++i) {
    const char* data = nullptr;
    size_t size = 0;
    if (ReadRecord(side, run, i, &data, &size) && ReadUint32(data) == node) {
      *position = i;
      return true;
    }
  }
  return false;
}

// Resolves an entry id to its record: the side and node pick the run, and the position picks the
// record within it.
bool MutableDictionary::RecordOfEntry(uint64_t entry_id, const char** data, size_t* size) const {
  if (!loaded_) return false;
  const Side side = SideOf(entry_id);
  MemoryChunk value;
  RangeTable::Range run;
  return ReadRun(side, NodeOfEntry(entry_id), &value, &run) &&
         ReadRecord(side, run, PositionOfEntry(entry_id), data, size);
}

// Payload of the pair (key_node, value_node). It scans the key's run for the record naming
// value_node and copies the bytes after that record's node id. Fails when the pair is absent.
bool MutableDictionary::KeyValuePayloadOfPair(uint32_t key_node, uint32_t value_node,
                                              MemoryChunk* payload) const {
  const Side keys = KeySide();
  MemoryChunk value;
  RangeTable::Range run;
  uint32_t position = 0;
  const char* data = nullptr;
  size_t size = 0;
  return ReadRun(keys, key_node, &value, &run) &&
         FindRecordNaming(keys, run, value_node, &position) &&
         ReadRecord(keys, run, position, &data, &size) &&
         CopyToChunk(data + kNodeIdSize, size - kNodeIdSize, payload);
}

// The value payload follows the value trie value's header of ValueHeaderSize bytes. It is stored
// once per value node, so every key paired with this value shares it.
bool MutableDictionary::ValuePayloadOfNode(uint32_t value_node, MemoryChunk* payload) const {
  MemoryChunk value;
  if (!value_trie_->GetValue(value_node, 0, &value) || value.GetSize() < ValueHeaderSize()) {
    return false;
  }
  return CopyToChunk(value.GetConstBasePointer() + ValueHeaderSize(),
                     value.GetSize() - ValueHeaderSize(), payload);
}

// Reads the 2 bytes after the run word, which exist only when the meta data says values keep
// fingerprints.
bool MutableDictionary::ValueFingerprintOfNode(uint32_t value_node, uint16_t* fingerprint) const {
  if (!meta_data_.value_has_fingerprint() || fingerprint == nullptr) return false;
  MemoryChunk value;
  if (!value_trie_->GetValue(value_node, 0, &value) ||
      value.GetSize() < kRunWordSize + kFingerprintSize) {
    return false;
  }
  std::memcpy(fingerprint, value.GetConstBasePointer() + kRunWordSize, kFingerprintSize);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Queries by entry id.

bool MutableDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  const char* data = nullptr;
  size_t size = 0;
  if (key == nullptr || !RecordOfEntry(entry_id, &data, &size)) return false;
  // A key-side entry's node is the key itself; a value-side entry's record names the key node.
  const uint32_t key_node = IsKeySide(entry_id) ? NodeOfEntry(entry_id) : ReadUint32(data);
  return key_trie_->GetKey(key_node, key);
}

bool MutableDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  const char* data = nullptr;
  size_t size = 0;
  if (value == nullptr || !RecordOfEntry(entry_id, &data, &size)) return false;
  // The mirror of GetKey: here it is a key-side record that names the value node.
  const uint32_t value_node = IsKeySide(entry_id) ? ReadUint32(data) : NodeOfEntry(entry_id);
  return value_trie_->GetKey(value_node, value);
}

bool MutableDictionary::GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  const char* data = nullptr;
  size_t size = 0;
  if (payload == nullptr || !RecordOfEntry(entry_id, &data, &size)) return false;
  // Key-side records carry the payload after the node id. A value-side record only names the key,
  // so the payload is found by searching the key's run.
  if (IsKeySide(entry_id)) return CopyToChunk(data + kNodeIdSize, size - kNodeIdSize, payload);
  return KeyValuePayloadOfPair(ReadUint32(data), NodeOfEntry(entry_id), payload);
}

bool MutableDictionary::GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  const char* data = nullptr;
  size_t size = 0;
  if (payload == nullptr || !RecordOfEntry(entry_id, &data, &size)) return false;
  // The value payload lives with the value node, whichever side the entry is on.
  return ValuePayloadOfNode(IsKeySide(entry_id) ? ReadUint32(data) : NodeOfEntry(entry_id),
                            payload);
}

bool MutableDictionary::GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  const char* data = nullptr;
  size_t size = 0;
  if (!RecordOfEntry(entry_id, &data, &size)) return false;
  return ValueFingerprintOfNode(IsKeySide(entry_id) ? ReadUint32(data) : NodeOfEntry(entry_id),
                                fingerprint);
}

// Number of records in the entry's run, i.e. how many strings of the other side its string is
// paired with; 0 when unloaded or unreadable.
int MutableDictionary::GetCorrespondingSize(uint64_t entry_id) const {
  if (!loaded_) return 0;
  MemoryChunk value;
  RangeTable::Range run;
  return ReadRun(SideOf(entry_id), NodeOfEntry(entry_id), &value, &run) ? run.length : 0;
}

// Both strings must already be in their tries; the payload then comes from the key's run, as in
// KeyValuePayloadOfPair.
bool MutableDictionary::GetKeyValuePayloadByString(absl::string_view key, absl::string_view value,
                                                   MemoryChunk* payload) const {
  if (!loaded_ || payload == nullptr) return false;
  uint32_t key_node = 0;
  uint32_t value_node = 0;
  return key_trie_->GetNodeId(key, &key_node) && value_trie_->GetNodeId(value, &value_node) &&
         KeyValuePayloadOfPair(key_node, value_node, payload);
}

// ---------------------------------------------------------------------------------------------
// The editor.

class MutableDictionary::EditorImpl : public DictionaryInterface::Editor {
 public:
  // Takes over the trie editors and iterators it is given, and changes the dictionary's tries,
  // tables and entry count in place.
  EditorImpl(MutableDictionary* dictionary, TrieInterface::Editor* key_editor,
             TrieInterface::Iterator* key_iterator, TrieInterface::Editor* value_editor,
             TrieInterface::Iterator* value_iterator);

  // Add also succeeds on a pair that is already present, overwriting both of its payloads (see
  // AddOrUpdate).
  bool Add(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
           const MemoryChunk& value_payload) override {
    return IsValidEntry(key, value, key_value_payload, &value_payload) &&
           AddOrUpdate(key, value, key_value_payload, value_payload, kInsertWhenMissing);
  }
  bool Update(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
              const MemoryChunk& value_payload) override {
    return IsValidEntry(key, value, key_value_payload, &value_payload) &&
           AddOrUpdate(key, value, key_value_payload, value_payload, kExistingOnly);
  }
  // Changes only the key-value payload. The value payload is passed as an empty chunk, and
  // IsValidEntry skips its size check.
  bool UpdateKeyValuePayload(absl::string_view key, absl::string_view value,
                             const MemoryChunk& key_value_payload) override {
    return IsValidEntry(key, value, key_value_payload, nullptr) &&
           AddOrUpdate(key, value, key_value_payload, MemoryChunk(), kExistingOnly);
  }
  bool Remove(absl::string_view key, absl::string_view value) override;
  // The editor deletes itself; callers release it only through Destroy.
  void Destroy() override { delete this; }

 private:
  class NodeIdUpdator;
  using NodeMovedCallback = mutable_dictionary_internal::NodeMovedForwarder<NodeIdUpdator>;

  // One side of the dictionary as the editor changes it.
  struct StorageWrapper {
    const TrieInterface* trie = nullptr;
    RangeTable* ranges = nullptr;
    PhraseTableInterface* phrases = nullptr;
    // Editors and iterators are freed through TrieObjectDeleter.
    std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter> editor;
    std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> iterator;
    bool has_fingerprint = false;
    size_t value_size = 0;  // the size of a new string's trie value
    // Passed to the trie editor's Add, so each node move the trie makes is reported to this side's
    // NodeIdUpdator.
    std::unique_ptr<Callback2<unsigned int, unsigned int>> on_node_moved;

    Side AsSide() const { return {trie, ranges, phrases}; }
  };

  // Checks payload sizes against the meta data, where a null `value_payload` skips that check, and
  // checks that both tries accept their strings.
  bool IsValidEntry(absl::string_view key, absl::string_view value,
                    const MemoryChunk& key_value_payload, const MemoryChunk* value_payload) const;
  // Finds `text` on `side` (its node and trie value); for kInsertWhenMissing inserts it with a
  // zeroed value (and its fingerprint) when missing, setting `*inserted`.
  bool FindOrInsertToTrie(StorageWrapper* side, absl::string_view text, int insertion_type,
                          uint32_t* node, MemoryChunk* value, bool* inserted);
  bool AddOrUpdate(absl::string_view key, absl::string_view value,
                   const MemoryChunk& key_value_payload, const MemoryChunk& value_payload,
                   int insertion_type);
  // Adds the records of a new pair and stores both run words; the flags tell which runs grew.
  bool AddNewPair(absl::string_view key, absl::string_view value, uint32_t key_node,
                  uint32_t value_node, const MemoryChunk& key_value_payload,
                  const MemoryChunk& value_payload, RangeTable::Range* key_run,
                  RangeTable::Range* value_run, bool* key_appended, bool* value_appended);
  // Adds `record` to the side's phrase table and appends its id to `*run`.
  static bool AppendRecord(StorageWrapper* side, const MemoryChunk& record,
                           RangeTable::Range* run);
  // Stores the run word of `run` into `*value` and the trie; removes `text` when the run is
  // empty.
  static bool UpdateTrieValueOrRemove(StorageWrapper* side, absl::string_view text,
                                      const RangeTable::Range& run, MemoryChunk* value);
  // Adjusts the count kept in the dictionary's meta data, so Size() and a later Persist see the
  // change at once.
  void ChangeEntryCount(int delta) {
    dictionary_->meta_data_.set_entry_count(dictionary_->meta_data_.entry_count() + delta);
  }

  MutableDictionary* dictionary_;
  StorageWrapper keys_;
  StorageWrapper values_;
  // The key updator repairs value-side records when a key node moves, and the value updator does
  // the reverse.
  std::unique_ptr<NodeIdUpdator> key_updator_;
  std::unique_ptr<NodeIdUpdator> value_updator_;
  // Scratch buffers reused across calls: the two record images, then the current trie values of
  // the key and the value.
  MemoryChunk key_value_record_;
  MemoryChunk value_key_record_;
  MemoryChunk key_trie_value_;
  MemoryChunk value_trie_value_;
};

// Keeps the other side's records right when the trie of one side moves a string: every record of
// the moved string's run names a string of the other side, whose run holds the record naming the
// moved string.
class MutableDictionary::EditorImpl::NodeIdUpdator {
 public:
  NodeIdUpdator(const StorageWrapper* own, const StorageWrapper* other)
      : own_(own), other_(other) {}

  // Runs after a trie has moved a string from old_node_id to new_node_id. It reads the string's
  // run at the new node, and for each record goes to the other-side string that record names and
  // rewrites the record there that still names old_node_id. Any unreadable step stops the repair.
  void Update(unsigned int old_node_id, unsigned int new_node_id) {
    if (old_node_id == new_node_id) return;
    const Side own = own_->AsSide();
    const Side other = other_->AsSide();
    RangeTable::Range run;
    // The run word moved with the string, so the run is read at the new id.
    if (!ReadRun(own, new_node_id, &own_value_, &run)) return;
    // A run holds at most 511 records (its count has 9 bits).
    for (uint32_t i = 0; i < static_cast<uint32_t>(run.length); ++i) {
      const char* data = nullptr;
      size_t size = 0;
      if (!ReadRecord(own, run, i, &data, &size)) return;
      RangeTable::Range other_run;
      uint32_t position = 0;
      int phrase_id = -1;
      void* record = nullptr;
      size_t record_size = 0;
      if (!ReadRun(other, ReadUint32(data), &other_value_, &other_run) ||
          !FindRecordNaming(other, other_run, old_node_id, &position) ||
          !other_->ranges->GetElementAt(other_run.start + static_cast<int>(position), &phrase_id) ||
          !other_->phrases->GetMutablePhrase(static_cast<size_t>(phrase_id), &record,
                                             &record_size) ||
          record_size < kNodeIdSize) {
        return;
      }
      const uint32_t moved = new_node_id;
      // The other side's record is overwritten in place through the phrase table's mutable bytes.
      std::memcpy(record, &moved, kNodeIdSize);
    }
  }

 private:
  const StorageWrapper* own_;
  const StorageWrapper* other_;
  MemoryChunk own_value_;
  MemoryChunk other_value_;
};

// Wires both sides from the dictionary's current parts and meta data. Each updator points at both
// wrappers, and the updators exist before the callbacks that forward to them are made.
MutableDictionary::EditorImpl::EditorImpl(MutableDictionary* dictionary,
                                          TrieInterface::Editor* key_editor,
                                          TrieInterface::Iterator* key_iterator,
                                          TrieInterface::Editor* value_editor,
                                          TrieInterface::Iterator* value_iterator)
    : dictionary_(dictionary) {
  const proto::MutableDictionaryMetaData& meta_data = dictionary->meta_data_;
  keys_.trie = dictionary->key_trie_.get();
  keys_.ranges = dictionary->key_value_range_table_.get();
  keys_.phrases = dictionary->key_value_phrase_table_.get();
  keys_.editor.reset(key_editor);
  keys_.iterator.reset(key_iterator);
  keys_.has_fingerprint = meta_data.key_has_fingerprint();
  // A new key's trie value is the run word plus the optional fingerprint, e.g. 6 bytes with a
  // fingerprint.
  keys_.value_size = kRunWordSize + (keys_.has_fingerprint ? kFingerprintSize : 0);
  values_.trie = dictionary->value_trie_.get();
  values_.ranges = dictionary->value_key_range_table_.get();
  values_.phrases = dictionary->value_key_phrase_table_.get();
  values_.editor.reset(value_editor);
  values_.iterator.reset(value_iterator);
  values_.has_fingerprint = meta_data.value_has_fingerprint();
  // A new value's trie value also holds the fixed-size value payload after the header.
  values_.value_size = dictionary->ValueHeaderSize() + meta_data.value_payload_size();
  key_updator_ = std::make_unique<NodeIdUpdator>(&keys_, &values_);
  value_updator_ = std::make_unique<NodeIdUpdator>(&values_, &keys_);
  keys_.on_node_moved = std::make_unique<NodeMovedCallback>(key_updator_.get());
  values_.on_node_moved = std::make_unique<NodeMovedCallback>(value_updator_.get());
}

bool MutableDictionary::EditorImpl::IsValidEntry(absl::string_view key, absl::string_view value,
                                                 const MemoryChunk& key_value_payload,
                                                 const MemoryChunk* value_payload) const {
  const proto::MutableDictionaryMetaData& meta_data = dictionary_->meta_data_;
  return key_value_payload.GetSize() ==
             static_cast<size_t>(meta_data.key_value_payload_size()) &&
         (value_payload == nullptr ||
          value_payload->GetSize() == static_cast<size_t>(meta_data.value_payload_size())) &&
         keys_.trie->IsValidKey(key) && values_.trie->IsValidKey(value);
}

bool MutableDictionary::EditorImpl::FindOrInsertToTrie(StorageWrapper* side,
                                                       absl::string_view text,
                                                       int insertion_type, uint32_t* node,
                                                       MemoryChunk* value, bool* inserted) {
  // The exact-match iterator is reused, so it is reset before each lookup.
  side->iterator->Reset();
  if (side->iterator->Push(text) && !side->iterator->Done() && side->iterator->GetNodeId(node) &&
      side->iterator->GetValue(value)) {
    return true;
  }
  if (insertion_type != kInsertWhenMissing) return false;
  // A new string gets a value of the side's fixed size, zeroed before the fingerprint is placed at
  // byte 4.
  if (value->GetSize() != side->value_size && !value->Resize(side->value_size)) return false;
  value->SetZeroMemory();
  if (side->has_fingerprint) {
    const uint16_t fingerprint = MutableDictionaryFingerprint(text);
    WriteAt(&fingerprint, kFingerprintSize, kRunWordSize, value);
  }
  // The trie may move other nodes while adding; on_node_moved repairs the records that name them.
  if (!side->editor->Add(text, *value, node, side->on_node_moved.get())) return false;
  *inserted = true;
  return true;
}

bool MutableDictionary::EditorImpl::AddOrUpdate(absl::string_view key, absl::string_view value,
                                                const MemoryChunk& key_value_payload,
                                                const MemoryChunk& value_payload,
                                                int insertion_type) {
  uint32_t key_node = 0;
  uint32_t value_node = 0;
  bool key_inserted = false;
  bool value_inserted = false;
  // The key is found or added first. If the value step then fails, a key added by this call is
  // removed again, so no string without records is left behind.
  if (!FindOrInsertToTrie(&keys_, key, insertion_type, &key_node, &key_trie_value_,
                          &key_inserted)) {
    return false;
  }
  if (!FindOrInsertToTrie(&values_, value, insertion_type, &value_node, &value_trie_value_,
                          &value_inserted)) {
    if (key_inserted) keys_.editor->Remove(key);
    return false;
  }
  // Both trie values must hold at least a run word before their runs are decoded.
  if (key_trie_value_.GetSize() < kRunWordSize || value_trie_value_.GetSize() < kRunWordSize) {
    return false;
  }
  RangeTable::Range key_run;
  RangeTable::Range value_run;
  const uint32_t key_word = ReadUint32(key_trie_value_.GetConstBasePointer());
  const uint32_t value_word = ReadUint32(value_trie_value_.GetConstBasePointer());
  key_run = {static_cast<int32_t>(RunWordStart(key_word)),
             static_cast<int32_t>(RunWordCount(key_word))};
  value_run = {static_cast<int32_t>(RunWordStart(value_word)),
               static_cast<int32_t>(RunWordCount(value_word))};

  uint32_t key_position = 0;
  uint32_t value_position = 0;
  // The pair exists when each side's run has a record naming the other string.
  const bool in_key_run = FindRecordNaming(keys_.AsSide(), key_run, value_node, &key_position);
  const bool in_value_run =
      FindRecordNaming(values_.AsSide(), value_run, key_node, &value_position);
  // Existing pair, for Add and both Update forms. The key-value payload is copied over the bytes
  // after the node id, which needs the stored record to match the new payload's size exactly. The
  // value payload is written after the value header, and the value trie value is then stored.
  if (in_key_run && in_value_run) {
    int phrase_id = -1;
    void* record = nullptr;
    size_t record_size = 0;
    if (!keys_.ranges->GetElementAt(key_run.start + static_cast<int>(key_position),
                                    &phrase_id) ||
        !keys_.phrases->GetMutablePhrase(static_cast<size_t>(phrase_id), &record,
                                         &record_size) ||
        record_size != kNodeIdSize + key_value_payload.GetSize()) {
      return false;
    }
    if (key_value_payload.GetSize() > 0) {
      std::memcpy(static_cast<char*>(record) + kNodeIdSize,
                  key_value_payload.GetConstBasePointer(), key_value_payload.GetSize());
    }
    // Writes value_payload.GetSize() bytes, which is none for UpdateKeyValuePayload.
    if (!WriteAt(value_payload.GetConstBasePointer(), value_payload.GetSize(),
                 dictionary_->ValueHeaderSize(), &value_trie_value_)) {
      return false;
    }
    return values_.editor->Update(value, value_trie_value_);
  }
  // A pair linked from one side only is damaged; adding it again would list it twice.
  if (in_key_run || in_value_run || insertion_type == kExistingOnly) return false;

  bool key_appended = false;
  bool value_appended = false;
  if (AddNewPair(key, value, key_node, value_node, key_value_payload, value_payload, &key_run,
                 &value_run, &key_appended, &value_appended)) {
    return true;
  }
  // After a failure, a string whose run is still empty and received no record is removed; this
  // covers strings added by this call.
  if (key_run.length == 0 && !key_appended) keys_.editor->Remove(key);
  if (value_run.length == 0 && !value_appended) values_.editor->Remove(value);
  return false;
}

bool MutableDictionary::EditorImpl::AddNewPair(
    absl::string_view key, absl::string_view value, uint32_t key_node, uint32_t value_node,
    const MemoryChunk& key_value_payload, const MemoryChunk& value_payload,
    RangeTable::Range* key_run, RangeTable::Range* value_run, bool* key_appended,
    bool* value_appended) {
  // A run word holds a limited record count, so a run already at kMaxRunCount cannot take one more
  // record.
  if (static_cast<uint32_t>(key_run->length) >= kMaxRunCount ||
      static_cast<uint32_t>(value_run->length) >= kMaxRunCount) {
    return false;
  }
  // Key-side record: the value node id, then the key-value payload; a 4-byte payload makes an
  // 8-byte record.
  const size_t key_value_record_size = kNodeIdSize + key_value_payload.GetSize();
  if (key_value_record_.GetSize() != key_value_record_size &&
      !key_value_record_.Resize(key_value_record_size)) {
    return false;
  }
  WriteAt(&value_node, kNodeIdSize, 0, &key_value_record_);
  WriteAt(key_value_payload.GetConstBasePointer(), key_value_payload.GetSize(), kNodeIdSize,
          &key_value_record_);
  // The key side is finished, record appended and run word stored, before the value side begins;
  // the flags tell the caller which runs changed.
  if (!AppendRecord(&keys_, key_value_record_, key_run)) return false;
  *key_appended = true;
  if (!UpdateTrieValueOrRemove(&keys_, key, *key_run, &key_trie_value_)) return false;

  // Value-side records hold only the key node id.
  if (value_key_record_.GetSize() != kNodeIdSize && !value_key_record_.Resize(kNodeIdSize)) {
    return false;
  }
  WriteAt(&key_node, kNodeIdSize, 0, &value_key_record_);
  if (!AppendRecord(&values_, value_key_record_, value_run)) return false;
  *value_appended = true;
  // The value payload goes into the value trie value after its header, so one Update stores both
  // the run word and the payload.
  if (!WriteAt(value_payload.GetConstBasePointer(), value_payload.GetSize(),
               dictionary_->ValueHeaderSize(), &value_trie_value_) ||
      !UpdateTrieValueOrRemove(&values_, value, *value_run, &value_trie_value_)) {
    return false;
  }
  // Counted only once both sides hold the pair's record.
  ChangeEntryCount(1);
  return true;
}

bool MutableDictionary::EditorImpl::AppendRecord(StorageWrapper* side, const MemoryChunk& record,
                                                 RangeTable::Range* run) {
  // The run may move to the end of the table; its start must still fit the run word.
  const RangeTable::RangeTableHeader* header = side->ranges->GetConstRangeTableHeader();
  if (header == nullptr ||
      uint64_t{header->num_entries} + static_cast<uint64_t>(run->length) + 2 > kMaxRunStart) {
    return false;
  }
  size_t phrase_id = 0;
  // Phrase ids become int range-table elements, so ids beyond INT32_MAX are refused.
  if (!side->phrases->AddPhrase(record.GetConstBasePointer(), record.GetSize(), &phrase_id) ||
      phrase_id > static_cast<size_t>(INT32_MAX)) {
    return false;
  }
  const int element = static_cast<int>(phrase_id);
  // An empty run becomes a new run holding the element; otherwise the element goes at the run's
  // end. Insert rewrites `*run` with the run's new start and length.
  return run->length == 0 ? side->ranges->Insert(element, run)
                          : side->ranges->Insert(element, run->length, run);
}

bool MutableDictionary::EditorImpl::UpdateTrieValueOrRemove(StorageWrapper* side,
                                                            absl::string_view text,
                                                            const RangeTable::Range& run,
                                                            MemoryChunk* value) {
  // A string left with no records is taken out of its trie instead of keeping an empty run.
  if (run.length == 0) return side->editor->Remove(text);
  // Only the first 4 bytes change, so a fingerprint and value payload already in `*value` are
  // kept.
  const uint32_t word =
      MakeRunWord(static_cast<uint32_t>(run.start), static_cast<uint32_t>(run.length));
  return WriteAt(&word, kRunWordSize, 0, value) && side->editor->Update(text, *value);
}

// Removes one pair from both sides: each run loses the element of the record naming the other
// string, and each string is then updated, or removed once its run is empty. The record bytes stay
// in the phrase tables; only the run elements go.
bool MutableDictionary::EditorImpl::Remove(absl::string_view key, absl::string_view value) {
  uint32_t key_node = 0;
  uint32_t value_node = 0;
  bool inserted = false;
  if (!FindOrInsertToTrie(&keys_, key, kExistingOnly, &key_node, &key_trie_value_, &inserted) ||
      !FindOrInsertToTrie(&values_, value, kExistingOnly, &value_node, &value_trie_value_,
                          &inserted)) {
    return false;
  }
  RangeTable::Range key_run;
  RangeTable::Range value_run;
  // The runs are read into the same buffers that are stored back, so fingerprints and payloads in
  // the trie values survive the update.
  if (!ReadRun(keys_.AsSide(), key_node, &key_trie_value_, &key_run) ||
      !ReadRun(values_.AsSide(), value_node, &value_trie_value_, &value_run)) {
    return false;
  }
  uint32_t key_position = 0;
  uint32_t value_position = 0;
  if (!FindRecordNaming(keys_.AsSide(), key_run, value_node, &key_position) ||
      !keys_.ranges->Remove(key_position, &key_run) ||
      !FindRecordNaming(values_.AsSide(), value_run, key_node, &value_position) ||
      !values_.ranges->Remove(value_position, &value_run)) {
    return false;
  }
  if (!UpdateTrieValueOrRemove(&keys_, key, key_run, &key_trie_value_)) return false;
  // The count drops even if storing the value side fails, since both records are already gone.
  const bool stored = UpdateTrieValueOrRemove(&values_, value, value_run, &value_trie_value_);
  ChangeEntryCount(-1);
  return stored;
}

// The editor is made only when all four trie objects are available. Until then each is held by a
// unique_ptr, so a failure frees those already made. The caller owns the editor and releases it
// with Destroy.
DictionaryInterface::Editor* MutableDictionary::Edit() const {
  if (!loaded_) return nullptr;
  std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter> key_editor(key_trie_->Edit());
  std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter> value_editor(value_trie_->Edit());
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> key_iterator(
      key_trie_->GetKeyIterator(TrieInterface::EXACT_MATCH));
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> value_iterator(
      value_trie_->GetKeyIterator(TrieInterface::EXACT_MATCH));
  if (key_editor == nullptr || value_editor == nullptr || key_iterator == nullptr ||
      value_iterator == nullptr) {
    return nullptr;
  }
  // Editing changes the dictionary that hands out the editor.
  return new EditorImpl(const_cast<MutableDictionary*>(this), key_editor.release(),
                        key_iterator.release(), value_editor.release(),
                        value_iterator.release());
}

// ---------------------------------------------------------------------------------------------
// Iterators: each walks one side's trie and, at every match, the match's run of records.

template <typename T>
class MutableDictionary::CommonIterator : public MutableRunWalk<MutableDictionary, T> {
  using Walk = MutableRunWalk<MutableDictionary, T>;

 public:
  // side_ has no trie: only its range table and phrase table are used, to read records of the
  // walk's current run. other_trie_ turns the node ids in those records into strings of the other
  // side.
  CommonIterator(const MutableDictionary* dictionary, const TrieInterface* other_trie,
                 const RangeTable* ranges, const PhraseTableInterface* phrases, T* iterator,
                 bool key_side)
      : Walk(dictionary, iterator, key_side),
        other_trie_(other_trie),
        side_{nullptr, ranges, phrases} {}

 protected:
  using Walk::ClearRun;
  using Walk::iterator_;
  using Walk::position_;
  using Walk::record_;
  using Walk::record_size_;
  using Walk::run_count_;
  using Walk::run_start_;

  // Moves to the first match at or after the trie iterator's current one whose value holds a
  // non-empty run, and to its first record.
  void ToNextValidCorrespondingRange() {
    ClearRun();
    while (!iterator_->Done()) {
      if (this->ReadRunOfMatch()) {
        LoadRecord();
        return;
      }
      iterator_->Next();
    }
  }

  // Positions the walk on the first record at or after the current trie match.
  void SeekRecord() { ToNextValidCorrespondingRange(); }

  // Reads the record at the current position; an unreadable one leaves no current record.
  void LoadRecord() {
    const RangeTable::Range run = {static_cast<int32_t>(run_start_),
                                   static_cast<int32_t>(run_count_)};
    if (!ReadRecord(side_, run, position_, &record_, &record_size_)) {
      record_ = nullptr;
      record_size_ = 0;
    }
  }

  // The next record of the run, or the first of the next match.
  void Step() {
    // In a run of 3, position 1 moves to record 2. From position 2 the position reaches 3, the run
    // is spent, and the walk moves to the next match that has records.
    if (position_ < run_count_) ++position_;
    if (position_ < run_count_) {
      LoadRecord();
      return;
    }
    // A finished trie walk leaves no current run or record.
    if (iterator_->Done()) {
      ClearRun();
      return;
    }
    iterator_->Next();
    ToNextValidCorrespondingRange();
  }

  // The node named by the current record's first 4 bytes.
  bool RecordNode(uint32_t* node) const {
    if (record_ == nullptr) return false;
    *node = ReadUint32(record_);
    return true;
  }

  const TrieInterface* other_trie_;
  Side side_;
  mutable MemoryChunk scratch_;
};

class MutableDictionary::DFSIteratorBase
    : public MutableRecordIterator<MutableDictionary::CommonIterator<TrieInterface::Iterator>> {
 public:
  using MutableRecordIterator::MutableRecordIterator;
};

class MutableDictionary::BFSIteratorBase
    : public MutableBFSRecordIterator<
          MutableDictionary::CommonIterator<TrieInterface::BFSIterator>> {
 public:
  using MutableBFSRecordIterator::MutableBFSRecordIterator;
};

// Key iterators: the trie iterator walks keys; a record names the pair's value node.
template <typename Base>
class MutableDictionary::KeyIteratorImpl : public Base {
 public:
  using Base::Base;

  // The iterator's own trie gives the key. A current record is required, so a match without
  // records yields nothing.
  bool GetKey(std::string* key) const override {
    return key != nullptr && this->record_ != nullptr && this->iterator_->GetKey(key);
  }
  bool GetValue(std::string* value) const override {
    uint32_t value_node = 0;
    return value != nullptr && this->RecordNode(&value_node) &&
           this->other_trie_->GetKey(value_node, value);
  }
  // The payload is inline in the key-side record, after the node id.
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return this->record_ != nullptr &&
           CopyToChunk(this->record_ + kNodeIdSize, this->record_size_ - kNodeIdSize, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    uint32_t value_node = 0;
    return payload != nullptr && this->RecordNode(&value_node) &&
           this->dictionary_->ValuePayloadOfNode(value_node, payload);
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t value_node = 0;
    return this->RecordNode(&value_node) &&
           this->dictionary_->ValueFingerprintOfNode(value_node, fingerprint);
  }
};

// Value iterators: the trie iterator walks values; a record names the pair's key node.
template <typename Base>
class MutableDictionary::ValueIteratorImpl : public Base {
 public:
  using Base::Base;

  bool GetKey(std::string* key) const override {
    uint32_t key_node = 0;
    return key != nullptr && this->RecordNode(&key_node) &&
           this->other_trie_->GetKey(key_node, key);
  }
  bool GetValue(std::string* value) const override {
    return value != nullptr && this->record_ != nullptr && this->iterator_->GetKey(value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    uint32_t key_node = 0;
    uint32_t value_node = 0;
    // Value-side records carry no payload, so it is looked up in the key's run by the current
    // value node.
    return payload != nullptr && this->RecordNode(&key_node) &&
           this->iterator_->GetNodeId(&value_node) &&
           this->dictionary_->KeyValuePayloadOfPair(key_node, value_node, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    // The value payload comes from the current match's trie value, past its header, with no
    // further trie lookup.
    const size_t header = this->dictionary_->ValueHeaderSize();
    return this->record_ != nullptr && this->node_value_.GetSize() >= header &&
           CopyToChunk(this->node_value_.GetConstBasePointer() + header,
                       this->node_value_.GetSize() - header, payload);
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    // Reads the fingerprint stored after the run word in the current match's trie value.
    if (fingerprint == nullptr || this->record_ == nullptr ||
        !this->dictionary_->meta_data_.value_has_fingerprint() ||
        this->node_value_.GetSize() < kRunWordSize + kFingerprintSize) {
      return false;
    }
    std::memcpy(fingerprint, this->node_value_.GetConstBasePointer() + kRunWordSize,
                kFingerprintSize);
    return true;
  }
};

// The caller owns the returned iterator. It walks key strings and yields one entry per key-side
// record.
DictionaryInterface::Iterator* MutableDictionary::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* iterator = dictionary_utils::GetTrieIterator(key_trie_.get(), type);
  if (iterator == nullptr) return nullptr;
  return new KeyIteratorImpl<DFSIteratorBase>(this, value_trie_.get(),
                                              key_value_range_table_.get(),
                                              key_value_phrase_table_.get(), iterator, true);
}

// Value-side counterpart: walks value strings and their value-key records.
DictionaryInterface::Iterator* MutableDictionary::GetValueIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* iterator = dictionary_utils::GetTrieIterator(value_trie_.get(), type);
  if (iterator == nullptr) return nullptr;
  return new ValueIteratorImpl<DFSIteratorBase>(this, key_trie_.get(),
                                                value_key_range_table_.get(),
                                                value_key_phrase_table_.get(), iterator, false);
}

// Breadth-first walk of the key trie, with the same per-record entries as the key iterator.
DictionaryInterface::BFSIterator* MutableDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  TrieInterface::BFSIterator* iterator =
      key_trie_->GetBFSIterator(ToTrieBFSIteratorOptions(options));
  if (iterator == nullptr) return nullptr;
  return new KeyIteratorImpl<BFSIteratorBase>(this, value_trie_.get(),
                                              key_value_range_table_.get(),
                                              key_value_phrase_table_.get(), iterator, true);
}

// ---------------------------------------------------------------------------------------------
// The lexicon view: the key trie walked node by node; a node's word is the traversable node id.

class MutableDictionary::TraversableLexiconImpl : public keyboard::decoder::LexiconInterface {
 public:
  TraversableLexiconImpl(const MutableDictionary* dictionary, const std::string* config)
      : dictionary_(dictionary) {
    // A config that fails to parse is cleared, leaving default settings; a null config also keeps
    // the defaults.
    if (config != nullptr && !config_.ParseFromString(*config)) {
      LOG(ERROR) << "Failed to parse config string, default config is used.";
      config_.Clear();
    }
  }

  keyboard::decoder::LexiconNode GetRootNode() const override {
    uint32_t id = 0;
    // The root node has code 0; without a loaded trie or a root id it falls back to id 0.
    if (!dictionary_->loaded_ || !Trie()->GetRootTraversableNodeId(&id)) id = 0;
    return Make(0, id);
  }

  std::string GetKey(const keyboard::decoder::LexiconNode& node) const override {
    std::string key;
    if (!dictionary_->loaded_ || !Trie()->GetKeyByTraversableNodeId(NodeId(node), &key)) {
      return std::string();
    }
    // Skipped bytes are dropped from the key text, in line with how AppendChildren steps over
    // them.
    if (HasSkippedByte()) {
      const char skipped = static_cast<char>(config_.skipped_key_byte());
      key.erase(std::remove(key.begin(), key.end(), skipped), key.end());
    }
    return key;
  }

  void GetChildren(const keyboard::decoder::LexiconNode& node,
                   std::vector<keyboard::decoder::LexiconNode>* children) const override {
    if (children == nullptr) return;
    children->clear();
    // Children are gathered from an empty prefix, so multi-byte characters start fresh at each
    // node.
    if (dictionary_->loaded_) AppendChildren(std::string(), NodeId(node), children);
  }

  // Scores a term by the log of its largest pair count, so a best count of 1 gives about 0. A key
  // with no readable count gives false.
  bool TermLogProb(const keyboard::decoder::LexiconNode& node, float* log_prob) const override {
    const uint32_t count = GetMaxKeyValueCount(NodeId(node));
    if (count == 0 || log_prob == nullptr) return false;
    *log_prob = FastMathClass::FastLog(static_cast<float>(count));
    return true;
  }
  bool PrefixLogProb(const keyboard::decoder::LexiconNode& /*node*/,
                     float* /*log_prob*/) const override {
    // No prefix scores are kept, matching HasPrefixProbabilities.
    return false;
  }
  bool IsEndOfTerm(const keyboard::decoder::LexiconNode& node) const override {
    uint32_t node_id = 0;
    // A traversable node ends a term when it maps to a key node id in the trie.
    return dictionary_->loaded_ && Trie()->GetNodeIdByTraversableNodeId(NodeId(node), &node_id);
  }
  bool HasPrefixProbabilities() const override { return false; }
  bool EncodesCodepoints() const override { return config_.encodes_codepoints(); }

 private:
  static keyboard::decoder::LexiconNode Make(uint32_t code, uint32_t id) {
    keyboard::decoder::LexiconNode node;
    node.code = code;
    node.data = id;
    return node;
  }
  static uint32_t NodeId(const keyboard::decoder::LexiconNode& node) {
    return static_cast<uint32_t>(node.data);
  }
  const TrieInterface* Trie() const { return dictionary_->key_trie_.get(); }
  // A skipped byte outside 0-255 matches no label.
  bool HasSkippedByte() const {
    return config_.has_skipped_key_byte() && config_.skipped_key_byte() >= 0 &&
           config_.skipped_key_byte() <= 255;
  }

  // Appends the children of node `id`, whose label bytes so far are `prefix`: skipped bytes are
  // passed over, and with code points the bytes of one character are gathered across edges.
  void AppendChildren(const std::string& prefix, uint32_t id,
                      std::vector<keyboard::decoder::LexiconNode>* children) const {
    std::vector<std::string> labels;
    std::vector<uint32_t> child_ids;
    if (!Trie()->GetChildrenByTraversableNodeId(id, &labels, &child_ids)) return;
    for (size_t i = 0; i < labels.size() && i < child_ids.size(); ++i) {
      const std::string& label = labels[i];
      // Labels and child ids are paired by index; empty labels yield no child.
      if (label.empty()) continue;
      if (HasSkippedByte() && label.size() == 1 &&
          static_cast<uint8_t>(label[0]) == config_.skipped_key_byte()) {
        // The child behind a skipped byte stands in for it: its children are collected as children
        // of this node, with the prefix unchanged.
        AppendChildren(prefix, child_ids[i], children);
        continue;
      }
      if (!config_.encodes_codepoints()) {
        // In byte mode each child's code is the first byte of its edge label.
        children->push_back(Make(static_cast<uint8_t>(label[0]), child_ids[i]));
        continue;
      }
      const std::string joined = prefix + label;
      Rune rune = Runeerror;
      // With code points the bytes gathered so far are decoded. For a 2-byte character split over
      // two edges, the first edge gives Runeerror and its child is searched with that byte as
      // prefix, where the second edge completes the character's code.
      charntorune(&rune, joined.data(), static_cast<int>(joined.size()));
      if (rune != Runeerror) {
        children->push_back(Make(static_cast<uint32_t>(rune), child_ids[i]));
      } else if (joined.size() < UTFmax) {
        // Not yet a whole character: its next bytes lie on the child's edges. Past UTFmax bytes
        // the bytes can never make one, and the child is passed over.
        AppendChildren(joined, child_ids[i], children);
      }
    }
  }

  // The largest count (the low 27 bits of a payload's first uint32) among the key's pairs; 0
  // when no key ends at `id`.
  uint32_t GetMaxKeyValueCount(uint32_t id) const {
    uint32_t node = 0;
    if (!dictionary_->loaded_ || !Trie()->GetNodeIdByTraversableNodeId(id, &node)) return 0;
    const Side keys = dictionary_->KeySide();
    MemoryChunk value;
    RangeTable::Range run;
    if (!ReadRun(keys, node, &value, &run)) return 0;
    uint32_t best = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(run.length); ++i) {
      const char* data = nullptr;
      size_t size = 0;
      // Records shorter than a node id plus a 4-byte count are passed over. A first payload word
      // of 0x08000005 yields count 5, because the mask drops the top bits.
      if (!ReadRecord(keys, run, i, &data, &size) || size < kNodeIdSize + 4) continue;
      best = std::max(best, ReadUint32(data + kNodeIdSize) & 0x7FFFFFF);
    }
    return best;
  }

  const MutableDictionary* dictionary_;
  proto::DictionaryBasedLexiconConfig config_;
};

keyboard::decoder::LexiconInterface* MutableDictionary::GetTraversableLexiconInterface(
    const std::string* config) const {
  // The caller owns the returned lexicon. It reads this dictionary's key trie through a stored
  // pointer, so the dictionary must outlive it.
  return new TraversableLexiconImpl(this, config);
}

REGISTER_DATA_MODEL("MutableDictionary", MutableDictionary, "MutableDictionary");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
