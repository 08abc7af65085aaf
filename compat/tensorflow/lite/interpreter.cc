/*
 * Implements the out-of-line methods of Interpreter: it owns the subgraphs, sends tensor setup and
 * allocation to the primary subgraph, applies settings to every subgraph, and looks up signatures.
 * The constructor creates the first subgraph, so primary_subgraph() always has one to return.
 * AddSubgraphs appends the others, and every subgraph is given the same external_contexts_ array.
 * InterpreterBuilder fills signature_defs_; lookups search it by key. Runners are created on first
 * request and cached by signature key.
 */
#include "tensorflow/lite/interpreter.h"

#include <cstdlib>

namespace tflite {
namespace {

// Built once and never destroyed, so callers can keep the returned reference for the life of the
// program when a signature key is unknown.
const std::map<std::string, uint32_t>& EmptyNameMap() {
  static const auto* const empty = new std::map<std::string, uint32_t>;
  return *empty;
}

}  // namespace

// A null reporter is replaced by the default one, so error_reporter_ is never null. The single
// subgraph added here becomes index 0, the primary one.
Interpreter::Interpreter(ErrorReporter* error_reporter)
    : error_reporter_(error_reporter != nullptr ? error_reporter : DefaultErrorReporter()) {
  AddSubgraphs(1);
}

// Runners hold pointers to subgraphs and to signature defs, so they are destroyed before the
// subgraphs they point at.
Interpreter::~Interpreter() {
  // Kernels may still reach external contexts while their nodes are freed.
  signature_runners_.clear();
  subgraphs_.clear();
}

// Each new subgraph takes the current vector size as its index, so indices stay 0, 1, 2, … in
// creation order.
void Interpreter::AddSubgraphs(int count) {
  for (int i = 0; i < count; ++i) {
    subgraphs_.push_back(std::make_unique<Subgraph>(
        error_reporter_, static_cast<int>(subgraphs_.size()), external_contexts_));
  }
}

Subgraph* Interpreter::subgraph(int subgraph_index) {
  // A negative or too-large index gives null rather than failing. ParseSignatureDefs relies on
  // this to reject subgraph indices that do not exist.
  if (subgraph_index < 0 || static_cast<size_t>(subgraph_index) >= subgraphs_.size()) {
    return nullptr;
  }
  return subgraphs_[subgraph_index].get();
}

TfLiteTensor* Interpreter::input_tensor(size_t index) {
  // The position is checked against the primary subgraph's input list; the tensor index found
  // there is then looked up through tensor().
  if (index >= inputs().size()) return nullptr;
  return tensor(inputs()[index]);
}

const TfLiteTensor* Interpreter::output_tensor(size_t index) const {
  if (index >= outputs().size()) return nullptr;
  return tensor(outputs()[index]);
}

TfLiteStatus Interpreter::SetTensorParametersReadOnly(int tensor_index, TfLiteType type,
                                                      const char* name,
                                                      const std::vector<int>& dims,
                                                      TfLiteQuantizationParams quantization,
                                                      const char* buffer, size_t bytes,
                                                      const Allocation* allocation) {
  // Scale 0 means no quantization. Any other scale becomes a one-element affine quantization
  // (per-tensor, quantized dimension 0 from calloc).
  TfLiteQuantization full = {kTfLiteNoQuantization, nullptr};
  if (quantization.scale != 0.0f) {
    auto* affine = static_cast<TfLiteAffineQuantization*>(
        std::calloc(1, sizeof(TfLiteAffineQuantization)));
    if (affine == nullptr) return kTfLiteError;
    affine->scale = TfLiteFloatArrayCreate(1);
    affine->zero_point = TfLiteIntArrayCreate(1);
    // If either array could not be created, everything allocated so far is released and the call
    // fails before reaching the subgraph.
    if (affine->scale == nullptr || affine->zero_point == nullptr) {
      TfLiteFloatArrayFree(affine->scale);
      TfLiteIntArrayFree(affine->zero_point);
      std::free(affine);
      return kTfLiteError;
    }
    affine->scale->data[0] = quantization.scale;
    affine->zero_point->data[0] = quantization.zero_point;
    full.type = kTfLiteAffineQuantization;
    full.params = affine;
  }
  return SetTensorParametersReadOnly(tensor_index, type, name, dims, full, buffer, bytes,
                                     allocation);
}

TfLiteStatus Interpreter::SetTensorParametersReadOnly(int tensor_index, TfLiteType type,
                                                      const char* name,
                                                      const std::vector<int>& dims,
                                                      TfLiteQuantization quantization,
                                                      const char* buffer, size_t bytes,
                                                      const Allocation* allocation) {
  return primary_subgraph().SetTensorParametersReadOnly(tensor_index, type, name, dims.size(),
                                                        dims.data(), quantization, buffer,
                                                        bytes, allocation);
}

TfLiteStatus Interpreter::AllocateTensors() {
  // Subgraphs that only signatures reach are prepared by their runners; the primary one here.
  return primary_subgraph().AllocateTensors();
}

TfLiteStatus Interpreter::SetNumThreads(int num_threads) {
  // Any value from -1 up passes, including 0.
  if (num_threads < -1) {
    error_reporter_->Report("The number of threads must be -1 or positive, not %d.",
                            num_threads);
    return kTfLiteError;
  }
  for (auto& subgraph : subgraphs_) subgraph->SetNumThreads(num_threads);
  // After the subgraphs are updated, each attached context that has a Refresh callback is told
  // about the change through the primary subgraph's context.
  for (TfLiteExternalContext* external : external_contexts_) {
    if (external != nullptr && external->Refresh != nullptr) {
      external->Refresh(primary_subgraph().context());
    }
  }
  return kTfLiteOk;
}

void Interpreter::SetProfiler(Profiler* profiler) {
  profiler_ = profiler;
  for (auto& subgraph : subgraphs_) subgraph->SetProfiler(profiler);
}

TfLiteStatus Interpreter::ApplyOptions(InterpreterOptions* options) {
  // Only one option, the release of dynamic tensors, is copied to each subgraph.
  if (options == nullptr) return kTfLiteError;
  for (auto& subgraph : subgraphs_) {
    subgraph->SetEnsureDynamicTensorsAreReleased(options->GetEnsureDynamicTensorsAreReleased());
  }
  return kTfLiteOk;
}

void Interpreter::SetExternalContext(TfLiteExternalContextType type,
                                     TfLiteExternalContext* ctx) {
  // A type outside the array is ignored without reporting.
  if (type < 0 || type >= kTfLiteMaxExternalContexts) return;
  external_contexts_[type] = ctx;
}

std::vector<const std::string*> Interpreter::signature_keys() const {
  std::vector<const std::string*> keys;
  // The pointers point into signature_defs_. They stay valid as long as that vector is not changed
  // again, which happens only while the builder fills it.
  for (const internal::SignatureDef& def : signature_defs_) keys.push_back(&def.signature_key);
  return keys;
}

const internal::SignatureDef* Interpreter::FindSignature(const char* signature_key) const {
  if (signature_key == nullptr) return nullptr;
  for (const internal::SignatureDef& def : signature_defs_) {
    // Linear search comparing string contents. If two defs share a key, the first one wins.
    if (def.signature_key == signature_key) return &def;
  }
  return nullptr;
}

const std::map<std::string, uint32_t>& Interpreter::signature_inputs(
    const char* signature_key) const {
  const internal::SignatureDef* def = FindSignature(signature_key);
  return def == nullptr ? EmptyNameMap() : def->inputs;
}

const std::map<std::string, uint32_t>& Interpreter::signature_outputs(
    const char* signature_key) const {
  const internal::SignatureDef* def = FindSignature(signature_key);
  return def == nullptr ? EmptyNameMap() : def->outputs;
}

TfLiteTensor* Interpreter::input_tensor_by_signature(const char* signature_input_name,
                                                     const char* signature_key) {
  SignatureRunner* runner = GetSignatureRunner(signature_key);
  return runner == nullptr ? nullptr : runner->input_tensor(signature_input_name);
}

const TfLiteTensor* Interpreter::output_tensor_by_signature(const char* signature_output_name,
                                                            const char* signature_key) const {
  // Reads the def directly, with no runner, so this works on a const interpreter. The builder has
  // already checked that every mapped tensor index is inside its subgraph.
  const internal::SignatureDef* def = FindSignature(signature_key);
  if (def == nullptr) return nullptr;
  auto it = def->outputs.find(signature_output_name);
  if (it == def->outputs.end()) return nullptr;
  return subgraphs_[def->subgraph_index]->tensor(static_cast<int>(it->second));
}

SignatureRunner* Interpreter::GetSignatureRunner(const char* signature_key) {
  const internal::SignatureDef* def = FindSignature(signature_key);
  if (def == nullptr) return nullptr;
  // Runners are cached by key. std::map never moves its elements, so a pointer returned here stays
  // valid until the interpreter is destroyed.
  auto it = signature_runners_.find(def->signature_key);
  if (it == signature_runners_.end()) {
    it = signature_runners_
             .emplace(def->signature_key,
                      SignatureRunner(def, subgraphs_[def->subgraph_index].get()))
             .first;
  }
  return &it->second;
}

}  // namespace tflite
