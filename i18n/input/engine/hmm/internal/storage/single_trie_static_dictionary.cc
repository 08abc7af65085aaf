/*
 * Loads, checks, serializes and queries a read-only dictionary whose keys and values are strings
 * of one data trie. Loading goes through ReadContents into a staging Contents record, then moves
 * the chunks into members and calls Initialize, which maps the flag, fingerprint, payload and
 * key-value tables and sets loaded_ only when each one fits the entry count. Persist and
 * GetSerializedSizeInBytes walk the same section order. Lookups decode an entry id into a key node
 * and a run position, find the key's run through the compact unary index or through a word stored
 * as the key node's trie value, then read the value node and one payload byte from the key-value
 * columns. TraversableLexiconImpl exposes the trie to the decoder one byte at a time, packing a
 * trie node, an edge length and a position into each lexicon node.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_options_helper.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Every section of the image starts on an 8-byte boundary; RoundUp8 and all the aligned readers
// and writers here use this value.
constexpr size_t kAlignment = 8;
// In a basic (non-compact) table, a key node's trie value word holds its run start above these low
// bits; see RangeFromKeyTrieNodeId.
constexpr uint32_t kRunCountBits = 9;
// Size of the u64 length written before each section that has a length; GetSerializedSizeInBytes
// counts it apart from the rounded-up section bytes.
constexpr size_t kLengthHeaderSize = 8;

using static_dictionary_internal::CopyByte;
using static_dictionary_internal::IsKeyValueEntry;
using static_dictionary_internal::NodeIdOf;
using static_dictionary_internal::PositionOf;

// Size plus the padding up to the next multiple of 8, e.g. 13 gives 16.
size_t RoundUp8(size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); }

// Reads one length-prefixed, 8-aligned sub-chunk at *offset. Working on a local copy of the
// position means *offset advances only on success, so a failed read leaves the caller's cursor
// unchanged.
bool ReadChunkWithLength(const MemoryChunk& chunk, size_t* offset, MemoryChunk* out) {
  size_t position = *offset;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &position, out)) {
    return false;
  }
  *offset = position;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Meta data and index.

size_t SingleTrieStaticDictionary::MetaData::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  // Fields are read into a temporary, so a truncated or malformed chunk leaves *this untouched. A
  // return of 0 signals failure; any other value is the number of bytes consumed.
  MetaData read;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(base, size, kAlignment, &offset,
                                                              &read.data_trie_type) ||
      !buffer_utils::ReadFromPtr(base, size, 4, &offset, &read.num_entries) ||
      !buffer_utils::ReadFromPtr(base, size, 4, &offset, &read.token_category) ||
      !static_dictionary_internal::ReadMetaDataFlags(base, size, &offset, &read)) {
    return 0;
  }
  *this = std::move(read);
  return offset;
}

bool SingleTrieStaticDictionary::MetaData::Persist(StoragePersisterInterface* persister) const {
  // Writes the fields in exactly the order Load reads them; a null persister fails instead of
  // writing.
  return persister != nullptr &&
         buffer_utils::PersistStringAligned(data_trie_type, kAlignment, persister) &&
         persister->Append(&num_entries, 4) && persister->Append(&token_category, 4) &&
         static_dictionary_internal::PersistMetaDataFlags(*this, persister);
}

size_t SingleTrieStaticDictionary::MetaData::GetSerializedSizeInBytes() const {
  // The padded, length-prefixed type name plus 13 bytes: two u32 fields and five flag bytes. For a
  // 10-byte type name, 4 + 10 = 14 rounds to 16, giving 29.
  return RoundUp8(4 + data_trie_type.size()) + 13;
}

size_t SingleTrieStaticDictionary::KeyValueTableIndex::Load(const MemoryChunk& chunk) {
  // A fresh BitVector is loaded and swapped in only afterwards, so a failed load keeps the
  // previous vector and loaded_ state.
  auto bits = std::make_unique<BitVector>();
  size_t offset = 0;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset, bits.get()) == 0) {
    return 0;
  }
  bit_vector_ = std::move(bits);
  loaded_ = true;
  return offset;
}

bool SingleTrieStaticDictionary::KeyValueTableIndex::Persist(
    StoragePersisterInterface* persister) const {
  // An index that never loaded writes nothing and fails, which in turn makes the dictionary's
  // Persist fail for compact tables.
  return loaded_ && storage_utils::PersistModelAligned(*bit_vector_, kAlignment, persister);
}

size_t SingleTrieStaticDictionary::KeyValueTableIndex::GetSerializedSizeInBytes() const {
  return loaded_ ? bit_vector_->GetSerializedSizeInBytes() : 0;
}

bool SingleTrieStaticDictionary::KeyValueTableIndex::RangeFromTrieNodeId(uint32_t node,
                                                                         uint32_t* start,
                                                                         uint32_t* count) const {
  // A node's run ends at the set bit of node + 1, so node + 1 must be below the number of set
  // bits. The 64-bit sum keeps the largest uint32 node from wrapping to zero.
  if (!loaded_ || uint64_t{node} + 1 >= bit_vector_->num_1s()) return false;
  // Example: the bits 1 0 0 1 1 0 1 give node 0 two entries, node 1 none and node 2 one. Node 2
  // finds its set bit at 4 and the next set bit at 6.
  const size_t first = bit_vector_->select1(node);
  const size_t next = bit_vector_->select1(node + 1);
  // Rejects positions that do not fit the unary layout, instead of producing a wrapped start or
  // count.
  if (first < node || next <= first || next >= bit_vector_->size()) return false;
  // The clear bits before the node's set bit are the entries of earlier nodes, so node 2 above
  // gets start 4 - 2 = 2 and count 6 - 4 - 1 = 1.
  if (start != nullptr) *start = static_cast<uint32_t>(first - node);
  if (count != nullptr) *count = static_cast<uint32_t>(next - first - 1);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Loading and persisting.

struct SingleTrieStaticDictionary::Contents {
  // Staging area filled by ReadContents. LoadFromMemoryChunk moves it into the members only after
  // every section has been read, so a read failure keeps the previous dictionary.
  MetaData meta_data;
  std::unique_ptr<TrieInterface> data_trie;
  MemoryChunk node_flags;
  MemoryChunk key_value_nodes;
  MemoryChunk key_value_payloads;
  MemoryChunk fingerprints;
  MemoryChunk value_payloads;
  // Set only for compact tables that are not values-only.
  std::unique_ptr<KeyValueTableIndex> index;
};

SingleTrieStaticDictionary::SingleTrieStaticDictionary() = default;

SingleTrieStaticDictionary::SingleTrieStaticDictionary(
    const MetaData& meta_data, TrieInterface* data_trie, const MemoryChunk& node_flags,
    const MemoryChunk& key_value_nodes, const MemoryChunk& key_value_payloads,
    const MemoryChunk& fingerprints, const MemoryChunk& value_payloads, KeyValueTableIndex* index)
    : meta_data_(meta_data),
      data_trie_(data_trie),
      node_flag_chunk_(node_flags),
      key_value_node_chunk_(key_value_nodes),
      key_value_payload_chunk_(key_value_payloads),
      fingerprint_chunk_(fingerprints),
      value_payload_chunk_(value_payloads),
      key_value_table_index_(index) {
  // Initialize's result is not returned from the constructor; a failure shows only through
  // loaded_-guarded queries, such as Size() returning 0.
  Initialize();
  LogSizes();
}

SingleTrieStaticDictionary::~SingleTrieStaticDictionary() = default;

void SingleTrieStaticDictionary::LogSizes() const {
  VLOG(1) << "Static dictionary size: ";
  VLOG(1) << "  Data trie: "
          << (data_trie_ == nullptr ? 0 : data_trie_->GetSerializedSizeInBytes());
  VLOG(1) << "  Node flag chunk: " << node_flag_chunk_.GetSize();
  VLOG(1) << "  Key-value node chunk: " << key_value_node_chunk_.GetSize();
  VLOG(1) << "  Key-value payload chunk: " << key_value_payload_chunk_.GetSize();
  VLOG(1) << "  Value fingerprint chunk: " << fingerprint_chunk_.GetSize();
  VLOG(1) << "  Value payload chunk: " << value_payload_chunk_.GetSize();
  // The index size is logged rounded to 8, matching the space it takes in the image.
  VLOG(1) << "  Key - KeyValue index: "
          << (key_value_table_index_ == nullptr
                  ? 0
                  : RoundUp8(key_value_table_index_->GetSerializedSizeInBytes()));
}

// Reads the sections in image order, advancing offset past each one, and returns the total number
// of bytes consumed. It is const because it writes only into *contents.
absl::StatusOr<size_t> SingleTrieStaticDictionary::ReadContents(const MemoryChunk& chunk,
                                                                Contents* contents) const {
  size_t offset = 0;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     &contents->meta_data) == 0) {
    return absl::InternalError("[SingleTrieStaticDictionary] Failed to load the meta data.");
  }
  const MetaData& meta = contents->meta_data;
  // Values-only images have no key-value columns and no index, so reading goes straight to the
  // data trie.
  if (!meta.values_only) {
    if (!ReadChunkWithLength(chunk, &offset, &contents->key_value_nodes)) {
      return absl::InternalError(
          "[SingleTrieStaticDictionary] Failed to load the key-value trie node table.");
    }
    if (!ReadChunkWithLength(chunk, &offset, &contents->key_value_payloads)) {
      return absl::InternalError(
          "[SingleTrieStaticDictionary] Failed to load the key-value payload table.");
    }
    if (meta.is_compact) {
      contents->index = std::make_unique<KeyValueTableIndex>();
      if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                         contents->index.get()) == 0) {
        return absl::InternalError(
            "[SingleTrieStaticDictionary] Failed to load key node id to key-value table "
            "mapping.");
      }
    }
  }
  // The trie's concrete type comes from the name stored in the meta data; that name must be known
  // to TrieFactory for the result to be non-null.
  contents->data_trie.reset(storage_utils::CreateModelByTypeNameAligned<TrieInterface, TrieFactory>(
      chunk, meta.data_trie_type, kAlignment, &offset));
  if (contents->data_trie == nullptr) {
    return absl::InternalError("[SingleTrieStaticDictionary] Failed to load the data trie.");
  }
  if (!ReadChunkWithLength(chunk, &offset, &contents->node_flags)) {
    return absl::InternalError("[SingleTrieStaticDictionary] Failed to load the node flag chunk.");
  }
  // The fingerprint section exists only when the flag is set; reading it anyway would consume the
  // value payload section in its place.
  if (meta.has_fingerprints && !ReadChunkWithLength(chunk, &offset, &contents->fingerprints)) {
    return absl::InternalError(
        "[SingleTrieStaticDictionary] Failed to load the fingerprint table.");
  }
  if (!ReadChunkWithLength(chunk, &offset, &contents->value_payloads)) {
    return absl::InternalError("[SingleTrieStaticDictionary] Failed to load value payload chunk");
  }
  return offset;
}

absl::StatusOr<size_t> SingleTrieStaticDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*name*/) {
  Contents contents;
  absl::StatusOr<size_t> consumed = ReadContents(chunk, &contents);
  // Returning here, before any member is touched, keeps the previously loaded contents and loaded_
  // state.
  if (!consumed.ok()) return consumed;
  meta_data_ = std::move(contents.meta_data);
  data_trie_ = std::move(contents.data_trie);
  node_flag_chunk_ = std::move(contents.node_flags);
  key_value_node_chunk_ = std::move(contents.key_value_nodes);
  key_value_payload_chunk_ = std::move(contents.key_value_payloads);
  fingerprint_chunk_ = std::move(contents.fingerprints);
  value_payload_chunk_ = std::move(contents.value_payloads);
  key_value_table_index_ = std::move(contents.index);
  // If Initialize fails, the new chunks are already in place and loaded_ is false, so the old
  // contents are gone in this case.
  if (!Initialize()) {
    return absl::InternalError("[SingleTrieStaticDictionary] Initialization failed.");
  }
  return consumed;
}

