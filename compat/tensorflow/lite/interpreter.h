// Interpreter: runs a model built by InterpreterBuilder. It owns one Subgraph per graph of the
// model; the calls without a subgraph argument act on the primary (first) one, and each
// signature of the model runs on its own subgraph through GetSignatureRunner.
//
//   interpreter->ResizeInputTensor(interpreter->inputs()[0], {2, 5});
//   interpreter->AllocateTensors();
//   ... fill interpreter->typed_input_tensor<float>(0) ...
//   interpreter->Invoke();
//
// Kernels run on the calling thread; SetNumThreads records the most threads a kernel may use.
// Errors go to the model's error reporter and give a status other than kTfLiteOk.
// Not thread-safe: use an interpreter from one thread at a time. The model it was built from
// (and any caller bytes given to SetTensorParametersReadOnly) must outlive it.

#ifndef TENSORFLOW_LITE_INTERPRETER_H_
#define TENSORFLOW_LITE_INTERPRETER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tensorflow/lite/allocation.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/error_reporter.h"
#include "tensorflow/lite/core/api/profiler.h"
#include "tensorflow/lite/core/subgraph.h"
#include "tensorflow/lite/interpreter_options.h"
#include "tensorflow/lite/signature_runner.h"
#include "tensorflow/lite/stderr_reporter.h"

namespace tflite {

class InterpreterBuilder;

class Interpreter {
 public:
  explicit Interpreter(ErrorReporter* error_reporter = DefaultErrorReporter());
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // The primary subgraph's tensors and nodes. Out-of-range indices give null.
  TfLiteTensor* tensor(int tensor_index) { return primary_subgraph().tensor(tensor_index); }
  const TfLiteTensor* tensor(int tensor_index) const {
    return primary_subgraph().tensor(tensor_index);
  }
  size_t tensors_size() const { return primary_subgraph().tensors_size(); }
  size_t nodes_size() const { return primary_subgraph().nodes_size(); }
  const std::vector<int>& inputs() const { return primary_subgraph().inputs(); }
  const std::vector<int>& outputs() const { return primary_subgraph().outputs(); }
  const std::vector<int>& execution_plan() const { return primary_subgraph().execution_plan(); }
  const std::pair<TfLiteNode, TfLiteRegistration>* node_and_registration(int node_index) const {
    return primary_subgraph().node_and_registration(node_index);
  }
  TfLiteTensor* input_tensor(size_t index);
  const TfLiteTensor* output_tensor(size_t index) const;
  // The typed data of a tensor, or null for an index out of range.
  template <class T>
  T* typed_tensor(int tensor_index) {
    TfLiteTensor* t = tensor(tensor_index);
    return t == nullptr ? nullptr : reinterpret_cast<T*>(t->data.raw);
  }
  template <class T>
  T* typed_input_tensor(int index) {
    TfLiteTensor* t = input_tensor(static_cast<size_t>(index));
    return t == nullptr ? nullptr : reinterpret_cast<T*>(t->data.raw);
  }
  template <class T>
  const T* typed_output_tensor(int index) const {
    const TfLiteTensor* t = output_tensor(static_cast<size_t>(index));
    return t == nullptr ? nullptr : reinterpret_cast<const T*>(t->data.raw);
  }

  Subgraph& primary_subgraph() { return *subgraphs_.front(); }
  const Subgraph& primary_subgraph() const { return *subgraphs_.front(); }
  size_t subgraphs_size() const { return subgraphs_.size(); }
  // Null for an index out of range.
  Subgraph* subgraph(int subgraph_index);

  // Points tensor `tensor_index` of the primary subgraph at `bytes` bytes at `buffer`, read
  // only, without a copy; `quantization` is the legacy per-tensor scale and zero point (scale 0
  // means none). The bytes must hold exactly the tensor's size and outlive the interpreter.
  TfLiteStatus SetTensorParametersReadOnly(int tensor_index, TfLiteType type, const char* name,
                                           const std::vector<int>& dims,
                                           TfLiteQuantizationParams quantization,
                                           const char* buffer, size_t bytes,
                                           const Allocation* allocation = nullptr);
  // The same with full quantization parameters, whose `params` the interpreter takes over.
  TfLiteStatus SetTensorParametersReadOnly(int tensor_index, TfLiteType type, const char* name,
                                           const std::vector<int>& dims,
                                           TfLiteQuantization quantization, const char* buffer,
                                           size_t bytes, const Allocation* allocation = nullptr);

  TfLiteStatus ResizeInputTensor(int tensor_index, const std::vector<int>& dims) {
    return primary_subgraph().ResizeInputTensor(tensor_index, dims);
  }
  // Prepares and allocates every subgraph that needs it.
  TfLiteStatus AllocateTensors();
  TfLiteStatus Invoke() { return primary_subgraph().Invoke(); }

  // Records the most threads kernels may use (-1: no preference); fails below -1.
  TfLiteStatus SetNumThreads(int num_threads);
  // `profiler` (not owned, may be null) receives an event per node of every later Invoke.
  void SetProfiler(Profiler* profiler);
  Profiler* GetProfiler() const { return profiler_; }
  TfLiteStatus ApplyOptions(InterpreterOptions* options);
  // Attaches a context (not owned) that kernels of every subgraph can reach.
  void SetExternalContext(TfLiteExternalContextType type, TfLiteExternalContext* ctx);

  // Signatures: keys in the model's order; name maps in ascending name order. An unknown key
  // gives an empty map, a null tensor or a null runner.
  std::vector<const std::string*> signature_keys() const;
  const std::map<std::string, uint32_t>& signature_inputs(const char* signature_key) const;
  const std::map<std::string, uint32_t>& signature_outputs(const char* signature_key) const;
  TfLiteTensor* input_tensor_by_signature(const char* signature_input_name,
                                          const char* signature_key);
  const TfLiteTensor* output_tensor_by_signature(const char* signature_output_name,
                                                 const char* signature_key) const;
  SignatureRunner* GetSignatureRunner(const char* signature_key);

  ErrorReporter* error_reporter() const { return error_reporter_; }

 private:
  friend class InterpreterBuilder;

  void AddSubgraphs(int count);
  const internal::SignatureDef* FindSignature(const char* signature_key) const;

  ErrorReporter* error_reporter_;
  TfLiteExternalContext* external_contexts_[kTfLiteMaxExternalContexts] = {};
  std::vector<std::unique_ptr<Subgraph>> subgraphs_;
  std::vector<internal::SignatureDef> signature_defs_;
  std::map<std::string, SignatureRunner> signature_runners_;
  Profiler* profiler_ = nullptr;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_INTERPRETER_H_
