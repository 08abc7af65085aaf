/*
 * Turns a loaded FlatBuffer model into an Interpreter. It checks the model's top-level tables,
 * looks up one kernel registration per operator code, then builds each subgraph in turn: tensors
 * first, then inputs, outputs and variables, then nodes. After that it reads the signatures and
 * applies the options and thread count. registrations_ is indexed the same way as the model's
 * operator codes, and ParseNodes reads it by each operator's opcode index. The output is reset at
 * the start and set only when every step succeeds, so any failure leaves the caller with null.
 */
#include "tensorflow/lite/interpreter_builder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tensorflow/lite/core/api/flatbuffer_conversions.h"
#include "tensorflow/lite/schema/schema_utils.h"

namespace tflite {
namespace {

// Only this exact schema version is accepted, older or newer.
constexpr uint32_t kSchemaVersion = 3;

// calloc returns zeroed parameter structs, and the alignment argument is ignored. Memory allocated
// here is released with std::free, which is also what ParseNodes calls on failure.
class MallocDataAllocator : public BuiltinDataAllocator {
 public:
  void* Allocate(size_t size, size_t) override { return std::calloc(1, size); }
  void Deallocate(void* data) override { std::free(data); }
};

std::vector<int> IntVector(const flatbuffers::Vector<int32_t>* values) {
  // An absent vector becomes an empty list, so optional tables such as intermediates need no
  // separate null handling.
  if (values == nullptr) return {};
  return std::vector<int>(values->begin(), values->end());
}

// Element `i` of a 64-bit vector. Such elements are 8-byte aligned only relative to the model's
// start when a builder wrote them (a crafted file need not even do that), and a model may be
// handed over at any 4-byte aligned address, nested inside another file: copy the bytes out
// rather than load them in place.
int64_t Int64At(const flatbuffers::Vector<int64_t>& values, flatbuffers::uoffset_t i) {
  int64_t value;
  std::memcpy(&value, values.Data() + static_cast<size_t>(i) * sizeof(value), sizeof(value));
  // FlatBuffers store scalars little-endian; EndianScalar converts the copied value to host order.
  return flatbuffers::EndianScalar(value);
}

// The alignment in memory that constant data of `type` needs: kernels read the elements in
// place, except 64-bit ones, which every reader copies out, so no type asks more than 4 bytes
// (strings neither: they start with 32-bit offsets). Data inside the FlatBuffer always has it
// when the model starts at a 4-byte aligned address; data addressed by an offset past the
// FlatBuffer need not.
size_t RequiredAlignment(TfLiteType type) {
  const size_t size = TfLiteTypeGetSize(type);
  // Worked values: int8 → 1, int16 → 2, float32 → 4, int64 (8 bytes) → 4. A type whose size is
  // reported as 0 also gets 4.
  return size == 0 || size > 4 ? 4 : size;
}

// Checks the layout of a STRING constant: a count, count + 1 ascending offsets inside the
// buffer, the first just after the offset table.
bool IsValidStringBuffer(const char* data, size_t size) {
  if (size < sizeof(int32_t)) return false;
  int32_t count;
  std::memcpy(&count, data, sizeof(count));
  // Needs room for the count plus count + 1 offsets. Example: count 2 needs (2 + 2) × 4 = 16
  // bytes. The addition is done in size_t, so a count near INT32_MAX cannot overflow.
  if (count < 0 || static_cast<size_t>(count) + 2 > size / sizeof(int32_t)) return false;
  int32_t previous = static_cast<int32_t>(sizeof(int32_t) * (static_cast<size_t>(count) + 2));
  for (int32_t i = 0; i <= count; ++i) {
    int32_t offset;
    std::memcpy(&offset, data + sizeof(int32_t) * (1 + static_cast<size_t>(i)), sizeof(offset));
    // Continuing the example: strings "ab" and "cd" in 20 bytes give offsets 16, 18, 20. The first
    // must equal 16, each later one must be at least the one before, and none may pass 20.
    if (i == 0 ? offset != previous : offset < previous) return false;
    if (static_cast<size_t>(offset) > size) return false;
    previous = offset;
  }
  return true;
}

}  // namespace

InterpreterBuilder::InterpreterBuilder(const FlatBufferModel& model, const OpResolver& op_resolver,
                                       const InterpreterOptions* options)
    : model_(model),
      op_resolver_(op_resolver),
      error_reporter_(model.error_reporter()),
      allocation_(model.allocation()) {
  // Without options, has_options_ stays false and ApplyOptions is never called on the built
  // interpreter.
  if (options != nullptr) {
    options_ = *options;
    has_options_ = true;
  }
}

TfLiteStatus InterpreterBuilder::SetNumThreads(int num_threads) {
  if (num_threads < -1) {
    error_reporter_->Report("The number of threads must be -1 or positive, not %d.",
                            num_threads);
    return kTfLiteError;
  }
  num_threads_ = num_threads;
  return kTfLiteOk;
}

TfLiteStatus InterpreterBuilder::operator()(std::unique_ptr<Interpreter>* interpreter,
                                            int num_threads) {
  // A bad thread count is reported before any building starts, and the caller's interpreter is
  // cleared just as it would be on any other failure.
  if (SetNumThreads(num_threads) != kTfLiteOk) {
    interpreter->reset();
    return kTfLiteError;
  }
  return (*this)(interpreter);
}

TfLiteStatus InterpreterBuilder::operator()(std::unique_ptr<Interpreter>* interpreter) {
  interpreter->reset();
  if (CheckModelTables() != kTfLiteOk || ResolveOperatorCodes() != kTfLiteOk) {
    return kTfLiteError;
  }
  const Model* model = model_.GetModel();
  auto built = std::make_unique<Interpreter>(error_reporter_);
  // The constructor already made subgraph 0, so only size − 1 more are added. CheckModelTables has
  // already made sure there is at least one subgraph, so the count is never negative.
  built->AddSubgraphs(static_cast<int>(model->subgraphs()->size()) - 1);
  for (flatbuffers::uoffset_t i = 0; i < model->subgraphs()->size(); ++i) {
    if (BuildSubgraph(model->subgraphs()->Get(i), static_cast<int>(i),
                      built->subgraph(static_cast<int>(i))) != kTfLiteOk) {
      return kTfLiteError;
    }
  }
  // Signatures are read after every subgraph is built, because checking them needs each subgraph's
  // tensor count.
  if (ParseSignatureDefs(built.get()) != kTfLiteOk) return kTfLiteError;
  if (has_options_ && built->ApplyOptions(&options_) != kTfLiteOk) return kTfLiteError;
  if (built->SetNumThreads(num_threads_) != kTfLiteOk) return kTfLiteError;
  *interpreter = std::move(built);
  return kTfLiteOk;
}

// Runs before every other step, so later code can dereference subgraphs() and buffers() without
// its own null checks.
TfLiteStatus InterpreterBuilder::CheckModelTables() {
  const Model* model = model_.GetModel();
  if (model == nullptr) {
    error_reporter_->Report("No model to build.");
    return kTfLiteError;
  }
  if (model->version() != kSchemaVersion) {
    error_reporter_->Report("Model schema version %u is not supported; expected %u.",
                            model->version(), kSchemaVersion);
    return kTfLiteError;
  }
  if (model->subgraphs() == nullptr || model->subgraphs()->size() == 0) {
    error_reporter_->Report("The model has no subgraph.");
    return kTfLiteError;
  }
  if (model->buffers() == nullptr) {
    error_reporter_->Report("The model has no buffer table.");
    return kTfLiteError;
  }
  return kTfLiteOk;
}

TfLiteStatus InterpreterBuilder::ResolveOperatorCodes() {
  registrations_.clear();
  const auto* codes = model_.GetModel()->operator_codes();
  if (codes == nullptr) return kTfLiteOk;
  TfLiteStatus status = kTfLiteOk;
  // The loop does not stop at the first bad code, so every unknown or unresolved operator is
  // reported in one pass. Failed entries still push null, which keeps the positions matching the
  // opcode indexes.
  for (const OperatorCode* code : *codes) {
    const BuiltinOperator builtin = GetBuiltinCode(code);
    const int version = code->version();
    const TfLiteRegistration* registration = nullptr;
    if (builtin == BuiltinOperator_CUSTOM) {
      if (code->custom_code() == nullptr) {
        error_reporter_->Report("A custom operator code has no name.");
        status = kTfLiteError;
      } else if ((registration = op_resolver_.FindOp(code->custom_code()->c_str(), version)) ==
                 nullptr) {
        error_reporter_->Report("No kernel for custom operator '%s' version %d.",
                                code->custom_code()->c_str(), version);
        status = kTfLiteUnresolvedOps;
      }
    } else {
      const char* name = EnumNameBuiltinOperator(builtin);
      // Codes outside the enum range, codes with no enum name, and the placeholder code are
      // treated as unknown rather than passed on to the resolver.
      if (builtin < BuiltinOperator_MIN || builtin > BuiltinOperator_MAX || *name == '\0' ||
          builtin == BuiltinOperator_PLACEHOLDER_FOR_GREATER_OP_CODES) {
        error_reporter_->Report("Unknown builtin operator code %d.", static_cast<int>(builtin));
        status = kTfLiteError;
      } else if ((registration = op_resolver_.FindOp(builtin, version)) == nullptr) {
        error_reporter_->Report("No kernel for builtin operator '%s' version %d.", name, version);
        status = kTfLiteUnresolvedOps;
      }
    }
    registrations_.push_back(registration);
  }
  // kTfLiteUnresolvedOps is reported to the caller as plain kTfLiteError. Because any null
  // registration fails here, every registration that ParseNodes reads is non-null.
  return status == kTfLiteOk ? kTfLiteOk : kTfLiteError;
}

TfLiteStatus InterpreterBuilder::BuildSubgraph(const SubGraph* graph, int subgraph_index,
                                               Subgraph* subgraph) {
  if (graph->tensors() == nullptr) {
    error_reporter_->Report("Subgraph %d has no tensor table.", subgraph_index);
    return kTfLiteError;
  }
  // Tensors are added before they are described: ParseTensors and the input, output and variable
  // lists all refer to tensor indexes that must already exist.
  TF_LITE_ENSURE_STATUS(subgraph->AddTensors(static_cast<int>(graph->tensors()->size())));
  TF_LITE_ENSURE_STATUS(ParseTensors(graph, subgraph_index, subgraph));
  TF_LITE_ENSURE_STATUS(subgraph->SetInputs(IntVector(graph->inputs())));
  TF_LITE_ENSURE_STATUS(subgraph->SetOutputs(IntVector(graph->outputs())));
  std::vector<int> variables;
  // Variable tensors are collected in ascending index order.
  for (flatbuffers::uoffset_t i = 0; i < graph->tensors()->size(); ++i) {
    if (graph->tensors()->Get(i)->is_variable()) variables.push_back(static_cast<int>(i));
  }
  TF_LITE_ENSURE_STATUS(subgraph->SetVariables(std::move(variables)));
  return ParseNodes(graph, subgraph_index, subgraph);
}

TfLiteStatus InterpreterBuilder::GetConstantBytes(uint32_t buffer_index, const char** data,
                                                  size_t* size) {
  *data = nullptr;
  *size = 0;
  const auto* buffers = model_.GetModel()->buffers();
  // Both output values are cleared first, so every early return leaves null data and size 0.
  if (buffer_index >= buffers->size()) {
    error_reporter_->Report("Buffer %u is past the %u buffers of the model.", buffer_index,
                            buffers->size());
    return kTfLiteError;
  }
  // Buffer 0 is the empty sentinel: a tensor pointing at it has no constant data.
  if (buffer_index == 0) return kTfLiteOk;
  const Buffer* buffer = buffers->Get(buffer_index);
  // Data stored inside the FlatBuffer takes priority; the offset is only used when that data is
  // missing or empty.
  if (buffer->data() != nullptr && buffer->data()->size() > 0) {
    *data = reinterpret_cast<const char*>(buffer->data()->data());
    *size = buffer->data()->size();
    return kTfLiteOk;
  }
  // Offsets 0 and 1 never address data; larger ones point past the FlatBuffer.
  if (buffer->offset() > 1) {
    const uint64_t offset = buffer->offset();
    const uint64_t length = buffer->size();
    const uint64_t available = allocation_->bytes();
    // The offset is checked first so that the subtraction cannot wrap around. Example: 1000 bytes,
    // offset 900, length 200 → 200 > 100, so the buffer is rejected. Checking offset + length
    // instead could overflow.
    if (offset > available || length > available - offset) {
      error_reporter_->Report("Buffer %u lies outside the model's %llu bytes.", buffer_index,
                              static_cast<unsigned long long>(available));
      return kTfLiteError;
    }
    *data = static_cast<const char*>(allocation_->base()) + offset;
    *size = static_cast<size_t>(length);
  }
  return kTfLiteOk;
}

TfLiteStatus InterpreterBuilder::ParseQuantization(const Tensor* tensor, int tensor_index,
                                                   const std::vector<int>& dims,
                                                   TfLiteQuantization* quantization) {
  *quantization = {kTfLiteNoQuantization, nullptr};
  const QuantizationParameters* source = tensor->quantization();
  // Only plain affine parameters are read. Any other detail type, or a missing or empty scale
  // list, leaves the tensor unquantized with no error.
  if (source == nullptr || source->details_type() != QuantizationDetails_NONE ||
      source->scale() == nullptr || source->scale()->size() == 0) {
    return kTfLiteOk;
  }
  const auto* scales = source->scale();
  const auto* zero_points = source->zero_point();
  const int dimension = source->quantized_dimension();
  const size_t count = scales->size();
  bool valid = zero_points != nullptr && zero_points->size() == count;
  // With one scale the quantization is per-tensor and no dimension is checked. With more than one,
  // it is per-channel and the scale count must equal the size of the quantized dimension. Example:
  // shape {8, 3, 3, 16}, dimension 0, 8 scales → valid.
  if (valid && count > 1) {
    valid = dimension >= 0 && static_cast<size_t>(dimension) < dims.size() &&
            static_cast<size_t>(dims[dimension]) == count;
  }
  if (!valid) {
    error_reporter_->Report("Tensor %d has inconsistent quantization parameters.", tensor_index);
    return kTfLiteError;
  }
  auto* affine =
      static_cast<TfLiteAffineQuantization*>(std::calloc(1, sizeof(TfLiteAffineQuantization)));
  if (affine == nullptr) return kTfLiteError;
  // The result takes the struct before the arrays are created, so TfLiteQuantizationFree can
  // release a partly built struct if an array allocation fails.
  quantization->type = kTfLiteAffineQuantization;
  quantization->params = affine;
  affine->scale = TfLiteFloatArrayCreate(static_cast<int>(count));
  affine->zero_point = TfLiteIntArrayCreate(static_cast<int>(count));
  if (affine->scale == nullptr || affine->zero_point == nullptr) {
    TfLiteQuantizationFree(quantization);
    return kTfLiteError;
  }
  affine->quantized_dimension = count > 1 ? dimension : 0;
  for (size_t i = 0; i < count; ++i) {
    affine->scale->data[i] = scales->Get(static_cast<flatbuffers::uoffset_t>(i));
    // Zero points are stored as 64-bit values and narrowed to int here.
    affine->zero_point->data[i] =
        static_cast<int>(Int64At(*zero_points, static_cast<flatbuffers::uoffset_t>(i)));
  }
  return kTfLiteOk;
}

TfLiteStatus InterpreterBuilder::ParseTensors(const SubGraph* graph, int subgraph_index,
                                              Subgraph* subgraph) {
  const auto* tensors = graph->tensors();
  for (flatbuffers::uoffset_t i = 0; i < tensors->size(); ++i) {
    const Tensor* tensor = tensors->Get(i);
    const int index = static_cast<int>(i);
    TfLiteType type;
    if (ConvertTensorType(tensor->type(), &type, error_reporter_) != kTfLiteOk) {
      error_reporter_->Report("Tensor %d of subgraph %d has an unsupported type.", index,
                              subgraph_index);
      return kTfLiteError;
    }
    const std::vector<int> dims = IntVector(tensor->shape());
    for (int dim : dims) {
      if (dim < 0) {
        error_reporter_->Report("Tensor %d of subgraph %d has a negative dimension.", index,
                                subgraph_index);
        return kTfLiteError;
      }
    }
    const char* data = nullptr;
    size_t size = 0;
    // A tensor that points at buffer 0, or at a buffer holding no data, ends up with null data and
    // is set up as read-write below.
    TF_LITE_ENSURE_STATUS(GetConstantBytes(tensor->buffer(), &data, &size));
    // Constant data is used where it lies, without copying, so a pointer that is not aligned for
    // the type would be read as-is by kernels.
    if (data != nullptr &&
        reinterpret_cast<uintptr_t>(data) % RequiredAlignment(type) != 0) {
      error_reporter_->Report("Constant data of tensor %d of subgraph %d is not aligned for its "
                              "type.", index, subgraph_index);
      return kTfLiteError;
    }
    if (data != nullptr && tensor->is_variable()) {
      error_reporter_->Report("Variable tensor %d of subgraph %d has constant data.", index,
                              subgraph_index);
      return kTfLiteError;
    }
    if (data != nullptr && tensor->sparsity() != nullptr) {
      error_reporter_->Report("Tensor %d of subgraph %d is sparse; sparse constants are not "
                              "supported.", index, subgraph_index);
      return kTfLiteError;
    }
    if (data != nullptr && type == kTfLiteString && !IsValidStringBuffer(data, size)) {
      error_reporter_->Report("String tensor %d of subgraph %d has malformed data.", index,
                              subgraph_index);
      return kTfLiteError;
    }
    TfLiteQuantization quantization;
    TF_LITE_ENSURE_STATUS(ParseQuantization(tensor, index, dims, &quantization));
    const char* name = tensor->name() != nullptr ? tensor->name()->c_str() : nullptr;
    TfLiteStatus status;
    // Constant tensors point straight into the model's bytes. All other tensors are read-write and
    // also keep their shape_signature, with null passed when there is none.
    if (data != nullptr) {
      status = subgraph->SetTensorParametersReadOnly(index, type, name, dims.size(), dims.data(),
                                                     quantization, data, size, allocation_);
    } else {
      const std::vector<int> signature = IntVector(tensor->shape_signature());
      status = subgraph->SetTensorParametersReadWrite(
          index, type, name, dims.size(), dims.data(), quantization, tensor->is_variable(),
          signature.size(), signature.empty() ? nullptr : signature.data());
    }
    // Whatever the subgraph reported, the failure is given the tensor and subgraph numbers and
    // returned as a plain error.
    if (status != kTfLiteOk) {
      error_reporter_->Report("Tensor %d of subgraph %d does not match its data.", index,
                              subgraph_index);
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

TfLiteStatus InterpreterBuilder::ParseNodes(const SubGraph* graph, int subgraph_index,
                                            Subgraph* subgraph) {
  const auto* operators = graph->operators();
  if (operators == nullptr) return kTfLiteOk;
  const auto* codes = model_.GetModel()->operator_codes();
  MallocDataAllocator allocator;
  // Kernels size their outputs from their inputs in execution order, so every tensor may be
  // written by one node only, and only before any node reads it.
  std::vector<bool> read(subgraph->tensors_size(), false);
  // Example: operator 0 writes tensor 5, operator 1 reads it, operator 2 then writes it →
  // rejected. An operator that reads and writes the same tensor is also rejected, because its
  // inputs are marked before its outputs are checked.
  std::vector<bool> written(subgraph->tensors_size(), false);
  for (flatbuffers::uoffset_t i = 0; i < operators->size(); ++i) {
    const Operator* op = operators->Get(i);
    const std::vector<int> inputs = IntVector(op->inputs());
    const std::vector<int> outputs = IntVector(op->outputs());
    for (int index : inputs) {
      // Negative input indices, such as optional inputs marked -1, and indices outside the table
      // are skipped by this bookkeeping.
      if (index >= 0 && static_cast<size_t>(index) < read.size()) read[index] = true;
    }
    for (int index : outputs) {
      if (index < 0 || static_cast<size_t>(index) >= written.size()) continue;
      if (read[index] || written[index] ||
          subgraph->tensor(index)->allocation_type == kTfLiteMmapRo) {
        error_reporter_->Report("Operator %u of subgraph %d writes tensor %d, which is constant, "
                                "already written or read before.", i, subgraph_index, index);
        return kTfLiteError;
      }
      written[index] = true;
    }
    // The opcode index is checked before it is used both in registrations_ and in the model's code
    // table; the two have the same length.
    if (op->opcode_index() >= registrations_.size()) {
      error_reporter_->Report("Operator %u of subgraph %d names operator code %u of %zu.", i,
                              subgraph_index, op->opcode_index(), registrations_.size());
      return kTfLiteError;
    }
    const TfLiteRegistration* registration = registrations_[op->opcode_index()];
    const BuiltinOperator code = GetBuiltinCode(codes->Get(op->opcode_index()));
    const char* init_data = nullptr;
    size_t init_data_size = 0;
    void* builtin_data = nullptr;
    if (code == BuiltinOperator_CUSTOM) {
      if (op->custom_options() != nullptr) {
        init_data = reinterpret_cast<const char*>(op->custom_options()->data());
        init_data_size = op->custom_options()->size();
      } else if (op->large_custom_options_offset() > 1) {
        const uint64_t offset = op->large_custom_options_offset();
        const uint64_t length = op->large_custom_options_size();
        const uint64_t available = allocation_->bytes();
        if (offset > available || length > available - offset) {
          error_reporter_->Report("Custom options of operator %u lie outside the model.", i);
          return kTfLiteError;
        }
        init_data = static_cast<const char*>(allocation_->base()) + offset;
        init_data_size = static_cast<size_t>(length);
      }
    } else {
      // This is only reported; building continues and the builtin parameters are still parsed.
      if (op->custom_options() != nullptr) {
        error_reporter_->Report("Builtin operator %u of subgraph %d carries custom options.", i,
                                subgraph_index);
      }
      // ParseOpData allocates through the calloc allocator, so freeing any partial result with
      // std::free on failure matches how it was allocated.
      if (ParseOpData(op, code, error_reporter_, &allocator, &builtin_data) != kTfLiteOk) {
        std::free(builtin_data);
        return kTfLiteError;
      }
    }
    // Custom operators pass raw option bytes with null builtin_data, and builtin operators pass
    // parsed builtin_data with no option bytes.
    TF_LITE_ENSURE_STATUS(subgraph->AddNodeWithParameters(
        inputs, outputs, IntVector(op->intermediates()),
        init_data, init_data_size, builtin_data, registration));
  }
  return kTfLiteOk;
}

TfLiteStatus InterpreterBuilder::ParseSignatureDefs(Interpreter* interpreter) {
  const auto* defs = model_.GetModel()->signature_defs();
  if (defs == nullptr) return kTfLiteOk;
  for (const SignatureDef* def : *defs) {
    if (def->signature_key() == nullptr || def->inputs() == nullptr ||
        def->outputs() == nullptr) {
      error_reporter_->Report("A signature lacks its key, inputs or outputs.");
      return kTfLiteError;
    }
    // subgraph() gives null for any index it does not have, and that null check rejects signatures
    // naming a subgraph that does not exist.
    Subgraph* subgraph = interpreter->subgraph(static_cast<int>(def->subgraph_index()));
    if (def->subgraph_index() > static_cast<uint32_t>(interpreter->subgraphs_size()) ||
        subgraph == nullptr) {
      error_reporter_->Report("Signature '%s' names subgraph %u, which does not exist.",
                              def->signature_key()->c_str(), def->subgraph_index());
      return kTfLiteError;
    }
    internal::SignatureDef parsed;
    parsed.signature_key = def->signature_key()->str();
    parsed.subgraph_index = static_cast<int>(def->subgraph_index());
    // One loop body handles both tables: the first pass fills the input map and the second fills
    // the output map.
    for (bool inputs : {true, false}) {
      for (const TensorMap* entry : inputs ? *def->inputs() : *def->outputs()) {
        // Every mapped index must be inside the named subgraph's tensor table. Later lookups by
        // signature index that subgraph without checking again. If a name appears twice, the later
        // entry replaces the earlier one.
        if (entry->name() == nullptr || entry->tensor_index() >= subgraph->tensors_size()) {
          error_reporter_->Report("Signature '%s' maps a name to no tensor of its subgraph.",
                                  parsed.signature_key.c_str());
          return kTfLiteError;
        }
        (inputs ? parsed.inputs : parsed.outputs)[entry->name()->str()] = entry->tensor_index();
      }
    }
    // Defs are appended in the model's order, and signature_keys() returns them in that order.
    interpreter->signature_defs_.push_back(std::move(parsed));
  }
  return kTfLiteOk;
}

}  // namespace tflite
