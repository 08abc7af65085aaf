// UserDictionary: the words a user has entered or confirmed, each pair with a usage count, a few
// flags and the day of its last change, kept in an editable dictionary (a MutableDictionary for
// DoubleTrieUserDictionary, a SingleTrieMutableDictionary for SingleTrieUserDictionary) and shown
// to the decoders as an ordinary word dictionary whose payloads are scores made from the counts.
// Registered as the data models "DoubleTrieUserDictionary" and "SingleTrieUserDictionary".
//
//   std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(
//       "DoubleTrieUserDictionary"));
//   auto* user = static_cast<UserDictionary*>(model.get());
//   absl::StatusOr<size_t> used = user->LoadFromMemoryChunk(file_bytes, load_option);
//   ...
//   user->Persist(&persister);
//
// Every pair's key-value payload is a 6-byte entry record (payload_encoder.h). A pair's score is
// -ln(count / (dictionary_count + base count)), quantised to a level 0..255 (a 1-byte key-value
// payload; a value's score, from the sum of its pairs' counts, is a 4-byte payload). Pairs of
// count 0 are tombstones: the key and value iterators hide them, Traverse shows them.
//
// File (little-endian, pieces padded to 8): a 16-byte DataVersionHeader (checksum = 32-bit CRC
// of major and minor); the meta data (major 3: a u32-length-headed UserDictionaryMetaData;
// majors 0-2: u64 dictionary_count, u64 last_sync_time and, when major and minor are both non-zero,
// a u64-length-headed property payload); the underlying dictionary's image for that version.
// Persist always writes the major-3 layout under a header of major 3 (the stored minor, or 3.1
// when no version is set), so any dictionary it writes reads back. Entries of major 0 and 1
// files are re-encoded to the major-3 payload when they load.
//
// Errors: loads answer statuses ("Empty chunk.", "Failed to read header.", "Unsupported header
// version.", "Failed to read meta_data.", "Failed to load mutable dictionary.", "Key-value payload
// size check failure.", "Failed to create editor.") and leave the previous contents. Only an
// empty chunk gives a fresh dictionary through LoadFromMemoryChunk: a user's file that does not
// load is an error, so that a later Persist does not overwrite it. Until loaded, queries answer
// false, 0, null or the empty string.
//
// Thread-safety: the dictionary takes no lock itself. Its users hold mutex() as writers around
// changes and around GetKeyValuePayload (which writes a scratch chunk), and as readers around
// other queries, persisting and traversal. The base count may be written without the lock.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.pb.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "util/time/clock.h"

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename Base>
class UserDictionaryCountFilter;

class UserDictionary : public DictionaryInterface {
 public:
  // The newest file version.
  static constexpr uint32_t kLatestMajorVersion = 3;
  static constexpr uint32_t kLatestMinorVersion = 1;

  // One decoded pair.
  struct Entry {
    std::string key;
    std::string value;
    int32_t count = 0;
    bool is_modified = false;
    bool all_primary = false;
    bool is_target_token_key = false;
    uint16_t last_modified_day = 0;
    int32_t entry_type = 0;
  };

  class KeyIterator;
  class BFSKeyIterator;
  class ValueIterator;
  class TraverseByEntryValueIterator;

  // Every pair, tombstones included; released with Destroy.
  class TraverseIterator {
   public:
    bool Done() const;
    void Next();
    void Destroy() { delete this; }
    // The current pair, decoded; false when any part cannot be read. Null pointers are skipped.
    bool GetData(std::string* key, std::string* value, int* count, bool* is_modified,
                 bool* all_primary, bool* is_target_token_key, int* entry_type) const;
    bool GetEntry(Entry* entry) const;

   private:
    friend class UserDictionary;
    TraverseIterator(const UserDictionary* dictionary, DictionaryInterface::Iterator* iterator);
    ~TraverseIterator();

    const UserDictionary* dictionary_;
    std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> iterator_;
  };

  UserDictionary();
  ~UserDictionary() override;
  UserDictionary(const UserDictionary&) = delete;
  UserDictionary& operator=(const UserDictionary&) = delete;

  // Loads a user-dictionary file. An empty chunk instead makes a new empty dictionary with the
  // serialized LoadOption `options` (token category, payload-encoder flag) and answers its size.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  // Loads a user-dictionary file; the bytes it occupies. On error nothing changes.
  absl::StatusOr<size_t> TryLoadFromMemoryChunk(const MemoryChunk& chunk);
  // Makes a new empty dictionary (no version set, counts 0; the property payload stays).
  bool Initialize(const proto::LoadOption& load_option);

