// `TfliteExecutable`: an executable of a pipeline file loaded as one TensorFlow Lite interpreter
// per variant, and the helpers that match the engine's types to TensorFlow Lite's.
//
// Loading builds each variant's model in place over the bytes of its `binary` and points the
// variant's constant tensors (`buffer_refs`) straight at the executable's shared data blocks;
// tensors are allocated once, at load. A run points the interpreter's input and output tensors
// straight at the engine's buffers and invokes it on the calling thread. Nothing is copied on
// either path, so the pipeline file (kept by the executable) and the bound buffers (mapped for
// the run) must stay alive and unchanged while they are in use.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<TfliteExecutable> executable,
//                    TfliteExecutable::Create(driver, std::move(file), resolver, 1));
//   RETURN_IF_ERROR(executable->Run(request, &profiler));
//
// An executable is created fully loaded or not at all. Loading refuses, with INVALID_ARGUMENT
// naming the executable, what `ValidateExecutableDef` rejects, a binary whose format is not
// "tflite_flatbuffer" or that has no data, a model that does not build, and a buffer reference
// naming no data block or no tensor. Runs refuse a variant index or graph input/output index
// that names nothing and a bound buffer smaller than its tensor (INVALID_ARGUMENT), tensors of
// other types or shapes than the edge's (UNIMPLEMENTED, FAILED_PRECONDITION), and report a
// failing kernel as INTERNAL "Inference failed". A failed run leaves the executable usable.
//
// Thread-safe: loading, every run and destruction hold the executable's mutex, so one
// interpreter never runs on two threads at once.
#ifndef QUILLMERE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_EXECUTABLE_H_
#define QUILLMERE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_EXECUTABLE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/device_executable.h"
#include "quillmere/device/inference/device_queue.h"
#include "quillmere/device/inference/shape.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/op_resolver.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/model_builder.h"
#include "tensorflow/lite/profiling/noop_profiler.h"
#include "tensorflow/lite/profiling/profile_buffer.h"

namespace quillmere {
namespace device {
namespace inference {
namespace driver {
namespace tflite {

// Whether `shape` and `dims` are the same: false for null `dims`, rank 0 equals only rank 0, and
// any -1 on either side never matches (an unknown extent is not a size).
bool AreTfLiteShapesEqual(const Shape& shape, const TfLiteIntArray* dims);

// The type correspondence float32, int32, uint8, bool and int16 in both directions; false (the
// output untouched) for any other type.
bool ConvertDataType(TfLiteType type, DataType* out);
bool ConvertDataType(DataType type, TfLiteType* out);

// `*out` becomes the dimensions of `dims`. False (the output untouched) for null `dims` or more
// than `Shape::kMaxRank` dimensions.
bool ConvertShape(const TfLiteIntArray* dims, Shape* out);

// The wire id of the trace event of builtin operator `builtin_code` (0 to 206), -1 for any other
// code. The first call defines the 207 events ("tflite.<operator name>", class 1, one int32
// argument) with consecutive wire ids in the process's event registry; thread-safe.
int GetBuiltinOperatorEventWireId(int builtin_code);

// A profiler time in microseconds expressed on the tracing runtime's 32-bit timebase. The offset
// between the two clocks is measured once per process; thread-safe.
uint32_t AdjustProfilingTimebase(uint64_t microseconds);

class TfliteExecutable : public DeviceExecutable {
 public:
  // One variant's model and interpreter; the interpreter is destroyed before the model.
  struct LoadedVariant {
    std::unique_ptr<::tflite::FlatBufferModel> model;
    std::unique_ptr<::tflite::Interpreter> interpreter;
  };

  // Checks `file` with `ValidateExecutableDef` and loads every variant in order with
  // `resolver` (which must outlive the executable) and `num_threads` kernel threads; the first
  // failing variant's error is returned and later variants are not read.
  static absl::StatusOr<std::unique_ptr<TfliteExecutable>> Create(
      DeviceDriver* driver, std::unique_ptr<File> file, const ::tflite::OpResolver& resolver,
      int num_threads);

  // Destroys the interpreters and models under the mutex, then releases the file.
  ~TfliteExecutable() override;

  // Runs variant `dispatch_request.variant_index` over the request's buffers (in the variant's
  // edge order; fatal when their counts differ from the edges'), with `profiler` attached for
  // the call. Outputs are written straight into the output buffers.
  absl::Status Run(const DeviceQueue::DispatchRequest& dispatch_request,
                   ::tflite::profiling::NoopProfiler* profiler);

  // Writes each operator-invocation event of `events` into the calling thread's tracing event
  // buffer as a scoped event (wire id, begin time, node) followed by its scope leave (2, end
  // time). Without a buffer (the thread is not traced) nothing is written. The slots are not
  // published; a later record's publication covers them.
  static void ProcessProfilerEvents(const LoadedVariant& loaded,
                                    const std::vector<const ::tflite::profiling::ProfileEvent*>& events);

  // The loaded variants (index = variant index). Not locked: for callers that do not run the
  // executable at the same time.
  const std::vector<LoadedVariant>& loaded_variants() const ABSL_NO_THREAD_SAFETY_ANALYSIS {
    return loaded_variants_;
  }

 private:
  using MappingList = std::vector<MappedMemory<uint8_t>>;

  TfliteExecutable(DeviceDriver* driver, std::unique_ptr<File> file);

  absl::Status LoadModel(const ::tflite::OpResolver& resolver, int num_threads);
  absl::StatusOr<LoadedVariant> LoadModelVariant(int variant_index,
                                                 const ::tflite::OpResolver& resolver,
                                                 int num_threads);
  // Points the constant tensors of `buffer_refs` at the executable's data blocks.
  absl::Status AliasConstantBuffers(int variant_index, ::tflite::Interpreter* interpreter);
  absl::Status BindInputs(LoadedVariant& loaded, const DeviceQueue::DispatchRequest& dispatch_request,
                          MappingList* mappings) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::Status BindOutputs(LoadedVariant& loaded, const DeviceQueue::DispatchRequest& dispatch_request,
                           MappingList* mappings) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  absl::Mutex mutex_;
  std::vector<LoadedVariant> loaded_variants_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_EXECUTABLE_H_
