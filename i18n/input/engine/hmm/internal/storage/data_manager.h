// DataManager: the DataManagerInterface of an engine factory. Models are created by the creator
// an item names (GenericDataModelCreator by default) under the manager's lock, so concurrent
// first requests for one id make one model; creators call back only the *Unlocked operations.
//
// Scheme items located by symbol are looked up in the process image; a scheme's bundle library
// is never loaded, since that would run its code. Relative locations may not leave the data
// directory through "..". A scheme read from a model's own files (EnrollModelDataScheme) may
// name no file outside the model's directory at all; a scheme a caller builds in code keeps its
// absolute paths.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_H_

#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/container/flat_hash_map.h"
#include "absl/container/node_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_creator_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DataManager : public DataManagerInterface, public DataModelCreatorInterface::Delegate {
 public:
  DataManager() = default;
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;
  // Drops the manager's reference of every model and closes every duplicated descriptor.
  ~DataManager() override;

  bool EnrollData(const std::string& data_id, const DataInfo& info) override;
  bool EnrollDataScheme(const std::string& serialized_scheme) override;
  // Enrols a scheme read from the files of a model in `model_directory` (a downloaded package)
  // as EnrollDataScheme does, except that an item whose file lies outside that directory (an
  // absolute location elsewhere, a location with a ".." component, or a data directory
  // elsewhere) is refused as a relative location with ".." is: an ERROR line names the
  // location, the item is not enrolled, the others are, and the call answers false.
  bool EnrollModelDataScheme(const std::string& serialized_scheme,
                             absl::string_view model_directory);
  bool InstallDataInStorage(const std::string& serialized_params) override;
  bool IsDataEnrolled(const std::string& data_id) override;
  bool WithdrawData(const std::string& data_id) override;
  bool WithdrawDataScheme(const std::string& serialized_scheme) override;
  const DataInfo* GetDataInfo(const std::string& data_id) const override;
  TaggedRefcountedPtr<DataModelInterface>* RefAndGetDataModel(const std::string& data_id) override;

  // As RefAndGetDataModel and the locked half of EnrollData; the caller holds the lock.
  TaggedRefcountedPtr<DataModelInterface>* RefAndGetDataModelUnlocked(
      const std::string& data_id) override ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool EnrollDataUnlocked(const std::string& data_id, const DataInfo& info) override
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

 private:
  using ModelHandle = TaggedRefcountedPtr<DataModelInterface>;

  // EnrollDataScheme, or EnrollModelDataScheme when `model_directory` is given.
  bool EnrollScheme(const std::string& serialized_scheme, const std::string* model_directory);

  // Tags the id's model obsolete and drops the manager's reference of it.
  void MarkModelObsolete(const std::string& data_id) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable absl::Mutex mutex_;
  // Node-based, so that a stored DataInfo keeps its address until its id is withdrawn.
  absl::node_hash_map<std::string, DataInfo> data_infos_ ABSL_GUARDED_BY(mutex_);
  // Null after the model was marked obsolete; otherwise holds one reference.
  absl::flat_hash_map<std::string, ModelHandle*> data_models_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MANAGER_H_
