/*
 * Builds the hybrid translation model from file handles and runs it. Create opens the named files,
 * builds the encoder and then the decoder against one shared CPU backend context, and stores
 * copies of the supported shape lists. Run holds a mutex and rejects shapes outside those lists.
 * It then encodes the batch and takes paddings from the encoder output if present, else from the
 * batch. Finally it hands encodings and paddings to the decoder, which appends to the output.
 */
#include "translating/offline/translator/hybrid/model.h"

#include <algorithm>
#include <string>
#include <utility>

#include "file/base/path.h"
#include "translating/offline/podvault/file_handle.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::quillmere::device::mt::embedded::Batch;
using ::quillmere::device::mt::embedded::DecodedSequence;

// Whether the ascending `values` hold `value`; an empty list holds every value.
bool AcceptsValue(const std::vector<int32_t>& values, int32_t value) {
  // An empty list means no restriction, so a model without listed shapes accepts any capacity or
  // length, including 0.
  if (values.empty()) return true;
  // This binary search needs ascending order, which ProcessInferenceParams provides. Example:
  // values {1, 4, 8} and value 5 give lower_bound at 8, which differs, so false; value 9 reaches
  // end(), also false.
  const auto it = std::lower_bound(values.begin(), values.end(), value);
  return it != values.end() && *it == value;
}

}  // namespace

absl::StatusOr<std::unique_ptr<Model>> Model::Create(absl::string_view model_dir,
                                                     const HybridModelParams& params) {
  FileHandleMap files;
  // Only the values of model_paths are used: each relative file name becomes both the path under
  // model_dir and the map key the encoder and decoder look up.
  for (const auto& part : params.model_paths()) {
    ASSIGN_OR_RETURN(std::shared_ptr<const podvault::FileHandle> handle,
                     podvault::FileHandle::Create(file::JoinPath(model_dir, part.second)));
    // Two entries with the same file name open it twice; the later handle replaces the earlier.
    files[part.second] = std::move(handle);
  }
  return Create(files, params);
}

absl::StatusOr<std::unique_ptr<Model>> Model::Create(const FileHandleMap& files,
                                                     const HybridModelParams& params) {
  // Heap-allocated so its address stays fixed when ownership moves into the Model; the encoder and
  // decoder keep the raw pointer.
  auto context = std::make_unique<tflite::ExternalCpuBackendContext>();
  ASSIGN_OR_RETURN(std::unique_ptr<Encoder> encoder,
                   Encoder::Create(files, params, context.get()));
  ASSIGN_OR_RETURN(std::unique_ptr<Decoder> decoder,
                   Decoder::Create(files, params, context.get()));
  // Shape lists are copied as stored; an unsorted list would make AcceptsValue's binary search
  // miss values that are present.
  const InferenceParams& inference_params = params.inference_params();
  return std::make_unique<Model>(inference_params.supported_batch_sizes(),
                                 inference_params.supported_sequence_lengths(),
                                 std::move(context), std::move(encoder), std::move(decoder));
}

Model::Model(absl::Span<const int32_t> supported_batch_sizes,
             absl::Span<const int32_t> supported_sequence_lengths,
             std::unique_ptr<tflite::ExternalCpuBackendContext> cpu_backend_context,
             std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder)
    : supported_batch_sizes_(supported_batch_sizes.begin(), supported_batch_sizes.end()),
      supported_sequence_lengths_(supported_sequence_lengths.begin(),
                                  supported_sequence_lengths.end()),
      cpu_backend_context_(std::move(cpu_backend_context)),
      encoder_(std::move(encoder)),
      decoder_(std::move(decoder)) {}

// Members are destroyed in reverse declaration order, so decoder_ and encoder_ go before
// cpu_backend_context_; reordering the fields would break this.
Model::~Model() = default;

bool Model::IsSupportedBatchAndSeqLen(int32_t batch_size, int32_t sequence_length) const {
  return AcceptsValue(supported_batch_sizes_, batch_size) &&
         AcceptsValue(supported_sequence_lengths_, sequence_length);
}

absl::Status Model::Run(const Batch& batch, std::vector<std::vector<DecodedSequence>>* out) {
  // Allows one run at a time per model; other callers block here.
  absl::MutexLock lock(&mutex_);
  // These are the batch's upper bounds, not the number of sequences held. A capacity-5 batch
  // holding one 3-id sequence of maximum length 16 is checked as 5 and 16.
  const int32_t batch_size = batch.batch_size_ub();
  const int32_t sequence_length = batch.sequence_length_ub();
  RET_CHECK(IsSupportedBatchAndSeqLen(batch_size, sequence_length))
      << "Batch size of " << batch_size << " and sequence length of " << sequence_length
      << "is not supported by this model.";
  ASSIGN_OR_RETURN(const EncoderOutput encoded, encoder_->Run(batch));
  absl::Span<const float> paddings = batch.padding();
  // When the encoder emits paddings, they replace the batch's own. FloatValues reads them under
  // the name kOutputPaddings, and its error ends the run before decoding.
  if (encoded.paddings != nullptr) {
    ASSIGN_OR_RETURN(paddings, FloatValues(*encoded.paddings, kOutputPaddings));
  }
  // Only the decoder writes to out, so a rejected shape or an encoder failure leaves it untouched.
  RETURN_IF_ERROR(decoder_->Run(batch, *encoded.encodings, paddings, out));
  return absl::OkStatus();
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
