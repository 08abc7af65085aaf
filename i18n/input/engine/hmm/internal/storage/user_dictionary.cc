/*
 * Wraps a mutable dictionary whose key-value payloads hold per-pair counts and presents it as a
 * dictionary whose payloads are quantized scores, each computed from a count relative to the
 * stored dictionary count. Loading reads a checksummed version header, then meta data in protobuf
 * form for major 3 or the legacy counter form otherwise, and then the underlying dictionary; files
 * of major 1 or below have their payloads rewritten from the V10 to the V21 encoder. An empty
 * chunk instead builds a new, empty dictionary from the load options. The iterator wrappers hide
 * pairs without a positive count and turn counts into scores through KeyValueScore and ValueScore.
 * Most queries answer empty, zero or false until a load or initialization succeeds.
 */
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/time/time.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/checksummer.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Every stored section starts on an 8-byte boundary.
constexpr size_t kAlignment = 8;
constexpr size_t kHeaderSize = sizeof(DataVersionHeader);
// GetValuePayload refuses any entry id that has this bit set.
constexpr uint64_t kKeyValueIdBit = uint64_t{1} << 47;
// Nine bits starting at bit 32 of an entry id give a pair's position within its value, both in
// Settle and in GetValuePayload.
constexpr uint32_t kPositionMask = 0x1FF;

// For example 13 becomes 16, while 16 and 0 stay as they are.
size_t RoundUp8(size_t n) { return (n + 7) / 8 * 8; }

// Returns the low CRC word over the two version words as raw bytes. Loaded headers are checked
// against it, and headers that are set or written are stamped with it.
uint64_t VersionChecksum(uint32_t major, uint32_t minor) {
  uint32_t versions[2] = {major, minor};
  Checksummer checksummer(32);
  checksummer.Extend(versions, sizeof(versions));
  return checksummer.crc_low_;
}

// The meta data of files before major version 3: two u64 counters and, when major and minor are
// both non-zero, a u64-length-headed property payload padded to 8.
class LegacyMetaData {
 public:
  // Returns the bytes consumed or 0. With a 5-byte property payload it reads 8 + 8 + 8 bytes and
  // then 5 bytes padded to 8, returning 32.
  size_t Load(const MemoryChunk& chunk, const DataVersionHeader& header) {
    const char* base = chunk.GetConstBasePointer();
    const size_t size = chunk.GetSize();
    size_t offset = 0;
    if (!buffer_utils::ReadFromPtr(base, size, 8, &offset, &dictionary_count_) ||
        !buffer_utils::ReadFromPtr(base, size, 8, &offset, &last_sync_time_)) {
      LOG(ERROR) << "Failed to load meta data for user dictionary.";
      return 0;
    }
    if (!HasPropertyPayload(header)) return offset;
    uint64_t length = 0;
    // Both the length and its size padded to 8 must fit in the bytes that remain, so padding
    // cannot run past the chunk.
    if (!buffer_utils::ReadFromPtr(base, size, 8, &offset, &length) || length > size - offset ||
        RoundUp8(length) > size - offset) {
      LOG(ERROR) << "Failed to load property payload for user dictionary.";
      return 0;
    }
    property_payload_.assign(base + offset, length);
    return offset + RoundUp8(length);
  }
  size_t GetSerializedSizeInBytes(const DataVersionHeader& header) const {
    // 16 bytes cover the two counters; 24 adds the payload's u64 length field.
    return HasPropertyPayload(header) ? 24 + RoundUp8(property_payload_.size()) : 16;
  }

  void ConvertTo(proto::UserDictionaryMetaData* meta) const {
    meta->set_dictionary_count(static_cast<int64_t>(dictionary_count_));
    meta->set_last_sync_time(static_cast<int64_t>(last_sync_time_));
    // An empty payload is left unset, so has_property_payload stays false.
    if (!property_payload_.empty()) meta->set_property_payload(property_payload_);
  }

 private:
  static bool HasPropertyPayload(const DataVersionHeader& header) {
    // For example version 1.0 carries no payload while 2.1 does.
    return header.major != 0 && header.minor != 0;
  }

  uint64_t dictionary_count_ = 0;
  uint64_t last_sync_time_ = 0;
  std::string property_payload_;
};

