// SettingManagerInterface: the registry of an input engine's setting strings, keyed by (engine
// id, user id, setting type). Engine ids may be versioned: "<engine id>#<version>".
//
//   manager->EnrollSettingScheme("pinyin", kDefaultUserId, scheme_bytes);
//   TaggedRefcountedPtr<std::string>* setting =
//       manager->RefAndGetSetting("pinyin", "alice", proto::DECODER_SETTING);
//   if (setting != nullptr) {
//     ... parse *setting->value() ...       // tag() 1 later means: fetch it again
//     setting->DecRef();
//   }
//
// The manager stores bytes only; it never parses a setting other than the scheme carrying them,
// and calls nobody when a setting changes: holders learn it from the tag of the value they hold.
// Thread-safe: every operation may be called from any thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_INTERFACE_H_

#include <cstdint>
#include <string>

#include "absl/container/btree_set.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The user id of settings that serve every user without settings of their own.
inline constexpr char kDefaultUserId[] = "default_user";

class SettingManagerInterface {
 public:
  virtual ~SettingManagerInterface() = default;

  // Stores a copy of `value` under the key, replacing (and tagging) an earlier value. False for
  // type 0 (UNKNOWN_SETTING_TYPE), which changes nothing.
  virtual bool EnrollSetting(const std::string& engine_id, const std::string& user_id, int32_t type,
                             const std::string& value) = 0;
  // Parses a serialized SettingScheme and stores every setting it carries under the engine ids
  // its version setting names, withdrawing the types it does not carry. Bytes that do not parse
  // log "Parsing from setting scheme failed." and answer false, changing nothing.
  virtual bool EnrollSettingScheme(const std::string& engine_id, const std::string& user_id,
                                   const std::string& serialized_scheme) = 0;
  // Whether exactly this key is stored (no default-user fallback). False for type 0.
  virtual bool IsSettingEnrolled(const std::string& engine_id, const std::string& user_id,
                                 int32_t type) const = 0;
  virtual bool IsSettingVersionEnrolled(const std::string& engine_id, const std::string& user_id,
                                        const std::string& version, int32_t type) const;
  // Removes the key, tagging its value. True whether or not it was stored; false for type 0.
  virtual bool WithdrawSetting(const std::string& engine_id, const std::string& user_id,
                               int32_t type) = 0;
  virtual bool WithdrawSettingVersion(const std::string& engine_id, const std::string& user_id,
                                      const std::string& version, int32_t type);
  // The stored value with one more reference, which the caller drops with DecRef. A user without
  // the setting gets the default user's; null when neither is stored.
  virtual TaggedRefcountedPtr<std::string>* RefAndGetSetting(const std::string& engine_id,
                                                             const std::string& user_id,
                                                             int32_t type) const = 0;
  virtual TaggedRefcountedPtr<std::string>* RefAndGetSettingVersion(const std::string& engine_id,
                                                                    const std::string& user_id,
                                                                    const std::string& version,
                                                                    int32_t type) const;
  // The engine id of every stored key (versioned ones as stored), sorted, without repeats.
  virtual absl::btree_set<std::string> GetEnrolledEngineIds() const = 0;

  // `engine_id` for an empty version, else "<engine_id>#<version>".
  static std::string GetVersionedEngineID(const std::string& engine_id, const std::string& version);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_MANAGER_INTERFACE_H_
