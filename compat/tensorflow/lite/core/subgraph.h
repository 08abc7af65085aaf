// Subgraph: one graph of a model: its tensor table, its nodes in execution order, and the arena
// that holds its non-constant tensors. An Interpreter owns one Subgraph per graph of the model.
//
// Life of a subgraph: the builder adds tensors and nodes (each node's kernel init runs then);
// AllocateTensors lays out the arena, prepares every node in order (kernels check their tensors
// and resize their outputs) and lays the arena out again for the final sizes; Invoke runs every
// node in order. Nodes after one with a dynamic output are prepared again on every Invoke, once
// that output is known; their outputs then live on the heap. ResizeInputTensor makes the subgraph need AllocateTensors again.
//
// Memory: arena tensors (kTfLiteArenaRw) point into one block the subgraph owns; it moves only
// when AllocateTensors runs again. Read-only tensors (kTfLiteMmapRo) alias the model or the
// caller's bytes, which must outlive the subgraph. Tensors the caller switches to kTfLiteCustom
// after AllocateTensors keep the caller's pointer: never freed, reallocated or laid out again.
// Dynamic tensors (kTfLiteDynamic) own a heap block that kernels resize while running.
//
// Errors go to the error reporter and give kTfLiteError; nothing here stops the process on a
// bad model. Not thread-safe: one thread at a time uses a subgraph.

#ifndef TENSORFLOW_LITE_CORE_SUBGRAPH_H_
#define TENSORFLOW_LITE_CORE_SUBGRAPH_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "tensorflow/lite/allocation.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/error_reporter.h"
#include "tensorflow/lite/core/api/profiler.h"

namespace tflite {

class Subgraph {
 public:
  // The arena and each dynamic tensor are limited to this many bytes; a model asking for more
  // fails AllocateTensors (or the kernel's resize) instead of exhausting memory.
  static constexpr size_t kMaxArenaBytes = size_t{1} << 30;

  // `external_contexts` is the owning interpreter's table of kTfLiteMaxExternalContexts entries.
  Subgraph(ErrorReporter* error_reporter, int subgraph_index,
           TfLiteExternalContext** external_contexts);
  ~Subgraph();
  Subgraph(const Subgraph&) = delete;
  Subgraph& operator=(const Subgraph&) = delete;

  // Set-up, used by the interpreter builder.
  // Appends `tensors_to_add` empty tensors.
  TfLiteStatus AddTensors(int tensors_to_add, int* first_new_tensor_index = nullptr);
  // Adds a node; every index must name a tensor (-1 is allowed for omitted inputs and outputs).
  // Takes ownership of `builtin_data` (a malloc'd struct, released with free()). Runs the
  // kernel's init with the custom options or the builtin data.
  TfLiteStatus AddNodeWithParameters(const std::vector<int>& inputs,
                                     const std::vector<int>& outputs,
                                     const std::vector<int>& intermediates,
                                     const char* init_data, size_t init_data_size,
                                     void* builtin_data, const TfLiteRegistration* registration,
                                     int* node_index = nullptr);
  TfLiteStatus SetInputs(std::vector<int> inputs);
  TfLiteStatus SetOutputs(std::vector<int> outputs);
  TfLiteStatus SetVariables(std::vector<int> variables);

  // Makes tensor `tensor_index` read-only over `bytes` bytes at `buffer`, which must hold exactly
  // the tensor's size for fixed-size types. The bytes are aliased, never copied; they need only
  // the alignment of the element type. Takes ownership of `quantization.params`.
  TfLiteStatus SetTensorParametersReadOnly(int tensor_index, TfLiteType type, const char* name,
                                           size_t rank, const int* dims,
                                           TfLiteQuantization quantization, const char* buffer,
                                           size_t bytes, const Allocation* allocation = nullptr);
  // Makes tensor `tensor_index` an arena tensor (string tensors become dynamic). Takes ownership
  // of `quantization.params`.
  TfLiteStatus SetTensorParametersReadWrite(int tensor_index, TfLiteType type, const char* name,
                                            size_t rank, const int* dims,
                                            TfLiteQuantization quantization,
                                            bool is_variable = false,
                                            size_t rank_dims_signature = 0,
                                            const int* dims_signature = nullptr);

  // Use.
  TfLiteTensor* tensor(int tensor_index);
  const TfLiteTensor* tensor(int tensor_index) const;
  size_t tensors_size() const { return tensors_.size(); }
  size_t nodes_size() const { return nodes_and_registration_.size(); }
  // Null for an index out of range.
  const std::pair<TfLiteNode, TfLiteRegistration>* node_and_registration(int node_index) const;
  const std::vector<int>& inputs() const { return inputs_; }
  const std::vector<int>& outputs() const { return outputs_; }
  const std::vector<int>& variables() const { return variables_; }
  const std::vector<int>& execution_plan() const { return execution_plan_; }

