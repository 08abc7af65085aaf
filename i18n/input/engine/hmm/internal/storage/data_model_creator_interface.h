// DataModelCreatorInterface: turns an enrolled data item into a loaded data model. Creators are
// registered by name and made for one Create call by the data manager, which they may ask for
// other items through their delegate (the manager's lock is held meanwhile).
//
//   std::unique_ptr<DataModelCreatorInterface> creator(
//       DataModelCreatorInterfaceRegisterer::CreateByNameOrDie("GenericDataModelCreator", manager));
//   std::unique_ptr<DataModelInterface> model(creator->Create(id, &info));
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_CREATOR_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_CREATOR_INTERFACE_H_

#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DataModelCreatorInterface {
 public:
  // What a creator may ask of the data manager while the manager's lock is held.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // The model of another item, with one reference for the caller, or null.
    virtual TaggedRefcountedPtr<DataModelInterface>* RefAndGetDataModelUnlocked(
        const std::string& data_id) = 0;
    virtual bool EnrollDataUnlocked(const std::string& data_id, const DataInfo& info) = 0;
  };

  virtual ~DataModelCreatorInterface() = default;
  // A new, loaded model owned by the caller, or null.
  virtual DataModelInterface* Create(const std::string& data_id, const DataInfo* info) = 0;
};

using DataModelCreatorInterfaceRegisterer =
    util_registration::FactoryRegisterer<DataModelCreatorInterface*,
                                         DataModelCreatorInterface::Delegate*>;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_CREATOR_INTERFACE_H_
