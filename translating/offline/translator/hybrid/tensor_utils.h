// Helpers the hybrid encoder and decoder share to check a model's signatures and tensors and to
// move bytes in and out of its tensors.
//
// The hybrid back-end addresses tensors by signature and tensor name only, resizes them through
// the interpreter's primary graph and writes its inputs in place. A model file is outside data,
// so every tensor it will touch is checked once at creation (present, in the primary graph, of
// the element type the back-end relies on, writable when it is written) and every copy checks
// the byte count of both sides first.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_TENSOR_UTILS_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_TENSOR_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/op_resolver.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/model_builder.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// Model files by file name; the handles keep the mapped bytes alive.
using FileHandleMap =
    absl::flat_hash_map<std::string,
                        std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>;

// The operator resolver of every hybrid interpreter: all builtin kernels. Lives for the whole
// process, so that it outlives every interpreter built with it.
const tflite::OpResolver& HybridOpResolver();

// Builds an interpreter over `model` with `HybridOpResolver()`; null when the model uses an
// operator the runtime lacks or its tables are malformed.
std::unique_ptr<tflite::Interpreter> BuildInterpreter(const tflite::FlatBufferModel& model);

// Attaches `context` (may be null: then nothing) as the interpreter's CPU back-end context.
void AttachCpuBackendContext(tflite::ExternalCpuBackendContext* context,
                             tflite::Interpreter* interpreter);

// OK when `map` holds `name`; otherwise INTERNAL "Could not find <name>. in map: " followed by
// every entry as "<name>=<tensor index>", in ascending name order, separated by line feeds.
absl::Status ContainsOrError(const std::map<std::string, uint32_t>& map, absl::string_view name);

// OK when one of the interpreter's signature keys is `key`; otherwise INTERNAL "The interpreter
// does not have a signature definition named: <key>".
absl::Status HasSignature(const tflite::Interpreter& interpreter, absl::string_view key);

enum class TensorUse {
  kRead,   // only read by the back-end
  kWrite,  // resized and written by the back-end
};

// Checks signature tensor `name` of signature `key` (which the caller found in the signature's
// map): it is a tensor of the primary graph, it has element type `type` unless `type` is
// kTfLiteNoType, and, for kWrite, it is not a constant. INVALID_ARGUMENT naming the tensor.
absl::Status CheckSignatureTensor(tflite::Interpreter* interpreter, const char* key,
                                  const char* name, bool is_input, TfLiteType type,
                                  TensorUse use);

// The number of elements of `tensor` (the product of its dimensions; 0 for a negative one).
int64_t ElementCount(const TfLiteTensor& tensor);

// The float32 values of `tensor`. INVALID_ARGUMENT naming `name` when it is not float32 or its
// bytes do not hold exactly its elements.
absl::StatusOr<absl::Span<const float>> FloatValues(const TfLiteTensor& tensor,
                                                    absl::string_view name);

// Copies `bytes` bytes at `data` over the whole of `tensor`. INVALID_ARGUMENT naming `name`
// when the tensor does not hold exactly `bytes` bytes of writable memory.
absl::Status CopyIntoTensor(const void* data, size_t bytes, TfLiteTensor* tensor,
                            absl::string_view name);

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_TENSOR_UTILS_H_
