/*
 * Holds one graph's tensors and nodes and runs them. The builder adds tensors, sets each up as
 * read-only or read-write, adds nodes, and names the graph's inputs, outputs and variables. Any
 * change that can alter sizes marks the graph uninvokable. AllocateTensors lays out one aligned
 * arena for the arena tensors, runs each node's prepare in plan order, then lays the arena out
 * again with the sizes the kernels chose. Invoke walks the plan. It prepares nodes deferred after
 * a dynamic output, checks that each node's tensors have data, and optionally frees dynamic
 * tensors after their last reader. Kernels call back in through TfLiteContext functions that
 * recover the subgraph from context_.impl_.
 */
#include "tensorflow/lite/core/subgraph.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tensorflow/lite/schema/schema_generated.h"

namespace tflite {
namespace {

// Arena tensors start on this boundary, enough for any element type and vector loads.
constexpr size_t kArenaAlignment = 64;

// An empty vector gives a zero-size array. Null from a failed allocation is passed on to the
// caller.
TfLiteIntArray* IntArrayFromVector(const std::vector<int>& values) {
  TfLiteIntArray* array = TfLiteIntArrayCreate(static_cast<int>(values.size()));
  if (array != nullptr && !values.empty()) {
    std::memcpy(array->data, values.data(), values.size() * sizeof(int));
  }
  return array;
}

// Rank 0 skips the copy, so a scalar may pass a null dims pointer.
TfLiteIntArray* IntArrayFromPointer(size_t rank, const int* dims) {
  TfLiteIntArray* array = TfLiteIntArrayCreate(static_cast<int>(rank));
  if (array != nullptr && rank > 0) std::memcpy(array->data, dims, rank * sizeof(int));
  return array;
}

// The two kinds whose data pointers LayOutArena assigns on every layout.
bool IsArenaTensor(const TfLiteTensor& tensor) {
  return tensor.allocation_type == kTfLiteArenaRw ||
         tensor.allocation_type == kTfLiteArenaRwPersistent;
}

// Used in error messages and as the profiler tag. A builtin code with no schema name prints as
// "unknown".
const char* NodeName(const TfLiteRegistration& registration) {
  if (registration.custom_name != nullptr) return registration.custom_name;
  const char* name = EnumNameBuiltinOperator(static_cast<BuiltinOperator>(registration.builtin_code));
  return *name != '\0' ? name : "unknown";
}

}  // namespace

// The context's callbacks are static functions. They find this subgraph only through impl_, so it
// must be set before any kernel runs.
Subgraph::Subgraph(ErrorReporter* error_reporter, int subgraph_index,
                   TfLiteExternalContext** external_contexts)
    : error_reporter_(error_reporter),
      subgraph_index_(subgraph_index),
      external_contexts_(external_contexts) {
  context_.impl_ = this;
  context_.ResizeTensor = ResizeTensorCallback;
  context_.ReportError = ReportErrorCallback;
  context_.AddTensors = AddTensorsCallback;
  context_.GetNodeAndRegistration = GetNodeAndRegistrationCallback;
  context_.GetExternalContext = GetExternalContextCallback;
  context_.SetExternalContext = SetExternalContextCallback;
  context_.recommended_num_threads = -1;
}

// Frees each node's kernel state through its registration's free, but only when both exist.
// builtin_data is released with std::free, so it must come from a malloc-family allocation.
Subgraph::~Subgraph() {
  for (auto& [node, registration] : nodes_and_registration_) {
    if (registration.free != nullptr && node.user_data != nullptr) {
      registration.free(&context_, node.user_data);
    }
    TfLiteIntArrayFree(node.inputs);
    TfLiteIntArrayFree(node.outputs);
    TfLiteIntArrayFree(node.intermediates);
    TfLiteIntArrayFree(node.temporaries);
    std::free(node.builtin_data);
  }
  for (TfLiteTensor& tensor : tensors_) {
    // Caller-supplied bytes are the caller's: only drop the pointer.
    if (tensor.allocation_type == kTfLiteCustom) tensor.data.raw = nullptr;
    // Custom tensors had their pointer cleared just above, so this releases only dims,
    // quantization and runtime-owned data.
    TfLiteTensorFree(&tensor);
  }
}

void Subgraph::ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  error_reporter_->Report(format, args);
  va_end(args);
}

