/*
 * Builds and runs the decoder half of a hybrid translation model as two TensorFlow Lite
 * interpreters: an init model run once per batch and a step model run once per decoding step.
 * `Create` finds both model files, checks their signatures and tensor types, and reads the encoder
 * and decoder widths from tensor shapes. `Run` holds the mutex throughout, because the
 * interpreters' tensors are shared state that carries the beam states from step to step. Its calls
 * must come in a fixed order: `ResizeAndAllocateTensors`, then `PrepareStepInputs` (init invoke,
 * state reset, step inputs), then a loop of step invoke, `BeamSearch::Step` and
 * `ShuffleAndCopyStates`. It ends by converting the top hypotheses into `DecodedSequence` lists.
 */
#include "translating/offline/translator/hybrid/decoder.h"

#include <cstring>
#include <limits>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_join.h"
#include "quarnix/port/hetero_trace.h"
#include "quillmere/device/ops/beam_search.h"
#include "translating/offline/translator/hybrid/delegates.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::quillmere::device::mt::embedded::Batch;
using ::quillmere::device::mt::embedded::DecodedSequence;
using ::quillmere::device::ops::BeamSearch;
using ::quillmere::device::ops::BeamSearchParams;

using ModelAndInterpreter =
    std::pair<std::unique_ptr<tflite::FlatBufferModel>, std::unique_ptr<tflite::Interpreter>>;

// Verifies and builds the flatbuffer, builds its interpreter, attaches the shared CPU context and
// applies the delegate chosen by `inference_params`. The model is returned with the interpreter
// because a TFLite interpreter needs its model alive. The model reads `bytes` in place, so the
// buffer must outlive both.
absl::StatusOr<ModelAndInterpreter> CreateModelFromBuffer(
    const InferenceParams& inference_params, absl::Span<const char> bytes,
    tflite::ExternalCpuBackendContext* context) {
  std::unique_ptr<tflite::FlatBufferModel> model_fb =
      tflite::FlatBufferModel::VerifyAndBuildFromBuffer(bytes.data(), bytes.size());
  RET_CHECK(model_fb != nullptr) << "Could not read the FlatBufferModel from buffer";
  std::unique_ptr<tflite::Interpreter> interpreter = BuildInterpreter(*model_fb);
  if (interpreter == nullptr) {
    return util::InternalErrorBuilder() << "Could not build the interpreter for the tflite model";
  }
  AttachCpuBackendContext(context, interpreter.get());
  RETURN_IF_ERROR(MaybeDelegate(interpreter.get(), inference_params));
  return ModelAndInterpreter(std::move(model_fb), std::move(interpreter));
}

// A model part's file name and handle.
struct PartFile {
  std::string name;
  std::shared_ptr<const quillmere::device::mt::embedded::FileHandle> handle;
};

// The file that `params.model_paths()` names for `part`.
absl::StatusOr<PartFile> FindPartFile(const FileHandleMap& files, const HybridModelParams& params,
                                      absl::string_view part) {
  // There are two lookups: the part name to a path via the params, then the path to a handle in
  // `files`. A present but null handle counts as missing.
  const auto path = params.model_paths().find(std::string(part));
  if (path == params.model_paths().end()) {
    return util::InternalErrorBuilder() << "Could not find the path to " << part;
  }
  const auto file = files.find(path->second);
  if (file == files.end() || file->second == nullptr) {
    return util::InternalErrorBuilder() << "Could not find the uri of " << path->second;
  }
  return PartFile{path->second, file->second};
}

// Only a view: the span is valid while `file` stays alive.
absl::Span<const char> AsBytes(const quillmere::device::mt::embedded::FileHandle& file) {
  return absl::MakeConstSpan(file.data(), file.length());
}

