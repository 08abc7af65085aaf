/*
 * Loads, validates, persists and queries a dictionary image with these sections: a meta-data
 * header, then, unless values-only, a key trie and its key-value node and payload columns, then a
 * value trie and an optional fingerprint table, each section 8-byte aligned. ReadContents parses
 * every section into a temporary Contents, so a failed load leaves the previous state untouched,
 * and LoadFromMemoryChunk then moves the parts into the members. Persist and
 * GetSerializedSizeInBytes walk the same sections in the same order as ReadContents, so all three
 * must change together. Entry ids either name a key node and a position in its run of the
 * key-value table, or name a value node directly, and the value, payload and fingerprint getters
 * all pass through GetIndexInKVTableByEntryId or GetValueNodeIdByEntryId.
 */
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_options_helper.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Every section is read, written and size-counted at this alignment; changing it changes the image
// format.
constexpr size_t kAlignment = 8;
// In the basic layout, a key node's 4-byte trie value keeps its run start above these low bits and
// its count in the bits kEntryPositionMask selects.
constexpr uint32_t kRunCountBits = 9;

using static_dictionary_internal::CopyByte;
using static_dictionary_internal::IsKeyValueEntry;
using static_dictionary_internal::NodeIdOf;
using static_dictionary_internal::PositionOf;

// The size of a section plus the padding that brings it to kAlignment, so that the reported total
// matches the padded sections Persist writes.
size_t RoundUp8(size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); }

// Reads a 4-byte length and then that many bytes, and moves *offset past both. The length is
// checked against the bytes left after the length field: with size 10 and the field read at offset
// 0, a length of 7 fails because only 6 bytes remain.
bool ReadString(const char* base, size_t size, size_t* offset, std::string* out) {
  uint32_t length = 0;
  if (!buffer_utils::ReadFromPtr(base, size, 4, offset, &length) || length > size - *offset) {
    return false;
  }
  out->assign(base + *offset, length);
  *offset += length;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Meta data and index.

size_t StaticDictionary::MetaData::Load(const MemoryChunk& chunk) {
  // Parses into a local copy and assigns *this only when every field has been read, so a short
  // chunk leaves the old meta data intact. It returns the bytes consumed, or 0, which callers
  // treat as failure; the field order must mirror Persist.
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  MetaData read;
  if (!ReadString(base, size, &offset, &read.key_trie_type) ||
      !ReadString(base, size, &offset, &read.value_trie_type) ||
      !buffer_utils::ReadFromPtr(base, size, 4, &offset, &read.num_entries) ||
      !buffer_utils::ReadFromPtr(base, size, 4, &offset, &read.token_category) ||
      !static_dictionary_internal::ReadMetaDataFlags(base, size, &offset, &read)) {
    return 0;
  }
  *this = std::move(read);
  return offset;
}

// Writes each type name as a 4-byte length followed by its bytes, then the entry count, the token
// category and the flags, which is the order Load reads them in. A null persister fails.
bool StaticDictionary::MetaData::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr) return false;
  const uint32_t key_length = static_cast<uint32_t>(key_trie_type.size());
  const uint32_t value_length = static_cast<uint32_t>(value_trie_type.size());
  return persister->Append(&key_length, 4) && persister->Append(key_trie_type.data(), key_length) &&
         persister->Append(&value_length, 4) &&
         persister->Append(value_trie_type.data(), value_length) &&
         persister->Append(&num_entries, 4) && persister->Append(&token_category, 4) &&
         static_dictionary_internal::PersistMetaDataFlags(*this, persister);
}

// Reads the sorted key node ids and their start indices as two aligned 32-bit vectors. An empty
// table, or vectors of different lengths, is rejected, and the members are replaced only on
// success.
size_t StaticDictionary::KeyValueTableIndex::Load(const MemoryChunk& chunk) {
  auto key_node_ids = std::make_unique<FlatVector<32>>();
  auto start_indices = std::make_unique<FlatVector<32>>();
  size_t offset = 0;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     key_node_ids.get()) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     start_indices.get()) == 0 ||
      key_node_ids->size() == 0 || key_node_ids->size() != start_indices->size()) {
    return 0;
  }
  key_node_ids_ = std::move(key_node_ids);
  start_indices_ = std::move(start_indices);
  return offset;
}

