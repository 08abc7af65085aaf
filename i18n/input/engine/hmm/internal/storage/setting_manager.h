// SettingManager: the one implementation of SettingManagerInterface, a map from (engine id, user
// id, setting type) to a reference-counted setting string under one mutex.
//
// Each stored value carries the manager's reference. Replacing or withdrawing a value sets its
// tag to 1 before dropping that reference, so a holder's copy stays readable and shows that it
// is stale; the string is freed with the last reference. A scheme is applied under the mutex as
// a whole, so readers never see half of one.
//
// Setting schemes are outside data: bytes that do not parse change nothing. Thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_H_

#include <cstdint>
#include <string>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/container/btree_set.h"
#include "absl/container/node_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

namespace proto {
class SettingScheme;
}  // namespace proto

class SettingManager : public SettingManagerInterface {
 public:
  SettingManager() = default;
  // Drops the manager's reference on every stored value (without tagging them); values that
  // holders still reference live on until their last DecRef.
  ~SettingManager() override;
  SettingManager(const SettingManager&) = delete;
  SettingManager& operator=(const SettingManager&) = delete;

  bool EnrollSetting(const std::string& engine_id, const std::string& user_id, int32_t type,
                     const std::string& value) override;
  bool EnrollSettingScheme(const std::string& engine_id, const std::string& user_id,
                           const std::string& serialized_scheme) override;
  bool IsSettingEnrolled(const std::string& engine_id, const std::string& user_id,
                         int32_t type) const override;
  bool WithdrawSetting(const std::string& engine_id, const std::string& user_id,
                       int32_t type) override;
  TaggedRefcountedPtr<std::string>* RefAndGetSetting(const std::string& engine_id,
                                                     const std::string& user_id,
                                                     int32_t type) const override;
  absl::btree_set<std::string> GetEnrolledEngineIds() const override;

 private:
  struct SettingKey {
    std::string engine_id;
    std::string user_id;
    int32_t type;

    bool operator==(const SettingKey& other) const {
      return type == other.type && engine_id == other.engine_id && user_id == other.user_id;
    }
    template <typename H>
    friend H AbslHashValue(H state, const SettingKey& key) {
      return H::combine(std::move(state), key.engine_id, key.user_id, key.type);
    }
  };

  void EnrollLocked(SettingKey key, const std::string& value) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void WithdrawLocked(const SettingKey& key) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Stores every setting type of `scheme` under `engine_id`, withdrawing the absent ones.
  void EnrollSchemeLocked(const std::string& engine_id, const std::string& user_id,
                          const proto::SettingScheme& scheme) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable absl::Mutex mutex_;
  absl::node_hash_map<SettingKey, TaggedRefcountedPtr<std::string>*> settings_
      ABSL_GUARDED_BY(mutex_);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_H_