// On success *offset is moved past the meta data section.
bool ReadMetaData(const MemoryChunk& chunk, const DataVersionHeader& header, size_t* offset,
                  proto::UserDictionaryMetaData* meta) {
  if (header.major == 3) {
    std::string bytes;
    // The read works on a copy, so *offset only moves when both the read and the parse succeed.
    size_t position = *offset;
    if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
            chunk.GetConstBasePointer(), chunk.GetSize(), kAlignment, &position, &bytes) ||
        !meta->ParseFromString(bytes)) {
      return false;
    }
    *offset = position;
    return true;
  }
  LegacyMetaData legacy;
  // The legacy section is read through the versioned loader, and a return of 0 means it could not
  // be read.
  if (storage_utils::LoadModelWithVersionFromMemoryChunkAligned(chunk, header, kAlignment, offset,
                                                                &legacy) == 0) {
    return false;
  }
  legacy.ConvertTo(meta);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Iterators.

// Hides the pairs of a key iterator whose count is not positive, remembering the count of the
// current one. `Base` is the underlying iterator type.
template <typename Base>
class UserDictionaryCountFilter {
 public:
  // Takes ownership of the underlying iterator, which is released through DictionaryObjectDeleter.
  UserDictionaryCountFilter(const UserDictionary* dictionary, Base* iterator)
      : dictionary_(dictionary), iterator_(iterator) {}

  // Moves forward to the first pair with a positive count.
  void Skip() {
    count_ = 0;
    while (!iterator_->Done()) {
      int entry_type = 0;
      // A payload that cannot be decoded is skipped the same way as a count that is not positive.
      if (iterator_->GetKeyValuePayload(&scratch_) &&
          dictionary_->DecodeCount(scratch_, &count_, &entry_type) && count_ > 0) {
        return;
      }
      count_ = 0;
      iterator_->Next();
    }
  }
  // Gives the remembered count as a one-byte level; it fails when iteration is done or the count
  // maps to no level, for example when the dictionary count is 0.
  bool Score(MemoryChunk* payload) const {
    return !iterator_->Done() && dictionary_->KeyValueScore(count_, payload);
  }

  const UserDictionary* dictionary_;
  std::unique_ptr<Base, DictionaryObjectDeleter> iterator_;
  int count_ = 0;
  MemoryChunk scratch_;
};

// Push and Next are followed by Skip, so after either one the iterator rests on a pair with a
// positive count or is done.
class UserDictionary::KeyIterator : public DictionaryInterface::Iterator {
 public:
  KeyIterator(const UserDictionary* dictionary, Iterator* iterator)
      : filter_(dictionary, iterator) {}

  bool Push(absl::string_view segment) override {
    const bool pushed = filter_.iterator_->Push(segment);
    if (pushed) filter_.Skip();
    return pushed;
  }
  bool Pop() override { return filter_.iterator_->Pop(); }
  int GetNumQuerySegments() const override { return filter_.iterator_->GetNumQuerySegments(); }
  bool GetKey(std::string* key) const override { return filter_.iterator_->GetKey(key); }
  bool GetValue(std::string* value) const override { return filter_.iterator_->GetValue(value); }
  // Gives the score level computed from the count, not the stored payload.
  bool GetKeyValuePayload(MemoryChunk* payload) const override { return filter_.Score(payload); }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return filter_.iterator_->GetValuePayload(payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    return filter_.iterator_->GetEntryId(entry_id);
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return filter_.iterator_->GetValueFingerprint(fingerprint);
  }
  bool Done() const override { return filter_.iterator_->Done(); }
  void Next() override {
    filter_.iterator_->Next();
    filter_.Skip();
  }
  void Reset() override { filter_.iterator_->Reset(); }
  void Destroy() override { delete this; }

 private:
  UserDictionaryCountFilter<Iterator> filter_;
};

class UserDictionary::BFSKeyIterator : public DictionaryInterface::BFSIterator {
 public:
  BFSKeyIterator(const UserDictionary* dictionary, BFSIterator* iterator)
      : filter_(dictionary, iterator) {}