// The route kernels take through context_.ReportError, such as the message of a failed
// TF_LITE_ENSURE_EQ.
void Subgraph::ReportErrorCallback(TfLiteContext* context, const char* format, ...) {
  auto* self = static_cast<Subgraph*>(context->impl_);
  va_list args;
  va_start(args, format);
  self->error_reporter_->Report(format, args);
  va_end(args);
}

TfLiteStatus Subgraph::ResizeTensorCallback(TfLiteContext* context, TfLiteTensor* tensor,
                                            TfLiteIntArray* new_size) {
  return static_cast<Subgraph*>(context->impl_)->ResizeTensorImpl(tensor, new_size);
}

TfLiteStatus Subgraph::AddTensorsCallback(TfLiteContext* context, int tensors_to_add,
                                          int* first_new_tensor_index) {
  return static_cast<Subgraph*>(context->impl_)->AddTensors(tensors_to_add,
                                                             first_new_tensor_index);
}

// Rejects indices outside the node list. On success it hands out pointers into the stored node and
// registration.
TfLiteStatus Subgraph::GetNodeAndRegistrationCallback(TfLiteContext* context, int node_index,
                                                      TfLiteNode** node,
                                                      TfLiteRegistration** registration) {
  auto* self = static_cast<Subgraph*>(context->impl_);
  if (node_index < 0 || static_cast<size_t>(node_index) >= self->nodes_size()) {
    return kTfLiteError;
  }
  auto& entry = self->nodes_and_registration_[node_index];
  *node = &entry.first;
  *registration = &entry.second;
  return kTfLiteOk;
}

// Types outside [0, kTfLiteMaxExternalContexts) give null here. SetExternalContextCallback ignores
// them.
TfLiteExternalContext* Subgraph::GetExternalContextCallback(TfLiteContext* context,
                                                            TfLiteExternalContextType type) {
  auto* self = static_cast<Subgraph*>(context->impl_);
  if (type < 0 || type >= kTfLiteMaxExternalContexts) return nullptr;
  return self->external_contexts_[type];
}

void Subgraph::SetExternalContextCallback(TfLiteContext* context, TfLiteExternalContextType type,
                                          TfLiteExternalContext* external_context) {
  auto* self = static_cast<Subgraph*>(context->impl_);
  if (type < 0 || type >= kTfLiteMaxExternalContexts) return;
  self->external_contexts_[type] = external_context;
}

// Keeps the total tensor count within int, because nodes and kernels address tensors by int index.
// For example, with 10 tensors, adding 5 gives a first index of 10 and a size of 15.
TfLiteStatus Subgraph::AddTensors(int tensors_to_add, int* first_new_tensor_index) {
  if (tensors_to_add < 0 ||
      tensors_.size() + static_cast<size_t>(tensors_to_add) >
          static_cast<size_t>(std::numeric_limits<int>::max())) {
    ReportError("Cannot add %d tensors.", tensors_to_add);
    return kTfLiteError;
  }
  // The first new index is the size before resizing.
  if (first_new_tensor_index != nullptr) {
    *first_new_tensor_index = static_cast<int>(tensors_.size());
  }
  const size_t first = tensors_.size();
  tensors_.resize(first + tensors_to_add);
  for (size_t i = first; i < tensors_.size(); ++i) {
    tensors_[i] = TfLiteTensor{};
    tensors_[i].dims = TfLiteIntArrayCreate(0);
    if (tensors_[i].dims == nullptr) return kTfLiteError;
  }
  // Resizing can move the tensors, so the context's view is refreshed. Any TfLiteTensor pointer
  // held from before may no longer be valid.
  context_.tensors = tensors_.data();
  context_.tensors_size = tensors_.size();
  return kTfLiteOk;
}

// -1 marks an optional tensor a node leaves out.
bool Subgraph::IsValidTensorIndex(int tensor_index, bool allow_omitted) const {
  if (allow_omitted && tensor_index == -1) return true;
  return tensor_index >= 0 && static_cast<size_t>(tensor_index) < tensors_.size();
}