bool SingleTrieStaticDictionary::Initialize() {
  // Every derived view is reset first, so a failed or repeated initialization never leaves a table
  // mapped over chunks from an earlier load.
  loaded_ = false;
  key_value_nodes_ = nullptr;
  key_value_node_vector_.reset();
  fingerprints_.reset();
  node_flag_vector_ = std::make_unique<FlatVector<32>>();
  // A missing trie also fails here; later lookups rely on data_trie_ being non-null whenever
  // loaded_ is set.
  if (data_trie_ == nullptr || node_flag_vector_->Load(node_flag_chunk_) == 0) {
    LOG(ERROR) << "Failed to load node flag vector.";
    return false;
  }
  if (meta_data_.has_fingerprints) {
    fingerprints_ = std::make_unique<SparseVector<uint16_t>>();
    if (fingerprints_->Load(fingerprint_chunk_) == 0) {
      LOG(ERROR) << "Failed to load value fingerprint vector.";
      return false;
    }
  }
  // Value payloads are required in every image, values-only ones included.
  value_payloads_ = std::make_unique<SparseVector<MemoryChunk>>();
  if (value_payloads_->Load(value_payload_chunk_) == 0) {
    LOG(ERROR) << "Failed to load value payload vector.";
    return false;
  }
  if (!meta_data_.values_only) {
    const size_t entries = meta_data_.num_entries;
    // Compact tables keep value nodes in a FlatVector and need the unary index to locate runs.
    // Basic tables keep a raw u32 array and find runs through trie values.
    if (meta_data_.is_compact) {
      key_value_node_vector_ = std::make_unique<FlatVector<32>>();
      if (key_value_node_vector_->Load(key_value_node_chunk_) == 0 ||
          key_value_node_vector_->size() < entries) {
        LOG(ERROR) << "Failed to load key-value node vector.";
        return false;
      }
      if (key_value_table_index_ == nullptr || !key_value_table_index_->loaded()) {
        LOG(ERROR) << "Failed to load key-value table index.";
        return false;
      }
    } else {
      // The raw array is read as num_entries u32 words, so the chunk must hold at least 4 *
      // num_entries bytes; e.g. 10 entries need 40 bytes.
      if (key_value_node_chunk_.GetSize() / sizeof(uint32_t) < entries) {
        LOG(ERROR) << "Failed to load key-value node vector.";
        return false;
      }
      key_value_nodes_ = key_value_node_chunk_.GetConstBasePointer();
    }
    // The payload column holds one byte per entry.
    if (key_value_payload_chunk_.GetSize() < entries) {
      LOG(ERROR) << "Failed to load key-value payload vector.";
      return false;
    }
  }
  key_value_payloads_ = key_value_payload_chunk_.GetConstBasePointer();
  loaded_ = true;
  return true;
}

