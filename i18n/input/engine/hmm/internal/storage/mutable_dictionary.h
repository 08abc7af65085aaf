// MutableDictionary: the editable word dictionary behind user dictionaries. Keys live in a key
// trie and values in a value trie (editable kinds: DATrie, or a VariableValueLengthTrie over one
// when trie values are longer than 4 bytes); the two are linked both ways through runs of
// records. Registered as the data model "MutableDictionary".
//
//   key trie value     run word (start << 9 | count) [, uint16 fingerprint of the key]
//   value trie value   run word [, uint16 fingerprint of the value] , value payload
//   key-value record   uint32 value node id, key-value payload      (one per pair)
//   value-key record   uint32 key node id                          (one per pair)
//
// A run word locates a string's run in its side's RangeTable; the run's elements are phrase ids
// (byte offsets) of records in that side's FixedPhraseTable. A run holds at most 511 records and
// starts below 2^23. Entry ids: bits 0-31 a node id, bits 32-40 a position in that node's run,
// bit 47 set when the node is a key (key side), clear for a value.
//
// Image (each part padded to 8): the meta data (version 3 or later: a length-headed serialized
// MutableDictionaryMetaData; earlier: 24 bytes of LegacyMetaData), the key trie and the value
// trie behind type-name headers, the key-value and value-key range tables, the key-value and
// value-key phrase tables behind type-name headers. Persist always writes version 3.
//
// Errors: loads fail with internal errors naming the section ("[MutableDictionary] Failed to load
// the value trie.") and keep the previous contents. An image is user data on disk: every node id,
// run word, phrase id and record read from it is checked before use, so a corrupt image makes
// queries answer false and never reads outside its tables. Edits answer false; they are not
// transactional, and a failed add or remove may leave its earlier steps done.
// Thread-safety: none inside; readers may share a dictionary nobody edits, and an editor,
// iterator or lexicon view must not outlive the dictionary or overlap an edit.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/range_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Run words of the mutable dictionaries: a uint32 holding start << 9 | count.
inline constexpr uint32_t kMaxRunCount = 511;
inline constexpr uint32_t kMaxRunStart = uint32_t{1} << 23;
inline uint32_t MakeRunWord(uint32_t start, uint32_t count) { return start << 9 | count; }
inline uint32_t RunWordStart(uint32_t word) { return word >> 9; }
inline uint32_t RunWordCount(uint32_t word) { return word & kMaxRunCount; }

// The 16-bit fingerprint of a string: the low 16 bits of its default 16-bit CRC.
uint16_t MutableDictionaryFingerprint(absl::string_view text);

class MutableDictionary : public MutableDictionaryInterface {
 public:
  // The meta data of images before version 3: six int32 in this order.
  struct LegacyMetaData {
    int32_t reserved = 0;
    int32_t key_value_payload_size = 0;
    int32_t value_payload_size = 0;
    int32_t key_has_fingerprint = 0;
    int32_t value_has_fingerprint = 0;
    int32_t entry_count = 0;

    // 24, or 0 (logging "Failed to load meta data for user dictionary.") for a shorter chunk.
    size_t Load(const MemoryChunk& chunk);
    static size_t GetSerializedSizeInBytes() { return 24; }
  };
  // Copies the six numbers into `*meta_data` with supported_token_category 0, all fields set.
  static void ConvertLegacyMetaData(const LegacyMetaData& legacy,
                                    proto::MutableDictionaryMetaData* meta_data);

  class EditorImpl;
  template <typename T>
  class CommonIterator;
  class DFSIteratorBase;
  class BFSIteratorBase;
  template <typename Base>
  class KeyIteratorImpl;
  template <typename Base>
  class ValueIteratorImpl;
  class TraversableLexiconImpl;