  void Add(const BFSIteratorInput& input) override { filter_.iterator_->Add(input); }
  // Entries prepared at the new position are filtered before the first one is read.
  bool PrepareEntries(int position) override {
    const bool prepared = filter_.iterator_->PrepareEntries(position);
    filter_.Skip();
    return prepared;
  }
  void ResetFrom(int position) override { filter_.iterator_->ResetFrom(position); }
  bool GetStatusId(uint32_t* status_id) const override {
    return filter_.iterator_->GetStatusId(status_id);
  }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return filter_.iterator_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return filter_.iterator_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return filter_.iterator_->GetPathWeight(status_id, weight);
  }
  bool GetKey(std::string* key) const override { return filter_.iterator_->GetKey(key); }
  bool GetValue(std::string* value) const override { return filter_.iterator_->GetValue(value); }
  bool GetKeyValuePayload(MemoryChunk* payload) const override { return filter_.Score(payload); }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return filter_.iterator_->GetValuePayload(payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    return filter_.iterator_->GetEntryId(entry_id);
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return filter_.iterator_->GetValueFingerprint(fingerprint);
  }
  // Always 0.
  float GetRankingScore() const override { return 0; }
  bool IsKeyExactMatch() const override { return filter_.iterator_->IsKeyExactMatch(); }
  void Next() override {
    filter_.iterator_->Next();
    filter_.Skip();
  }
  bool Done() const override { return filter_.iterator_->Done(); }
  void SetPruner(BFSPrunerInterface* pruner) override { filter_.iterator_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 private:
  UserDictionaryCountFilter<BFSIterator> filter_;
};

// Stops once per value: the underlying value iterator visits one position per (value, key)
// pair; at each stop the counts of the value's remaining pairs are summed, leaving the
// underlying iterator on the value's last pair.
class UserDictionary::ValueIterator : public DictionaryInterface::Iterator {
 public:
  ValueIterator(const UserDictionary* dictionary, Iterator* iterator)
      : dictionary_(dictionary), iterator_(iterator) {}

  bool Push(absl::string_view segment) override {
    const bool pushed = iterator_->Push(segment);
    if (pushed) Settle();
    return pushed;
  }
  bool Pop() override { return iterator_->Pop(); }
  int GetNumQuerySegments() const override { return iterator_->GetNumQuerySegments(); }
  bool GetKey(std::string* key) const override { return iterator_->GetKey(key); }
  bool GetValue(std::string* value) const override { return iterator_->GetValue(value); }
  // A stop stands for several pairs, so no single key-value payload exists.
  bool GetKeyValuePayload(MemoryChunk* /*payload*/) const override { return false; }
  bool GetValuePayload(MemoryChunk* payload) const override {
    // A four-byte level computed from the counts summed by Settle.
    return !iterator_->Done() && dictionary_->ValueScore(sum_, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override { return iterator_->GetEntryId(entry_id); }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return iterator_->GetValueFingerprint(fingerprint);
  }
  bool Done() const override { return iterator_->Done(); }
  void Next() override {
    iterator_->Next();
    Settle();
  }
  void Reset() override { iterator_->Reset(); }
  void Destroy() override { delete this; }

 private:
  // Sums the current value's pairs from the current one on; skips values whose sum is not
  // positive.
  void Settle() {
    sum_ = 0;
    while (!iterator_->Done()) {
      uint64_t entry_id = 0;
      uint64_t position = 0;
      // The size defaults to 1, so when no entry id is available only the current pair is counted.
      uint64_t size = 1;
      if (iterator_->GetEntryId(&entry_id)) {
        // The loop counts from this position to the value's last pair: at position 1 of size 3 it
        // counts pair 1, calls Next once, counts pair 2 and stops there.
        position = entry_id >> 32 & kPositionMask;
        size = static_cast<uint64_t>(
            std::max(0, dictionary_->dictionary_->GetCorrespondingSize(entry_id)));
      }
      for (uint64_t i = position;; ++i) {
        int count = 0;
        int entry_type = 0;
        if (iterator_->GetKeyValuePayload(&scratch_) &&
            dictionary_->DecodeCount(scratch_, &count, &entry_type) && entry_type != 2) {
          sum_ += count;
        }
        if (i + 1 >= size) break;
        iterator_->Next();
        if (iterator_->Done()) break;
      }
      // A positive sum stops here on the value's last pair; otherwise Next moves on to the
      // following value.
      if (sum_ > 0) return;
      sum_ = 0;
      iterator_->Next();
    }
  }

  const UserDictionary* dictionary_;
  std::unique_ptr<Iterator, DictionaryObjectDeleter> iterator_;
  int64_t sum_ = 0;
  MemoryChunk scratch_;
};

// Visits the underlying value iterator one pair at a time without summing, hiding pairs whose
// count is not positive. Both payload getters log an error and fail.
class UserDictionary::TraverseByEntryValueIterator : public DictionaryInterface::Iterator {
 public:
  TraverseByEntryValueIterator(const UserDictionary* dictionary, Iterator* iterator)
      : filter_(dictionary, iterator) {}