// Takes ownership of builtin_data on every path. The unique_ptr frees it on a rejected index, and
// on success it moves into the node. For example, in a graph of 3 tensors an input 3 is rejected,
// but -1 is accepted.
TfLiteStatus Subgraph::AddNodeWithParameters(const std::vector<int>& inputs,
                                             const std::vector<int>& outputs,
                                             const std::vector<int>& intermediates,
                                             const char* init_data, size_t init_data_size,
                                             void* builtin_data,
                                             const TfLiteRegistration* registration,
                                             int* node_index) {
  std::unique_ptr<void, decltype(&std::free)> owned_builtin_data(builtin_data, &std::free);
  const int new_index = static_cast<int>(nodes_and_registration_.size());
  for (const std::vector<int>* list : {&inputs, &outputs, &intermediates}) {
    for (int index : *list) {
      // Inputs and outputs may omit a tensor with -1. Intermediates may not.
      if (!IsValidTensorIndex(index, /*allow_omitted=*/list != &intermediates)) {
        ReportError("Node %d refers to tensor %d, but the graph has %zu tensors.", new_index,
                    index, tensors_.size());
        return kTfLiteError;
      }
    }
  }
  TfLiteNode node = {};
  node.inputs = IntArrayFromVector(inputs);
  node.outputs = IntArrayFromVector(outputs);
  node.intermediates = IntArrayFromVector(intermediates);
  node.temporaries = TfLiteIntArrayCreate(0);
  // Only the pointer to the custom data is stored, so the caller's buffer must outlive the node.
  if (registration->builtin_code == BuiltinOperator_CUSTOM) {
    node.custom_initial_data = init_data;
    node.custom_initial_data_size = static_cast<int>(init_data_size);
  }
  node.builtin_data = owned_builtin_data.release();
  nodes_and_registration_.emplace_back(node, *registration);
  execution_plan_.push_back(new_index);
  if (node_index != nullptr) *node_index = new_index;

  // init runs after the node is stored, so user_data lands in the stored copy. Custom operators
  // get their initial data, and builtins get their parsed struct with a length of 0.
  auto& stored = nodes_and_registration_.back();
  if (registration->init != nullptr) {
    if (registration->builtin_code == BuiltinOperator_CUSTOM) {
      stored.first.user_data = registration->init(&context_, init_data, init_data_size);
    } else {
      stored.first.user_data = registration->init(
          &context_, static_cast<const char*>(stored.first.builtin_data), 0);
    }
  }
  // A new node must be prepared, so AllocateTensors has to run again.
  state_ = State::kUninvokable;
  return kTfLiteOk;
}

// A null role suppresses the report, so an invalid variable list fails silently.
bool Subgraph::AreGraphTensors(const std::vector<int>& indices, const char* role) {
  for (int index : indices) {
    if (!IsValidTensorIndex(index, /*allow_omitted=*/false)) {
      if (role != nullptr) ReportError("Graph %s %d is not a tensor of the graph.", role, index);
      return false;
    }
  }
  return true;
}

// The old list stays when validation fails.
TfLiteStatus Subgraph::SetInputs(std::vector<int> inputs) {
  if (!AreGraphTensors(inputs, "input")) return kTfLiteError;
  inputs_ = std::move(inputs);
  return kTfLiteOk;
}

TfLiteStatus Subgraph::SetOutputs(std::vector<int> outputs) {
  if (!AreGraphTensors(outputs, "output")) return kTfLiteError;
  outputs_ = std::move(outputs);
  return kTfLiteOk;
}

TfLiteStatus Subgraph::SetVariables(std::vector<int> variables) {
  if (!AreGraphTensors(variables, /*role=*/nullptr)) return kTfLiteError;
  variables_ = std::move(variables);
  return kTfLiteOk;
}

