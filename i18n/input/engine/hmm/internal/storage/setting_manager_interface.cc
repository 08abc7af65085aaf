/*
 * Provides the default versioned helpers of the interface. Each one builds the versioned engine id
 * and forwards to the matching plain virtual method, so an implementation only has to handle plain
 * keys.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"

#include "absl/strings/str_cat.h"

namespace i18n_input {
namespace engine {
namespace hmm {

std::string SettingManagerInterface::GetVersionedEngineID(const std::string& engine_id,
                                                          const std::string& version) {
  // An empty version leaves the id unversioned, so a versioned helper called with an empty version
  // behaves exactly like the plain call.
  if (version.empty()) return engine_id;
  // Example: ("e", "v2") gives "e#v2".
  return absl::StrCat(engine_id, "#", version);
}

bool SettingManagerInterface::IsSettingVersionEnrolled(const std::string& engine_id,
                                                       const std::string& user_id,
                                                       const std::string& version,
                                                       int32_t type) const {
  return IsSettingEnrolled(GetVersionedEngineID(engine_id, version), user_id, type);
}

bool SettingManagerInterface::WithdrawSettingVersion(const std::string& engine_id,
                                                     const std::string& user_id,
                                                     const std::string& version, int32_t type) {
  return WithdrawSetting(GetVersionedEngineID(engine_id, version), user_id, type);
}

TaggedRefcountedPtr<std::string>* SettingManagerInterface::RefAndGetSettingVersion(
    const std::string& engine_id, const std::string& user_id, const std::string& version,
    int32_t type) const {
  return RefAndGetSetting(GetVersionedEngineID(engine_id, version), user_id, type);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