  bool Push(absl::string_view segment) override {
    const bool pushed = filter_.iterator_->Push(segment);
    if (pushed) filter_.Skip();
    return pushed;
  }
  bool Pop() override { return filter_.iterator_->Pop(); }
  int GetNumQuerySegments() const override { return filter_.iterator_->GetNumQuerySegments(); }
  bool GetKey(std::string* key) const override { return filter_.iterator_->GetKey(key); }
  bool GetValue(std::string* value) const override { return filter_.iterator_->GetValue(value); }
  bool GetKeyValuePayload(MemoryChunk* /*payload*/) const override { return NotImplemented(); }
  bool GetValuePayload(MemoryChunk* /*payload*/) const override { return NotImplemented(); }
  bool GetEntryId(uint64_t* entry_id) const override {
    return filter_.iterator_->GetEntryId(entry_id);
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return filter_.iterator_->GetValueFingerprint(fingerprint);
  }
  bool Done() const override { return filter_.iterator_->Done(); }
  void Next() override {
    filter_.iterator_->Next();
    filter_.Skip();
  }
  void Reset() override { filter_.iterator_->Reset(); }
  void Destroy() override { delete this; }

 private:
  static bool NotImplemented() {
    LOG(ERROR) << "Not implemented, should not be called.";
    return false;
  }

