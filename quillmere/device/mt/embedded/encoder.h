// `Encoder`: the source side of the embedded translation model.
//
// Runs the embedding pipeline "encoder_embed_ids_0" once per source position, then the stack of
// bidirectional recurrent layers "encoder_swizzled_birnn_<n>" (in byte-wise name order, layers 0
// to `top_layer_index`), each stepped once per position with the forward direction reading
// position t and the backward direction position T-1-t. The result is one tensor
// [max_sequence_length, batch_size, D] holding the top layer's forward output, zeros past the
// longest sequence.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<Encoder> encoder, Encoder::Create(scheduler, spec, files));
//   EncodedBatch encoded;
//   RETURN_IF_ERROR(encoder->Run(batch, &encoded));
//
// Load checks the model parameters and pipeline tensors that a run relies on and refuses a model
// that breaks them with InvalidArgument, naming the field or pipeline.
//
// Thread-safety: runs are serialised by a mutex of the encoder's own.
#ifndef QUILLMERE_DEVICE_MT_EMBEDDED_ENCODER_H_
#define QUILLMERE_DEVICE_MT_EMBEDDED_ENCODER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "quillmere/device/inference/inference_session_encoder.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/inference/tensor.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "quillmere/device/mt/embedded/pipeline_files.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {


// The encoder's output for one batch; empty until a run with a non-empty batch succeeds.
struct EncodedBatch {
  std::unique_ptr<inference::Tensor> tensor;
};

class Encoder {
 public:
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      absl::string_view directory);
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      const FileMap& files);

  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Creates the sessions of the encoder's pipelines and checks them.
  absl::Status Load();

  // Encodes `batch` into `encoded`. An empty batch changes nothing. InvalidArgument "Max batch
  // size does not match: <n> in batch but <m> in model." for a batch of another slot count.
  absl::Status Run(const Batch& batch, EncodedBatch* encoded);

  // The embeddings of every position, [S, B, D]; positions past the longest sequence unwritten.
  absl::StatusOr<std::unique_ptr<inference::Tensor>> EmbedIds(const Batch& batch);
  // The layer stack over `embedded`: the top layer's forward output, [S, B, D].
  absl::StatusOr<std::unique_ptr<inference::Tensor>> EncodeSequences(
      const Batch& batch, const inference::Tensor& embedded);

 private:
  Encoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
          std::string model_dir, const FileMap& files);

  absl::Status LoadLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::Status CheckModel() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::StatusOr<std::unique_ptr<inference::Tensor>> EmbedIdsLocked(const Batch& batch)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::StatusOr<std::unique_ptr<inference::Tensor>> EncodeSequencesLocked(
      const Batch& batch, const inference::Tensor& embedded) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  std::shared_ptr<inference::Scheduler> scheduler_;
  TranslationModelSpec spec_;
  std::string model_dir_;
  FileMap files_;
  absl::Mutex mutex_;
  std::unique_ptr<inference::InferenceSessionEncoder> embed_session_ ABSL_GUARDED_BY(mutex_);
  std::vector<std::unique_ptr<inference::InferenceSessionEncoder>> layer_sessions_
      ABSL_GUARDED_BY(mutex_);
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_MT_EMBEDDED_ENCODER_H_
