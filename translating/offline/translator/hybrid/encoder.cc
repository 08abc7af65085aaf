/*
 * Creates and runs the encoder interpreter of a hybrid model. Both Create overloads get the file
 * name from `model_paths` and read and verify the flatbuffer. They then share CreateFromModel,
 * which builds the interpreter, applies options and threads, checks the signature, tries a
 * delegate and allocates, in that order. Run holds the mutex, resizes the inputs only when the
 * batch's bounds change, copies ids and paddings in, invokes, and returns pointers to
 * interpreter-owned output tensors.
 */
#include "translating/offline/translator/hybrid/encoder.h"

#include <utility>
#include <vector>

#include "file/base/path.h"
#include "quarnix/port/hetero_trace.h"
#include "tensorflow/lite/interpreter_options.h"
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

// The signature and the tensors the encoder resizes, writes and reads, with the element types
// it relies on. The encodings keep whatever type the model gives them.
absl::Status VerifyModel(bool batch_major, tflite::Interpreter* interpreter) {
  // Each name is checked for presence before CheckSignatureTensor inspects its tensor, so a
  // missing name gets its own error.
  RETURN_IF_ERROR(HasSignature(*interpreter, kEncMethodName));
  const auto& input_map = interpreter->signature_inputs(kEncMethodName);
  const auto& output_map = interpreter->signature_outputs(kEncMethodName);
  RETURN_IF_ERROR(ContainsOrError(input_map, kInputIds));
  RETURN_IF_ERROR(ContainsOrError(input_map, kInputPaddings));
  RETURN_IF_ERROR(ContainsOrError(output_map, kOutputEncodings));
  // A batch-major model need not have output paddings, and Run never reads them then.
  if (!batch_major) {
    RETURN_IF_ERROR(ContainsOrError(output_map, kOutputPaddings));
  }

  // Ids are written as int32 and paddings as float32, matching the byte counts Run copies from the
  // batch.
  RETURN_IF_ERROR(CheckSignatureTensor(interpreter, kEncMethodName, kInputIds, /*is_input=*/true,
                                       kTfLiteInt32, TensorUse::kWrite));
  RETURN_IF_ERROR(CheckSignatureTensor(interpreter, kEncMethodName, kInputPaddings,
                                       /*is_input=*/true, kTfLiteFloat32, TensorUse::kWrite));
  RETURN_IF_ERROR(CheckSignatureTensor(interpreter, kEncMethodName, kOutputEncodings,
                                       /*is_input=*/false, kTfLiteNoType, TensorUse::kRead));
  if (!batch_major) {
    RETURN_IF_ERROR(CheckSignatureTensor(interpreter, kEncMethodName, kOutputPaddings,
                                         /*is_input=*/false, kTfLiteFloat32, TensorUse::kRead));
  }
  return absl::OkStatus();
}

// Steps shared by both forms of creation, once the model is read.
absl::StatusOr<std::unique_ptr<Encoder>> CreateFromModel(
    std::unique_ptr<tflite::FlatBufferModel> enc_model, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  // A null interpreter is turned into an error here instead of being dereferenced by the steps
  // below.
  std::unique_ptr<tflite::Interpreter> interpreter = BuildInterpreter(*enc_model);
  if (interpreter == nullptr) {
    return util::InternalErrorBuilder() << "Could not build the interpreter for the tflite model";
  }
  const InferenceParams& inference_params = params.inference_params();
  // The option is applied before any allocation, the only point where it can shape how tensors are
  // managed.
  if (inference_params.ensure_dynamic_tensors_are_released()) {
    tflite::InterpreterOptions options;
    options.SetEnsureDynamicTensorsAreReleased();
    RET_CHECK(interpreter->ApplyOptions(&options) == kTfLiteOk);
  }
  AttachCpuBackendContext(context, interpreter.get());
  RET_CHECK(interpreter->SetNumThreads(inference_params.num_threads()) == kTfLiteOk);
  // Verification comes before delegation and allocation, so a malformed model fails before either
  // is attempted; the batch-major flag decides whether output paddings are required.
  RETURN_IF_ERROR(VerifyModel(inference_params.batch_major(), interpreter.get()));
  RETURN_IF_ERROR(MaybeDelegate(interpreter.get(), inference_params));
  // This allocates with the model's own input shapes; Run resizes to each batch later.
  RET_CHECK(interpreter->AllocateTensors() == kTfLiteOk)
      << "Could not create allocations for the encoder.";
  return std::make_unique<Encoder>(inference_params.batch_major(), std::move(enc_model),
                                   std::move(interpreter));
}