// Required inputs are written by the decoder (`kWrite`) and required outputs are read by it
// (`kRead`). The source context output is demanded only in time-major mode, because in batch-major
// mode `PrepareStepInputs` copies the encodings straight into the step's source context. The
// source vecs output is optional; without it, `PrepareStepInputs` copies the encodings into the
// step's source vecs.
absl::Status CheckInitModel(bool batch_major, tflite::Interpreter* init) {
  RETURN_IF_ERROR(HasSignature(*init, kInitMethod));
  const auto& input_map = init->signature_inputs(kInitMethod);
  const auto& output_map = init->signature_outputs(kInitMethod);
  RETURN_IF_ERROR(ContainsOrError(input_map, kInitEncodings));
  RETURN_IF_ERROR(ContainsOrError(input_map, kInitPaddings));
  RETURN_IF_ERROR(ContainsOrError(input_map, kInitNumHyps));
  if (!batch_major) {
    RETURN_IF_ERROR(ContainsOrError(output_map, kSourceContext));
  }
  const bool has_source_vecs = output_map.count(kSourceVecs) > 0;
  if (!has_source_vecs) {
    LOG(INFO) << "Using a hybridv2 decoder_init_0 model which does not contain " << kSourceVecs
              << "in its output.";
  }
  RETURN_IF_ERROR(ContainsOrError(output_map, kAttenContext));

  RETURN_IF_ERROR(CheckSignatureTensor(init, kInitMethod, kInitEncodings, /*is_input=*/true,
                                       kTfLiteNoType, TensorUse::kWrite));
  RETURN_IF_ERROR(CheckSignatureTensor(init, kInitMethod, kInitPaddings, /*is_input=*/true,
                                       kTfLiteFloat32, TensorUse::kWrite));
  RETURN_IF_ERROR(CheckSignatureTensor(init, kInitMethod, kInitNumHyps, /*is_input=*/true,
                                       kTfLiteNoType, TensorUse::kRead));
  if (!batch_major) {
    RETURN_IF_ERROR(CheckSignatureTensor(init, kInitMethod, kSourceContext, /*is_input=*/false,
                                         kTfLiteNoType, TensorUse::kRead));
  }
  if (has_source_vecs) {
    RETURN_IF_ERROR(CheckSignatureTensor(init, kInitMethod, kSourceVecs, /*is_input=*/false,
                                         kTfLiteNoType, TensorUse::kRead));
  }
  return CheckSignatureTensor(init, kInitMethod, kAttenContext, /*is_input=*/false,
                              kTfLiteFloat32, TensorUse::kRead);
}

// Every step input whose name starts with "beam_state" is treated as recurrent state, so
// `kAttenContext` and `kRnnCState0` are included when present.
std::vector<std::string> CollectStateNames(const tflite::Interpreter& step) {
  std::vector<std::string> names;
  for (const auto& entry : step.signature_inputs(kStepMethod)) {
    if (absl::StartsWith(entry.first, "beam_state")) names.push_back(entry.first);
  }
  return names;
}

// Each state must be a float32 input and a float32 output of the same name, because
// `ShuffleAndCopyStates` copies output rows into input rows as floats.
absl::Status CheckStepModel(const std::vector<std::string>& state_names,
                            tflite::Interpreter* step) {
  RETURN_IF_ERROR(HasSignature(*step, kStepMethod));
  const auto& input_map = step->signature_inputs(kStepMethod);
  const auto& output_map = step->signature_outputs(kStepMethod);
  for (const char* name :
       {kAttenContext, kStepIds, kSourcePaddings, kSourceVecs, kSourceContext}) {
    RETURN_IF_ERROR(ContainsOrError(input_map, name));
  }
  RETURN_IF_ERROR(ContainsOrError(output_map, kAttenProbs));
  RETURN_IF_ERROR(ContainsOrError(output_map, kLogProbs));
  for (const std::string& name : state_names) {
    RETURN_IF_ERROR(ContainsOrError(output_map, name));
  }
  // The width of the recurrent state defines the decoder's width.
  RETURN_IF_ERROR(ContainsOrError(input_map, kRnnCState0));

  struct Expected {
    const char* name;
    bool is_input;
    TfLiteType type;
  };
  for (const Expected& expected : std::vector<Expected>{
           {kStepIds, true, kTfLiteInt32},
           {kSourcePaddings, true, kTfLiteFloat32},
           {kSourceVecs, true, kTfLiteNoType},
           {kSourceContext, true, kTfLiteNoType},
           {kAttenProbs, false, kTfLiteFloat32},
           {kLogProbs, false, kTfLiteFloat32},
       }) {
    RETURN_IF_ERROR(CheckSignatureTensor(step, kStepMethod, expected.name, expected.is_input,
                                         expected.type,
                                         expected.is_input ? TensorUse::kWrite : TensorUse::kRead));
  }
  for (const std::string& name : state_names) {
    RETURN_IF_ERROR(CheckSignatureTensor(step, kStepMethod, name.c_str(), /*is_input=*/true,
                                         kTfLiteFloat32, TensorUse::kWrite));
    RETURN_IF_ERROR(CheckSignatureTensor(step, kStepMethod, name.c_str(), /*is_input=*/false,
                                         kTfLiteFloat32, TensorUse::kRead));
  }
  return absl::OkStatus();
}