bool SingleTrieStaticDictionary::Persist(StoragePersisterInterface* persister) const {
  // Only a loaded dictionary is written, which guarantees that data_trie_ is non-null below.
  if (persister == nullptr || !loaded_) return false;
  // Sections go out in the order ReadContents expects. Changing one means changing ReadContents
  // and GetSerializedSizeInBytes as well.
  if (!storage_utils::PersistModelAligned(meta_data_, kAlignment, persister)) return false;
  if (!meta_data_.values_only) {
    if (!buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(key_value_node_chunk_,
                                                                       kAlignment, persister) ||
        !buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(key_value_payload_chunk_,
                                                                       kAlignment, persister)) {
      return false;
    }
    if (meta_data_.is_compact &&
        (key_value_table_index_ == nullptr || !key_value_table_index_->Persist(persister))) {
      return false;
    }
  }
  if (!storage_utils::PersistModelAligned(*data_trie_, kAlignment, persister) ||
      !buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(node_flag_chunk_, kAlignment,
                                                                     persister)) {
    return false;
  }
  if (meta_data_.has_fingerprints && !buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(
                                         fingerprint_chunk_, kAlignment, persister)) {
    return false;
  }
  return buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(value_payload_chunk_,
                                                                       kAlignment, persister);
}

