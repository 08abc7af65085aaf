/*
 * Implements the helpers behind pipeline_files.h. SelectPipelineFiles filters the file map by the
 * names of the spec's pipeline refs. CreateModelSessions builds the requested sessions either from
 * a directory or from the bytes of in-memory files. The checks turn values below 1 into
 * InvalidArgument statuses.
 */
#include "quillmere/device/mt/embedded/pipeline_files.h"

#include <vector>

#include "absl/strings/match.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

FileMap SelectPipelineFiles(const FileMap& files, const TranslationModelSpec& spec,
                            absl::string_view prefix) {
  FileMap selected;
  for (const inference::PipelineRef& ref : spec.pipeline_refs()) {
    // A ref whose file is missing from files is skipped without error. Two refs naming one file
    // give a single entry, because insert keeps the first.
    if (!absl::StartsWith(ref.name(), prefix)) continue;
    auto it = files.find(ref.file());
    if (it != files.end()) selected.insert(*it);
  }
  return selected;
}

absl::Status CreateModelSessions(const inference::Scheduler& scheduler,
                                 const TranslationModelSpec& spec, absl::string_view directory,
                                 const FileMap& files,
                                 absl::Span<const inference::PipelineSessionRequest> requests) {
  // The refs of a repeated field are not contiguous; the session factory takes a span.
  const std::vector<inference::PipelineRef> refs(spec.pipeline_refs().begin(),
                                                 spec.pipeline_refs().end());
  // An empty map means the sessions are read from directory.
  if (files.empty()) {
    return inference::CreatePipelineSessionEncoders(scheduler.device_manager(), directory, refs,
                                                    requests);
  }
  // The views point into the FileHandle buffers held by files, so they stay valid only while files
  // lives; that covers this call.
  absl::flat_hash_map<std::string, absl::string_view> bytes;
  for (const auto& entry : files) {
    bytes.emplace(entry.first, absl::string_view(entry.second->data(), entry.second->length()));
  }
  return inference::CreatePipelineSessionEncoders(scheduler.device_manager(), bytes, refs,
                                                  requests);
}

absl::Status CheckPositive(absl::string_view field, int64_t value) {
  // For example, a batch_size of 0 gives "batch_size must be at least 1 (is 0)".
  if (value >= 1) return absl::OkStatus();
  return util::InvalidArgumentErrorBuilder()
         << field << " must be at least 1 (is " << value << ")";
}

absl::Status CheckBatchShape(const TranslationModelParams& params) {
  // batch_size is checked first, so when both values are bad only the batch_size error is
  // returned.
  RETURN_IF_ERROR(CheckPositive("batch_size", params.batch_size()));
  return CheckPositive("max_sequence_length", params.max_sequence_length());
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
