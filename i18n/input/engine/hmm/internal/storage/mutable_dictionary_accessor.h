// MutableDictionaryAccessor: the editing interface to one user's user dictionary for one engine.
// It finds the dictionary through the data manager by data id (or works on one of its own),
// follows MUTABLE_DICTIONARY_ACCESSOR_SETTING, turns a value and the tokens typed for it into
// dictionary keys with a KeyGenerator, and edits, exports, persists and compacts the dictionary.
//
//   MutableDictionaryAccessor accessor(engine_id, user_id, "user_dictionary", &data_manager,
//                                      &setting_manager);
//   accessor.InsertOrUpdate({"ni", "hao"}, {lang, lang}, value, /*count=*/1,
//                           /*is_modified=*/true, /*is_exact=*/true);
//   accessor.Persist(&persister);
//
// Modes: the first constructor works on the data manager's shared dictionary under the data id
// and reloads it when the data manager marks it obsolete; the second constructor,
// DuplicateDictionary and NewEmptyDictionary put the accessor on a dictionary of its own, which
// the caller persists (nothing is written back to the data manager).
//
// Each stored entry's key is the encoding of a generated key's tokens, last token first when the
// dictionary's property says its keys are reversed; its count is the given count scaled by the
// key's probability (at least 1). With the setting's target-token-key flag every edit also
// touches the entry keyed by the value's own characters (entry type 2 when tokens were typed).
//
// Errors: operations answer false or 0 when the accessor holds no dictionary (available() is
// false) or the input is refused; see MutableDictionaryAccessorInterface.
//
// Thread-safety: thread-safe. The accessor's reader/writer lock is always taken before the held
// dictionary's own lock; queries, Export and Persist take both as readers, every other operation
// takes the accessor's as a writer. Key generation runs under the accessor's lock only.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/key_generator.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/mutable_dictionary_accessor_interface.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"
#include "i18n/input/engine/hmm_internal.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class MutableDictionaryAccessor : public MutableDictionaryAccessorInterface,
                                  public SettingDelegate {
 public:
  // The language id of typed tokens given without one.
  static constexpr int32_t kDefaultLanguageId = 26;

  // Works on the data manager's dictionary under `data_id`. Its settings are read under the
  // dictionary's version when a version setting is enrolled for it, else under no version; a
  // dictionary without a version gets the engine's version setting. Both managers must outlive
  // the accessor.
  MutableDictionaryAccessor(const std::string& engine_id, const std::string& user_id,
                            const std::string& data_id, DataManagerInterface* data_manager,
                            SettingManagerInterface* setting_manager);
  // Works on a new empty dictionary of its own, with settings read under `version` (the
  // engine's version setting when empty).
  MutableDictionaryAccessor(const std::string& engine_id, const std::string& user_id,
                            DataManagerInterface* data_manager,
                            SettingManagerInterface* setting_manager, const std::string& version);
  ~MutableDictionaryAccessor() override;
  MutableDictionaryAccessor(const MutableDictionaryAccessor&) = delete;
  MutableDictionaryAccessor& operator=(const MutableDictionaryAccessor&) = delete;

  void RefreshData() override;
  void ResetUser(const std::string& user_id, const std::string& data_id) override;
  bool Export(int flags, std::vector<MutableDictionaryEntry>* entries) const override;
  bool Persist(StoragePersisterInterface* persister) const override;
  bool Compact(size_t size) override;
  uint64_t GetDictionarySize() const override;
  int64_t GetDictionaryCount() const override;
  uint64_t GetLastSyncTime() const override;
  void SetLastSyncTime(uint64_t time) override;
  bool InsertOrUpdate(const std::vector<std::string>& source_tokens,
                      const std::vector<int32_t>& language_ids, const std::string& value,
                      int32_t count, bool is_modified, bool is_exact) override;
  bool InsertOrUpdate(const std::vector<std::string>& source_tokens, const std::string& value,
                      int32_t count, bool is_modified) override;
  bool InsertOrUpdate(const std::string& value, int32_t count, bool is_modified) override;
  bool AddCount(const std::vector<std::string>& source_tokens,
                const std::vector<int32_t>& language_ids, const std::string& value, int32_t count,
                bool is_exact) override;
  bool AddCount(const std::vector<std::string>& source_tokens, const std::string& value,
                int32_t count) override;
  bool DecreaseCount(const std::vector<std::string>& source_tokens,
                     const std::vector<int32_t>& language_ids, const std::string& value,
                     int32_t count) override;
  bool DecreaseCount(const std::vector<std::string>& source_tokens, const std::string& value,
                     int32_t count) override;
  bool MarkAsUnmodified(const std::vector<std::string>& source_tokens,
                        const std::vector<int32_t>& language_ids,
                        const std::string& value) override;
  bool MarkAsUnmodified(const std::vector<std::string>& source_tokens,
                        const std::string& value) override;
  bool Remove(const std::vector<std::string>& source_tokens,
              const std::vector<int32_t>& language_ids, const std::string& value) override;
  bool Remove(const std::vector<std::string>& source_tokens, const std::string& value) override;
  bool Remove(const std::string& value) override;
  bool Clear() override;
  bool DuplicateDictionary() override;
  bool NewEmptyDictionary() override;
  std::string GetSettingVersion() override { return version_; }
  // Runs inside the setting client's refresh, which the accessor calls under its writer lock.
  void OnSettingChanged(proto::SettingType setting_type,
                        const std::string& serialized_setting) override;

  // Whether a token dictionary manager and a dictionary are held.
  bool available() const;
  // The held dictionary, for tests and the owner's own reads (under its lock); null when none.
  UserDictionary* dictionary() const;

  // The version setting of (engine id, user id); "" when none or unparseable (logged).
  static std::string GetDefaultVersion(SettingManagerInterface* setting_manager,
                                       const std::string& engine_id, const std::string& user_id);

 private:
  using DictionaryHandle = refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>;

  void CreateManagers(SettingManagerInterface* setting_manager, const std::string& user_id);
  void InternalRefreshData() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void ReloadMutableDictionary(const std::string& data_id) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void RefreshDictionaryProperties() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  internal::proto::DictionaryPropertyProto GetPropertyFromSetting()
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::string GetUserDictionaryClassNameFromSetting() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The parsed accessor setting, or false when none is held or it does not parse.
  bool ReadAccessorSetting(proto::MutableDictionaryAccessorSetting* setting)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool InternalNewEmptyDictionary() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::unique_ptr<UserDictionary> CopyMutableDictionary() const ABSL_SHARED_LOCKS_REQUIRED(mutex_);
  void HoldOwnDictionary(std::unique_ptr<UserDictionary> dictionary)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  // Adds to or subtracts from the count of every key generated for (source tokens, value), stopping
  // at the first key the dictionary refuses, and of the value's target-token key when enabled.
  // With no generated key the source-token result is `keyed_without_keys`.
  using CountChange = bool (UserDictionary::*)(absl::string_view, absl::string_view, int, bool,
                                                bool, int);
  bool ChangeCount(CountChange change, const std::vector<std::string>& source_tokens,
                   const std::vector<int32_t>& language_ids, const std::string& value,
                   int32_t count, bool is_exact, bool keyed_without_keys)
      ABSL_LOCKS_EXCLUDED(mutex_);

  bool IsValueTooLong(const std::string& value) const ABSL_SHARED_LOCKS_REQUIRED(mutex_);
  std::string KeyString(const KeyGenerator::ScoredKey& key) const
      ABSL_SHARED_LOCKS_REQUIRED(mutex_);
  // The key of the value's own target tokens; false when a character has no target token.
  bool TargetTokenKey(const std::string& value, std::string* key) const
      ABSL_SHARED_LOCKS_REQUIRED(mutex_);
  static int32_t ScaledCount(int32_t count, const KeyGenerator::ScoredKey& key);
  bool RemoveByValue(const std::string& value) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  bool available_ ABSL_GUARDED_BY(mutex_) = false;
  bool own_dictionary_mode_ ABSL_GUARDED_BY(mutex_) = false;
  bool enable_target_token_key_ ABSL_GUARDED_BY(mutex_) = false;
  mutable absl::Mutex mutex_;
  const std::string engine_id_;
  std::string data_id_ ABSL_GUARDED_BY(mutex_);
  std::string version_;  // fixed after construction
  DataManagerInterface* const data_manager_;
  // Members below are destroyed in reverse order: the key generator's iterators before the
  // expander manager that made them.
  std::unique_ptr<SettingClient> setting_client_;
  internal::proto::DictionaryPropertyProto property_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<TokenDictionaryManager> token_dictionary_manager_;
  DictionaryHandle dictionary_handle_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<TokenExpanderManager> token_expander_manager_;
  std::unique_ptr<KeyGenerator> key_generator_ ABSL_GUARDED_BY(mutex_);
  std::string negligible_target_chars_ ABSL_GUARDED_BY(mutex_);
  bool disable_key_expansion_ ABSL_GUARDED_BY(mutex_) = false;
  int32_t max_value_length_ ABSL_GUARDED_BY(mutex_) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_H_