size_t SingleTrieStaticDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // Mirrors Persist: each section with a length adds an 8-byte header plus its size rounded to 8,
  // e.g. a 10-byte node column adds 8 + 16 = 24. The meta data, the trie and the index add no
  // header here.
  size_t size = RoundUp8(meta_data_.GetSerializedSizeInBytes());
  if (!meta_data_.values_only) {
    size += RoundUp8(key_value_node_chunk_.GetSize()) +
            RoundUp8(key_value_payload_chunk_.GetSize()) + 2 * kLengthHeaderSize;
    if (meta_data_.is_compact && key_value_table_index_ != nullptr) {
      size += RoundUp8(key_value_table_index_->GetSerializedSizeInBytes());
    }
  }
  size += RoundUp8(data_trie_->GetSerializedSizeInBytes()) + RoundUp8(node_flag_chunk_.GetSize()) +
          kLengthHeaderSize;
  if (meta_data_.has_fingerprints) {
    size += RoundUp8(fingerprint_chunk_.GetSize()) + kLengthHeaderSize;
  }
  return size + RoundUp8(value_payload_chunk_.GetSize()) + kLengthHeaderSize;
}

// ---------------------------------------------------------------------------------------------
// Lookups.

size_t SingleTrieStaticDictionary::Size() const { return loaded_ ? meta_data_.num_entries : 0; }

