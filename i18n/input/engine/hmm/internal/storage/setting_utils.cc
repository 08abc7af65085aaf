/*
 * Small helpers over the data setting messages: one turns a serialized DataIdList into a vector of
 * ids, the other adds a dictionary item to a DictionaryDataSetting only when no item with the same
 * type and data id is already there.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace setting_utils {

bool ParseDataIds(absl::string_view serialized, std::vector<std::string>* ids) {
  // Cleared first so a failed parse leaves `*ids` empty rather than holding stale ids.
  ids->clear();
  proto::DataIdList list;
  // The size is narrowed to int because ParseFromArray takes an int length.
  if (!list.ParseFromArray(serialized.data(), static_cast<int>(serialized.size()))) return false;
  ids->assign(list.data_id().begin(), list.data_id().end());
  return true;
}

bool InsertDictionaryDataSettingItem(proto::DictionaryDataSetting_DictionaryType type,
                                     absl::string_view data_id,
                                     proto::DictionaryDataSetting* setting) {
  // A linear scan for an exact (type, data_id) pair; the same data id under another type is still
  // added.
  for (const proto::DictionaryDataSetting::Item& item : setting->item()) {
    if (item.dictionary_type() == type && item.data_id() == data_id) return false;
  }
  proto::DictionaryDataSetting::Item* item = setting->add_item();
  item->set_dictionary_type(type);
  item->set_data_id(std::string(data_id));
  return true;
}

}  // namespace setting_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
