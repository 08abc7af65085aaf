// A CPU back-end context an application creates once and attaches to several interpreters
// (Interpreter::SetExternalContext with kTfLiteCpuBackendContext), so that they share one set of
// kernel resources. Kernels here run on the calling thread and keep no shared resources, so the
// context holds only what a back-end stores in it. The context must outlive every interpreter it
// is attached to.

#ifndef TENSORFLOW_LITE_EXTERNAL_CPU_BACKEND_CONTEXT_H_
#define TENSORFLOW_LITE_EXTERNAL_CPU_BACKEND_CONTEXT_H_

#include <memory>

#include "tensorflow/lite/c/common.h"

namespace tflite {

// What a kernel back-end keeps in an ExternalCpuBackendContext.
class TfLiteInternalBackendContext {
 public:
  virtual ~TfLiteInternalBackendContext() = default;
  virtual void SetMaxNumThreads(int max_num_threads) = 0;
  // Drops caches that can be rebuilt.
  virtual void ClearCaches() = 0;
};

class ExternalCpuBackendContext : public TfLiteExternalContext {
 public:
  ExternalCpuBackendContext();
  ExternalCpuBackendContext(const ExternalCpuBackendContext&) = delete;
  ExternalCpuBackendContext& operator=(const ExternalCpuBackendContext&) = delete;

  void set_internal_backend_context(std::unique_ptr<TfLiteInternalBackendContext> context) {
    internal_backend_context_ = std::move(context);
  }
  TfLiteInternalBackendContext* internal_backend_context() const {
    return internal_backend_context_.get();
  }

 private:
  std::unique_ptr<TfLiteInternalBackendContext> internal_backend_context_;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_EXTERNAL_CPU_BACKEND_CONTEXT_H_
