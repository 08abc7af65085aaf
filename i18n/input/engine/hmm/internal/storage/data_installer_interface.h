// DataInstallerInterface: installs data into the engine's storage, chosen by name from the
// installer registry. No installer is registered in this library.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INSTALLER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INSTALLER_INTERFACE_H_

#include "i18n/input/engine/hmm/internal/storage/install_data_params.pb.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DataInstallerInterface {
 public:
  virtual ~DataInstallerInterface() = default;
  virtual bool Install(const proto::InstallDataParams& params) = 0;
};

using DataInstallerInterfaceRegisterer =
    util_registration::FactoryRegisterer<DataInstallerInterface*>;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INSTALLER_INTERFACE_H_