int32_t SingleTrieStaticDictionary::GetSupportedTokenCategory() const {
  return loaded_ ? static_cast<int32_t>(meta_data_.token_category) : 0;
}

bool SingleTrieStaticDictionary::ValuesAreFullWords() const {
  // An unloaded dictionary answers true, not false.
  return !loaded_ || meta_data_.values_are_full_words;
}

bool SingleTrieStaticDictionary::RangeFromKeyTrieNodeId(uint32_t key_node_id, uint32_t* start,
                                                        uint32_t* count) const {
  // Values-only images have no runs at all.
  if (!loaded_ || meta_data_.values_only) return false;
  if (meta_data_.is_compact) {
    // Initialize has already required the index to be present and loaded, so the pointer is
    // non-null here.
    return key_value_table_index_->RangeFromTrieNodeId(key_node_id, start, count);
  }
  MemoryChunk value;
  uint32_t word = 0;
  // In basic tables the key node's trie value holds a packed word; a value shorter than 4 bytes
  // means the node has no run.
  if (!data_trie_->GetValue(key_node_id, 0, &value) || value.GetSize() < sizeof(word)) {
    return false;
  }
  std::memcpy(&word, value.GetConstBasePointer(), sizeof(word));
  // The start is the word shifted right by nine bits, e.g. word 2563 gives start 5. The count
  // comes from the low bits kept by kEntryPositionMask.
  if (start != nullptr) *start = word >> kRunCountBits;
  if (count != nullptr) *count = word & kEntryPositionMask;
  return true;
}

bool SingleTrieStaticDictionary::GetKeyNodeIdByEntryId(uint64_t entry_id,
                                                       uint32_t* key_node_id) const {
  // Decodes the entry id only, so this works even when the dictionary is not loaded.
  if (!IsKeyValueEntry(entry_id)) return false;
  if (key_node_id != nullptr) *key_node_id = NodeIdOf(entry_id);
  return true;
}

bool SingleTrieStaticDictionary::GetIndexInKVTableByEntryId(uint64_t entry_id,
                                                            uint32_t* index) const {
  // A values-only dictionary has no key-value table, whatever its entry count says.
  if (!loaded_ || meta_data_.values_only || !IsKeyValueEntry(entry_id)) return false;
  uint32_t start = 0;
  // When the key node has no run, start falls back to 0 and the entry's position is taken as an
  // absolute table row.
  if (!RangeFromKeyTrieNodeId(NodeIdOf(entry_id), &start, nullptr)) start = 0;
  // Summed in 64 bits so that start plus position cannot wrap. For example, start 5 and position 2
  // give row 7, which must be below num_entries.
  const uint64_t table_index = uint64_t{start} + PositionOf(entry_id);
  if (table_index >= meta_data_.num_entries) {
    LOG(ERROR) << "Invalid index for key-value table: "
               << "start_index: " << start << "\toffset: " << PositionOf(entry_id);
    return false;
  }
  if (index != nullptr) *index = static_cast<uint32_t>(table_index);
  return true;
}