bool StaticDictionary::KeyValueTableIndex::Persist(StoragePersisterInterface* persister) const {
  return key_node_ids_ != nullptr && start_indices_ != nullptr &&
         storage_utils::PersistModelAligned(*key_node_ids_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*start_indices_, kAlignment, persister);
}

size_t StaticDictionary::KeyValueTableIndex::GetSerializedSizeInBytes() const {
  if (key_node_ids_ == nullptr || start_indices_ == nullptr) return 0;
  return key_node_ids_->GetSerializedSizeInBytes() + start_indices_->GetSerializedSizeInBytes();
}

// Rows list certain key nodes in ascending order with the first table index of each one's run. A
// node that is not listed owns exactly one row, packed in node order between the listed runs, and
// the last row only closes the previous run. The worked rows (2,2), (5,6), (9,10) are used below.
bool StaticDictionary::KeyValueTableIndex::RangeFromKeyTrieNodeId(uint32_t node, uint32_t* start,
                                                                  uint32_t* count) const {
  if (key_node_ids_ == nullptr || start_indices_ == nullptr) return false;
  const size_t rows = std::min(key_node_ids_->size(), start_indices_->size());
  if (rows == 0) return false;
  int64_t run_start;
  int64_t run_count;
  // Below the first listed key, each node owns one row at its own id: node 1 gets start 1, count
  // 1.
  if (key_node_ids_->at(0) > node) {
    run_start = node;
    run_count = 1;
  } else {
    size_t low = 0;
    size_t high = rows;
    // A lower-bound search for the first row whose key is not less than node; it relies on
    // key_node_ids_ being sorted.
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (key_node_ids_->at(middle) < node) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    // Past the sentinel row: not a key of this table.
    if (low == rows) return false;
    const int64_t row_key = key_node_ids_->at(low);
    const int64_t row_start = start_indices_->at(low);
    if (row_key == node) {
      // A listed key; its span runs to the next row, less the one-value keys in between.
      if (low + 1 == rows) return false;
      // Node 2 gets start 2 and count 6 - 2 - (5 - 2 - 1) = 2, which leaves rows 4 and 5 for the
      // one-row nodes 3 and 4. Node 9, on the last row, is refused because it has no next row.
      run_start = row_start;
      run_count = int64_t{start_indices_->at(low + 1)} - row_start -
                  (int64_t{key_node_ids_->at(low + 1)} - node - 1);
    } else {
      // A node that is not listed counts back from the next listed key's start: node 3 gets 6 - (5
      // - 3) = 4, and node 4 gets 5.
      run_start = row_start - (row_key - node);
      run_count = 1;
    }
  }
  // Corrupt rows can make the arithmetic negative or too wide for 32 bits; such results fail
  // instead of being truncated into the outputs.
  if (run_start < 0 || run_count < 0 || run_start > UINT32_MAX || run_count > UINT32_MAX) {
    return false;
  }
  // Either output may be null when the caller needs only one of them.
  if (start != nullptr) *start = static_cast<uint32_t>(run_start);
  if (count != nullptr) *count = static_cast<uint32_t>(run_count);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The dictionary.

struct StaticDictionary::Contents {
  // The staging area for one load. ReadContents fills it, and LoadFromMemoryChunk moves it into
  // the members only after every section has been read.
  MetaData meta_data;
  std::unique_ptr<TrieInterface> key_trie;
  std::unique_ptr<TrieInterface> value_trie;
  MemoryChunk key_value_nodes;
  MemoryChunk key_value_payloads;
  MemoryChunk fingerprints;
  std::unique_ptr<KeyValueTableIndex> index;
};

StaticDictionary::StaticDictionary() = default;

// Takes ownership of both tries and the index and builds the dictionary from parts that are
// already split. In the compact layout with a key trie, the node column is parsed into a 32-bit
// vector; otherwise it is read in place as raw 4-byte words. Here loaded_ comes from
// HasConsistentTables, so parts that do not match give an unloaded dictionary instead of an error.
StaticDictionary::StaticDictionary(const MetaData& meta_data, TrieInterface* key_trie,
                                   TrieInterface* value_trie, const MemoryChunk& key_value_nodes,
                                   const MemoryChunk& key_value_payloads,
                                   const MemoryChunk& fingerprints, KeyValueTableIndex* index)
    : meta_data_(meta_data),
      key_trie_(key_trie),
      value_trie_(value_trie),
      key_value_node_chunk_(key_value_nodes),
      key_value_payload_chunk_(key_value_payloads),
      fingerprint_chunk_(fingerprints),
      key_value_table_index_(index) {
  if (meta_data_.is_compact && key_trie_ != nullptr) {
    key_value_node_vector_ = std::make_unique<FlatVector<32>>();
    key_value_node_vector_->Load(key_value_node_chunk_);
  } else {
    key_value_nodes_ = key_value_node_chunk_.GetConstBasePointer();
  }
  key_value_payloads_ = key_value_payload_chunk_.GetConstBasePointer();
  fingerprints_ = fingerprint_chunk_.GetConstBasePointer();
  loaded_ = HasConsistentTables();
}

StaticDictionary::~StaticDictionary() = default;

// Checks the sizes that the query paths later index without their own bounds checks. These are one
// 2-byte fingerprint per value node, one payload byte per entry, and one value node per entry,
// held either in the compact vector or as 4-byte words. Values-only dictionaries skip the key
// side.
bool StaticDictionary::HasConsistentTables() const {
  if (value_trie_ == nullptr) return false;
  if (meta_data_.has_fingerprints &&
      fingerprint_chunk_.GetSize() / sizeof(uint16_t) < value_trie_->Size()) {
    return false;
  }
  if (meta_data_.values_only) return true;
  const size_t entries = meta_data_.num_entries;
  if (key_trie_ == nullptr || key_value_payload_chunk_.GetSize() < entries) return false;
  if (meta_data_.is_compact) {
    return key_value_table_index_ != nullptr && key_value_node_vector_ != nullptr &&
           key_value_node_vector_->size() >= entries;
  }
  return key_value_node_chunk_.GetSize() / sizeof(uint32_t) >= entries;
}

// Parses the sections in image order, moving offset through each aligned section. It returns the
// total bytes consumed, or an error naming the first section that failed; contents may be half
// filled on error and is then thrown away.
absl::StatusOr<size_t> StaticDictionary::ReadContents(const MemoryChunk& chunk,
                                                      Contents* contents) const {
  size_t offset = 0;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     &contents->meta_data) == 0) {
    return absl::InternalError("[StaticDictionary] Failed to load the meta data.");
  }
  const MetaData& meta = contents->meta_data;
  if (!meta.values_only) {
    contents->key_trie.reset(
        storage_utils::CreateModelByTypeNameAligned<TrieInterface, TrieFactory>(
            chunk, meta.key_trie_type, kAlignment, &offset));
    if (contents->key_trie == nullptr) {
      return absl::InternalError("[StaticDictionary] Failed to load the key trie.");
    }
    // The node column is preceded by its byte length as a raw 8-byte field, which Persist writes
    // just before the column.
    uint64_t node_column_size = 0;
    if (!buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), 8, &offset,
                                   &node_column_size)) {
      return absl::InternalError(
          "[StaticDictionary] Failed to load the key value node chunk size.");
    }
    // The column must hold one value node per entry; in the compact layout it must also map.
    bool nodes_ok = node_column_size <= chunk.GetSize() &&
                    buffer_utils::GetSubMemoryChunkAligned(chunk, node_column_size, kAlignment,
                                                           &offset, &contents->key_value_nodes);
    // Here the compact column is parsed only to check it; LoadFromMemoryChunk parses it again into
    // the vector it keeps.
    if (nodes_ok && meta.is_compact) {
      FlatVector<32> nodes;
      nodes_ok = nodes.Load(contents->key_value_nodes) != 0 && nodes.size() >= meta.num_entries;
    } else if (nodes_ok) {
      nodes_ok = node_column_size / sizeof(uint32_t) >= meta.num_entries;
    }
    if (!nodes_ok) {
      return absl::InternalError(
          "[StaticDictionary] Failed to load the key-value trie node table.");
    }
    // The payload column holds one byte per entry, so its length is the entry count itself.
    if (!buffer_utils::GetSubMemoryChunkAligned(chunk, meta.num_entries, kAlignment, &offset,
                                                &contents->key_value_payloads)) {
      return absl::InternalError("[StaticDictionary] Failed to load the key-value payload table.");
    }
    // Only the compact layout stores the node-to-table index; the basic layout keeps each key's
    // run in its key trie value.
    if (meta.is_compact) {
      contents->index = std::make_unique<KeyValueTableIndex>();
      if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                         contents->index.get()) == 0) {
        return absl::InternalError(
            "[StaticDictionary] Failed to load key node id to key-value table mapping.");
      }
    }
  }
  // In a values-only image this section follows the meta data directly.
  contents->value_trie.reset(
      storage_utils::CreateModelByTypeNameAligned<TrieInterface, TrieFactory>(
          chunk, meta.value_trie_type, kAlignment, &offset));
  if (contents->value_trie == nullptr) {
    return absl::InternalError("[StaticDictionary] Failed to load the value trie.");
  }
  if (meta.has_fingerprints) {
    // One 2-byte fingerprint per value trie node. The size is computed in 64 bits so that a large
    // node count cannot wrap before the chunk-size check.
    const uint64_t bytes = uint64_t{contents->value_trie->Size()} * sizeof(uint16_t);
    if (bytes > chunk.GetSize() ||
        !buffer_utils::GetSubMemoryChunkAligned(chunk, bytes, kAlignment, &offset,
                                                &contents->fingerprints)) {
      return absl::InternalError("[StaticDictionary] Failed to load the fingerprint table.");
    }
  }
  return offset;
}