  // False for a null persister, an unloaded dictionary or a failed write.
  bool Persist(StoragePersisterInterface* persister) const override;
  // 0 when not loaded.
  size_t GetSerializedSizeInBytes() const override;
  using DictionaryInterface::GetSerializedSizeInBytes;
  size_t Size() const override;
  int32_t GetSupportedTokenCategory() const override;

  // The iterators hide tombstones and give scores as payloads (see the file comment).
  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  // The pair's 1-byte score; false when the pair or its record is missing or there is no score.
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  // The value's 4-byte score from the sum of its pairs' counts; false for a key-value entry id,
  // when a pair is missing, or when any pair has entry type 2.
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  // None: the user dictionary changes only through its own operations.
  Editor* Edit() const override { return nullptr; }
  // Always true: the chunk (when given) receives the property payload, or is emptied.
  bool GetPropertyPayload(MemoryChunk* payload) const override;
  keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* config) const override;

  // "" when no version is set, else "<major>.<minor>".
  std::string GetVersion() const;
  // Sets the version once: "" means 3.1, otherwise "<major>.<minor>" in decimal. False when a
  // version is set or the text does not parse (logged).
  bool SetVersion(absl::string_view version);

  int64_t GetDictionaryCount() const;
  uint64_t GetLastSyncTime() const;
  void SetLastSyncTime(uint64_t time);
  void SetPropertyPayload(const MemoryChunk& payload);

  // Null when not loaded. Owned by the caller, released with Destroy.
  TraverseIterator* Traverse() const;
  // Pairs grouped by value, tombstones and unreadable pairs skipped; their payload queries are
  // not implemented (logged, false).
  Iterator* GetTraverseByEntryValueIterator(LookupType type) const;

  // The lock of the dictionary's users (see the file comment).
  absl::Mutex* mutex() const { return &mutex_; }
  // Added to dictionary_count in every score; written by the users, possibly without the lock.
  int32_t base_count() const { return base_count_.load(std::memory_order_relaxed); }
  void set_base_count(int32_t count) { base_count_.store(count, std::memory_order_relaxed); }

  // Editing (user_dictionary_editing.cc). Every operation answers false when the dictionary is
  // not loaded, and false without change when it cannot find, decode or write the pair. After a
  // change of a pair whose new entry type is not 2, dictionary_count moves by the difference of
  // the new and old counts (never below 0). A lower entry type takes precedence: an edit of a
  // higher type than the stored one changes nothing. "Today" comes from the clock (set_clock).

  // Inserts or replaces (key, value). Refuses a negative count and count 0 with `is_modified`;
  // count 0 otherwise removes the pair physically. A stored pair of the same type and a count of
  // at least `count` stays as it is. Type-2 pairs store count 1.
  bool InsertOrUpdate(absl::string_view key, absl::string_view value, int count, bool is_modified,
                      bool all_primary, bool is_target_token_key, int entry_type);
  // Adds `count` (at least 1) to a stored pair, or inserts it modified.
  bool AddCount(absl::string_view key, absl::string_view value, int count, bool all_primary,
                bool is_target_token_key, int entry_type);
  // Sets (or, with `is_delta`, adds `amount` to) the count of a stored pair, never below 0, and
  // marks it modified; the stored type becomes the lower of the two. False when absent.
  bool UpdateCount(absl::string_view key, absl::string_view value, int amount, bool is_delta,
                   bool is_target_token_key, int entry_type);
  // Subtracts `count` (at least 1) from a stored pair; it stays, at 0 at the least.
  bool DecreaseCount(absl::string_view key, absl::string_view value, int count, bool all_primary,
                     bool is_target_token_key, int entry_type);
  // Leaves a tombstone (count 0, modified, stamped today) for synchronisation; false when the
  // pair is absent or already a tombstone.
  bool Remove(absl::string_view key, absl::string_view value);
  // Clears the modified flag; a tombstone is removed physically. The second form changes nothing
  // and answers false when the stored count is not `count`.
  bool MarkAsUnmodified(absl::string_view key, absl::string_view value);
  bool MarkAsUnmodified(absl::string_view key, absl::string_view value, int count);
  // The decoded record of a pair; false when absent or undecodable. Null pointers are skipped.
  // Writes the scratch chunk: run it alone.
  bool GetUserDictionaryData(absl::string_view key, absl::string_view value, int* count,
                             bool* is_modified, bool* all_primary, bool* is_target_token_key,
                             uint16_t* last_modified_day, int* entry_type) const;
  // Shrinks the dictionary to 90 % of `max_size` at most, dropping tombstones already
  // synchronised and entries not changed in the last 62 days first, then the oldest, then those
  // not all-primary, then the least used. When more than 40,000 pairs are to go the dictionary is
  // cleared and the kept ones re-added (dictionary_count rebuilt from them).
  bool Compact(size_t max_size);
  bool CompactInternal(size_t max_size, int32_t cut_off_day);
  // The compaction order: true when `a` is kept before `b`.
  static bool CompareEntry(const Entry& a, const Entry& b);
  // Empties the dictionary (same token category and encoder flag); counts and last sync time 0,
  // version unset, property payload kept.
  bool Clear();

  // The clock that stamps changes and dates compaction; not owned. The real clock by default.
  void set_clock(util::Clock* clock) { clock_ = clock; }

  // The registered class name.
  virtual std::string GetClassName() const = 0;

  // The builder options of a new user dictionary's underlying dictionary.
  static void FillDefaultOptions(DictionaryBuilderInterface::Options* options);
  // Days since 1970-01-01 UTC by `clock`, modulo 65536.
  static uint16_t GetCurrentDay(util::Clock* clock);

 protected:
  virtual MutableDictionaryInterface* CreateUnderlyingMutableDictionary() const = 0;
  virtual std::string GetUnderlyingMutableDictionaryName() const = 0;

  // For the editing operations: the encoder of the loaded entries and the underlying parts.
  const PayloadEncoderInterface* payload_encoder() const { return payload_encoder_.get(); }
  MutableDictionaryInterface* underlying_dictionary() const { return dictionary_.get(); }
  Editor* editor() const { return editor_.get(); }
  proto::UserDictionaryMetaData* mutable_meta_data() { return &meta_data_; }
  bool loaded() const { return loaded_; }

 private:
  // Decodes the count and entry type of a stored pair payload.
  bool DecodeCount(const MemoryChunk& payload, int* count, int* entry_type) const;
  // The score level of `count`; false when count or dictionary_count is not positive.
  bool CountToLevel(int64_t count, uint32_t* level) const;
  bool KeyValueScore(int64_t count, MemoryChunk* payload) const;
  bool ValueScore(int64_t count, MemoryChunk* payload) const;
  // Rewrites every pair of a major-0 or major-1 file with the current encoder.
  // The stored record of (key, value); false when absent or undecodable.
  bool ReadRecord(absl::string_view key, absl::string_view value, Entry* record) const;
  // Writes `record` as the pair's payload through the editor's Add or UpdateKeyValuePayload.
  bool WriteRecord(absl::string_view key, absl::string_view value, const Entry& record,
                   bool add);
  // Moves dictionary_count by new - old, not below 0.
  void AdjustDictionaryCount(int64_t old_count, int64_t new_count);
  // Removes a stored pair, with a tombstone or physically.
  bool RemovePair(absl::string_view key, absl::string_view value, bool keep_tombstone);
  uint16_t Today() const { return GetCurrentDay(clock_); }
  static bool ReencodePayloads(MutableDictionaryInterface* dictionary, Editor* editor,
                               const PayloadEncoderInterface& from,
                               const PayloadEncoderInterface& to);

  mutable absl::Mutex mutex_;
  bool loaded_ = false;
  proto::UserDictionaryMetaData meta_data_;
  DataVersionHeader header_;
  // The encoder outlives the dictionary that may hold it, the dictionary its editor.
  std::unique_ptr<PayloadEncoderInterface> payload_encoder_;
  std::unique_ptr<MutableDictionaryInterface> dictionary_;
  std::unique_ptr<Editor, DictionaryObjectDeleter> editor_;
  Quantizer quantizer_;
  mutable MemoryChunk scratch_;
  std::atomic<int32_t> base_count_{0};
  util::Clock* clock_ = util::Clock::RealClock();

  template <typename Base>
  friend class UserDictionaryCountFilter;
};

class DoubleTrieUserDictionary : public UserDictionary {
 protected:
  MutableDictionaryInterface* CreateUnderlyingMutableDictionary() const override;
  std::string GetUnderlyingMutableDictionaryName() const override { return "MutableDictionary"; }
  std::string GetClassName() const override { return "DoubleTrieUserDictionary"; }
};

class SingleTrieUserDictionary : public UserDictionary {
 protected:
  MutableDictionaryInterface* CreateUnderlyingMutableDictionary() const override;
  std::string GetUnderlyingMutableDictionaryName() const override {
    return "SingleTrieMutableDictionary";
  }
  std::string GetClassName() const override { return "SingleTrieUserDictionary"; }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_H_