uint32_t SingleTrieStaticDictionary::ValueNodeAt(uint32_t index) const {
  // Reads the row from whichever column Initialize mapped: the compact vector or the raw array.
  // Callers bound index by num_entries first.
  return static_dictionary_internal::ValueNodeOfColumn(key_value_node_vector_.get(),
                                                       key_value_nodes_, index);
}

bool SingleTrieStaticDictionary::GetValueNodeIdByEntryId(uint64_t entry_id,
                                                         uint32_t* value_node_id) const {
  if (!loaded_) return false;
  // Entries that are not key-value pairs, and self-valued keys, name their value node directly:
  // the value node is the node in the entry id.
  if (!IsKeyValueEntry(entry_id) || PositionOf(entry_id) == kSelfValuedPosition) {
    if (value_node_id != nullptr) *value_node_id = NodeIdOf(entry_id);
    return true;
  }
  uint32_t index = 0;
  if (!GetIndexInKVTableByEntryId(entry_id, &index)) return false;
  if (value_node_id != nullptr) *value_node_id = ValueNodeAt(index);
  return true;
}

bool SingleTrieStaticDictionary::PayloadAt(uint32_t index, MemoryChunk* payload) const {
  // The bound is num_entries, which Initialize has already checked against the column size.
  return index < meta_data_.num_entries && CopyByte(key_value_payloads_[index], payload);
}

bool SingleTrieStaticDictionary::LastPayload(MemoryChunk* payload) const {
  // A self-valued key over an empty column has no payload.
  const size_t size = key_value_payload_chunk_.GetSize();
  return size > 0 && CopyByte(key_value_payloads_[size - 1], payload);
}

bool SingleTrieStaticDictionary::IsValueNode(uint32_t node) const {
  // Bit 0 of a node's flag word marks the node as a value; nodes past the end of the table are
  // never values.
  return node < node_flag_vector_->size() && (node_flag_vector_->at(node) & 1) != 0;
}

bool SingleTrieStaticDictionary::GetValuePayloadByValueNodeId(uint32_t node,
                                                              MemoryChunk* payload) const {
  // Value payloads are indexed by value node id, not by table row.
  return loaded_ && value_payloads_->Get(node, payload);
}

bool SingleTrieStaticDictionary::GetValueFingerprintByValueNodeId(uint32_t node,
                                                                  uint16_t* fingerprint) const {
  // The node is bounded by the trie size before the sparse vector is asked.
  return loaded_ && meta_data_.has_fingerprints && node < data_trie_->Size() &&
         fingerprints_->Get(node, fingerprint);
}

bool SingleTrieStaticDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  // The key is the trie string of the entry's node.
  return loaded_ && IsKeyValueEntry(entry_id) && data_trie_->GetKey(NodeIdOf(entry_id), key);
}

bool SingleTrieStaticDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  uint32_t node = 0;
  // Keys and values share one trie, so the value string is also read with the trie's GetKey, on
  // the value node.
  return GetValueNodeIdByEntryId(entry_id, &node) && data_trie_->GetKey(node, value);
}

bool SingleTrieStaticDictionary::GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  if (!loaded_ || !IsKeyValueEntry(entry_id)) return false;
  // Self-valued keys have no table row, so their payload is the column's last byte.
  if (PositionOf(entry_id) == kSelfValuedPosition) return LastPayload(payload);
  uint32_t index = 0;
  return GetIndexInKVTableByEntryId(entry_id, &index) && PayloadAt(index, payload);
}

bool SingleTrieStaticDictionary::GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  uint32_t node = 0;
  // Payloads hang on the value node, so entries that share a value node share its payload.
  return GetValueNodeIdByEntryId(entry_id, &node) && GetValuePayloadByValueNodeId(node, payload);
}

bool SingleTrieStaticDictionary::GetValueFingerprint(uint64_t entry_id,
                                                     uint16_t* fingerprint) const {
  uint32_t node = 0;
  return GetValueNodeIdByEntryId(entry_id, &node) &&
         GetValueFingerprintByValueNodeId(node, fingerprint);
}