  UserDictionaryCountFilter<Iterator> filter_;
};

UserDictionary::TraverseIterator::TraverseIterator(const UserDictionary* dictionary,
                                                   DictionaryInterface::Iterator* iterator)
    : dictionary_(dictionary), iterator_(iterator) {}

UserDictionary::TraverseIterator::~TraverseIterator() = default;

bool UserDictionary::TraverseIterator::Done() const { return iterator_->Done(); }

void UserDictionary::TraverseIterator::Next() { iterator_->Next(); }

// Reads the raw stored payload, not a score, and decodes it with the dictionary's encoder without
// asking for the day. Key and value are assigned only once every read succeeds, and a null key or
// value pointer is skipped.
bool UserDictionary::TraverseIterator::GetData(std::string* key, std::string* value, int* count,
                                               bool* is_modified, bool* all_primary,
                                               bool* is_target_token_key,
                                               int* entry_type) const {
  if (iterator_->Done()) return false;
  std::string key_text;
  std::string value_text;
  MemoryChunk payload;
  if (!iterator_->GetKey(&key_text) || !iterator_->GetValue(&value_text) ||
      !iterator_->GetKeyValuePayload(&payload) ||
      !dictionary_->payload_encoder_->FromPayload(payload, count, is_modified, all_primary,
                                                  is_target_token_key, nullptr, entry_type)) {
    return false;
  }
  if (key != nullptr) *key = std::move(key_text);
  if (value != nullptr) *value = std::move(value_text);
  return true;
}

// Fills a local Entry and moves it out only on success, so *entry is left untouched on failure.
bool UserDictionary::TraverseIterator::GetEntry(Entry* entry) const {
  MemoryChunk payload;
  Entry read;
  if (entry == nullptr || iterator_->Done() || !iterator_->GetKey(&read.key) ||
      !iterator_->GetValue(&read.value) || !iterator_->GetKeyValuePayload(&payload) ||
      !dictionary_->payload_encoder_->FromPayload(payload, &read.count, &read.is_modified,
                                                  &read.all_primary, &read.is_target_token_key,
                                                  &read.last_modified_day, &read.entry_type)) {
    return false;
  }
  *entry = std::move(read);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Loading and writing.

UserDictionary::UserDictionary() = default;

UserDictionary::~UserDictionary() = default;

absl::StatusOr<size_t> UserDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                           const std::string& options) {
  // A non-empty chunk is loaded; an empty one builds a new dictionary from the options instead.
  if (chunk.GetSize() != 0) return TryLoadFromMemoryChunk(chunk);
  proto::LoadOption load_option;
  // Options that cannot be parsed fall back to the default load options.
  if (!load_option.ParseFromString(options)) load_option.Clear();
  if (!load_option.has_token_category()) {
    LOG(WARNING) << "Using default token category " << load_option.token_category();
  }
  if (!Initialize(load_option)) {
    return absl::InternalError(absl::StrCat("[", GetClassName(), "] Failed to initialize."));
  }
  // Returns the serialized size of the new state, because no bytes were consumed.
  return GetSerializedSizeInBytes();
}

absl::StatusOr<size_t> UserDictionary::TryLoadFromMemoryChunk(const MemoryChunk& chunk) {
  if (chunk.GetSize() == 0) return absl::InternalError("Empty chunk.");
  DataVersionHeader header;
  size_t offset = 0;
  if (!buffer_utils::ReadFromPtrAligned(chunk.GetConstBasePointer(), chunk.GetSize(), kHeaderSize,
                                        kAlignment, &offset, &header)) {
    LOG(ERROR) << "Failed to read header.";
    return absl::InternalError("Failed to read header.");
  }
  const uint64_t expected = VersionChecksum(header.major, header.minor);
  // The checksum must match the header's own versions, and the major version must not be newer
  // than the latest supported one.
  if (expected != header.checksum || header.major > kLatestMajorVersion) {
    LOG(ERROR) << "The header versions are unsupported." << "major: " << header.major
               << " vs. latest supported: " << kLatestMajorVersion
               << ", checksum: " << header.checksum << " vs. expected: " << expected;
    return absl::InternalError("Unsupported header version.");
  }
  const bool legacy_payloads = header.major <= 1;
  std::unique_ptr<PayloadEncoderInterface> encoder;
  if (legacy_payloads) {
    encoder = std::make_unique<PayloadEncoderV10>();
  } else {
    encoder = std::make_unique<PayloadEncoderV21>();
  }
  proto::UserDictionaryMetaData meta;
  if (!ReadMetaData(chunk, header, &offset, &meta)) {
    return absl::InternalError("Failed to read meta_data.");
  }
  // The current encoder, which the entries of legacy files are rewritten to.
  std::unique_ptr<PayloadEncoderInterface> current = std::make_unique<PayloadEncoderV21>();
  std::unique_ptr<MutableDictionaryInterface> dictionary(CreateUnderlyingMutableDictionary());
  if (dictionary == nullptr) return absl::InternalError("Failed to load mutable dictionary.");
  // When the meta data enables it, the encoder for the stored format is attached before the
  // dictionary is loaded.
  if (meta.use_payload_encoder()) dictionary->SetPayloadEncoder(encoder.get());
  if (storage_utils::LoadModelWithVersionFromMemoryChunkAligned(chunk, header, kAlignment,
                                                                &offset, dictionary.get()) == 0) {
    return absl::InternalError("Failed to load mutable dictionary.");
  }
  // Entries whose payload size differs from kUserDictionaryPayloadSize are refused.
  if (dictionary->GetBytesPerKeyValuePayload() != kUserDictionaryPayloadSize) {
    return absl::InternalError("Key-value payload size check failure.");
  }
  // The editor is made first because ReencodePayloads writes the rewritten payloads through it.
  std::unique_ptr<Editor, DictionaryObjectDeleter> editor(dictionary->Edit());
  if (editor == nullptr) return absl::InternalError("Failed to create editor.");
  if (legacy_payloads) {
    if (!ReencodePayloads(dictionary.get(), editor.get(), *encoder, *current)) {
      return absl::InternalError("Failed to load mutable dictionary.");
    }
    // The dictionary is given the V21 encoder before the move below destroys the V10 one.
    if (meta.use_payload_encoder()) dictionary->SetPayloadEncoder(current.get());
    encoder = std::move(current);
  }
  // The old editor is destroyed while the dictionary it was made from still exists, since the next
  // line replaces that dictionary.
  editor_.reset();
  dictionary_ = std::move(dictionary);
  editor_ = std::move(editor);
  // Keeps the encoder alive next to the dictionary that was given its address.
  payload_encoder_ = std::move(encoder);
  meta_data_ = std::move(meta);
  header_ = header;
  loaded_ = true;
  // The bytes consumed, covering header, meta data and dictionary.
  return offset;
}

// Reads every pair first in a scope that destroys the iterator, then writes, so no iteration is
// running while payloads change. A failure while reading returns before any pair is written.
bool UserDictionary::ReencodePayloads(MutableDictionaryInterface* dictionary, Editor* editor,
                                      const PayloadEncoderInterface& from,
                                      const PayloadEncoderInterface& to) {
  struct Pair {
    std::string key;
    std::string value;
    MemoryChunk payload;
  };
  std::vector<Pair> pairs;
  {
    std::unique_ptr<Iterator, DictionaryObjectDeleter> iterator(
        dictionary->GetKeyIterator(PREFIX_MATCH));
    if (iterator == nullptr) return false;
    // A prefix match on the empty key visits every pair.
    for (iterator->Push(""); !iterator->Done(); iterator->Next()) {
      Pair pair;
      int count = 0;
      bool is_modified = false;
      bool all_primary = false;
      bool is_target_token_key = false;
      uint16_t day = 0;
      int entry_type = 0;
      MemoryChunk stored;
      if (!iterator->GetKey(&pair.key) || !iterator->GetValue(&pair.value) ||
          !iterator->GetKeyValuePayload(&stored) ||
          !from.FromPayload(stored, &count, &is_modified, &all_primary, &is_target_token_key,
                            &day, &entry_type) ||
          !to.WriteToPayload(count, is_modified, all_primary, is_target_token_key, day,
                             entry_type, &pair.payload)) {
        return false;
      }
      pairs.push_back(std::move(pair));
    }
  }
  for (const Pair& pair : pairs) {
    if (!editor->UpdateKeyValuePayload(pair.key, pair.value, pair.payload)) return false;
  }
  return true;
}

bool UserDictionary::Initialize(const proto::LoadOption& load_option) {
  DictionaryBuilderInterface::Options options;
  options.token_category = static_cast<uint32_t>(load_option.token_category());
  FillDefaultOptions(&options);
  std::vector<DictionaryBuilderInterface::Entry> no_entries;
  // Builds an empty dictionary by name with the default options; the cast refuses any result that
  // is not mutable.
  std::unique_ptr<DictionaryInterface> built(dictionary_builder_utils::BuildDictionary(
      GetUnderlyingMutableDictionaryName(), options, &no_entries));
  auto* mutable_dictionary = dynamic_cast<MutableDictionaryInterface*>(built.get());
  if (mutable_dictionary == nullptr) return false;
  std::unique_ptr<MutableDictionaryInterface> dictionary(mutable_dictionary);
  // Ownership now lies with `dictionary`, so releasing `built` keeps the object from being deleted
  // twice.
  built.release();
  auto encoder = std::make_unique<PayloadEncoderV21>();
  if (load_option.use_payload_encoder()) dictionary->SetPayloadEncoder(encoder.get());
  std::unique_ptr<Editor, DictionaryObjectDeleter> editor(dictionary->Edit());
  if (editor == nullptr) return false;
  // Same teardown order as in TryLoadFromMemoryChunk: the old editor goes before its dictionary.
  editor_.reset();
  dictionary_ = std::move(dictionary);
  editor_ = std::move(editor);
  payload_encoder_ = std::move(encoder);
  meta_data_.set_dictionary_count(0);
  meta_data_.set_last_sync_time(0);
  meta_data_.set_use_payload_encoder(load_option.use_payload_encoder());
  header_ = DataVersionHeader();
  loaded_ = true;
  return true;
}

bool UserDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  // The layout written is major 3's whatever the stored major, so the header says so.
  DataVersionHeader header;
  header.major = kLatestMajorVersion;
  // A minor version that was loaded or set (nonzero checksum) is kept; otherwise the latest minor
  // is written.
  header.minor = header_.checksum != 0 ? header_.minor : kLatestMinorVersion;
  header.checksum = VersionChecksum(header.major, header.minor);
  std::string meta;
  return meta_data_.SerializeToString(&meta) &&
         buffer_utils::PersistAligned(&header, kHeaderSize, kAlignment, persister) &&
         buffer_utils::PersistStringAligned(meta, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*dictionary_, kAlignment, persister);
}