// Computes a tensor's byte size, rejecting negative dimensions and products beyond the signed
// 64-bit limit. For example, float32 with dims [2, 3] gives 24 bytes, and [2, 0, 3] gives 0 but
// still checks that 2 * 3 fits. The std::max keeps a zero element size (strings) from dividing by
// zero.
TfLiteStatus Subgraph::BytesRequired(TfLiteType type, const int* dims, size_t rank,
                                     size_t* bytes) {
  // Kernels compute element counts, offsets and strides as signed 64-bit products of
  // dimensions, also over the other dimensions of an empty tensor: the product of the nonzero
  // dimensions, in bytes, must fit one.
  const size_t element_size = TfLiteTypeGetSize(type);
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) /
                         std::max<size_t>(element_size, 1);
  uint64_t extent = 1;
  bool empty = false;
  for (size_t i = 0; i < rank; ++i) {
    if (dims[i] < 0) {
      ReportError("Dimension %zu is negative (%d).", i, dims[i]);
      return kTfLiteError;
    }
    if (dims[i] == 0) {
      empty = true;
      continue;
    }
    const uint64_t dim = static_cast<uint64_t>(dims[i]);
    // Checks by division before multiplying, so extent itself never wraps.
    if (extent > limit / dim) {
      ReportError("Tensor size overflows.");
      return kTfLiteError;
    }
    extent *= dim;
  }
  // Types without a fixed element size (strings) are sized by their contents.
  *bytes = empty ? 0 : static_cast<size_t>(extent) * element_size;
  return kTfLiteOk;
}

// Clears a caller-supplied pointer before freeing, so TfLiteTensorFree leaves those bytes alone.
// Afterwards dims is null until the caller assigns new ones.
void Subgraph::ResetTensor(TfLiteTensor* tensor) {
  if (tensor->allocation_type == kTfLiteCustom) tensor->data.raw = nullptr;
  TfLiteTensorFree(tensor);
  *tensor = TfLiteTensor{};
}

// Points the tensor at `buffer` without copying it and keeps `allocation` with it. This function
// owns the quantization on every path. The byte count must match the shape exactly, except for
// strings; for example, float32 [2, 3] needs bytes == 24.
TfLiteStatus Subgraph::SetTensorParametersReadOnly(int tensor_index, TfLiteType type,
                                                   const char* name, size_t rank,
                                                   const int* dims,
                                                   TfLiteQuantization quantization,
                                                   const char* buffer, size_t bytes,
                                                   const Allocation* allocation) {
  TfLiteQuantization owned_quantization = quantization;
  if (!IsValidTensorIndex(tensor_index, /*allow_omitted=*/false)) {
    ReportError("Tensor index %d is out of range.", tensor_index);
    TfLiteQuantizationFree(&owned_quantization);
    return kTfLiteError;
  }
  size_t required = 0;
  if (BytesRequired(type, dims, rank, &required) != kTfLiteOk ||
      (type != kTfLiteString && required != bytes) || (bytes > 0 && buffer == nullptr)) {
    ReportError("Tensor %d needs %zu bytes but was given %zu.", tensor_index, required, bytes);
    TfLiteQuantizationFree(&owned_quantization);
    return kTfLiteError;
  }
  TfLiteIntArray* new_dims = IntArrayFromPointer(rank, dims);
  if (new_dims == nullptr) {
    TfLiteQuantizationFree(&owned_quantization);
    return kTfLiteError;
  }
  TfLiteTensor& tensor = tensors_[tensor_index];
  // Computed before ResetTensor wipes the old type and dims. Rebinding a constant to a new buffer
  // of the same type and shape keeps the graph invokable.
  const bool unchanged = tensor.allocation_type == kTfLiteMmapRo && tensor.type == type &&
                         TfLiteIntArrayEqual(tensor.dims, new_dims);
  ResetTensor(&tensor);
  tensor.type = type;
  tensor.name = name;
  tensor.dims = new_dims;
  tensor.quantization = owned_quantization;
  // The per-tensor params are filled only when there is a single scale and zero point. Per-channel
  // quantization leaves them zero.
  if (owned_quantization.type == kTfLiteAffineQuantization) {
    const auto* affine = static_cast<const TfLiteAffineQuantization*>(owned_quantization.params);
    if (affine->scale != nullptr && affine->scale->size == 1 && affine->zero_point != nullptr &&
        affine->zero_point->size == 1) {
      tensor.params.scale = affine->scale->data[0];
      tensor.params.zero_point = affine->zero_point->data[0];
    }
  }
  tensor.allocation_type = kTfLiteMmapRo;
  tensor.allocation = allocation;
  tensor.data.raw_const = buffer;
  tensor.bytes = bytes;
  if (!unchanged) state_ = State::kUninvokable;
  return kTfLiteOk;
}

