// Creating the sessions of a model's pipelines by name.
//
// A model names its pipeline files through `PipelineRef` entries (pipeline name, file name). The
// encoder and decoder of an embedded translation model ask for the pipelines they drive by name,
// each into a session slot of their own:
//
//   std::unique_ptr<InferenceSessionEncoder> embed;
//   RETURN_IF_ERROR(CreatePipelineSessionEncoders(
//       scheduler->device_manager(), model_directory, refs, {{"encoder_embed_ids_0", &embed}}));
//
// Requests are served in order; the first failure is returned at once, and slots filled before it
// keep their sessions. Errors: NotFound "Unable to find a pipeline ref for '<name>'" when no ref
// names the pipeline or (bytes form) the map lacks its file; loading and session creation
// failures pass through.
#ifndef QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_UTIL_H_
#define QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_UTIL_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/device_manager.h"
#include "quillmere/device/inference/inference_session_encoder.h"
#include "quillmere/device/mt/embedded/pipeline_ref.pb.h"

namespace quillmere {
namespace device {
namespace inference {

// One pipeline to load, and the caller's slot that receives its session (whatever the slot held
// is destroyed).
struct PipelineSessionRequest {
  std::string pipeline_name;
  std::unique_ptr<InferenceSessionEncoder>* session;
};

// Loads each requested pipeline from the file its first matching ref names, joined to
// `base_directory`, as a default session. Ref file names come from model packages: one that is
// absolute or has a ".." component fails with InvalidArgument "Pipeline ref file '<file>' of
// '<name>' must be a relative path inside the model directory".
absl::Status CreatePipelineSessionEncoders(std::shared_ptr<DeviceManager> device_manager,
                                           absl::string_view base_directory,
                                           absl::Span<const PipelineRef> pipeline_refs,
                                           absl::Span<const PipelineSessionRequest> requests);

// As above, with the file bytes taken from `files` (keyed exactly by the ref's file name). The
// caller keeps the bytes alive and unchanged for the sessions' life.
absl::Status CreatePipelineSessionEncoders(
    std::shared_ptr<DeviceManager> device_manager,
    const absl::flat_hash_map<std::string, absl::string_view>& files,
    absl::Span<const PipelineRef> pipeline_refs,
    absl::Span<const PipelineSessionRequest> requests);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_UTIL_H_