size_t UserDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // The 4 bytes counted with the meta data are its length header. For example 10 bytes of meta
  // data take RoundUp8(14) = 16.
  return kHeaderSize + RoundUp8(4 + meta_data_.ByteSizeLong()) +
         RoundUp8(dictionary_->GetSerializedSizeInBytes());
}

// ---------------------------------------------------------------------------------------------
// Queries.

size_t UserDictionary::Size() const { return loaded_ ? dictionary_->Size() : 0; }

int32_t UserDictionary::GetSupportedTokenCategory() const {
  return loaded_ ? dictionary_->GetSupportedTokenCategory() : 0;
}

DictionaryInterface::Iterator* UserDictionary::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  Iterator* iterator = dictionary_->GetKeyIterator(type);
  // The caller owns the wrapper and frees it through Destroy. Null comes back before loading or
  // when the underlying dictionary gives no iterator.
  return iterator == nullptr ? nullptr : new KeyIterator(this, iterator);
}

DictionaryInterface::Iterator* UserDictionary::GetValueIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  Iterator* iterator = dictionary_->GetValueIterator(type);
  return iterator == nullptr ? nullptr : new ValueIterator(this, iterator);
}

DictionaryInterface::BFSIterator* UserDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  BFSIterator* iterator = dictionary_->GetBFSKeyIterator(options);
  return iterator == nullptr ? nullptr : new BFSKeyIterator(this, iterator);
}