// ---------------------------------------------------------------------------------------------
// Lexicon view: nodes are positions inside the data trie's edge labels, one byte at a time.

class SingleTrieStaticDictionary::TraversableLexiconImpl
    : public keyboard::decoder::LexiconInterface {
 public:
  // Keeps a raw pointer to the dictionary, so the view must not outlive it.
  explicit TraversableLexiconImpl(const SingleTrieStaticDictionary* dictionary)
      : dictionary_(dictionary) {}

  keyboard::decoder::LexiconNode GetRootNode() const override {
    uint32_t root = 0;
    if (!dictionary_->data_trie_->GetRootTraversableNodeId(&root)) root = 0;
    // The root sits before any edge, with length 0 and position 0. It uses the trie's root id, or
    // 0 when the trie reports none.
    return Make(0, root, 0, 0);
  }

  std::string GetKey(const keyboard::decoder::LexiconNode& node) const override {
    std::string key;
    // The trie returns the key up to the end of the node's whole incoming edge.
    if (!dictionary_->data_trie_->GetKeyByTraversableNodeId(NodeId(node), &key)) return "";
    // Drops the edge bytes past the current position. For example, key abcdef ends in edge cdef;
    // with length 4 and position 1, trailing is 2 and leaves abcd. At the root trailing is -1, and
    // nothing is cut.
    const int trailing = EdgeLength(node) - EdgePosition(node) - 1;
    if (trailing > 0)
      key.resize(key.size() > static_cast<size_t>(trailing) ? key.size() - trailing : 0);
    return key;
  }

  void GetChildren(const keyboard::decoder::LexiconNode& node,
                   std::vector<keyboard::decoder::LexiconNode>* children) const override {
    if (children == nullptr) return;
    children->clear();
    // Inside an edge the only child is the edge's next byte, on the same trie node with the
    // position one further.
    if (EdgePosition(node) + 1 < EdgeLength(node)) {
      std::string label;
      if (!dictionary_->data_trie_->GetIncomeEdgeByTraversableNodeId(NodeId(node), &label) ||
          static_cast<size_t>(EdgePosition(node) + 1) >= label.size()) {
        return;
      }
      const auto code = static_cast<unsigned char>(label[EdgePosition(node) + 1]);
      children->push_back(Make(code, NodeId(node), EdgeLength(node), EdgePosition(node) + 1));
      return;
    }
    std::vector<std::string> labels;
    std::vector<uint32_t> ids;
    if (!dictionary_->data_trie_->GetChildrenByTraversableNodeId(NodeId(node), &labels, &ids)) {
      return;
    }
    // Each trie child starts at position 0 of its edge, with the edge's first byte as its code.
    // Empty labels are skipped, and if labels and ids differ in length the loop stops at the
    // shorter one.
    for (size_t i = 0; i < labels.size() && i < ids.size(); ++i) {
      if (labels[i].empty()) continue;
      children->push_back(Make(static_cast<unsigned char>(labels[i][0]), ids[i],
                               static_cast<uint16_t>(labels[i].size()), 0));
    }
  }

  bool TermLogProb(const keyboard::decoder::LexiconNode& node, float* log_prob) const override {
    uint32_t value_node = 0;
    if (!EndOfTerm(node, &value_node)) return false;
    MemoryChunk payload;
    if (!dictionary_->GetValuePayloadByValueNodeId(value_node, &payload)) return false;
    // The first payload byte is a quantized code, 0 for an empty payload; the decoded value is
    // negated to give the log probability.
    const unsigned code =
        payload.GetSize() == 0 ? 0 : static_cast<unsigned char>(payload.GetConstBasePointer()[0]);
    if (log_prob != nullptr) *log_prob = -quantizer_.Decode(code);
    return true;
  }
  bool PrefixLogProb(const keyboard::decoder::LexiconNode& /*node*/,
                     float* /*log_prob*/) const override {
    // No prefix scores are stored, which matches HasPrefixProbabilities.
    return false;
  }
  bool IsEndOfTerm(const keyboard::decoder::LexiconNode& node) const override {
    uint32_t value_node = 0;
    return EndOfTerm(node, &value_node);
  }
  bool HasPrefixProbabilities() const override { return false; }
  bool EncodesCodepoints() const override { return true; }

 private:
  // Packs the node id into bits 0-31, the edge length into bits 32-47 and the edge position into
  // bits 48-63; e.g. id 7, length 3 and position 1 give 7 | 3 << 32 | 1 << 48.
  static keyboard::decoder::LexiconNode Make(uint32_t code, uint32_t node_id, uint16_t length,
                                             uint16_t position) {
    keyboard::decoder::LexiconNode node;
    node.code = code;
    node.data = uint64_t{node_id} | (uint64_t{length} << 32) | (uint64_t{position} << 48);
    return node;
  }
  static uint32_t NodeId(const keyboard::decoder::LexiconNode& node) {
    return static_cast<uint32_t>(node.data);
  }
  static uint16_t EdgeLength(const keyboard::decoder::LexiconNode& node) {
    return static_cast<uint16_t>(node.data >> 32);
  }
  static uint16_t EdgePosition(const keyboard::decoder::LexiconNode& node) {
    return static_cast<uint16_t>(node.data >> 48);
  }

  // Whether a word ends at `node`, and the value node of that word.
  bool EndOfTerm(const keyboard::decoder::LexiconNode& node, uint32_t* value_node) const {
    // A word can end only on the last byte of an edge. The root (length 0, position 0) never
    // qualifies, since 1 != 0.
    if (static_cast<uint16_t>(EdgePosition(node) + 1) != EdgeLength(node)) return false;
    uint32_t key_node = 0;
    // Lexicon nodes carry traversable ids, which must be mapped to trie node ids before the run
    // lookup.
    if (!dictionary_->data_trie_->GetNodeIdByTraversableNodeId(NodeId(node), &key_node)) {
      return false;
    }
    uint32_t start = 0;
    uint32_t count = 0;
    if (!dictionary_->RangeFromKeyTrieNodeId(key_node, &start, &count)) return false;
    // An empty run makes the key self-valued, so the key node is its own value node.
    if (count == 0) {
      *value_node = key_node;
      return true;
    }
    // Otherwise the run's first entry gives the value node, with start bounded by num_entries
    // before the column is read.
    if (start >= dictionary_->meta_data_.num_entries) return false;
    *value_node = dictionary_->ValueNodeAt(start);
    return true;
  }

  const SingleTrieStaticDictionary* dictionary_;
  // Decodes the one-byte payload codes in TermLogProb.
  const Quantizer quantizer_;
};