// Chooses where the tensor's data will live. Strings become dynamic because their size is unknown,
// variables take persistent arena space, and all others take ordinary arena space. Data stays null
// until LayOutArena places arena tensors.
TfLiteStatus Subgraph::SetTensorParametersReadWrite(int tensor_index, TfLiteType type,
                                                    const char* name, size_t rank,
                                                    const int* dims,
                                                    TfLiteQuantization quantization,
                                                    bool is_variable,
                                                    size_t rank_dims_signature,
                                                    const int* dims_signature) {
  TfLiteQuantization owned_quantization = quantization;
  size_t required = 0;
  if (!IsValidTensorIndex(tensor_index, /*allow_omitted=*/false) ||
      BytesRequired(type, dims, rank, &required) != kTfLiteOk) {
    ReportError("Cannot set up tensor %d.", tensor_index);
    TfLiteQuantizationFree(&owned_quantization);
    return kTfLiteError;
  }
  TfLiteIntArray* new_dims = IntArrayFromPointer(rank, dims);
  if (new_dims == nullptr) {
    TfLiteQuantizationFree(&owned_quantization);
    return kTfLiteError;
  }
  TfLiteTensor& tensor = tensors_[tensor_index];
  ResetTensor(&tensor);
  tensor.type = type;
  tensor.name = name;
  tensor.dims = new_dims;
  tensor.quantization = owned_quantization;
  if (owned_quantization.type == kTfLiteAffineQuantization) {
    const auto* affine = static_cast<const TfLiteAffineQuantization*>(owned_quantization.params);
    if (affine->scale != nullptr && affine->scale->size == 1 && affine->zero_point != nullptr &&
        affine->zero_point->size == 1) {
      tensor.params.scale = affine->scale->data[0];
      tensor.params.zero_point = affine->zero_point->data[0];
    }
  }
  // The signature, which may differ from dims, is kept only when both its rank and pointer are
  // given.
  if (dims_signature != nullptr && rank_dims_signature > 0) {
    tensor.dims_signature = IntArrayFromPointer(rank_dims_signature, dims_signature);
  }
  tensor.is_variable = is_variable;
  // Strings have no size known before a kernel writes them.
  tensor.allocation_type = type == kTfLiteString ? kTfLiteDynamic
                           : is_variable         ? kTfLiteArenaRwPersistent
                                                 : kTfLiteArenaRw;
  tensor.bytes = type == kTfLiteString ? 0 : required;
  state_ = State::kUninvokable;
  return kTfLiteOk;
}

// Returns null for any index outside the tensor list.
TfLiteTensor* Subgraph::tensor(int tensor_index) {
  return IsValidTensorIndex(tensor_index, false) ? &tensors_[tensor_index] : nullptr;
}

const TfLiteTensor* Subgraph::tensor(int tensor_index) const {
  return IsValidTensorIndex(tensor_index, false) ? &tensors_[tensor_index] : nullptr;
}

const std::pair<TfLiteNode, TfLiteRegistration>* Subgraph::node_and_registration(
    int node_index) const {
  if (node_index < 0 || static_cast<size_t>(node_index) >= nodes_and_registration_.size()) {
    return nullptr;
  }
  return &nodes_and_registration_[node_index];
}

