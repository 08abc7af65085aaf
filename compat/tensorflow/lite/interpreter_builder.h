// InterpreterBuilder: turns a FlatBufferModel into an Interpreter, resolving every operator with
// an OpResolver.
//
//   tflite::ops::builtin::BuiltinOpResolver resolver;
//   std::unique_ptr<tflite::Interpreter> interpreter;
//   if (tflite::InterpreterBuilder(*model, resolver)(&interpreter) != kTfLiteOk) ...
//
// Building checks the model against its own tables before anything uses it: the schema version
// (3), every buffer, tensor, operator-code, subgraph and signature index, every shape and
// quantization count, and that every constant's bytes match its type and shape (external data
// blocks must lie inside the model's bytes). Each subgraph of the model becomes a subgraph of
// the interpreter. An operator the resolver does not provide (control-flow operators among
// them) fails the build, naming the operator; a failed build reports why through the model's
// error reporter and leaves a null interpreter.

#ifndef TENSORFLOW_LITE_INTERPRETER_BUILDER_H_
#define TENSORFLOW_LITE_INTERPRETER_BUILDER_H_

#include <memory>
#include <vector>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/error_reporter.h"
#include "tensorflow/lite/core/api/op_resolver.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/interpreter_options.h"
#include "tensorflow/lite/model_builder.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace tflite {

class InterpreterBuilder {
 public:
  // `model` and `op_resolver` must outlive the builder and every interpreter it builds;
  // `options` (may be null) is applied to each interpreter.
  InterpreterBuilder(const FlatBufferModel& model, const OpResolver& op_resolver,
                     const InterpreterOptions* options = nullptr);
  InterpreterBuilder(const InterpreterBuilder&) = delete;
  InterpreterBuilder& operator=(const InterpreterBuilder&) = delete;

  // Builds a new interpreter into `*interpreter`; on failure `*interpreter` is null.
  TfLiteStatus operator()(std::unique_ptr<Interpreter>* interpreter);
  TfLiteStatus operator()(std::unique_ptr<Interpreter>* interpreter, int num_threads);
  // Thread count given to interpreters built later; fails below -1.
  TfLiteStatus SetNumThreads(int num_threads);

 private:
  TfLiteStatus CheckModelTables();
  TfLiteStatus ResolveOperatorCodes();
  TfLiteStatus BuildSubgraph(const SubGraph* graph, int subgraph_index, Subgraph* subgraph);
  TfLiteStatus ParseTensors(const SubGraph* graph, int subgraph_index, Subgraph* subgraph);
  TfLiteStatus ParseQuantization(const Tensor* tensor, int tensor_index,
                                 const std::vector<int>& dims, TfLiteQuantization* quantization);
  // The constant bytes of `buffer_index`, or none; fails for buffers outside the model's bytes.
  TfLiteStatus GetConstantBytes(uint32_t buffer_index, const char** data, size_t* size);
  TfLiteStatus ParseNodes(const SubGraph* graph, int subgraph_index, Subgraph* subgraph);
  TfLiteStatus ParseSignatureDefs(Interpreter* interpreter);

  const FlatBufferModel& model_;
  const OpResolver& op_resolver_;
  ErrorReporter* error_reporter_;
  const Allocation* allocation_;
  InterpreterOptions options_;
  bool has_options_ = false;
  int num_threads_ = -1;
  // One entry per operator code of the model.
  std::vector<const TfLiteRegistration*> registrations_;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_INTERPRETER_BUILDER_H_
