// `Decoder`: the decoder part of a hybrid translation model. It drives two TensorFlow Lite
// interpreters, an initial-state model ("decoder_init_0") run once per batch and a step model
// ("decoder_step_0") run once per decoding step, and searches the step model's
// log-probabilities with the inference engine's beam search.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<Decoder> decoder, Decoder::Create(files, params, context));
//   ASSIGN_OR_RETURN(EncoderOutput encoded, encoder->Run(batch));
//   RETURN_IF_ERROR(decoder->Run(batch, *encoded.encodings, paddings, &out));
//
// A run resizes both interpreters for the batch, turns the encodings into attention inputs and
// the first beam state, then alternates step model and beam search: the chosen ids are fed back
// and every beam-state tensor (a step input whose name begins with "beam_state", also a step
// output of the same name) is reordered by the beam origin of each surviving hypothesis.
// Hypotheses are laid out as the beam search lays out its slots: slot r * capacity + b holds the
// hypothesis of rank r of sequence b.
//
// Model files are outside data: creation checks every signature, tensor name and the element
// types the decoder relies on, and every copy checks types, shapes and byte sizes, so a malformed
// model fails with an error, never the process.
//
// Thread-safe: runs are serialised by the decoder's mutex.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DECODER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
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

inline constexpr char kInitMethod[] = "decoder_init_0";
inline constexpr char kInitEncodings[] = "feeds:src_encs:00";
inline constexpr char kInitPaddings[] = "feeds:src_enc_paddings:00";
inline constexpr char kInitNumHyps[] = "feeds:num_hyps:00";
inline constexpr char kSourceContext[] = "atten_init:source_contexts:00";
inline constexpr char kSourceVecs[] = "atten_init:source_vecs:00";
inline constexpr char kAttenContext[] = "beam_state:atten_context:00";
inline constexpr char kStepMethod[] = "decoder_step_0";
inline constexpr char kStepIds[] = "feeds:step_ids:00";
inline constexpr char kSourcePaddings[] = "atten_init:source_padding:00";
inline constexpr char kAttenProbs[] = "fetches:atten_probs:00";
inline constexpr char kLogProbs[] = "fetches:log_probs:00";
inline constexpr char kRnnCState0[] = "beam_state:rnn_state_0_c:00";

// Copies `source` over `destination`: INVALID_ARGUMENT "The src and dest tensor have difference
// shapes. Source type: <code> Dest type: <code>" when the element types differ, "The src and
// dest tensor have different dimensions" when the ranks differ, the same followed by ".\n" and
// both dimension lists when a dimension differs, and an error when the byte sizes differ or the
// destination is not writable. No conversion ever happens.
absl::Status CopyTensor(const TfLiteTensor& source, TfLiteTensor* destination);

class Decoder {
 public:
  // Creates the decoder over the files that `params.model_paths()` names for "decoder_init_0"
  // and "decoder_step_0", looked up in `files`; `context` (may be null, not owned) is attached
  // to both interpreters and must outlive the decoder. Errors: INTERNAL "Could not find the path
  // to <part>", INTERNAL "Could not find the uri of <file>", INTERNAL return-check failures
  // ("Could not read the FlatBufferModel from buffer", "Encoding output should have dimension of
  // size 3", "dims->size == 2"), INTERNAL "Could not build the interpreter for the tflite model",
  // INTERNAL signature and tensor-name errors, INVALID_ARGUMENT for tensors of the wrong element
  // type, graph or size, and UNAVAILABLE when a delegate is selected.
  static absl::StatusOr<std::unique_ptr<Decoder>> Create(
      const FileHandleMap& files, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);

  Decoder(int32_t encoder_model_dim, int32_t decoder_model_dim, bool batch_major,
          const std::vector<std::string>& state_names, const DecoderParams& decoder_params,
          std::unique_ptr<tflite::FlatBufferModel> init_model,
          std::unique_ptr<tflite::FlatBufferModel> step_model,
          std::unique_ptr<tflite::Interpreter> init_interpreter,
          std::unique_ptr<tflite::Interpreter> step_interpreter);
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Keeps `file` alive as long as the decoder.
  void TakeOwnership(absl::string_view file_name,
                     std::shared_ptr<const quillmere::device::mt::embedded::FileHandle> file);

  // Shapes both interpreters for `batch_size` sequences of `source_length` positions with
  // `num_hyps_per_beam` hypotheses each, and allocates their tensors.
  absl::Status ResizeAndAllocateTensors(int32_t batch_size, int32_t num_hyps_per_beam,
                                        int32_t source_length);

  // Writes zeros over every beam-state input of the step model.
  void ResetStates();

  // For every beam state, copies row `origins[i]` of the step model's output into row i of its
  // input. INVALID_ARGUMENT, changing nothing, when `origins` does not hold one origin per
  // hypothesis or an origin lies outside the hypotheses.
  absl::Status ShuffleAndCopyStates(absl::Span<const int32_t> origins);

  // Decodes `batch` from the encoder's `encodings` and the source `paddings` (capacity x length
  // values, laid out like the encodings) and appends to `out` one list of decoded hypotheses,
  // best first, per sequence held in the batch. On failure `out` is left as it was. Reaching
  // the step limit is no error: the hypotheses finished by then are returned.
  absl::Status Run(const quillmere::device::mt::embedded::Batch& batch,
                   const TfLiteTensor& encodings, absl::Span<const float> paddings,
                   std::vector<std::vector<quillmere::device::mt::embedded::DecodedSequence>>* out);

 private:
  friend class DecoderTestPeer;

  // The step limit of a batch of `source_length` positions.
  absl::StatusOr<int> StepLimit(int32_t source_length) const;
  // Runs the init model and fills the step model's inputs from its outputs.
  absl::Status PrepareStepInputs(const TfLiteTensor& encodings, absl::Span<const float> paddings);

  const int32_t encoder_model_dim_;
  const int32_t decoder_model_dim_;
  const bool batch_major_;
  const std::vector<std::string> state_names_;
  const DecoderParams decoder_params_;
  absl::Mutex mutex_;
  FileHandleMap owned_files_;
  std::unique_ptr<tflite::FlatBufferModel> init_model_;
  std::unique_ptr<tflite::FlatBufferModel> step_model_;
  std::unique_ptr<tflite::Interpreter> init_interpreter_;
  std::unique_ptr<tflite::Interpreter> step_interpreter_;
};

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DECODER_H_