// Commits a successful ReadContents; on error the dictionary keeps what it held before. It returns
// the bytes consumed, so callers can find any data that follows.
absl::StatusOr<size_t> StaticDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                             const std::string& /*name*/) {
  Contents contents;
  absl::StatusOr<size_t> consumed = ReadContents(chunk, &contents);
  if (!consumed.ok()) return consumed;
  // Only compact dictionaries with a key side get a parsed vector, and ValueNodeAt then reads it
  // instead of the raw pointer.
  std::unique_ptr<FlatVector<32>> node_vector;
  if (contents.meta_data.is_compact && !contents.meta_data.values_only) {
    node_vector = std::make_unique<FlatVector<32>>();
    node_vector->Load(contents.key_value_nodes);  // checked by ReadContents
  }
  meta_data_ = std::move(contents.meta_data);
  key_trie_ = std::move(contents.key_trie);
  value_trie_ = std::move(contents.value_trie);
  key_value_node_chunk_ = std::move(contents.key_value_nodes);
  key_value_node_vector_ = std::move(node_vector);
  // The raw pointer is set only when there is no vector, and ValueNodeAt uses that to pick the
  // column format.
  key_value_nodes_ =
      key_value_node_vector_ == nullptr ? key_value_node_chunk_.GetConstBasePointer() : nullptr;
  key_value_payload_chunk_ = std::move(contents.key_value_payloads);
  key_value_payloads_ = key_value_payload_chunk_.GetConstBasePointer();
  fingerprint_chunk_ = std::move(contents.fingerprints);
  fingerprints_ = fingerprint_chunk_.GetConstBasePointer();
  key_value_table_index_ = std::move(contents.index);
  // ReadContents already made the size checks that HasConsistentTables makes, so the load counts
  // as complete here.
  loaded_ = true;
  return consumed;
}