  // Gives a non-constant tensor new dimensions; AllocateTensors must run before the next Invoke
  // unless the dimensions are unchanged.
  TfLiteStatus ResizeInputTensor(int tensor_index, const std::vector<int>& dims);
  // Prepares every node and lays out the arena. Does nothing when already allocated.
  TfLiteStatus AllocateTensors();
  // Runs every node in order. Fails when AllocateTensors has not run since the last change.
  TfLiteStatus Invoke();

  void SetProfiler(Profiler* profiler);
  Profiler* GetProfiler() const { return profiler_; }
  void SetNumThreads(int num_threads) { context_.recommended_num_threads = num_threads; }
  void SetEnsureDynamicTensorsAreReleased(bool value) { release_dynamic_tensors_ = value; }
  int subgraph_index() const { return subgraph_index_; }

  TfLiteContext* context() { return &context_; }
  ErrorReporter* error_reporter() const { return error_reporter_; }
  void ReportError(const char* format, ...);

 private:
  enum class State { kUninvokable, kInvokable };

  struct ArenaDeleter {
    void operator()(char* block) const { std::free(block); }
  };

  // The context's callbacks.
  static TfLiteStatus ResizeTensorCallback(TfLiteContext* context, TfLiteTensor* tensor,
                                           TfLiteIntArray* new_size);
  static void ReportErrorCallback(TfLiteContext* context, const char* format, ...);
  static TfLiteStatus AddTensorsCallback(TfLiteContext* context, int tensors_to_add,
                                         int* first_new_tensor_index);
  static TfLiteStatus GetNodeAndRegistrationCallback(TfLiteContext* context, int node_index,
                                                     TfLiteNode** node,
                                                     TfLiteRegistration** registration);
  static TfLiteExternalContext* GetExternalContextCallback(TfLiteContext* context,
                                                           TfLiteExternalContextType type);
  static void SetExternalContextCallback(TfLiteContext* context, TfLiteExternalContextType type,
                                         TfLiteExternalContext* external_context);

  // Takes ownership of `new_size` in every case.
  TfLiteStatus ResizeTensorImpl(TfLiteTensor* tensor, TfLiteIntArray* new_size);
  // Bytes a tensor of `type` and `dims` needs, or an error for negative or overflowing sizes.
  TfLiteStatus BytesRequired(TfLiteType type, const int* dims, size_t rank, size_t* bytes);
  bool IsValidTensorIndex(int tensor_index, bool allow_omitted) const;
  // True when every index names a tensor of the graph; otherwise reports the first bad one as
  // "Graph <role> %d is not a tensor of the graph." when `role` is given.
  bool AreGraphTensors(const std::vector<int>& indices, const char* role);
  // Gives every arena tensor its place in one block sized for the current dimensions.
  TfLiteStatus LayOutArena();
  // Prepares nodes from plan position `first_position` up to and including the first one with a
  // dynamic output; sets next_position_to_prepare_ to the position after it (or the end).
  TfLiteStatus PrepareNodes(size_t first_position);
  // Fails for a node whose tensors lack the data its kernel would read or write.
  TfLiteStatus CheckNodeTensorsHaveData(int node_index, const TfLiteNode& node);
  // For each dynamic tensor that is not a graph output, the last node that reads it.
  void ComputeLastReaders();
  void ReleaseDynamicTensorsLastReadBy(int node_index);
  void ResetTensor(TfLiteTensor* tensor);

  ErrorReporter* error_reporter_;
  const int subgraph_index_;
  TfLiteExternalContext** external_contexts_;
  TfLiteContext context_ = {};
  std::vector<TfLiteTensor> tensors_;
  std::vector<std::pair<TfLiteNode, TfLiteRegistration>> nodes_and_registration_;
  std::vector<int> execution_plan_;
  std::vector<int> inputs_;
  std::vector<int> outputs_;
  std::vector<int> variables_;
  std::unique_ptr<char, ArenaDeleter> arena_;
  size_t arena_capacity_ = 0;
  State state_ = State::kUninvokable;
  bool invoking_ = false;
  size_t next_position_to_prepare_ = 0;
  size_t first_deferred_position_ = 0;
  bool release_dynamic_tensors_ = false;
  std::vector<std::vector<int>> dynamic_tensors_last_read_by_node_;
  Profiler* profiler_ = nullptr;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_CORE_SUBGRAPH_H_