// ---------------------------------------------------------------------------------------------
// Factories.

DictionaryInterface::Iterator* SingleTrieStaticDictionary::GetKeyIterator(LookupType type) const {
  // The factory, specialized on this class, builds iterators that use the single data trie as both
  // the key trie and the value trie.
  return StaticIteratorFactory<SingleTrieStaticDictionary>::NewKeyIterator(this, type);
}

DictionaryInterface::Iterator* SingleTrieStaticDictionary::GetValueIterator(LookupType type) const {
  return StaticIteratorFactory<SingleTrieStaticDictionary>::NewValueIterator(this, type);
}

DictionaryInterface::BFSIterator* SingleTrieStaticDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  return StaticIteratorFactory<SingleTrieStaticDictionary>::NewBFSKeyIterator(this, options);
}

DictionaryInterface::BFSIterator* SingleTrieStaticDictionary::GetBFSValueIterator(
    const BFSIteratorOptions& options) const {
  return StaticIteratorFactory<SingleTrieStaticDictionary>::NewBFSValueIterator(this, options);
}

keyboard::decoder::LexiconInterface* SingleTrieStaticDictionary::GetTraversableLexiconInterface(
    const std::string* /*name*/) const {
  // Each call allocates a separate view.
  return loaded_ ? new TraversableLexiconImpl(this) : nullptr;
}

REGISTER_DATA_MODEL("SingleTrieStaticDictionary", SingleTrieStaticDictionary,
                    "SingleTrieStaticDictionary");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
