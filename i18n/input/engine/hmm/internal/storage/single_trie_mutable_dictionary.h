// SingleTrieMutableDictionary: the editable word dictionary whose keys and values share one trie
// (an editable kind: DATrie, or a VariableValueLengthTrie over one when strings carry
// fingerprints). Every string has one run of records, and each record belongs to one pair and
// names both its strings, so a pair's record sits in the key's run and in the value's run (once
// when key and value are the same string). There are no value payloads. Registered as the data
// model "SingleTrieMutableDictionary".
//
//   trie value   run word (start << 9 | count), uint16 fingerprint (or 0)
//   record       uint32 key node id, uint32 value node id, key-value payload
//
// Runs live in one RangeTable, records in one FixedPhraseTable of key_value_payload_size + 8
// bytes. Entry ids: bits 0-31 a node id, bits 32-40 a position in that node's run, bit 47 set
// when the node is the record's key, clear when it is the record's value. With a payload
// encoder (SetPayloadEncoder, before Edit) the editor keeps every run ordered by the count in
// the payloads, largest first; without one runs keep insertion order.
//
// Image (each part padded to 8): the meta data (version 3 or later: a length-headed serialized
// MutableDictionaryMetaData; earlier: 24 bytes of legacy meta data), the trie behind a type-name
// header, the range table, the phrase table behind a type-name header. Persist writes version 3.
//
// Errors: loads fail with internal errors naming the section ("[SingleTrieMutableDictionary]
// Failed to load the trie.") and keep the previous contents. Images are user data on disk: node
// ids, run words, phrase ids and records read from them are checked before use, so a corrupt
// image makes queries answer false and never reads outside its tables. Edits answer false and
// are not transactional. Thread-safety: none inside; readers may share a dictionary nobody
// edits; editors and iterators must not outlive the dictionary or overlap an edit.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_MUTABLE_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_MUTABLE_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/range_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class SingleTrieMutableDictionary : public MutableDictionaryInterface {
 public:
  // Six int32, as MutableDictionary's.
  using LegacyMetaData = MutableDictionary::LegacyMetaData;
  static void ConvertLegacyMetaData(const LegacyMetaData& legacy,
                                    proto::MutableDictionaryMetaData* meta_data) {
    MutableDictionary::ConvertLegacyMetaData(legacy, meta_data);
  }

  class EditorImpl;
  template <typename T>
  class CommonIterator;
  class DFSIteratorBase;
  class BFSIteratorBase;
  template <typename Base>
  class KeyIteratorImpl;
  template <typename Base>
  class ValueIteratorImpl;
  class BFSKeyMergeSortIterator;

  // Not loaded, without a payload encoder.
  SingleTrieMutableDictionary();
  // Loaded, with the meta data copied and the three objects taken (none may be null). The
  // phrase table's record size must be key_value_payload_size + 8.
  SingleTrieMutableDictionary(const proto::MutableDictionaryMetaData& meta_data,
                              TrieInterface* trie, RangeTable* range_table,
                              PhraseTableInterface* phrase_table);
  ~SingleTrieMutableDictionary() override;
  SingleTrieMutableDictionary(const SingleTrieMutableDictionary&) = delete;
  SingleTrieMutableDictionary& operator=(const SingleTrieMutableDictionary&) = delete;

  // Loads a version-3 image (`name` is not used); a failed load returns its error.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  // Loads the image written in `header`'s version; the bytes read. On error nothing changes.
  absl::StatusOr<size_t> LoadFromMemoryChunkWithVersion(const MemoryChunk& chunk,
                                                        const DataVersionHeader& header);
  size_t Load(const MemoryChunk& chunk, const DataVersionHeader& header) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  size_t GetSerializedSizeInBytes(const DataVersionHeader& header) const override;
  size_t Size() const override;
  int32_t GetSupportedTokenCategory() const override;
  int32_t GetBytesPerKeyValuePayload() const override;

  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  // With a score_function, a search that hands out the pairs of all matched keys best score
  // first; without one, a plain breadth-first key iterator.
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  // Always false: the dictionary has no value payloads.
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  int GetCorrespondingSize(uint64_t entry_id) const override;
  bool GetKeyValuePayloadByString(absl::string_view key, absl::string_view value,
                                  MemoryChunk* payload) const override;
  // Keeps `encoder` (not owned); an editor made afterwards orders runs by its counts.
  void SetPayloadEncoder(const PayloadEncoderInterface* encoder) override {
    payload_encoder_ = encoder;
  }
  // An editor (owned by the caller, released with Destroy) or null when not loaded or when the
  // trie has no editor.
  Editor* Edit() const override;

 private:
  struct Contents;

  absl::StatusOr<size_t> ReadContents(const MemoryChunk& chunk, const DataVersionHeader& header,
                                      Contents* contents) const;
  // The run of `node`: its trie value (into `*value`) must hold a run word.
  bool ReadRun(uint32_t node, MemoryChunk* value, RangeTable::Range* run) const;
  // The record at `position` of `run`; false past the run, for a free or unknown element and
  // for a record shorter than 8 bytes.
  bool ReadRecord(const RangeTable::Range& run, uint32_t position, const char** data,
                  size_t* size) const;
  // The record an entry id names; it must name the id's node on the id's side.
  bool GetPhraseByEntryId(uint64_t entry_id, const char** data, size_t* size) const;
  bool FingerprintOfNode(uint32_t node, uint16_t* fingerprint) const;

  bool loaded_ = false;
  proto::MutableDictionaryMetaData meta_data_;
  std::unique_ptr<TrieInterface> trie_;
  std::unique_ptr<RangeTable> range_table_;
  std::unique_ptr<PhraseTableInterface> phrase_table_;
  const PayloadEncoderInterface* payload_encoder_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_MUTABLE_DICTIONARY_H_
