#include "tensorflow/lite/external_cpu_backend_context.h"

namespace tflite {
namespace {

// Passes the interpreter's thread count on to the back-end the context holds.
TfLiteStatus RefreshExternalCpuBackendContext(TfLiteContext* context) {
  auto* external = static_cast<ExternalCpuBackendContext*>(
      context->GetExternalContext(context, kTfLiteCpuBackendContext));
  if (external != nullptr && external->internal_backend_context() != nullptr) {
    external->internal_backend_context()->SetMaxNumThreads(context->recommended_num_threads);
  }
  return kTfLiteOk;
}

}  // namespace

ExternalCpuBackendContext::ExternalCpuBackendContext() {
  type = kTfLiteCpuBackendContext;
  Refresh = RefreshExternalCpuBackendContext;
}

}  // namespace tflite
