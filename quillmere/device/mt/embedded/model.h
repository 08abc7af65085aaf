// `Model`: the engine's encoder-decoder translation model.
//
// The neural translator creates one model per loaded model instance, on a scheduler of its own,
// from the model's spec and its pipeline files, then translates batches of source ids:
//
//   ASSIGN_OR_RETURN(std::unique_ptr<Model> model, Model::Create(scheduler, spec, files));
//   Batch batch(max_sequence_length, batch_size, !keep_source_order, /*time_major=*/true);
//   batch.AddSequence(tokens, ids);
//   std::vector<std::vector<DecodedSequence>> results;
//   RETURN_IF_ERROR(model->Run(batch, &results));   // one list per input, best first
//
// A model exists only loaded: `Create` returns it loaded or returns the load failure. The
// encoder and decoder keep the file handles their pipelines read.
//
// Thread-safety: `Run` may be called from several threads; the encoder and the decoder each run
// one batch at a time, so the encoder of one run may overlap the decoder of another.
#ifndef QUILLMERE_DEVICE_MT_EMBEDDED_MODEL_H_
#define QUILLMERE_DEVICE_MT_EMBEDDED_MODEL_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "quillmere/device/mt/embedded/decoder.h"
#include "quillmere/device/mt/embedded/encoder.h"
#include "quillmere/device/mt/embedded/pipeline_files.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

class Model {
 public:
  // The model over the pipeline files of `files`, keyed by the file names its pipeline refs give.
  static absl::StatusOr<std::unique_ptr<Model>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      const FileMap& files);
  // The model over the pipeline files in `directory`.
  static absl::StatusOr<std::unique_ptr<Model>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      absl::string_view directory);

  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Creates the encoder, then the decoder; the first failure is returned.
  absl::Status Load();

  // Translates `batch`: on success `results` holds one list per input sequence, best first. A
  // batch without sequences succeeds and leaves `results` as they were.
  absl::Status Run(const Batch& batch, std::vector<std::vector<DecodedSequence>>* results);

 private:
  Model(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
        std::string model_dir, FileMap files);

  std::shared_ptr<inference::Scheduler> scheduler_;
  TranslationModelSpec spec_;
  std::string model_dir_;
  FileMap files_;
  // Destroyed in reverse order: the encoder first, then the decoder.
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<Encoder> encoder_;
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_MT_EMBEDDED_MODEL_H_