// Reads `data[size - 1]` with no rank check, so callers must confirm the rank first. For example,
// dims {1, 7, 512} give 512. Zero or negative widths are refused.
absl::StatusOr<int32_t> LastDimension(const TfLiteIntArray* dims, const char* name) {
  const int32_t last = dims->data[dims->size - 1];
  if (last <= 0) {
    return util::InvalidArgumentErrorBuilder()
           << "Tensor " << name << " has a last dimension of " << last;
  }
  return last;
}

// Dims {2, 3} become "2, 3"; null dims give an empty string.
std::string DimsToString(const TfLiteIntArray* dims) {
  if (dims == nullptr) return "";
  return absl::StrJoin(dims->data, dims->data + dims->size, ", ");
}

// Null dims count as rank 0, so two tensors without dimension lists compare equal in `CopyTensor`.
int Rank(const TfLiteIntArray* dims) { return dims == nullptr ? 0 : dims->size; }

}  // namespace

// Checks run in order: element type, rank, then each dimension. The byte count and the destination
// write are left to `CopyIntoTensor`.
absl::Status CopyTensor(const TfLiteTensor& source, TfLiteTensor* destination) {
  if (source.type != destination->type) {
    return util::InvalidArgumentErrorBuilder()
           << "The src and dest tensor have difference shapes. Source type: "
           << static_cast<int>(source.type) << " Dest type: "
           << static_cast<int>(destination->type);
  }
  if (Rank(source.dims) != Rank(destination->dims)) {
    return util::InvalidArgumentErrorBuilder()
           << "The src and dest tensor have different dimensions";
  }
  for (int i = 0; i < Rank(source.dims); ++i) {
    if (source.dims->data[i] != destination->dims->data[i]) {
      return util::InvalidArgumentErrorBuilder()
             << "The src and dest tensor have different dimensions.\n"
             << "src_tensor dim: [" << DimsToString(source.dims) << "]\n"
             << "dest_tensor dim: [" << DimsToString(destination->dims) << "]";
    }
  }
  // A non-empty source without a buffer is refused before any write; a zero-byte source may have
  // null data.
  if (source.bytes > 0 && source.data.raw_const == nullptr) {
    return util::InvalidArgumentErrorBuilder()
           << "The src tensor " << (source.name != nullptr ? source.name : "")
           << " holds no data";
  }
  return CopyIntoTensor(source.data.raw_const, source.bytes, destination,
                        destination->name != nullptr ? destination->name : "");
}

// Nothing is returned unless both models load and pass their checks, and the init model is checked
// before the step model is read.
absl::StatusOr<std::unique_ptr<Decoder>> Decoder::Create(
    const FileHandleMap& files, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  const InferenceParams& inference_params = params.inference_params();
  const bool batch_major = inference_params.batch_major();

  // The lookup key is the signature name itself, so `model_paths()` must be keyed by
  // "decoder_init_0".
  ASSIGN_OR_RETURN(const PartFile init_file, FindPartFile(files, params, kInitMethod));
  ASSIGN_OR_RETURN(
      ModelAndInterpreter init,
      CreateModelFromBuffer(inference_params, AsBytes(*init_file.handle), context));
  RETURN_IF_ERROR(CheckInitModel(batch_major, init.second.get()));

  ASSIGN_OR_RETURN(const PartFile step_file, FindPartFile(files, params, kStepMethod));
  ASSIGN_OR_RETURN(
      ModelAndInterpreter step,
      CreateModelFromBuffer(inference_params, AsBytes(*step_file.handle), context));
  const std::vector<std::string> state_names = CollectStateNames(*step.second);
  RETURN_IF_ERROR(CheckStepModel(state_names, step.second.get()));

  // The runtime gives every tensor a dimension list.
  const TfLiteIntArray* dims =
      init.second->tensor(init.second->signature_inputs(kInitMethod).at(kInitEncodings))->dims;
  // The rank is checked before `LastDimension` indexes `data[size - 1]`. For example, encodings of
  // [1, 7, 512] give an encoder width of 512.
  RET_CHECK(dims->size == 3)
      << "Encoding output should have dimension of size 3";
  ASSIGN_OR_RETURN(const int32_t encoder_model_dim, LastDimension(dims, kInitEncodings));
  // The decoder width is the last dimension of the rnn c-state. For example, [4, 256] gives 256.
  dims = step.second->tensor(step.second->signature_inputs(kStepMethod).at(kRnnCState0))->dims;
  RET_CHECK(dims->size == 2);
  ASSIGN_OR_RETURN(const int32_t decoder_model_dim, LastDimension(dims, kRnnCState0));

  auto decoder = std::make_unique<Decoder>(
      encoder_model_dim, decoder_model_dim, batch_major, state_names, params.decoder_params(),
      std::move(init.first), std::move(step.first), std::move(init.second),
      std::move(step.second));
  // The handles are kept because both flatbuffer models read their file bytes in place.
  decoder->TakeOwnership(init_file.name, init_file.handle);
  decoder->TakeOwnership(step_file.name, step_file.handle);
  return decoder;
}