// Owns new_size on every path. On success it becomes the tensor's dims, and on failure the
// unique_ptr frees it. How the size changes depends on the allocation type.
TfLiteStatus Subgraph::ResizeTensorImpl(TfLiteTensor* tensor, TfLiteIntArray* new_size) {
  std::unique_ptr<TfLiteIntArray, decltype(&TfLiteIntArrayFree)> owned(new_size,
                                                                       &TfLiteIntArrayFree);
  if (new_size == nullptr) return kTfLiteError;
  size_t required = 0;
  TF_LITE_ENSURE_STATUS(BytesRequired(tensor->type, new_size->data,
                                      static_cast<size_t>(new_size->size), &required));
  switch (tensor->allocation_type) {
    case kTfLiteArenaRw:
    case kTfLiteArenaRwPersistent:
      if (required != tensor->bytes) {
        // invoking_ is true only inside Invoke, where other arena tensors already hold computed
        // values.
        if (invoking_) {
          // A node prepared while the graph runs (after a dynamic tensor) cannot move the
          // arena under tensors already computed: its output moves to the heap instead.
          if (required > kMaxArenaBytes) {
            ReportError("A tensor of %zu bytes exceeds the limit of %zu.", required,
                        kMaxArenaBytes);
            return kTfLiteError;
          }
          // The arena pointer is dropped first, so TfLiteTensorRealloc starts a heap block instead
          // of resizing memory inside the arena.
          tensor->allocation_type = kTfLiteDynamic;
          tensor->data.raw = nullptr;
          if (TfLiteTensorRealloc(required, tensor) != kTfLiteOk) return kTfLiteError;
          break;
        }
        // The arena is laid out again before anything reads this tensor.
        tensor->data.raw = nullptr;
        // Only the size changes here. AllocateTensors must run before Invoke, and its layout gives
        // the tensor a new place.
        tensor->bytes = required;
        state_ = State::kUninvokable;
      }
      break;
    case kTfLiteDynamic:
      // A string tensor's bytes are set by whatever writes its contents, so only dims change here.
      if (tensor->type != kTfLiteString) {
        if (required > kMaxArenaBytes) {
          ReportError("A tensor of %zu bytes exceeds the limit of %zu.", required,
                      kMaxArenaBytes);
          return kTfLiteError;
        }
        if (TfLiteTensorRealloc(required, tensor) != kTfLiteOk) return kTfLiteError;
      }
      break;
    // For example, a 64-byte caller block can resize to a shape needing 32 bytes, which sets bytes
    // to 32. A shape needing 128 bytes is rejected.
    case kTfLiteCustom:
      // The caller's block is never reallocated; the tensor may only keep or shrink its size.
      if (required > tensor->bytes) {
        ReportError("A caller-supplied tensor of %zu bytes cannot grow to %zu.", tensor->bytes,
                    required);
        return kTfLiteError;
      }
      tensor->bytes = required;
      break;
    // Read-only and other tensors may only be resized to the shape they already have.
    default:
      if (!TfLiteIntArrayEqual(tensor->dims, new_size)) {
        ReportError("A read-only tensor cannot be resized.");
        return kTfLiteError;
      }
      break;
  }
  TfLiteIntArrayFree(tensor->dims);
  tensor->dims = owned.release();
  return kTfLiteOk;
}

// Rejects constants, and treats an unchanged shape as a no-op that keeps the graph invokable. The
// state is reset before resizing, so even a failed resize requires AllocateTensors again.
TfLiteStatus Subgraph::ResizeInputTensor(int tensor_index, const std::vector<int>& dims) {
  TfLiteTensor* target = tensor(tensor_index);
  if (target == nullptr) {
    ReportError("Tensor index %d is out of range.", tensor_index);
    return kTfLiteError;
  }
  if (target->allocation_type == kTfLiteMmapRo) {
    ReportError("Tensor %d is constant and cannot be resized.", tensor_index);
    return kTfLiteError;
  }
  if (TfLiteIntArrayEqualsArray(target->dims, static_cast<int>(dims.size()), dims.data())) {
    return kTfLiteOk;
  }
  state_ = State::kUninvokable;
  return ResizeTensorImpl(target, IntArrayFromVector(dims));
}

// Gives every arena tensor a 64-byte-aligned slot in one block, in tensor order. For example,
// sizes 10, 0 and 65 are padded to 64, 0 and 128, for a total of 192, and the zero-byte tensor
// shares the next tensor's offset. The overflow test subtracts so that total + padded cannot wrap.
TfLiteStatus Subgraph::LayOutArena() {
  size_t total = 0;
  for (const TfLiteTensor& tensor : tensors_) {
    if (!IsArenaTensor(tensor)) continue;
    const size_t padded = (tensor.bytes + kArenaAlignment - 1) / kArenaAlignment * kArenaAlignment;
    if (tensor.bytes > kMaxArenaBytes || padded > kMaxArenaBytes - total) {
      ReportError("The graph's tensors need more than the %zu bytes an arena may take.",
                  kMaxArenaBytes);
      return kTfLiteError;
    }
    total += padded;
  }
  // The block only grows, and a smaller layout reuses the existing one. The total is a multiple of
  // 64, as aligned_alloc requires.
  if (total > arena_capacity_) {
    char* block = static_cast<char*>(std::aligned_alloc(kArenaAlignment, total));
    if (block == nullptr) {
      ReportError("Could not allocate an arena of %zu bytes.", total);
      return kTfLiteError;
    }
    arena_.reset(block);
    arena_capacity_ = total;
  }
  size_t offset = 0;
  // Every arena tensor is placed again, because a new block invalidates all earlier data pointers.
  for (TfLiteTensor& tensor : tensors_) {
    if (!IsArenaTensor(tensor)) continue;
    tensor.data.raw = arena_.get() + offset;
    offset += (tensor.bytes + kArenaAlignment - 1) / kArenaAlignment * kArenaAlignment;
  }
  return kTfLiteOk;
}