// Writes the sections in exactly the order ReadContents reads them, each one aligned to
// kAlignment. It fails on a null persister or on a dictionary that is not loaded.
bool StaticDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  if (!storage_utils::PersistModelAligned(meta_data_, kAlignment, persister)) return false;
  if (!meta_data_.values_only) {
    const uint64_t node_column_size = key_value_node_chunk_.GetSize();
    if (!storage_utils::PersistModelAligned(*key_trie_, kAlignment, persister) ||
        !persister->Append(&node_column_size, 8) ||
        !buffer_utils::PersistMemoryChunkAligned(key_value_node_chunk_, kAlignment, persister) ||
        !buffer_utils::PersistMemoryChunkAligned(key_value_payload_chunk_, kAlignment, persister)) {
      return false;
    }
    if (meta_data_.is_compact &&
        (key_value_table_index_ == nullptr || !key_value_table_index_->Persist(persister))) {
      return false;
    }
  }
  if (!storage_utils::PersistModelAligned(*value_trie_, kAlignment, persister)) return false;
  return !meta_data_.has_fingerprints ||
         buffer_utils::PersistMemoryChunkAligned(fingerprint_chunk_, kAlignment, persister);
}

// Must equal the bytes Persist writes: each section with its alignment padding, plus the 8-byte
// field holding the node column size. An unloaded dictionary reports 0.
size_t StaticDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  size_t size = RoundUp8(meta_data_.GetSerializedSizeInBytes());
  if (!meta_data_.values_only) {
    size += RoundUp8(key_trie_->GetSerializedSizeInBytes()) + 8 +
            RoundUp8(key_value_node_chunk_.GetSize()) +
            RoundUp8(key_value_payload_chunk_.GetSize());
    if (meta_data_.is_compact && key_value_table_index_ != nullptr) {
      size += key_value_table_index_->GetSerializedSizeInBytes();
    }
  }
  size += RoundUp8(value_trie_->GetSerializedSizeInBytes());
  if (meta_data_.has_fingerprints) size += RoundUp8(fingerprint_chunk_.GetSize());
  return size;
}

