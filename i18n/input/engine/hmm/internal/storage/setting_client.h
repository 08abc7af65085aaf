// SettingClient: follows the settings of one engine component. It holds one reference of the
// current value of each subscribed setting type and, on request, re-reads them from the setting
// manager and tells its delegate about every value whose text changed.
//
//   const proto::SettingType kTypes[] = {proto::DECODER_SETTING, proto::LANGUAGE_MODEL_DATA_SETTING};
//   SettingClient client(manager, "pinyin", "alice", kTypes, 2, this);
//   client.RefreshSetting();   // OnSettingChanged per changed type, then AfterSettingsChanged
//   const std::string* decoder = client.GetSetting(proto::DECODER_SETTING);
//
// A missing setting has the empty text. Not thread-safe: one component thread uses a client; the
// handles it holds may be released by the manager on any thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_CLIENT_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_CLIENT_H_

#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class SettingDelegate {
 public:
  virtual ~SettingDelegate() = default;
  // The text of `type` is now `value` (empty when the setting is gone).
  virtual void OnSettingChanged(proto::SettingType type, const std::string& value) = 0;
  // Called once after a refresh that reported changes.
  virtual void AfterSettingsChanged() {}
};

class SettingClient {
 public:
  // Subscribes to `type_count` types (a type given twice is followed twice) of the engine id,
  // versioned with `version` when it is not empty. Fetches nothing yet. `manager` and `delegate`
  // must outlive the client.
  SettingClient(SettingManagerInterface* manager, const std::string& engine_id,
                const std::string& user_id, const proto::SettingType* types, int type_count,
                SettingDelegate* delegate);
  SettingClient(SettingManagerInterface* manager, const std::string& engine_id,
                const std::string& user_id, const std::string& version,
                const proto::SettingType* types, int type_count, SettingDelegate* delegate);
  SettingClient(const SettingClient&) = delete;
  SettingClient& operator=(const SettingClient&) = delete;
  virtual ~SettingClient();

  // Switches to `user_id` and re-reads every setting; true when a text changed.
  virtual bool ResetUserId(const std::string& user_id);
  // Re-reads the settings not yet fetched or marked obsolete; true when a text changed.
  virtual bool RefreshSetting();

  // The held value of the first subscription of `type`, or null.
  TaggedRefcountedPtr<std::string>* FindSettingPtr(proto::SettingType type) const;
  // The held text of the first subscription of `type`, or null when none is held.
  const std::string* GetSetting(proto::SettingType type) const;

 private:
  struct Subscription {
    proto::SettingType type;
    TaggedRefcountedPtr<std::string>* setting = nullptr;  // one reference owned
  };

  bool ReadSettings(bool force);

  SettingManagerInterface* manager_;
  std::string versioned_engine_id_;
  std::string user_id_;
  SettingDelegate* delegate_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_CLIENT_H_
