// Small data models registered for the tests of the model helpers, data items and the data
// manager, and helpers that build their images.
//
//   "TestBlobModel" (alias "TestBlobModelAlias"): loads any non-empty image and occupies all of
//     it; cannot load from files.
//   "TestFailingModel": every load fails.
//   "TestFileModel": loads from an existing file, fails with NotFound otherwise.
//   "TestBlobModelAliasAlias": an alias of the alias above, which must create nothing.
//   kLongTypeName (128 bytes): another name of the blob model.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_TEST_MODELS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_TEST_MODELS_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace data_model_testing {

class TestBlobModel : public DataModelInterface {
 public:
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  const std::string& bytes() const { return bytes_; }
  const std::string& options() const { return options_; }
  // How many blob models loaded successfully in this process.
  static int loads() { return loads_.load(); }

 private:
  static std::atomic<int> loads_;
  std::string bytes_;
  std::string options_;
};

class TestFailingModel : public DataModelInterface {
 public:
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  absl::Status LoadFromFile(const std::string& path, const std::string& options) override;
};

class TestFileModel : public DataModelInterface {
 public:
  absl::Status LoadFromFile(const std::string& path, const std::string& options) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A 128-byte name registered for the blob model.
std::string LongTypeName();

// A chunk holding a copy of `bytes`.
MemoryChunk ChunkOf(const std::string& bytes);

// A type-name header for `name`: its 32-bit little-endian length `length_field`, the name and
// zeros up to a multiple of 8.
std::string NameHeader(const std::string& name, uint32_t length_field);
inline std::string NameHeader(const std::string& name) {
  return NameHeader(name, static_cast<uint32_t>(name.size()));
}

}  // namespace data_model_testing
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_MODEL_TEST_MODELS_H_
