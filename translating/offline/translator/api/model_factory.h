// How the neural translator makes its model instances: `CreateModel` builds one back-end behind
// `MTModel` for a model spec, the embedded-runner back-end for `model_params` (each instance on
// its own scheduler) and the hybrid back-end for `hybrid_model_params`.
//
// Tests replace the back-ends for the life of a `ScopedModelFactoryForTesting`, so that a
// translator can run over fake models (several instances, failing batches) without model files.
//
// Thread-safety: `CreateModel` may run on any thread; installing and removing a test factory
// must not overlap with translator creation on another thread.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_API_MODEL_FACTORY_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_API_MODEL_FACTORY_H_

#include <functional>
#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "translating/offline/translator/base/mt_model.h"

namespace translating {
namespace offline {
namespace translator {

using ModelFileHandleMap =
    absl::flat_hash_map<std::string,
                        std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>;

using ModelFactory = std::function<absl::StatusOr<std::unique_ptr<base::MTModel>>(
    const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
    const ModelFileHandleMap& file_handles)>;

// One loaded model instance for `model_spec` over the files of `file_handles`, or the back-end's
// load status. The model spec's oneof must hold `model_params` or `hybrid_model_params`
// (INVALID_ARGUMENT otherwise).
absl::StatusOr<std::unique_ptr<base::MTModel>> CreateModel(
    const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
    const ModelFileHandleMap& file_handles);

// While alive, `CreateModel` calls `factory` instead of the back-ends. Not nestable.
class ScopedModelFactoryForTesting {
 public:
  explicit ScopedModelFactoryForTesting(ModelFactory factory);
  ScopedModelFactoryForTesting(const ScopedModelFactoryForTesting&) = delete;
  ScopedModelFactoryForTesting& operator=(const ScopedModelFactoryForTesting&) = delete;
  ~ScopedModelFactoryForTesting();
};

}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_API_MODEL_FACTORY_H_