// Runs prepare from first_position and stops right after a node with a dynamic output.
// next_position_to_prepare_ records where to resume, or the plan's end. For example, with plan [0,
// 1, 2] and node 1 writing a dynamic tensor, nodes 0 and 1 are prepared and the value becomes 2.
TfLiteStatus Subgraph::PrepareNodes(size_t first_position) {
  next_position_to_prepare_ = execution_plan_.size();
  for (size_t position = first_position; position < execution_plan_.size(); ++position) {
    const int node_index = execution_plan_[position];
    auto& [node, registration] = nodes_and_registration_[node_index];
    if (registration.prepare != nullptr &&
        registration.prepare(&context_, &node) != kTfLiteOk) {
      ReportError("Node number %d (%s) failed to prepare.", node_index, NodeName(registration));
      return kTfLiteError;
    }
    // Shapes after a dynamic output are known only once it has been computed: the nodes that
    // follow are prepared while the graph runs.
    for (int i = 0; i < node.outputs->size; ++i) {
      // Omitted outputs (-1) are skipped.
      const int output = node.outputs->data[i];
      if (output >= 0 && tensors_[output].allocation_type == kTfLiteDynamic) {
        next_position_to_prepare_ = position + 1;
        return kTfLiteOk;
      }
    }
  }
  return kTfLiteOk;
}

// A no-op while the graph is still invokable. Otherwise it lays out, prepares and lays out again.
TfLiteStatus Subgraph::AllocateTensors() {
  if (state_ == State::kInvokable) return kTfLiteOk;
  // Inputs get their places first, so that kernels may read constant-like inputs in prepare;
  // the second layout fits the sizes the kernels chose.
  TF_LITE_ENSURE_STATUS(LayOutArena());
  TF_LITE_ENSURE_STATUS(PrepareNodes(0));
  // Saved so that each Invoke restarts its deferred preparation from the same position.
  first_deferred_position_ = next_position_to_prepare_;
  TF_LITE_ENSURE_STATUS(LayOutArena());
  // Variable tensors (recurrent state) start from zeros after every layout.
  for (int index : variables_) {
    TfLiteTensor& variable = tensors_[index];
    if (variable.allocation_type == kTfLiteArenaRwPersistent && variable.data.raw != nullptr) {
      std::memset(variable.data.raw, 0, variable.bytes);
    }
  }
  // The release lists are rebuilt with each layout, because nodes or outputs may have changed.
  if (release_dynamic_tensors_) ComputeLastReaders();
  state_ = State::kInvokable;
  return kTfLiteOk;
}

