// Fuzz target: arbitrary bytes as a model, through verification, the interpreter build, tensor
// allocation and invocation of the primary subgraph and of every signature. Any crash or
// out-of-bounds access is a finding; errors are the expected answer to bad models.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/error_reporter.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model_builder.h"

namespace {

class SilentReporter : public tflite::ErrorReporter {
 public:
  int Report(const char*, va_list) override { return 0; }
  using tflite::ErrorReporter::Report;
};

// Declared tensor sizes above this are not allocated, to keep each run fast and small.
constexpr size_t kMaxDeclaredBytes = size_t{8} << 20;

size_t DeclaredBytes(const tflite::Subgraph& subgraph) {
  size_t total = 0;
  for (size_t i = 0; i < subgraph.tensors_size(); ++i) {
    const TfLiteTensor* tensor = subgraph.tensor(static_cast<int>(i));
    if (tensor->allocation_type != kTfLiteMmapRo) total += tensor->bytes;
    if (total > kMaxDeclaredBytes) break;
  }
  return total;
}

void AllocateAndRun(tflite::Subgraph& subgraph) {
  if (DeclaredBytes(subgraph) > kMaxDeclaredBytes) return;
  if (subgraph.AllocateTensors() != kTfLiteOk) return;
  // Kernels may have grown their outputs during preparation.
  if (DeclaredBytes(subgraph) > kMaxDeclaredBytes) return;
  subgraph.Invoke();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy on the heap: reads past the end are caught, and the model is aligned as
  // a loaded file would be.
  std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  SilentReporter reporter;
  std::unique_ptr<tflite::FlatBufferModel> model =
      tflite::FlatBufferModel::BuildFromBuffer(bytes.get(), size, &reporter);
  if (model == nullptr) return 0;
  static const auto* const resolver = new tflite::ops::builtin::BuiltinOpResolver;
  std::unique_ptr<tflite::Interpreter> interpreter;
  if (tflite::InterpreterBuilder(*model, *resolver)(&interpreter) != kTfLiteOk) return 0;
  // Signatures run on their own subgraphs; every subgraph is exercised once.
  for (size_t i = 0; i < interpreter->subgraphs_size(); ++i) {
    AllocateAndRun(*interpreter->subgraph(static_cast<int>(i)));
  }
  for (const std::string* key : interpreter->signature_keys()) {
    // A key with an embedded NUL finds no runner through the C-string lookup.
    tflite::SignatureRunner* runner = interpreter->GetSignatureRunner(key->c_str());
    if (runner == nullptr) continue;
    for (const char* name : runner->input_names()) runner->input_tensor(name);
    for (const char* name : runner->output_names()) runner->output_tensor(name);
  }
  return 0;
}
