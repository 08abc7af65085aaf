// `Encoder`: the encoder part of a hybrid translation model, one TensorFlow Lite interpreter over
// the model file that `HybridModelParams.model_paths` names for the part "encoder_0".
//
//   ASSIGN_OR_RETURN(std::unique_ptr<Encoder> encoder, Encoder::Create(files, params, context));
//   ASSIGN_OR_RETURN(EncoderOutput output, encoder->Run(batch));
//   ... read output.encodings (and output.paddings unless the model is batch-major) ...
//
// The model must have the signature "encoder_0" with the int32 input "feeds:src_ids:00", the
// float32 input "feeds:src_paddings:00" (1.0 marks padding), the output "fetches:src_encs:00"
// and, unless `InferenceParams.batch_major`, the float32 output "fetches:src_enc_paddings:00".
// Creation checks all of them; model files are outside data and a malformed one fails creation
// or a run with an error, never the process.
//
// Thread-safe: runs are serialised by the encoder's mutex. The tensors of an `EncoderOutput`
// belong to the interpreter and are overwritten by the next run.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_ENCODER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_ENCODER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/model_builder.h"
#include "translating/offline/translator/hybrid/hybrid_model_params.pb.h"
#include "translating/offline/translator/hybrid/tensor_utils.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

inline constexpr char kEncMethodName[] = "encoder_0";
inline constexpr char kInputIds[] = "feeds:src_ids:00";
inline constexpr char kInputPaddings[] = "feeds:src_paddings:00";
inline constexpr char kOutputEncodings[] = "fetches:src_encs:00";
inline constexpr char kOutputPaddings[] = "fetches:src_enc_paddings:00";

// The result of one encoder run; both tensors stay valid until the next run of the encoder.
struct EncoderOutput {
  // "fetches:src_encs:00": [batch, length, width] for batch-major models, else
  // [length, batch, width].
  const TfLiteTensor* encodings = nullptr;
  // "fetches:src_enc_paddings:00" (float32), or null for a batch-major model.
  const TfLiteTensor* paddings = nullptr;
};

class Encoder {
 public:
  // Creates the encoder over the file that `params.model_paths()` names for "encoder_0", looked
  // up in `files`; `context` (may be null, not owned) is attached to the interpreter and must
  // outlive the encoder. The encoder keeps the file's handle. Errors: INTERNAL "Could not find
  // the path to encoder_0", INTERNAL "Could not find uri corresponding to file <name>", INTERNAL
  // return-check failures ("Could not read the FlatBufferModel from buffer.", tensor allocation),
  // INTERNAL "Could not build the interpreter for the tflite model", the signature and tensor
  // errors described above (missing names INTERNAL, wrong element types or graphs
  // INVALID_ARGUMENT), and UNAVAILABLE when a delegate is selected.
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      const FileHandleMap& files, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);

  // The same over the file below `model_dir`, which the runtime opens itself; no handle is kept.
  // A model that cannot be read gives "Could not read the FlatBufferModel at <path>".
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      absl::string_view model_dir, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);

  Encoder(bool batch_major, std::unique_ptr<tflite::FlatBufferModel> model,
          std::unique_ptr<tflite::Interpreter> interpreter);
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Keeps `file` alive as long as the encoder, replacing an earlier handle of the same name.
  void TakeOwnership(absl::string_view file_name,
                     std::shared_ptr<const quillmere::device::mt::embedded::FileHandle> file);

  // Resizes both inputs to [batch_size, sequence_length] and reallocates, unless the paddings
  // input already has exactly that shape.
  absl::Status MaybeResizeAndAllocateTensors(int32_t batch_size, int32_t sequence_length);

  // Encodes the batch's id and padding grids. A time-major batch is refused with INTERNAL "The
  // batches should be batch major for hybrid models" before the mutex is taken.
  absl::StatusOr<EncoderOutput> Run(const quillmere::device::mt::embedded::Batch& batch);

 private:
  const bool batch_major_;
  absl::Mutex mutex_;
  FileHandleMap owned_files_;
  std::unique_ptr<tflite::FlatBufferModel> model_;
  std::unique_ptr<tflite::Interpreter> interpreter_;
};

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_ENCODER_H_