// Before a kernel runs, refuses null data in any input or output that has bytes, and refuses
// writes to constants. Dynamic outputs may be null here because the kernel sizes them itself.
TfLiteStatus Subgraph::CheckNodeTensorsHaveData(int node_index, const TfLiteNode& node) {
  for (int i = 0; i < node.inputs->size; ++i) {
    const int index = node.inputs->data[i];
    if (index < 0) continue;
    const TfLiteTensor& input = tensors_[index];
    if (input.data.raw == nullptr && input.bytes > 0) {
      ReportError("Node number %d reads tensor %d, which has no data.", node_index, index);
      return kTfLiteError;
    }
  }
  for (int i = 0; i < node.outputs->size; ++i) {
    const int index = node.outputs->data[i];
    if (index < 0) continue;
    const TfLiteTensor& output = tensors_[index];
    if (output.allocation_type == kTfLiteMmapRo) {
      ReportError("Node number %d writes constant tensor %d.", node_index, index);
      return kTfLiteError;
    }
    if (output.allocation_type != kTfLiteDynamic && output.data.raw == nullptr &&
        output.bytes > 0) {
      ReportError("Node number %d writes tensor %d, which has no data.", node_index, index);
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

// For each tensor, finds the last node in plan order that reads it, and files the tensor under
// that node. Graph outputs are left out so that they survive Invoke. For example, a tensor read by
// nodes 1 and 3 is listed under node 3.
void Subgraph::ComputeLastReaders() {
  dynamic_tensors_last_read_by_node_.assign(nodes_and_registration_.size(), {});
  std::vector<int> last_reader(tensors_.size(), -1);
  for (int node_index : execution_plan_) {
    const TfLiteNode& node = nodes_and_registration_[node_index].first;
    for (int i = 0; i < node.inputs->size; ++i) {
      if (node.inputs->data[i] >= 0) last_reader[node.inputs->data[i]] = node_index;
    }
  }
  std::vector<bool> is_output(tensors_.size(), false);
  for (int index : outputs_) is_output[index] = true;
  for (size_t t = 0; t < tensors_.size(); ++t) {
    if (last_reader[t] >= 0 && !is_output[t]) {
      dynamic_tensors_last_read_by_node_[last_reader[t]].push_back(static_cast<int>(t));
    }
  }
}

// The lists are empty until ComputeLastReaders has run, so every node is then ignored. Only
// dynamic tensors in a list are freed.
void Subgraph::ReleaseDynamicTensorsLastReadBy(int node_index) {
  if (static_cast<size_t>(node_index) >= dynamic_tensors_last_read_by_node_.size()) return;
  for (int index : dynamic_tensors_last_read_by_node_[node_index]) {
    TfLiteTensor& tensor = tensors_[index];
    if (tensor.allocation_type == kTfLiteDynamic) {
      TfLiteTensorDataFree(&tensor);
      tensor.bytes = 0;
    }
  }
}

// Runs the plan in order and stops at the first failure, which is both reported and returned.
// invoking_ is cleared on every exit, and the graph stays invokable after a failed run.
TfLiteStatus Subgraph::Invoke() {
  if (state_ != State::kInvokable) {
    ReportError("Invoke called on a graph whose tensors are not allocated.");
    return kTfLiteError;
  }
  invoking_ = true;
  TfLiteStatus status = kTfLiteOk;
  // Each run repeats the preparation deferred past the first dynamic output, since that output's
  // size may differ from run to run.
  next_position_to_prepare_ = first_deferred_position_;
  for (size_t position = 0; position < execution_plan_.size(); ++position) {
    const int node_index = execution_plan_[position];
    auto& [node, registration] = nodes_and_registration_[node_index];
    // Prepares this node and those after it, up to the next dynamic output.
    if (position >= next_position_to_prepare_) {
      status = PrepareNodes(position);
      if (status != kTfLiteOk) break;
    }
    status = CheckNodeTensorsHaveData(node_index, node);
    if (status != kTfLiteOk) break;
    // Uses handle 0 without a profiler. EndEvent below is likewise called only when one is set.
    const uint32_t event =
        profiler_ == nullptr
            ? 0
            : profiler_->BeginEvent(NodeName(registration),
                                    Profiler::EventType::OPERATOR_INVOKE_EVENT, node_index,
                                    subgraph_index_);
    if (registration.invoke != nullptr) status = registration.invoke(&context_, &node);
    // Closed before the status is checked, so a failing node's event is also ended.
    if (profiler_ != nullptr) profiler_->EndEvent(event);
    if (status != kTfLiteOk) {
      ReportError("Node number %d (%s) failed to invoke.", node_index, NodeName(registration));
      break;
    }
    if (release_dynamic_tensors_) ReleaseDynamicTensorsLastReadBy(node_index);
  }
  invoking_ = false;
  return status;
}

// Also stored in the context, so kernels can reach the same profiler.
void Subgraph::SetProfiler(Profiler* profiler) {
  profiler_ = profiler;
  context_.profiler = profiler;
}

}  // namespace tflite