// Member declaration order makes the interpreters destroyed before their models, and the models
// before `owned_files_` releases the bytes they read.
Decoder::Decoder(int32_t encoder_model_dim, int32_t decoder_model_dim, bool batch_major,
                 const std::vector<std::string>& state_names, const DecoderParams& decoder_params,
                 std::unique_ptr<tflite::FlatBufferModel> init_model,
                 std::unique_ptr<tflite::FlatBufferModel> step_model,
                 std::unique_ptr<tflite::Interpreter> init_interpreter,
                 std::unique_ptr<tflite::Interpreter> step_interpreter)
    : encoder_model_dim_(encoder_model_dim),
      decoder_model_dim_(decoder_model_dim),
      batch_major_(batch_major),
      state_names_(state_names),
      decoder_params_(decoder_params),
      init_model_(std::move(init_model)),
      step_model_(std::move(step_model)),
      init_interpreter_(std::move(init_interpreter)),
      step_interpreter_(std::move(step_interpreter)) {}

void Decoder::TakeOwnership(
    absl::string_view file_name,
    std::shared_ptr<const quillmere::device::mt::embedded::FileHandle> file) {
  // A second handle under the same file name replaces the first.
  owned_files_[file_name] = std::move(file);
}

// Every hypothesis dimension is `num_hyps_per_beam * batch_size`; for example, 2 sequences with 4
// hypotheses each give 8 rows. Both interpreters are allocated only after all their resizes, since
// resizing invalidates tensor buffers.
absl::Status Decoder::ResizeAndAllocateTensors(int32_t batch_size, int32_t num_hyps_per_beam,
                                               int32_t source_length) {
  const auto& init_input_map = init_interpreter_->signature_inputs(kInitMethod);
  const auto& step_input_map = step_interpreter_->signature_inputs(kStepMethod);
  RET_CHECK(init_interpreter_->ResizeInputTensor(init_input_map.at(kInitNumHyps),
                                                 {num_hyps_per_beam * batch_size}) == kTfLiteOk);
  // Batch-major lays encodings out as [batch, length, dim] and time-major as [length, batch, dim].
  // With batch 2, length 7 and width 512, that is [2, 7, 512] or [7, 2, 512].
  if (batch_major_) {
    RET_CHECK(init_interpreter_->ResizeInputTensor(
                  init_input_map.at(kInitEncodings),
                  {batch_size, source_length, encoder_model_dim_}) == kTfLiteOk);
    RET_CHECK(init_interpreter_->ResizeInputTensor(init_input_map.at(kInitPaddings),
                                                   {batch_size, source_length}) == kTfLiteOk);
  } else {
    RET_CHECK(init_interpreter_->ResizeInputTensor(
                  init_input_map.at(kInitEncodings),
                  {source_length, batch_size, encoder_model_dim_}) == kTfLiteOk);
    RET_CHECK(init_interpreter_->ResizeInputTensor(init_input_map.at(kInitPaddings),
                                                   {source_length, batch_size}) == kTfLiteOk);
  }
  RET_CHECK(init_interpreter_->AllocateTensors() == kTfLiteOk);

  // The step's source context is [batch, length, encoder width] in both layouts.
  RET_CHECK(step_interpreter_->ResizeInputTensor(
                step_input_map.at(kSourceContext),
                {batch_size, source_length, encoder_model_dim_}) == kTfLiteOk);
  RET_CHECK(step_interpreter_->ResizeInputTensor(step_input_map.at(kStepIds),
                                                 {num_hyps_per_beam * batch_size, 1}) == kTfLiteOk);
  if (batch_major_) {
    RET_CHECK(step_interpreter_->ResizeInputTensor(step_input_map.at(kSourcePaddings),
                                                   {batch_size, source_length}) == kTfLiteOk);
    RET_CHECK(step_interpreter_->ResizeInputTensor(
                  step_input_map.at(kSourceVecs),
                  {batch_size, source_length, decoder_model_dim_}) == kTfLiteOk);
  } else {
    RET_CHECK(step_interpreter_->ResizeInputTensor(step_input_map.at(kSourcePaddings),
                                                   {source_length, batch_size}) == kTfLiteOk);
    RET_CHECK(step_interpreter_->ResizeInputTensor(
                  step_input_map.at(kSourceVecs),
                  {source_length, batch_size, decoder_model_dim_}) == kTfLiteOk);
  }
  // The attention context state is as wide as the encoder, and every other state is as wide as the
  // decoder.
  for (const std::string& state_name : state_names_) {
    const int32_t model_dim =
        state_name == kAttenContext ? encoder_model_dim_ : decoder_model_dim_;
    RET_CHECK(step_interpreter_->ResizeInputTensor(
                  step_input_map.at(state_name),
                  {num_hyps_per_beam * batch_size, model_dim}) == kTfLiteOk);
  }
  RET_CHECK(step_interpreter_->AllocateTensors() == kTfLiteOk);
  return absl::OkStatus();
}