DictionaryInterface::Iterator* UserDictionary::GetTraverseByEntryValueIterator(
    LookupType type) const {
  if (!loaded_) return nullptr;
  // Built on the value iterator, but the wrapper steps through single pairs.
  Iterator* iterator = dictionary_->GetValueIterator(type);
  return iterator == nullptr ? nullptr : new TraverseByEntryValueIterator(this, iterator);
}

// Starts at the first pair by pushing the empty prefix. Pairs are not filtered, so ones without a
// positive count are visited too.
UserDictionary::TraverseIterator* UserDictionary::Traverse() const {
  if (!loaded_) return nullptr;
  std::unique_ptr<Iterator, DictionaryObjectDeleter> iterator(
      dictionary_->GetKeyIterator(PREFIX_MATCH));
  if (iterator == nullptr) return nullptr;
  iterator->Push("");
  return new TraverseIterator(this, iterator.release());
}

bool UserDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  return loaded_ && dictionary_->GetKey(entry_id, key);
}

bool UserDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  return loaded_ && dictionary_->GetValue(entry_id, value);
}

bool UserDictionary::GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  return loaded_ && dictionary_->GetValueFingerprint(entry_id, fingerprint);
}

bool UserDictionary::GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  int count = 0;
  int entry_type = 0;
  // Gives the score level computed from the pair's count, not the stored bytes.
  return loaded_ && dictionary_->GetKeyValuePayload(entry_id, &scratch_) &&
         DecodeCount(scratch_, &count, &entry_type) && KeyValueScore(count, payload);
}

// Each pair id combines position i, placed at bit 32, with the low 32 bits of the value id; a size
// of 3 sums positions 0, 1 and 2. Any pair that cannot be read or has entry type 2 fails the whole
// call, and a sum of 0 fails in CountToLevel.
bool UserDictionary::GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  if (!loaded_ || (entry_id & kKeyValueIdBit) != 0) return false;
  const int size = dictionary_->GetCorrespondingSize(entry_id);
  int64_t sum = 0;
  MemoryChunk stored;
  for (int i = 0; i < size; ++i) {
    const uint64_t pair_id =
        (uint64_t{static_cast<uint32_t>(i) & kPositionMask} << 32) | (entry_id & 0xFFFFFFFFu);
    int count = 0;
    int entry_type = 0;
    if (!dictionary_->GetKeyValuePayload(pair_id, &stored) ||
        !DecodeCount(stored, &count, &entry_type) || entry_type == 2) {
      return false;
    }
    sum += count;
  }
  return ValueScore(sum, payload);
}

bool UserDictionary::GetPropertyPayload(MemoryChunk* payload) const {
  // Always returns true. A missing or empty payload, or a failed resize, leaves *payload freed.
  if (payload == nullptr) return true;
  const std::string& bytes = meta_data_.property_payload();
  if (!meta_data_.has_property_payload() || bytes.empty() || !payload->Resize(bytes.size())) {
    payload->Free();
    return true;
  }
  std::memcpy(payload->GetBasePointer(), bytes.data(), bytes.size());
  return true;
}

