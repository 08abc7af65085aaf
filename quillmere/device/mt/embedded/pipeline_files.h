// Helpers shared by the encoder and decoder of the embedded translation model: choosing the
// model files their pipelines read, creating their pipeline sessions and handing them out loaded.
#ifndef QUILLMERE_DEVICE_MT_EMBEDDED_PIPELINE_FILES_H_
#define QUILLMERE_DEVICE_MT_EMBEDDED_PIPELINE_FILES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/inference_session_encoder_util.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

using FileMap = absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>>;

// The entries of `files` named by a pipeline ref of `spec` whose name begins with `prefix`.
FileMap SelectPipelineFiles(const FileMap& files, const TranslationModelSpec& spec,
                            absl::string_view prefix);

// Creates the requested sessions from the bytes of `files`, or from `directory` when `files` is
// empty.
absl::Status CreateModelSessions(const inference::Scheduler& scheduler,
                                 const TranslationModelSpec& spec, absl::string_view directory,
                                 const FileMap& files,
                                 absl::Span<const inference::PipelineSessionRequest> requests);

// InvalidArgument "<field> must be at least 1 (is <value>)" unless `value` >= 1.
absl::Status CheckPositive(absl::string_view field, int64_t value);

// InvalidArgument for a model whose `batch_size` or `max_sequence_length` is below 1.
absl::Status CheckBatchShape(const TranslationModelParams& params);

// Hands out a runner (an encoder or a decoder, just made) once it has loaded; its load error
// otherwise. Both runners' `Create` forms end here.
template <typename Runner>
absl::StatusOr<std::unique_ptr<Runner>> LoadedRunner(std::unique_ptr<Runner> runner) {
  const absl::Status status = runner->Load();
  if (!status.ok()) return status;
  return runner;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_MT_EMBEDDED_PIPELINE_FILES_H_
