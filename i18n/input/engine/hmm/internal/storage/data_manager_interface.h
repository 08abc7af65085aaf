// DataManagerInterface: the input engine's registry of data items. Items are enrolled under data
// ids, one by one or as a whole data scheme; their models are created on the first request and
// shared through reference-counted handles.
//
//   manager->EnrollDataScheme(scheme_bytes);
//   refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> model(
//       manager->RefAndGetDataModel("pinyin_lm"));
//   if (model == nullptr || model->tag() == 1) ...   // absent, or re-enrolled since: fetch again
//
// Failures answer false or null and log one error line. Thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_INTERFACE_H_

#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DataManagerInterface {
 public:
  virtual ~DataManagerInterface() = default;

  // Enrols (or replaces) one item; false when `info` is invalid or its descriptor cannot be
  // duplicated. A model made from the previous item is tagged obsolete.
  virtual bool EnrollData(const std::string& data_id, const DataInfo& info) = 0;
  // Enrols every item of a serialized DataScheme; true when it parses, its format version is
  // acceptable and every item was enrolled. A failing item does not stop the others.
  virtual bool EnrollDataScheme(const std::string& serialized_scheme) = 0;
  // Runs the installer a serialized InstallDataParams names.
  virtual bool InstallDataInStorage(const std::string& serialized_params) = 0;
  virtual bool IsDataEnrolled(const std::string& data_id) = 0;
  // Forgets an item, tagging its model obsolete; false when it was not enrolled.
  virtual bool WithdrawData(const std::string& data_id) = 0;
  // Withdraws the id of every item of a serialized DataScheme; true when every one was enrolled.
  virtual bool WithdrawDataScheme(const std::string& serialized_scheme) = 0;
  // The stored item, or null when absent or invalid. Valid until the id is withdrawn; must not be
  // read while another thread may withdraw or re-enrol the id.
  virtual const DataInfo* GetDataInfo(const std::string& data_id) const = 0;
  // The item's model with one reference for the caller (released with DecRef), created on first
  // use; null when the id is absent or no model can be made (retried on the next call).
  virtual TaggedRefcountedPtr<DataModelInterface>* RefAndGetDataModel(
      const std::string& data_id) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_INTERFACE_H_
