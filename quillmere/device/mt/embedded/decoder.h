// `Decoder`: the target side of the embedded translation model.
//
// From the encoder's output for a batch, "decoder_init_0" computes the initial recurrent state;
// then, once per target step, "decoder_step_embed_ids_0" embeds the ids chosen at the previous
// step and "decoder_step_0" advances the state and yields log-probabilities and attention for
// every live hypothesis. A beam search picks the next ids and parents between steps; the state
// rows are reordered by parent on the device.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<Decoder> decoder, Decoder::Create(scheduler, spec, files));
//   std::vector<std::vector<DecodedSequence>> results;
//   RETURN_IF_ERROR(decoder->Run(batch, *encoded.tensor, &results));
//
// Load checks the beam-search settings and the pipeline tensors that a run relies on and refuses
// a model that breaks them with InvalidArgument, naming the field or tensor.
//
// Thread-safety: runs are serialised by a mutex of the decoder's own.
#ifndef QUILLMERE_DEVICE_MT_EMBEDDED_DECODER_H_
#define QUILLMERE_DEVICE_MT_EMBEDDED_DECODER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/inference_session_encoder.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/inference/tensor.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "quillmere/device/mt/embedded/pipeline_files.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "quillmere/device/ops/beam_search_params.pb.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

class Decoder {
 public:
  static absl::StatusOr<std::unique_ptr<Decoder>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      absl::string_view directory);
  static absl::StatusOr<std::unique_ptr<Decoder>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      const FileMap& files);

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Creates the sessions of the decoder's pipelines and checks them.
  absl::Status Load();

  // Decodes `batch`, whose source encodings are `encoded`, into one list of sequences per input,
  // best first. An empty batch changes nothing; InvalidArgument "Max batch size does not match:
  // <n> in batch but <m> in model." for a batch of another slot count, leaving `results` as they
  // were.
  absl::Status Run(const Batch& batch, const inference::Tensor& encoded,
                   std::vector<std::vector<DecodedSequence>>* results);

  // The attributes of the init pipeline's "src_enc" feed.
  absl::StatusOr<inference::TensorAttr> DescribeProjectedEncodingsTensor();
  // A new tensor of those attributes holding `values` (exactly its element count).
  absl::StatusOr<std::unique_ptr<inference::Tensor>> CreateProjectedEncodingsTensor(
      absl::Span<const float> values);

 private:
  Decoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
          std::string model_dir, const FileMap& files);

  absl::Status CheckModel() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::Status RunLocked(const Batch& batch, const inference::Tensor& encoded,
                         std::vector<std::vector<DecodedSequence>>* results)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  std::shared_ptr<inference::Scheduler> scheduler_;
  TranslationModelSpec spec_;
  std::string model_dir_;
  FileMap files_;
  absl::Mutex mutex_;
  std::unique_ptr<inference::InferenceSessionEncoder> init_session_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<inference::InferenceSessionEncoder> embed_session_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<inference::InferenceSessionEncoder> step_session_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_MT_EMBEDDED_DECODER_H_