// Zeroes the whole buffer of each state input, so the first step starts from zero state.
void Decoder::ResetStates() {
  const auto& step_input_map = step_interpreter_->signature_inputs(kStepMethod);
  for (const std::string& state_name : state_names_) {
    TfLiteTensor* state = step_interpreter_->tensor(step_input_map.at(state_name));
    // Creation refused constant states; an unallocated one has nothing to clear.
    if (state->data.raw != nullptr) std::memset(state->data.raw, 0, state->bytes);
  }
}

// `origins[i]` is the hypothesis slot whose state slot i continues. With width 2, origins {1, 1,
// 0} fill input rows 0 and 1 from output row 1 and input row 2 from output row 0.
absl::Status Decoder::ShuffleAndCopyStates(absl::Span<const int32_t> origins) {
  const auto& step_input_map = step_interpreter_->signature_inputs(kStepMethod);
  const auto& step_output_map = step_interpreter_->signature_outputs(kStepMethod);
  const size_t num_hyps = origins.size();
  for (int32_t origin : origins) {
    if (origin < 0 || static_cast<size_t>(origin) >= num_hyps) {
      return util::InvalidArgumentErrorBuilder()
             << "Beam origin " << origin << " lies outside the " << num_hyps << " hypotheses";
    }
  }
  // Every state is checked before any is written, so that a refusal changes nothing.
  for (const std::string& state_name : state_names_) {
    const TfLiteTensor* input = step_interpreter_->tensor(step_input_map.at(state_name));
    const TfLiteTensor* output = step_interpreter_->tensor(step_output_map.at(state_name));
    // Each state must be a rank-2 [num_hyps, width] float tensor whose input and output hold
    // exactly num_hyps * width * 4 bytes. Otherwise a row copy could run past either buffer.
    if (Rank(input->dims) != 2 || static_cast<size_t>(input->dims->data[0]) != num_hyps ||
        input->bytes != output->bytes ||
        input->bytes != num_hyps * static_cast<size_t>(input->dims->data[1]) * sizeof(float) ||
        (input->bytes > 0 && (input->data.raw == nullptr || output->data.raw_const == nullptr))) {
      return util::InvalidArgumentErrorBuilder()
             << "Beam state " << state_name << " does not hold one row for each of the "
             << num_hyps << " hypotheses in both its input and its output";
    }
  }
  std::vector<float> scratch;
  for (const std::string& state_name : state_names_) {
    TfLiteTensor* input = step_interpreter_->tensor(step_input_map.at(state_name));
    const TfLiteTensor* output = step_interpreter_->tensor(step_output_map.at(state_name));
    const size_t width = static_cast<size_t>(input->dims->data[1]);
    const float* from = reinterpret_cast<const float*>(output->data.raw_const);
    // A model may name one tensor as both the input and the output of a state.
    if (output->data.raw_const == input->data.raw) {
      scratch.assign(from, from + num_hyps * width);
      from = scratch.data();
    }
    float* to = reinterpret_cast<float*>(input->data.raw);
    for (size_t i = 0; i < num_hyps; ++i) {
      std::memcpy(to + i * width, from + static_cast<size_t>(origins[i]) * width,
                  width * sizeof(float));
    }
  }
  return absl::OkStatus();
}

