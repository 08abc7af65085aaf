/*
 * Turns a type name, an in-memory image with a type-name header, or a file path into a newly
 * created, loaded model. The header path parses the name and hands the remaining bytes to the
 * by-name path. Both memory paths create through DataModelFactory and discard the model when its
 * load fails.
 */
#include "i18n/input/engine/hmm/internal/storage/data_model_utils.h"

#include <memory>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace storage_utils {

DataModelInterface* CreateModelFromMemoryChunkByName(const MemoryChunk& chunk,
                                                     const std::string& type_name,
                                                     const std::string& options,
                                                     size_t* consumed) {
  // The unique_ptr deletes the model on a failed load; release hands ownership to the caller only
  // on success, and consumed is written only then.
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(type_name));
  if (model == nullptr) return nullptr;
  absl::StatusOr<size_t> loaded = model->LoadFromMemoryChunk(chunk, options);
  if (!loaded.ok()) return nullptr;
  if (consumed != nullptr) *consumed = *loaded;
  return model.release();
}

DataModelInterface* CreateModelWithNameHeader(const MemoryChunk& chunk, const std::string& options,
                                              size_t* consumed) {
  constexpr size_t kAlignment = 8;
  size_t header_length = 0;
  std::string type_name;
  if (!buffer_utils::ReadTypeNameFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), kAlignment, &header_length, &type_name)) {
    return nullptr;
  }
  // header_length already includes the padding, so the sub-chunk starts at the model image; e.g. a
  // 24-byte header leaves 7 bytes of a 31-byte image.
  const MemoryChunk rest = chunk.GetSubChunk(header_length, chunk.GetSize() - header_length);
  size_t model_length = 0;
  DataModelInterface* model =
      CreateModelFromMemoryChunkByName(rest, type_name, options, &model_length);
  // Written even when creation fails: model_length then stays 0, so the caller learns the padded
  // header length alone.
  if (consumed != nullptr) *consumed = header_length + model_length;
  return model;
}

DataModelInterface* CreateModelFromFileByName(const std::string& type_name,
                                              const std::string& path,
                                              const std::string& options) {
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(type_name));
  if (model == nullptr) return nullptr;
  const absl::Status status = model->LoadFromFile(path, options);
  // These two codes are read as the class having no file loader; the tests show a memory-only
  // model taking this path.
  if (absl::IsUnimplemented(status) || absl::IsFailedPrecondition(status)) {
    LOG(ERROR) << "Reading file into memory chunk directly is not supported on this platform";
    return nullptr;
  }
  if (!status.ok()) {
    LOG(ERROR) << absl::StrCat("Create model ", type_name, " from ", path,
                               " with LoadFromFile failed:\n", status.message());
    return nullptr;
  }
  return model.release();
}

}  // namespace storage_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
