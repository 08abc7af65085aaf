// `Model`: the hybrid back-end of the neural translator, an encoder-decoder translation model
// stored as three TensorFlow Lite files (an encoder, and a decoder made of an initial-state model
// and a step model), configured by a `HybridModelParams` message.
//
//   InferenceParams* inference = params.mutable_inference_params();
//   ProcessInferenceParams(inference);
//   ASSIGN_OR_RETURN(std::unique_ptr<Model> model, Model::Create(files, params));
//   std::vector<std::vector<DecodedSequence>> out;
//   RETURN_IF_ERROR(model->Run(batch, &out));  // one list per sequence held, best first
//
// A run encodes the batch once, then decodes it with beam search. Batches must be batch-major.
//
// Thread-safe: `Run` may be called from several threads; runs of one model are sequential.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_MODEL_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_MODEL_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "translating/offline/translator/base/mt_model.h"
#include "translating/offline/translator/hybrid/decoder.h"
#include "translating/offline/translator/hybrid/encoder.h"
#include "translating/offline/translator/hybrid/hybrid_model_params.pb.h"
#include "translating/offline/translator/hybrid/tensor_utils.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

class Model : public base::MTModel {
 public:
  // Opens every file that `params.model_paths()` names below `model_dir` (read-only memory
  // maps) and creates the model from them. The first file that cannot be opened ends creation
  // with the file layer's status; which one is first is not fixed.
  static absl::StatusOr<std::unique_ptr<Model>> Create(absl::string_view model_dir,
                                                       const HybridModelParams& params);

  // Creates the encoder, then the decoder, from `files` (file name to handle) and returns their
  // first error unchanged apart from an added location. The model keeps the handles it uses.
  // The supported shapes are taken from `params.inference_params()` as they stand: run
  // `ProcessInferenceParams` first, which sorts them.
  static absl::StatusOr<std::unique_ptr<Model>> Create(const FileHandleMap& files,
                                                       const HybridModelParams& params);

  // Copies both shape lists (ascending) and takes ownership of the rest. The encoder and the
  // decoder must use `cpu_backend_context`.
  Model(absl::Span<const int32_t> supported_batch_sizes,
        absl::Span<const int32_t> supported_sequence_lengths,
        std::unique_ptr<tflite::ExternalCpuBackendContext> cpu_backend_context,
        std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder);
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  // Releases the decoder and the encoder before the context their interpreters point to.
  ~Model() override;

  // Whether a batch of capacity `batch_size` and maximum length `sequence_length` is accepted:
  // each must be one of the supported values, unless its list is empty.
  bool IsSupportedBatchAndSeqLen(int32_t batch_size, int32_t sequence_length) const;

  // Translates `batch` and appends to `out` one list of hypotheses per sequence held in the
  // batch, in batch order. INTERNAL "... Batch size of <n> and sequence length of <m>is not
  // supported by this model." for a batch capacity or length the model does not accept; the
  // encoder's and decoder's errors otherwise. A failed run leaves `out` as it was.
  absl::Status Run(
      const quillmere::device::mt::embedded::Batch& batch,
      std::vector<std::vector<quillmere::device::mt::embedded::DecodedSequence>>* out) override;

 private:
  const std::vector<int32_t> supported_batch_sizes_;
  const std::vector<int32_t> supported_sequence_lengths_;
  std::unique_ptr<tflite::ExternalCpuBackendContext> cpu_backend_context_;
  std::unique_ptr<Encoder> encoder_;
  std::unique_ptr<Decoder> decoder_;
  absl::Mutex mutex_;
};

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_MODEL_H_
