/*
 * Checks a model's signature tensors and copies bytes in and out of TensorFlow Lite tensors for
 * the hybrid back-end. One resolver, shared by the whole process, feeds BuildInterpreter. The
 * check functions look up signature tensors and return Abseil statuses whose messages name the
 * tensor and the signature. FloatValues and CopyIntoTensor first compare an element count, or the
 * caller's byte count, with the tensor's own byte count, and touch its data only when they match.
 */
#include "translating/offline/translator/hybrid/tensor_utils.h"

#include <cstring>
#include <limits>

#include "absl/strings/str_join.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/kernels/register.h"
#include "util/task/status_builder.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// The function-local static is set up once, even under concurrent first calls, and is never
// deleted, so it is never destroyed at exit while an interpreter may still use it.
const tflite::OpResolver& HybridOpResolver() {
  static const auto* const resolver = new tflite::ops::builtin::BuiltinOpResolverWithXNNPACK();
  return *resolver;
}

std::unique_ptr<tflite::Interpreter> BuildInterpreter(const tflite::FlatBufferModel& model) {
  std::unique_ptr<tflite::Interpreter> interpreter;
  // The builder reports a missing operator or malformed tables through its status; then the partly
  // built interpreter is dropped and the caller gets null.
  if (tflite::InterpreterBuilder(model, HybridOpResolver())(&interpreter) != kTfLiteOk) {
    return nullptr;
  }
  return interpreter;
}

void AttachCpuBackendContext(tflite::ExternalCpuBackendContext* context,
                             tflite::Interpreter* interpreter) {
  // A null context leaves the interpreter as it was.
  if (context != nullptr) interpreter->SetExternalContext(kTfLiteCpuBackendContext, context);
}

absl::Status ContainsOrError(const std::map<std::string, uint32_t>& map, absl::string_view name) {
  // The map is keyed by std::string with the default comparator, so the view must be copied into a
  // string for the lookup.
  if (map.find(std::string(name)) != map.end()) return absl::OkStatus();
  // Example: for the map {"a"→0, "b"→1} and name "c", the message ends with "a=0", a line feed,
  // then "b=1".
  return util::InternalErrorBuilder()
         << "Could not find " << name << ". in map: "
         << absl::StrJoin(map, "\n", absl::PairFormatter("="));
}

absl::Status HasSignature(const tflite::Interpreter& interpreter, absl::string_view key) {
  // A linear scan over the interpreter's key pointers; the first equal key ends it.
  for (const std::string* signature_key : interpreter.signature_keys()) {
    if (*signature_key == key) return absl::OkStatus();
  }
  return util::InternalErrorBuilder()
         << "The interpreter does not have a signature definition named: " << key;
}

absl::Status CheckSignatureTensor(tflite::Interpreter* interpreter, const char* key,
                                  const char* name, bool is_input, TfLiteType type,
                                  TensorUse use) {
  const std::map<std::string, uint32_t>& map =
      is_input ? interpreter->signature_inputs(key) : interpreter->signature_outputs(key);
  // An absent name leaves the iterator at end, which the check below turns into an error rather
  // than a dereference.
  const auto it = map.find(name);
  const TfLiteTensor* by_signature = is_input
                                         ? interpreter->input_tensor_by_signature(name, key)
                                         : interpreter->output_tensor_by_signature(name, key);
  // The back-end resizes and reads tensors by index in the primary graph: the signature must
  // name that graph's tensor.
  if (it == map.end() || it->second > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
      by_signature == nullptr ||
      interpreter->tensor(static_cast<int>(it->second)) != by_signature) {
    // Reached when the name is absent from the map, its index does not fit in an int, the
    // signature lookup gives null, or the index names a different tensor in the primary graph than
    // the signature lookup does.
    return util::InvalidArgumentErrorBuilder()
           << "Tensor " << name << " of signature " << key
           << " is not a tensor of the model's main graph";
  }
  // kTfLiteNoType accepts any element type.
  if (type != kTfLiteNoType && by_signature->type != type) {
    return util::InvalidArgumentErrorBuilder()
           << "Tensor " << name << " of signature " << key << " has element type "
           << TfLiteTypeGetName(by_signature->type) << ", not " << TfLiteTypeGetName(type);
  }
  // kTfLiteMmapRo marks data kept in the read-only mapped model; only tensors the back-end writes
  // are rejected for it.
  if (use == TensorUse::kWrite && by_signature->allocation_type == kTfLiteMmapRo) {
    return util::InvalidArgumentErrorBuilder()
           << "Tensor " << name << " of signature " << key << " is a constant";
  }
  return absl::OkStatus();
}

int64_t ElementCount(const TfLiteTensor& tensor) {
  if (tensor.dims == nullptr) return 0;
  // Starting at 1 makes a rank-0 tensor count as one element.
  int64_t count = 1;
  for (int i = 0; i < tensor.dims->size; ++i) {
    const int dim = tensor.dims->data[i];
    // A zero or negative dimension gives 0 elements.
    if (dim <= 0) return 0;
    // Checked before multiplying, so the product never overflows; an overflowing shape also yields
    // 0. Example: dims {2, 3, 4} go 1, 2, 6, 24.
    if (count > std::numeric_limits<int64_t>::max() / dim) return 0;
    count *= dim;
  }
  return count;
}

absl::StatusOr<absl::Span<const float>> FloatValues(const TfLiteTensor& tensor,
                                                    absl::string_view name) {
  if (tensor.type != kTfLiteFloat32) {
    return util::InvalidArgumentErrorBuilder() << "Tensor " << name << " is not float32";
  }
  const int64_t count = ElementCount(tensor);
  // Example: shape [2, 3] needs exactly 24 bytes. A count of 0 requires 0 bytes, and only then may
  // the data pointer be null.
  if (static_cast<uint64_t>(count) * sizeof(float) != tensor.bytes ||
      (count > 0 && tensor.data.raw_const == nullptr)) {
    return util::InvalidArgumentErrorBuilder()
           << "Tensor " << name << " holds " << tensor.bytes << " bytes, not " << count
           << " float32 values";
  }
  // The span points into the tensor's own buffer, with no copy.
  return absl::Span<const float>(reinterpret_cast<const float*>(tensor.data.raw_const),
                                 static_cast<size_t>(count));
}

absl::Status CopyIntoTensor(const void* data, size_t bytes, TfLiteTensor* tensor,
                            absl::string_view name) {
  // Rejects a byte-count mismatch, a read-only constant and a null buffer that should hold bytes.
  if (tensor->bytes != bytes || tensor->allocation_type == kTfLiteMmapRo ||
      (bytes > 0 && tensor->data.raw == nullptr)) {
    return util::InvalidArgumentErrorBuilder()
           << "Tensor " << name << " holds " << tensor->bytes << " writable bytes, not " << bytes;
  }
  // memmove allows the source to overlap the tensor's buffer; nothing is copied for 0 bytes, so an
  // empty copy never passes a null pointer.
  if (bytes > 0) std::memmove(tensor->data.raw, data, bytes);
  return absl::OkStatus();
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
