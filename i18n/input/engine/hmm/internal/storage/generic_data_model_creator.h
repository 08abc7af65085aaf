// GenericDataModelCreator: the creator of every data item whose creator name is empty or
// "GenericDataModelCreator". The model class comes from the item's data type (a fixed table), its
// type name, or the type-name header at the start of its image; the bytes come from the item's
// file (mapped), descriptor range (mapped) or memory chunk.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERIC_DATA_MODEL_CREATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERIC_DATA_MODEL_CREATOR_H_

#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_model_creator_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class GenericDataModelCreator : public DataModelCreatorInterface {
 public:
  // Keeps `delegate`, which this creator never calls.
  explicit GenericDataModelCreator(Delegate* delegate);

  // A new loaded model, or null when the item's class is unknown or its load fails (nothing
  // logged but the mapping warnings). `data_id` is not used.
  DataModelInterface* Create(const std::string& data_id, const DataInfo* info) override;

  // The model type name of a data type of the fixed table, or null when it has none.
  static const std::string* TypeNameOfDataType(int data_type);

 private:
  [[maybe_unused]] Delegate* delegate_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERIC_DATA_MODEL_CREATOR_H_
