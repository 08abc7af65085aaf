// MutableDictionaryAccessorInterface: the editing interface to one user's mutable word dictionary
// for one input engine: inserting words with the source tokens typed for them, changing their
// counts, removing them, exporting every entry for synchronisation, persisting, compacting, and
// working on a private copy or a fresh empty dictionary.
//
//   std::vector<MutableDictionaryEntry> entries;
//   entries.reserve(old_accessor->GetDictionarySize());
//   if (old_accessor->Export(/*flags=*/2, &entries)) {
//     for (const MutableDictionaryEntry& e : entries) {
//       new_accessor->InsertOrUpdate(e.source_tokens, e.language_ids, e.value, e.count,
//                                    e.is_modified, /*is_exact=*/true);
//     }
//     new_accessor->Persist(&persister);
//   }
//
// Errors: operations answer false (or 0) when the accessor holds no dictionary or the input is
// refused (negative count, over-long value, language ids that do not match the tokens, a value
// that cannot be keyed). Thread-safe: every operation takes the accessor's reader/writer lock.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_MUTABLE_DICTIONARY_ACCESSOR_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_MUTABLE_DICTIONARY_ACCESSOR_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// One exported entry.
struct MutableDictionaryEntry {
  // The key decoded into source tokens, text order; empty for an entry keyed by the value's own
  // target tokens.
  std::vector<std::string> source_tokens;
  std::vector<int32_t> language_ids;  // one per source token
  std::string value;
  int32_t count = 0;
  bool is_modified = false;  // changed since the last synchronisation
  bool all_primary = false;  // keyed by full and typed tokens only
  int32_t entry_type = 0;    // 0 typed, 1 typed prefix completed by full tokens, 2 other
};

class MutableDictionaryAccessorInterface {
 public:
  virtual ~MutableDictionaryAccessorInterface() = default;

  // Reloads the managers and the dictionary when their data changed.
  virtual void RefreshData() = 0;
  // Moves to another user and the shared dictionary under `data_id`.
  virtual void ResetUser(const std::string& user_id, const std::string& data_id) = 0;
  // Appends every entry to `entries`, filtered by `flags`: 1 only modified entries, 2 only
  // all-primary ones, 4 no entries of type 2. True when the dictionary is empty or fewer
  // entries failed to decode than were read (the failures are logged as one count).
  virtual bool Export(int flags, std::vector<MutableDictionaryEntry>* entries) const = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  // Shrinks the dictionary to at most 90 % of `size` entries.
  virtual bool Compact(size_t size) = 0;
  virtual uint64_t GetDictionarySize() const = 0;
  virtual int64_t GetDictionaryCount() const = 0;
  virtual uint64_t GetLastSyncTime() const = 0;
  virtual void SetLastSyncTime(uint64_t time) = 0;
  // Inserts `value` keyed by the typed tokens (and their full and initial forms).
  virtual bool InsertOrUpdate(const std::vector<std::string>& source_tokens,
                              const std::vector<int32_t>& language_ids, const std::string& value,
                              int32_t count, bool is_modified, bool is_exact) = 0;
  virtual bool InsertOrUpdate(const std::vector<std::string>& source_tokens,
                              const std::string& value, int32_t count, bool is_modified) = 0;
  // Inserts `value` keyed by the value alone.
  virtual bool InsertOrUpdate(const std::string& value, int32_t count, bool is_modified) = 0;
  // Adds to the count (count 0 changes nothing and is true).
  virtual bool AddCount(const std::vector<std::string>& source_tokens,
                        const std::vector<int32_t>& language_ids, const std::string& value,
                        int32_t count, bool is_exact) = 0;
  virtual bool AddCount(const std::vector<std::string>& source_tokens, const std::string& value,
                        int32_t count) = 0;
  virtual bool DecreaseCount(const std::vector<std::string>& source_tokens,
                             const std::vector<int32_t>& language_ids, const std::string& value,
                             int32_t count) = 0;
  virtual bool DecreaseCount(const std::vector<std::string>& source_tokens,
                             const std::string& value, int32_t count) = 0;
  // Clears the modified flag of the entry keyed exactly by the typed tokens.
  virtual bool MarkAsUnmodified(const std::vector<std::string>& source_tokens,
                                const std::vector<int32_t>& language_ids,
                                const std::string& value) = 0;
  virtual bool MarkAsUnmodified(const std::vector<std::string>& source_tokens,
                                const std::string& value) = 0;
  // Removes (leaving tombstones) the entries of `value` under the typed tokens, or under every
  // key when no tokens are given.
  virtual bool Remove(const std::vector<std::string>& source_tokens,
                      const std::vector<int32_t>& language_ids, const std::string& value) = 0;
  virtual bool Remove(const std::vector<std::string>& source_tokens, const std::string& value) = 0;
  virtual bool Remove(const std::string& value) = 0;
  virtual bool Clear() = 0;
  // Continues on a private copy of the dictionary.
  virtual bool DuplicateDictionary() = 0;
  // Continues on a new empty dictionary of its own.
  virtual bool NewEmptyDictionary() = 0;
  virtual std::string GetSettingVersion() = 0;
  virtual void OnSettingChanged(proto::SettingType setting_type,
                                const std::string& serialized_setting) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_MUTABLE_DICTIONARY_ACCESSOR_INTERFACE_H_