  // Not loaded.
  MutableDictionary();
  // Loaded, with the meta data copied and the six objects taken (none may be null). The phrase
  // tables' record sizes must be key_value_payload_size + 4 and 4.
  MutableDictionary(const proto::MutableDictionaryMetaData& meta_data, TrieInterface* key_trie,
                    TrieInterface* value_trie, RangeTable* key_value_ranges,
                    RangeTable* value_key_ranges, PhraseTableInterface* key_value_phrases,
                    PhraseTableInterface* value_key_phrases);
  ~MutableDictionary() override;
  MutableDictionary(const MutableDictionary&) = delete;
  MutableDictionary& operator=(const MutableDictionary&) = delete;

  // Loads a version-3 image (`name` is not used). A failed load returns its error.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  // Loads the image written in `header`'s version; the bytes read. On error nothing changes.
  absl::StatusOr<size_t> LoadFromMemoryChunkWithVersion(const MemoryChunk& chunk,
                                                        const DataVersionHeader& header);
  size_t Load(const MemoryChunk& chunk, const DataVersionHeader& header) override;
  // Writes the version-3 image; false for a null persister, when not loaded or a write fails.
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  // The image size in `header`'s version (24 bytes of meta data below version 3).
  size_t GetSerializedSizeInBytes(const DataVersionHeader& header) const override;
  size_t Size() const override;
  int32_t GetSupportedTokenCategory() const override;
  int32_t GetBytesPerKeyValuePayload() const override;

  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  int GetCorrespondingSize(uint64_t entry_id) const override;
  bool GetKeyValuePayloadByString(absl::string_view key, absl::string_view value,
                                  MemoryChunk* payload) const override;
  // An editor (owned by the caller, released with Destroy) or null when not loaded or when a
  // trie has no editor. The dictionary must outlive it.
  Editor* Edit() const override;
  // A new lexicon view over the key trie, owned by the caller. `config`, when given, is a
  // serialized DictionaryBasedLexiconConfig; one that does not parse is logged and the defaults
  // are used.
  keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* config) const override;

 private:
  // The trie and tables of one side: the keys with the key-value tables, or the values with the
  // value-key tables.
  struct Side {
    const TrieInterface* trie;
    const RangeTable* ranges;
    const PhraseTableInterface* phrases;
  };
  struct Contents;

  Side KeySide() const;
  Side ValueSide() const;
  Side SideOf(uint64_t entry_id) const;
  // The run of `node` in `side`: its trie value (into `*value`) must hold a run word.
  static bool ReadRun(const Side& side, uint32_t node, MemoryChunk* value, RangeTable::Range* run);
  // The record at `position` of `run`; false for a position past the run, a free or unknown
  // element, or a record shorter than 4 bytes.
  static bool ReadRecord(const Side& side, const RangeTable::Range& run, uint32_t position,
                         const char** data, size_t* size);
  // The position in `run` of the record whose first 4 bytes are `node`.
  static bool FindRecordNaming(const Side& side, const RangeTable::Range& run, uint32_t node,
                               uint32_t* position);
  // The record named by an entry id, on the id's side.
  bool RecordOfEntry(uint64_t entry_id, const char** data, size_t* size) const;
  // The key-value payload of pair (key node, value node).
  bool KeyValuePayloadOfPair(uint32_t key_node, uint32_t value_node, MemoryChunk* payload) const;
  // The value payload or fingerprint of a value node.
  bool ValuePayloadOfNode(uint32_t value_node, MemoryChunk* payload) const;
  bool ValueFingerprintOfNode(uint32_t value_node, uint16_t* fingerprint) const;
  size_t ValueHeaderSize() const { return meta_data_.value_has_fingerprint() ? 6 : 4; }

  absl::StatusOr<size_t> ReadContents(const MemoryChunk& chunk, const DataVersionHeader& header,
                                      Contents* contents) const;

  bool loaded_ = false;
  proto::MutableDictionaryMetaData meta_data_;
  std::unique_ptr<TrieInterface> key_trie_;
  std::unique_ptr<TrieInterface> value_trie_;
  std::unique_ptr<RangeTable> key_value_range_table_;
  std::unique_ptr<RangeTable> value_key_range_table_;
  std::unique_ptr<PhraseTableInterface> key_value_phrase_table_;
  std::unique_ptr<PhraseTableInterface> value_key_phrase_table_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_H_
