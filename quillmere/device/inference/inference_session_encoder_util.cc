/*
 * Builds one default encoder session per requested pipeline name and stores it in the caller's
 * slot. Both public entry points hand `CreateSessions` a loader that turns a `PipelineRef` into an
 * opened pipeline file. One loader reads from disk under a base directory after refusing file
 * names that could leave it. The other wraps bytes the caller already holds in a map. Requests are
 * handled strictly in order, and the first error ends the whole call.
 */
#include "quillmere/device/inference/inference_session_encoder_util.h"

#include <cstdint>
#include <functional>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_split.h"
#include "file/base/path.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using PipelineFile = std::unique_ptr<FlatBufferFile<PipelineDef>>;
// Opens the pipeline file of `ref`, which serves the pipeline `name`.
using PipelineFileLoader =
    std::function<absl::StatusOr<PipelineFile>(const PipelineRef& ref, absl::string_view name)>;

// Both a missing ref and a missing map entry use this error, so the message names the pipeline
// rather than the ref's file.
absl::Status RefNotFound(absl::string_view name) {
  return util::NotFoundErrorBuilder() << "Unable to find a pipeline ref for '" << name << "'";
}

// Linear scan that returns the first ref with an exactly equal name, so a later duplicate name is
// never used. The pointer points into the caller's span.
const PipelineRef* FindPipelineRef(absl::Span<const PipelineRef> refs, absl::string_view name) {
  for (const PipelineRef& ref : refs) {
    if (ref.name() == name) return &ref;
  }
  return nullptr;
}

// Whether a file name from a model package stays inside the directory it is joined to.
bool IsContainedRelativePath(absl::string_view path) {
  // Absolute paths are refused before any splitting, because joining them would escape the base
  // directory.
  if (file::IsAbsolutePath(path)) return false;
  // Only '/' separates components and only an exact ".." is refused: "sub/../x" fails, while
  // "a//b" and "...x" pass.
  for (absl::string_view component : absl::StrSplit(path, '/')) {
    if (component == "..") return false;
  }
  return true;
}

// Each request's `session` must point to a writable slot; it is dereferenced without a check, and
// any earlier content is replaced.
absl::Status CreateSessions(const std::shared_ptr<DeviceManager>& device_manager,
                            absl::Span<const PipelineRef> pipeline_refs,
                            absl::Span<const PipelineSessionRequest> requests,
                            const PipelineFileLoader& load) {
  LOG(INFO) << "Creating sessions for " << requests.size() << " pipelines...";
  for (const PipelineSessionRequest& request : requests) {
    LOG(INFO) << "Creating session for pipeline '" << request.pipeline_name << "'...";
    const PipelineRef* ref = FindPipelineRef(pipeline_refs, request.pipeline_name);
    if (ref == nullptr) return RefNotFound(request.pipeline_name);
    // The opened file is moved into the new session, which then owns it.
    ASSIGN_OR_RETURN(PipelineFile file, load(*ref, request.pipeline_name));
    ASSIGN_OR_RETURN(*request.session, InferenceSessionEncoder::CreateDefaultSession(
                                           device_manager, std::move(file)));
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status CreatePipelineSessionEncoders(std::shared_ptr<DeviceManager> device_manager,
                                           absl::string_view base_directory,
                                           absl::Span<const PipelineRef> pipeline_refs,
                                           absl::Span<const PipelineSessionRequest> requests) {
  // The view `base_directory` is captured by value, and the loader is used only within this call.
  auto load = [base_directory](const PipelineRef& ref,
                               absl::string_view name) -> absl::StatusOr<PipelineFile> {
    // The check runs before any path join or file access, so a bad name never reaches the file
    // system.
    if (!IsContainedRelativePath(ref.file())) {
      return util::InvalidArgumentErrorBuilder()
             << "Pipeline ref file '" << ref.file() << "' of '" << name
             << "' must be a relative path inside the model directory";
    }
    // Uses the same identifier string as the bytes form, so both loaders accept the same kind of
    // file.
    return FlatBufferFile<PipelineDef>::LoadFile(std::string("QIPE"),
                                                 file::JoinPath(base_directory, ref.file()));
  };
  return CreateSessions(device_manager, pipeline_refs, requests, load);
}

absl::Status CreatePipelineSessionEncoders(
    std::shared_ptr<DeviceManager> device_manager,
    const absl::flat_hash_map<std::string, absl::string_view>& files,
    absl::Span<const PipelineRef> pipeline_refs,
    absl::Span<const PipelineSessionRequest> requests) {
  // The map is captured by reference and only read during this call. The key is the ref's file
  // name as written; no path check applies, because nothing is joined to a directory.
  auto load = [&files](const PipelineRef& ref,
                       absl::string_view name) -> absl::StatusOr<PipelineFile> {
    auto it = files.find(ref.file());
    if (it == files.end()) return RefNotFound(name);
    const absl::string_view bytes = it->second;
    // The `string_view`'s characters are reinterpreted as unsigned bytes of the same length, with
    // no copy made here.
    return FlatBufferFile<PipelineDef>::WrapBuffer(
        std::string("QIPE"),
        absl::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  };
  return CreateSessions(device_manager, pipeline_refs, requests, load);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