// The multiplier product is formed in 64 bits so it cannot overflow int first. For example,
// multiplier 2 and length 30 give 60, and a fixed length is used as is. When no length is set the
// limit is 0, and `Run` then invokes no step.
absl::StatusOr<int> Decoder::StepLimit(int32_t source_length) const {
  int64_t limit = 0;
  switch (decoder_params_.target_seq_len_param_case()) {
    case DecoderParams::kTargetSeqLenMultiplier:
      limit = int64_t{decoder_params_.target_seq_len_multiplier()} * source_length;
      break;
    case DecoderParams::kFixedTargetSeqLen:
      limit = decoder_params_.fixed_target_seq_len();
      break;
    case DecoderParams::TARGET_SEQ_LEN_PARAM_NOT_SET:
      break;
  }
  if (limit > std::numeric_limits<int>::max()) {
    return util::InvalidArgumentErrorBuilder() << "Step limit " << limit << " is too large";
  }
  return static_cast<int>(limit);
}

// Both copies into the init model check the shapes set by `ResizeAndAllocateTensors`, so the
// encodings and paddings must match the batch's capacity and length.
absl::Status Decoder::PrepareStepInputs(const TfLiteTensor& encodings,
                                        absl::Span<const float> paddings) {
  const auto& init_input_map = init_interpreter_->signature_inputs(kInitMethod);
  const auto& init_output_map = init_interpreter_->signature_outputs(kInitMethod);
  const auto& step_input_map = step_interpreter_->signature_inputs(kStepMethod);
  RETURN_IF_ERROR(
      CopyTensor(encodings, init_interpreter_->tensor(init_input_map.at(kInitEncodings))));
  RETURN_IF_ERROR(CopyIntoTensor(paddings.data(), paddings.size() * sizeof(float),
                                 init_interpreter_->tensor(init_input_map.at(kInitPaddings)),
                                 kInitPaddings));
  {
    hardware::morvane::hetero_runtime::ScopedTrace trace(
        std::string("Quarnix::") + "Translator::DecoderInit", 0);
    RET_CHECK(init_interpreter_->Invoke() == kTfLiteOk);
  }
  // The states must be zeroed after the init invoke and before the attention context is copied in
  // below. Otherwise the attention context would start at zero instead of the init model's output.
  ResetStates();

  TfLiteTensor* source_contexts = step_interpreter_->tensor(step_input_map.at(kSourceContext));
  // Time-major encodings are [length, batch, dim], which cannot be copied into the [batch, length,
  // dim] source context, so the init model's own source context output is used instead.
  if (batch_major_) {
    RETURN_IF_ERROR(CopyTensor(encodings, source_contexts));
  } else {
    RETURN_IF_ERROR(CopyTensor(
        *init_interpreter_->tensor(init_output_map.at(kSourceContext)), source_contexts));
  }
  TfLiteTensor* source_vecs = step_interpreter_->tensor(step_input_map.at(kSourceVecs));
  const auto init_source_vecs = init_output_map.find(kSourceVecs);
  if (init_source_vecs != init_output_map.end()) {
    RETURN_IF_ERROR(CopyTensor(*init_interpreter_->tensor(init_source_vecs->second), source_vecs));
  } else {
    // Without an init source vecs output, the encodings go in directly. The step's source vecs are
    // sized with the decoder width, so this copy succeeds only when both widths are equal.
    RETURN_IF_ERROR(CopyTensor(encodings, source_vecs));
  }
  RETURN_IF_ERROR(CopyTensor(*init_interpreter_->tensor(init_output_map.at(kAttenContext)),
                             step_interpreter_->tensor(step_input_map.at(kAttenContext))));
  return CopyIntoTensor(paddings.data(), paddings.size() * sizeof(float),
                        step_interpreter_->tensor(step_input_map.at(kSourcePaddings)),
                        kSourcePaddings);
}