keyboard::decoder::LexiconInterface* UserDictionary::GetTraversableLexiconInterface(
    const std::string* config) const {
  return loaded_ ? dictionary_->GetTraversableLexiconInterface(config) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Versions, meta data and scores.

std::string UserDictionary::GetVersion() const {
  // A zero checksum means no version was loaded or set.
  if (header_.checksum == 0) return std::string();
  return absl::StrCat(header_.major, ".", header_.minor);
}

// Only works while no version is set. An empty string picks the latest versions. "3.1" is
// accepted, while "3", "3.x", "3.1.0" and "+3.1" are refused; is_number rules out the sign that
// SimpleAtoi would otherwise accept.
bool UserDictionary::SetVersion(absl::string_view version) {
  if (header_.checksum != 0) return false;
  uint32_t major = kLatestMajorVersion;
  uint32_t minor = kLatestMinorVersion;
  if (!version.empty()) {
    const std::vector<absl::string_view> parts = absl::StrSplit(version, '.');
    auto is_number = [](absl::string_view part) {
      return !part.empty() && part.find_first_not_of("0123456789") == absl::string_view::npos;
    };
    if (parts.size() != 2 || !is_number(parts[0]) || !is_number(parts[1]) ||
        !absl::SimpleAtoi(parts[0], &major) || !absl::SimpleAtoi(parts[1], &minor)) {
      LOG(ERROR) << "Unsupported version format. Expect '[major version].[minor version]' but get "
                 << version;
      return false;
    }
  }
  header_.major = major;
  header_.minor = minor;
  header_.checksum = VersionChecksum(major, minor);
  return true;
}

int64_t UserDictionary::GetDictionaryCount() const {
  return loaded_ ? meta_data_.dictionary_count() : 0;
}

uint64_t UserDictionary::GetLastSyncTime() const {
  return loaded_ ? static_cast<uint64_t>(meta_data_.last_sync_time()) : 0;
}

void UserDictionary::SetLastSyncTime(uint64_t time) {
  if (loaded_) meta_data_.set_last_sync_time(static_cast<int64_t>(time));
}

void UserDictionary::SetPropertyPayload(const MemoryChunk& payload) {
  if (!loaded_) return;
  meta_data_.set_property_payload(
      std::string(payload.GetConstBasePointer(), payload.GetSize()));
}

bool UserDictionary::DecodeCount(const MemoryChunk& payload, int* count, int* entry_type) const {
  return payload_encoder_->FromPayload(payload, count, nullptr, nullptr, nullptr, nullptr,
                                       entry_type);
}

// The probability is count / (dictionary count + base_count()), and the score is -ln(p), computed
// as log2 times -ln 2, which is then quantized. For example count 5, dictionary count 90 and
// base_count 10 give p = 0.05 and a score of about 3.0.
bool UserDictionary::CountToLevel(int64_t count, uint32_t* level) const {
  const int64_t dictionary_count = meta_data_.dictionary_count();
  if (count <= 0 || dictionary_count <= 0) return false;
  const double total = static_cast<double>(dictionary_count) + base_count();
  if (total <= 0) return false;
  const float probability = static_cast<float>(static_cast<double>(count) / total);
  const float score = FastMathClass::FastLog2(probability) * -0.6931472f;
  *level = static_cast<uint32_t>(quantizer_.Encode(score));
  return true;
}

// Stores the level in one byte.
bool UserDictionary::KeyValueScore(int64_t count, MemoryChunk* payload) const {
  uint32_t level = 0;
  if (payload == nullptr || !CountToLevel(count, &level) || !payload->Resize(1)) return false;
  payload->GetBasePointer()[0] = static_cast<char>(level);
  return true;
}

// Stores the level as four raw bytes in host order.
bool UserDictionary::ValueScore(int64_t count, MemoryChunk* payload) const {
  uint32_t level = 0;
  if (payload == nullptr || !CountToLevel(count, &level) || !payload->Resize(sizeof(level))) {
    return false;
  }
  std::memcpy(payload->GetBasePointer(), &level, sizeof(level));
  return true;
}

void UserDictionary::FillDefaultOptions(DictionaryBuilderInterface::Options* options) {
  options->key_set.trie_type = "VariableValueLengthTrie";
  options->key_set.inner_trie_type = "DATrie";
  options->key_set.wildcard = 255;
  options->value_set.trie_type = "VariableValueLengthTrie";
  options->value_set.inner_trie_type = "DATrie";
  options->key_value_payload_size = kUserDictionaryPayloadSize;
  // No value payloads are stored, because GetValuePayload computes them from the pair counts.
  options->value_payload_size = 0;
  options->enable_value_fingerprint = true;
}

uint16_t UserDictionary::GetCurrentDay(util::Clock* clock) {
  // Whole days since the Unix epoch, truncated to 16 bits; 1,000,000,000 seconds gives day 11574.
  const int64_t seconds = absl::ToUnixSeconds(clock->TimeNow());
  return static_cast<uint16_t>(static_cast<uint64_t>(seconds / 86400));
}

// The dictionary that TryLoadFromMemoryChunk fills from a chunk.
MutableDictionaryInterface* DoubleTrieUserDictionary::CreateUnderlyingMutableDictionary() const {
  return new MutableDictionary();
}

MutableDictionaryInterface* SingleTrieUserDictionary::CreateUnderlyingMutableDictionary() const {
  return new SingleTrieMutableDictionary();
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kDoubleTrieUserDictionaryRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDataModel<DoubleTrieUserDictionary>(
            "DoubleTrieUserDictionary", "DoubleTrieUserDictionary",
            "i18n/input/engine/hmm/internal/storage/user_dictionary.cc");
static const ::util_registration::internal::StaticRegistrationToken
    kSingleTrieUserDictionaryRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDataModel<SingleTrieUserDictionary>(
            "SingleTrieUserDictionary", "SingleTrieUserDictionary",
            "i18n/input/engine/hmm/internal/storage/user_dictionary.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