// The path is looked up under the part name "encoder_0"; an absent entry is INTERNAL.
absl::StatusOr<std::string> EncoderFileName(const HybridModelParams& params) {
  const auto it = params.model_paths().find(kEncMethodName);
  if (it == params.model_paths().end()) {
    return util::InternalErrorBuilder() << "Could not find the path to " << kEncMethodName;
  }
  return it->second;
}

}  // namespace

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    const FileHandleMap& files, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  ASSIGN_OR_RETURN(const std::string file_name, EncoderFileName(params));
  const auto file = files.find(file_name);
  // A key whose handle is null counts the same as a missing key.
  if (file == files.end() || file->second == nullptr) {
    return util::InternalErrorBuilder()
           << "Could not find uri corresponding to file " << file_name;
  }
  // A model built from a buffer reads that buffer in place, which is why the handle is kept by
  // TakeOwnership below.
  std::unique_ptr<tflite::FlatBufferModel> enc_model =
      tflite::FlatBufferModel::VerifyAndBuildFromBuffer(file->second->data(),
                                                        file->second->length());
  RET_CHECK(enc_model != nullptr) << "Could not read the FlatBufferModel from buffer.";
  ASSIGN_OR_RETURN(std::unique_ptr<Encoder> encoder,
                   CreateFromModel(std::move(enc_model), params, context));
  // Ownership is taken only once creation has succeeded; on an error the handle stays with the
  // caller's map alone.
  encoder->TakeOwnership(file_name, file->second);
  return encoder;
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    absl::string_view model_dir, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  ASSIGN_OR_RETURN(const std::string file_name, EncoderFileName(params));
  // The runtime reads the file from this path itself, so no handle needs keeping.
  const std::string path = file::JoinPath(model_dir, file_name);
  std::unique_ptr<tflite::FlatBufferModel> enc_model =
      tflite::FlatBufferModel::VerifyAndBuildFromFile(path.c_str());
  RET_CHECK(enc_model != nullptr) << "Could not read the FlatBufferModel at " << path;
  return CreateFromModel(std::move(enc_model), params, context);
}

Encoder::Encoder(bool batch_major, std::unique_ptr<tflite::FlatBufferModel> model,
                 std::unique_ptr<tflite::Interpreter> interpreter)
    : batch_major_(batch_major), model_(std::move(model)), interpreter_(std::move(interpreter)) {}

// Map assignment replaces an earlier handle of the same name and releases it.
void Encoder::TakeOwnership(
    absl::string_view file_name,
    std::shared_ptr<const quillmere::device::mt::embedded::FileHandle> file) {
  owned_files_[file_name] = std::move(file);
}

// Both inputs are always resized together, so checking the paddings shape alone stands for both. A
// first [2, 4] batch resizes and a second [2, 4] one skips, while a [1, 4] batch resizes again. A
// null dims array or a rank other than 2 forces a resize.
absl::Status Encoder::MaybeResizeAndAllocateTensors(int32_t batch_size, int32_t sequence_length) {
  const auto& input_map = interpreter_->signature_inputs(kEncMethodName);
  const TfLiteTensor* paddings = interpreter_->tensor(input_map.at(kInputPaddings));
  if (paddings->dims != nullptr && paddings->dims->size == 2 &&
      paddings->dims->data[0] == batch_size && paddings->dims->data[1] == sequence_length) {
    return absl::OkStatus();
  }
  RET_CHECK(interpreter_->ResizeInputTensor(input_map.at(kInputIds),
                                            {batch_size, sequence_length}) == kTfLiteOk);
  RET_CHECK(interpreter_->ResizeInputTensor(input_map.at(kInputPaddings),
                                            {batch_size, sequence_length}) == kTfLiteOk);
  // Reallocation after a resize leaves earlier output data invalid, in line with outputs lasting
  // only until the next run.
  RET_CHECK(interpreter_->AllocateTensors() == kTfLiteOk);
  return absl::OkStatus();
}

absl::StatusOr<EncoderOutput> Encoder::Run(const Batch& batch) {
  // The layout is checked before the mutex is taken, so a refused batch never waits for a run in
  // progress.
  if (batch.time_major()) {
    return util::InternalErrorBuilder() << "The batches should be batch major for hybrid models";
  }
  absl::MutexLock lock(&mutex_);
  // The upper bounds, capacity and padded length, size the inputs, so the full grids are copied,
  // padding included.
  RETURN_IF_ERROR(
      MaybeResizeAndAllocateTensors(batch.batch_size_ub(), batch.sequence_length_ub()));
  const auto& input_map = interpreter_->signature_inputs(kEncMethodName);
  // The byte count is the element count times the element size: int32 for ids, float for paddings.
  RETURN_IF_ERROR(CopyIntoTensor(batch.ids().data(), batch.ids().size() * sizeof(int32_t),
                                 interpreter_->tensor(input_map.at(kInputIds)), kInputIds));
  RETURN_IF_ERROR(CopyIntoTensor(batch.padding().data(), batch.padding().size() * sizeof(float),
                                 interpreter_->tensor(input_map.at(kInputPaddings)),
                                 kInputPaddings));
  {
    // The trace covers only the interpreter invocation, not the copies or the resize.
    hardware::morvane::hetero_runtime::ScopedTrace trace(
        std::string("Quarnix::") + "Translator::Encoder", 0);
    RET_CHECK(interpreter_->Invoke() == kTfLiteOk);
  }
  const auto& output_map = interpreter_->signature_outputs(kEncMethodName);
  EncoderOutput output;
  output.encodings = interpreter_->tensor(output_map.at(kOutputEncodings));
  // For a batch-major model `paddings` stays null, and callers fall back to the batch's own
  // padding grid.
  if (!batch_major_) output.paddings = interpreter_->tensor(output_map.at(kOutputPaddings));
  return output;
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
