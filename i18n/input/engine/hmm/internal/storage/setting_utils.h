// Helpers for data settings: the data ids a setting lists, and the items of a dictionary data
// setting.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_UTILS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace setting_utils {

// Replaces `*ids` with the data ids of a serialized DataIdList, in order. False, with `*ids`
// empty, when the bytes do not parse.
bool ParseDataIds(absl::string_view serialized, std::vector<std::string>* ids);

// Appends an item of `type` and `data_id` unless one with both is already there (false).
bool InsertDictionaryDataSettingItem(proto::DictionaryDataSetting_DictionaryType type,
                                     absl::string_view data_id,
                                     proto::DictionaryDataSetting* setting);

}  // namespace setting_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SETTING_UTILS_H_