// The count of key-value entries from the meta data, or 0 before a successful load.
size_t StaticDictionary::Size() const { return loaded_ ? meta_data_.num_entries : 0; }

int32_t StaticDictionary::GetSupportedTokenCategory() const {
  return loaded_ ? static_cast<int32_t>(meta_data_.token_category) : 0;
}

// Returns true when nothing is loaded; otherwise it returns the meta-data flag.
bool StaticDictionary::ValuesAreFullWords() const {
  return !loaded_ || meta_data_.values_are_full_words;
}

// The compact layout asks the index. The basic layout reads the key node's trie value as a 4-byte
// word and splits it into start and count; a value shorter than 4 bytes fails.
bool StaticDictionary::RangeFromKeyTrieNodeId(uint32_t key_node_id, uint32_t* start,
                                              uint32_t* count) const {
  if (!loaded_ || key_trie_ == nullptr) return false;
  if (meta_data_.is_compact) {
    return key_value_table_index_->RangeFromKeyTrieNodeId(key_node_id, start, count);
  }
  MemoryChunk value;
  uint32_t word = 0;
  if (!key_trie_->GetValue(key_node_id, 0, &value) || value.GetSize() < sizeof(word)) return false;
  std::memcpy(&word, value.GetConstBasePointer(), sizeof(word));
  if (start != nullptr) *start = word >> kRunCountBits;
  if (count != nullptr) *count = word & kEntryPositionMask;
  return true;
}

// Only decodes the id; it does not check that anything is loaded or that the node exists.
bool StaticDictionary::GetKeyNodeIdByEntryId(uint64_t entry_id, uint32_t* key_node_id) const {
  if (!IsKeyValueEntry(entry_id)) return false;
  if (key_node_id != nullptr) *key_node_id = NodeIdOf(entry_id);
  return true;
}

bool StaticDictionary::GetIndexInKVTableByEntryId(uint64_t entry_id, uint32_t* index) const {
  // A values-only dictionary has no key-value table, whatever its entry count says.
  if (!loaded_ || meta_data_.values_only || !IsKeyValueEntry(entry_id)) return false;
  // A failed range lookup falls back to start 0, so the position alone indexes the table. The sum
  // is then bounded by the entry count: start 4 with position 1 gives index 5, which is accepted
  // only when there are more than 5 entries.
  uint32_t start = 0;
  if (!RangeFromKeyTrieNodeId(NodeIdOf(entry_id), &start, nullptr)) start = 0;
  const uint64_t table_index = uint64_t{start} + PositionOf(entry_id);
  if (table_index >= meta_data_.num_entries) return false;
  if (index != nullptr) *index = static_cast<uint32_t>(table_index);
  return true;
}