// The beam search is given one beam per batch slot, using the batch's upper bounds and not its
// count of real sequences. The search is initialised before the tensors are sized for its
// hypotheses per beam.
absl::Status Decoder::Run(const Batch& batch, const TfLiteTensor& encodings,
                          absl::Span<const float> paddings,
                          std::vector<std::vector<DecodedSequence>>* out) {
  absl::MutexLock lock(&mutex_);
  const int32_t source_length = batch.sequence_length_ub();
  const int32_t batch_size = batch.batch_size_ub();
  ASSIGN_OR_RETURN(const int step_limit, StepLimit(source_length));
  BeamSearchParams search_params = decoder_params_.beam_search_params();
  search_params.set_num_beams(batch_size);
  BeamSearch search;
  RETURN_IF_ERROR(search.Initialize(source_length, step_limit, search_params));
  const int32_t num_hyps_per_beam = search_params.hyps_per_beam();
  RETURN_IF_ERROR(ResizeAndAllocateTensors(batch_size, num_hyps_per_beam, source_length));
  RETURN_IF_ERROR(PrepareStepInputs(encodings, paddings));

  // Initialize refused beams whose hypotheses do not fit an int.
  const size_t num_hyps = static_cast<size_t>(num_hyps_per_beam) * batch_size;
  // Every hypothesis starts from the start id with origin 0.
  std::vector<int32_t> step_ids(num_hyps, search_params.start_id());
  std::vector<int32_t> origins(num_hyps, 0);
  const std::vector<bool> alt_end_enabled(num_hyps, false);
  const auto& step_input_map = step_interpreter_->signature_inputs(kStepMethod);
  const auto& step_output_map = step_interpreter_->signature_outputs(kStepMethod);
  TfLiteTensor* step_ids_tensor = step_interpreter_->tensor(step_input_map.at(kStepIds));
  // Each pass writes the current ids, invokes the step model, then reads its attention and log
  // probabilities as float spans over the output tensors.
  for (int step = 0; step < step_limit; ++step) {
    RETURN_IF_ERROR(CopyIntoTensor(step_ids.data(), step_ids.size() * sizeof(int32_t),
                                   step_ids_tensor, kStepIds));
    {
      hardware::morvane::hetero_runtime::ScopedTrace trace(
          std::string("Quarnix::") + "Translator::DecoderStep", 0);
      RET_CHECK(step_interpreter_->Invoke() == kTfLiteOk);
    }
    ASSIGN_OR_RETURN(const absl::Span<const float> atten_probs,
                     FloatValues(*step_interpreter_->tensor(step_output_map.at(kAttenProbs)),
                                 kAttenProbs));
    ASSIGN_OR_RETURN(const absl::Span<const float> log_probs,
                     FloatValues(*step_interpreter_->tensor(step_output_map.at(kLogProbs)),
                                 kLogProbs));
    // `Step` writes the next ids into `step_ids` and each slot's parent slot into `origins`.
    ASSIGN_OR_RETURN(const bool done, search.Step(step, batch.lengths(), alt_end_enabled,
                                                  log_probs, atten_probs, &step_ids, &origins));
    // When the search finishes, no further step will read the states, so they are not reordered.
    if (done) break;
    // Reordering the states by the new origins makes each slot's next step continue its parent's
    // state.
    RETURN_IF_ERROR(ShuffleAndCopyStates(origins));
  }

  // Only the first `batch.size()` lists are returned; any lists for unused capacity slots are
  // dropped. Results are appended to `out` only after every check has passed.
  std::vector<std::vector<BeamSearch::Hypothesis>> top = search.GetTopHypotheses();
  RET_CHECK(top.size() >= static_cast<size_t>(batch.size()));
  for (int i = 0; i < batch.size(); ++i) {
    std::vector<DecodedSequence> sequences;
    sequences.reserve(top[i].size());
    for (BeamSearch::Hypothesis& hypothesis : top[i]) {
      DecodedSequence sequence;
      sequence.score = hypothesis.normalized_score;
      // Ids and attention probabilities are moved out of the search's hypotheses, since `top` is
      // discarded afterwards.
      sequence.ids = std::move(hypothesis.seq_ids);
      sequence.atten_probs = std::move(hypothesis.atten_probs);
      sequences.push_back(std::move(sequence));
    }
    out->push_back(std::move(sequences));
  }
  return absl::OkStatus();
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
