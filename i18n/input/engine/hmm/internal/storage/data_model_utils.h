// Creating a registered data model and loading it in one step: by type name, by the type-name
// header at the start of an image, or from a file.
//
//   size_t consumed = 0;
//   std::unique_ptr<DataModelInterface> model(
//       storage_utils::CreateModelWithNameHeader(chunk, options, &consumed));
//
// Every returned model is new and owned by the caller; null means the name did not resolve to a
// registered class (no alias of an alias is followed) or the load failed. Only the file-based
// helper logs. Thread-safe: the registries are only read.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_UTILS_H_

#include <cstddef>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace storage_utils {

// Creates the model named `type_name` and loads it from the image at the start of `chunk`.
// Stores the bytes the image occupies in `*consumed` (when given) on success.
DataModelInterface* CreateModelFromMemoryChunkByName(const MemoryChunk& chunk,
                                                     const std::string& type_name,
                                                     const std::string& options,
                                                     size_t* consumed);

// Reads the type-name header at the start of `chunk` (at most 128 ASCII bytes, padded to 8) and
// loads the named model from the bytes after it. A bad header leaves `*consumed` untouched;
// otherwise `*consumed` (when given) is the padded header length plus what the model occupies,
// which is the header length alone when no model resulted.
DataModelInterface* CreateModelWithNameHeader(const MemoryChunk& chunk, const std::string& options,
                                              size_t* consumed);

// As CreateModelFromMemoryChunkByName, for a model that must be a `Model`: null also when the
// registered class is of another kind.
template <typename Model>
std::unique_ptr<Model> CreateTypedModelFromMemoryChunkByName(const MemoryChunk& chunk,
                                                            const std::string& type_name,
                                                            const std::string& options,
                                                            size_t* consumed) {
  std::unique_ptr<DataModelInterface> model(
      CreateModelFromMemoryChunkByName(chunk, type_name, options, consumed));
  if (dynamic_cast<Model*>(model.get()) == nullptr) return nullptr;
  return std::unique_ptr<Model>(static_cast<Model*>(model.release()));
}

// Creates the model named `type_name` and loads it from the file at `path`. Logs an error when
// the class cannot load from files or the load fails.
DataModelInterface* CreateModelFromFileByName(const std::string& type_name,
                                              const std::string& path, const std::string& options);

}  // namespace storage_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_UTILS_H_