// Reads the entry's value node from whichever column format was loaded.
uint32_t StaticDictionary::ValueNodeAt(uint32_t index) const {
  return static_dictionary_internal::ValueNodeOfColumn(key_value_node_vector_.get(),
                                                       key_value_nodes_, index);
}

// Ids that are not key-value entries carry their value node directly; key-value ids go through the
// table.
bool StaticDictionary::GetValueNodeIdByEntryId(uint64_t entry_id, uint32_t* value_node_id) const {
  if (!loaded_) return false;
  if (!IsKeyValueEntry(entry_id)) {
    if (value_node_id != nullptr) *value_node_id = NodeIdOf(entry_id);
    return true;
  }
  uint32_t index = 0;
  if (!GetIndexInKVTableByEntryId(entry_id, &index)) return false;
  if (value_node_id != nullptr) *value_node_id = ValueNodeAt(index);
  return true;
}

bool StaticDictionary::PayloadAt(uint32_t index, MemoryChunk* payload) const {
  // The bound is the entry count, which loading checked against the payload column size. The
  // single byte at index is passed to CopyByte.
  return index < meta_data_.num_entries && CopyByte(key_value_payloads_[index], payload);
}

bool StaticDictionary::GetValueFingerprintByValueNodeId(uint32_t value_node_id,
                                                        uint16_t* fingerprint) const {
  // Node ids outside the value trie are refused. Loading ensured two bytes per node, and memcpy
  // reads them without assuming 2-byte alignment in memory.
  if (!loaded_ || !meta_data_.has_fingerprints || value_node_id >= value_trie_->Size()) {
    return false;
  }
  if (fingerprint != nullptr) {
    std::memcpy(fingerprint, fingerprints_ + size_t{value_node_id} * sizeof(uint16_t),
                sizeof(uint16_t));
  }
  return true;
}

bool StaticDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  // Only key-value entries name a key trie node; other ids have no key.
  return loaded_ && key_trie_ != nullptr && IsKeyValueEntry(entry_id) &&
         key_trie_->GetKey(NodeIdOf(entry_id), key);
}

bool StaticDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  uint32_t node = 0;
  // The value text is the value trie's key for the entry's value node.
  return GetValueNodeIdByEntryId(entry_id, &node) && value_trie_->GetKey(node, value);
}

bool StaticDictionary::GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  uint32_t index = 0;
  return GetIndexInKVTableByEntryId(entry_id, &index) && PayloadAt(index, payload);
}

bool StaticDictionary::GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  uint32_t node = 0;
  return GetValueNodeIdByEntryId(entry_id, &node) && GetValuePayloadByValueNodeId(node, payload);
}

bool StaticDictionary::GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  uint32_t node = 0;
  return GetValueNodeIdByEntryId(entry_id, &node) &&
         GetValueFingerprintByValueNodeId(node, fingerprint);
}

// ---------------------------------------------------------------------------------------------
// Iterator factories.

DictionaryInterface::Iterator* StaticDictionary::GetKeyIterator(LookupType type) const {
  // The shared factory is given this dictionary and returns a new iterator for the lookup type;
  // the caller owns it.
  return StaticIteratorFactory<StaticDictionary>::NewKeyIterator(this, type);
}

DictionaryInterface::Iterator* StaticDictionary::GetValueIterator(LookupType type) const {
  return StaticIteratorFactory<StaticDictionary>::NewValueIterator(this, type);
}

DictionaryInterface::BFSIterator* StaticDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  return StaticIteratorFactory<StaticDictionary>::NewBFSKeyIterator(this, options);
}

DictionaryInterface::BFSIterator* StaticDictionary::GetBFSValueIterator(
    const BFSIteratorOptions& options) const {
  return StaticIteratorFactory<StaticDictionary>::NewBFSValueIterator(this, options);
}

// Registers the class under the name StaticDictionary so that the data model factory can create it
// by that type name.
REGISTER_DATA_MODEL("StaticDictionary", StaticDictionary, "StaticDictionary");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
