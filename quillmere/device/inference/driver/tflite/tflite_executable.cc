/*
 * Loads each variant of an executable as a TensorFlow Lite model and interpreter, then runs one
 * variant per dispatch directly over the caller's buffers. Create validates the definition and
 * calls LoadModel. LoadModel builds every variant in order through LoadModelVariant, which checks
 * the binary, builds model and interpreter, points constant tensors at the executable's data
 * blocks with AliasConstantBuffers and then allocates tensors. Run, under the same mutex, binds
 * the request's buffers through BindInputs, BindOutputs and BindTensors, invokes the interpreter
 * with the profiler attached, and drops the buffer mappings on return. Free helpers convert types
 * and shapes, and a process-wide table maps builtin operator codes to the trace event wire ids
 * that ProcessProfilerEvents writes into the calling thread's event buffer.
 */
#include "quillmere/device/inference/driver/tflite/tflite_executable.h"

#include <string>
#include <utility>

#include "absl/base/call_once.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/profiling/time.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tensorflow/lite/stderr_reporter.h"
#include "tracing/event_definition.h"
#include "tracing/event_registry.h"
#include "tracing/platform.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
namespace {

// The only binary format LoadModelVariant accepts, compared as a whole string, so a format of
// "tflite" alone is refused.
constexpr char kTfliteFormat[] = "tflite_flatbuffer";
// Size of the operator event table: codes 0 to 206 get an event, and GetBuiltinOperatorEventWireId
// answers -1 outside that range.
constexpr int kBuiltinOperatorCount = 207;
// The wire id of the tracing runtime's scope-leave event.
constexpr uint32_t kScopeLeaveWireId = 2;

// Null yields an empty string, so callers can format absent names and formats without checking.
// The copy uses the stored size rather than stopping at a NUL.
std::string Text(const flatbuffers::String* text) {
  return text == nullptr ? std::string() : std::string(text->c_str(), text->size());
}

// Checks one bound tensor against the edge's attributes.
absl::Status ValidateArray(absl::string_view name, const TensorAttr& attr,
                           const TfLiteTensor& tensor) {
  DataType type = DataType::kInvalid;
  // Types outside the five that ConvertDataType knows are refused as UNIMPLEMENTED before any
  // comparison with the edge, so an int64 model tensor fails this way whatever the edge declares.
  if (!ConvertDataType(tensor.type, &type)) {
    return util::UnimplementedErrorBuilder() << "Unsupported tensor data type: " << name;
  }
  if (type != attr.type) {
    return util::FailedPreconditionErrorBuilder()
           << "Data type mismatch between Executable and tflite for " << name
           << "; executable has data type " << DataTypeString(attr.type)
           << " but tflite reports " << DataTypeString(type);
  }
  // Unknown extents fail here too: an edge shape of [1,-1] against tensor dims 1,3 is a mismatch,
  // because AreTfLiteShapesEqual never matches -1.
  if (!AreTfLiteShapesEqual(attr.shape, tensor.dims)) {
    std::string dims;
    // Null dims leave the reported text empty; otherwise the extents are joined with commas, e.g.
    // "1,3".
    if (tensor.dims != nullptr) {
      dims = absl::StrJoin(tensor.dims->data, tensor.dims->data + tensor.dims->size, ",");
    }
    return util::FailedPreconditionErrorBuilder()
           << "Shape mismatch between Executable and tflite for " << name
           << "; executable has shape " << attr.shape.DebugString() << " but tflite reports "
           << dims;
  }
  return absl::OkStatus();
}

// The process-wide table of operator trace events.
struct OperatorEvents {
  // Indexed by builtin code and filled in code order with ids taken from the registry.
  int wire_ids[kBuiltinOperatorCount];
  // The definitions' name texts; never freed, since the registry refers to them.
  std::string names[kBuiltinOperatorCount];
};

// Built once under C++'s thread-safe static initialization. The table is heap-allocated and never
// deleted, so the name strings whose c_str pointers the registry holds stay valid for the life of
// the process.
const OperatorEvents& GetOperatorEvents() {
  static const OperatorEvents* const events = [] {
    auto* table = new OperatorEvents;
    const char* const* names = ::tflite::EnumNamesBuiltinOperator();
    for (int code = 0; code < kBuiltinOperatorCount; ++code) {
      const char* name = names[code];
      // An operator with no name in the enum table still gets a distinct event named "tflite."
      // followed by its numeric code.
      table->names[code] = (name == nullptr || *name == '\0')
                               ? absl::StrCat("tflite.", code)
                               : absl::StrCat("tflite.", name);
      // One wire id per code, taken in loop order and registered with the process registry as an
      // event with one int32 argument.
      const uint32_t wire_id = tavel::EventDefinition::NextWireId();
      table->wire_ids[code] = static_cast<int>(wire_id);
      tavel::EventRegistry::GetInstance()->AddEventDefinition(
          tavel::EventDefinition::Make<int32_t>(wire_id, /*event_class=*/1, /*flags=*/0,
                                                table->names[code].c_str()));
    }
    return table;
  }();
  return *events;
}

// "Executable '<name>' variant <v> <kind> <k> ('<graph node name>')".
std::string EdgeWhere(const ExecutableDef& def, int variant_index, const char* kind, int edge,
                      const ExecutableEdgeDef& edge_def) {
  // Yields, for example, "Executable 'E' variant 0 output 0 ('y')", the prefix of every binding
  // error.
  return absl::StrCat("Executable '", Text(def.name()), "' variant ", variant_index, " ", kind,
                      " ", edge, " ('", Text(edge_def.graph_node_name()), "')");
}

// Binds each edge's buffer as the storage of the model tensor it names.
absl::Status BindTensors(const ExecutableDef& def, int variant_index, const char* kind,
                         const flatbuffers::Vector<flatbuffers::Offset<ExecutableEdgeDef>>& edges,
                         absl::Span<const BufferBinding> bindings,
                         const flatbuffers::Vector<int32_t>* model_io,
                         ::tflite::Interpreter* interpreter, MemoryAccess access,
                         std::vector<MappedMemory<uint8_t>>* mappings) {
  // edges[k] and bindings[k] describe the same edge, so bindings needs at least as many entries as
  // edges; BindInputs and BindOutputs CHECK that the counts are equal.
  for (flatbuffers::uoffset_t k = 0; k < edges.size(); ++k) {
    const ExecutableEdgeDef& edge = *edges.Get(k);
    // graph_io_index selects a position in the subgraph's input or output list, not a tensor
    // index; the tensor index is then read from model_io at that position.
    const int io_index = edge.graph_io_index();
    // A missing list, or any position outside it (negative included), is refused as
    // INVALID_ARGUMENT.
    if (model_io == nullptr || io_index < 0 ||
        static_cast<flatbuffers::uoffset_t>(io_index) >= model_io->size()) {
      return util::InvalidArgumentErrorBuilder()
             << EdgeWhere(def, variant_index, kind, k, edge) << " names model " << kind << " "
             << io_index << ", which the model does not have";
    }
    TfLiteTensor* tensor = interpreter->tensor(model_io->Get(io_index));
    if (tensor == nullptr) {
      return util::InvalidArgumentErrorBuilder()
             << EdgeWhere(def, variant_index, kind, k, edge) << " names tensor "
             << model_io->Get(io_index) << ", which the model does not have";
    }
    // Type and shape are checked before mapping, so a mismatching request maps nothing and leaves
    // the tensor's data pointer as it was.
    RETURN_IF_ERROR(ValidateArray(Text(edge.graph_node_name()), bindings[k].attr, *tensor));
    // Maps the whole buffer with the access the caller passes: read for inputs, discard-write for
    // outputs.
    ASSIGN_OR_RETURN(MappedMemory<uint8_t> mapping,
                     bindings[k].buffer->MapMemory<uint8_t>(access, 0, kWholeBuffer));
    // The buffer may be larger than the tensor but not smaller: two floats (8 bytes) bound to a
    // 1x3 float tensor (12 bytes) is refused.
    if (mapping.byte_length() < tensor->bytes) {
      return util::InvalidArgumentErrorBuilder()
             << EdgeWhere(def, variant_index, kind, k, edge) << " is bound to a buffer of "
             << mapping.byte_length() << " bytes but its tensor needs " << tensor->bytes;
    }
    // Releases any storage the tensor owned and marks it kTfLiteCustom, so its data pointer is
    // memory the interpreter does not manage. The pointer then targets the mapped bytes, and
    // inference reads and writes the buffer in place.
    TfLiteTensorDataFree(tensor);
    tensor->allocation_type = kTfLiteCustom;
    tensor->data.raw = reinterpret_cast<char*>(mapping.data());
    // The mapping moves into the caller's list, which keeps it mapped until Run returns.
    mappings->push_back(std::move(mapping));
  }
  return absl::OkStatus();
}

}  // namespace

// True only for equal ranks with every extent known and equal. Rank 0 against an empty dims array
// is true because the loop does nothing.
bool AreTfLiteShapesEqual(const Shape& shape, const TfLiteIntArray* dims) {
  if (dims == nullptr) return false;
  if (shape.rank() != dims->size) return false;
  for (int i = 0; i < shape.rank(); ++i) {
    // -1 on either side returns false even when both sides are -1, so [1,-1] against 1,-1 is
    // unequal.
    if (shape[i] == -1 || dims->data[i] == -1 || shape[i] != dims->data[i]) return false;
  }
  return true;
}

// Both overloads cover the same five pairs, so a type that converts one way converts back to where
// it started. Any other type returns false without writing *out.
bool ConvertDataType(TfLiteType type, DataType* out) {
  switch (type) {
    case kTfLiteFloat32: *out = DataType::kFloat32; return true;
    case kTfLiteInt32: *out = DataType::kInt32; return true;
    case kTfLiteUInt8: *out = DataType::kUint8; return true;
    case kTfLiteBool: *out = DataType::kBool; return true;
    case kTfLiteInt16: *out = DataType::kInt16; return true;
    default: return false;
  }
}

bool ConvertDataType(DataType type, TfLiteType* out) {
  switch (type) {
    case DataType::kFloat32: *out = kTfLiteFloat32; return true;
    case DataType::kInt32: *out = kTfLiteInt32; return true;
    case DataType::kUint8: *out = kTfLiteUInt8; return true;
    case DataType::kBool: *out = kTfLiteBool; return true;
    case DataType::kInt16: *out = kTfLiteInt16; return true;
    default: return false;
  }
}

// Extents are taken as given, -1 included. Only a null array or a rank above Shape::kMaxRank is
// refused, and then *out is not written.
bool ConvertShape(const TfLiteIntArray* dims, Shape* out) {
  if (dims == nullptr || dims->size > Shape::kMaxRank) return false;
  *out = Shape(dims->data, dims->size);
  return true;
}

int GetBuiltinOperatorEventWireId(int builtin_code) {
  // The table is built before the range check, so the first call defines all 207 events even when
  // the code it asks about is out of range.
  const OperatorEvents& events = GetOperatorEvents();
  if (builtin_code < 0 || builtin_code >= kBuiltinOperatorCount) return -1;
  return events.wire_ids[builtin_code];
}

uint32_t AdjustProfilingTimebase(uint64_t microseconds) {
  // Measured on the first call only: the TensorFlow Lite clock's current microseconds minus the
  // tracing clock's microseconds since its base, the latter truncated to 32 bits.
  static const uint64_t adjustment = [] {
    const uint64_t tracing_micros = static_cast<uint32_t>(
        (tavel::PlatformMonotonicNanos() - tavel::BaseTimestampNanos()) / 1000);
    return ::tflite::profiling::time::NowMicros() - tracing_micros;
  }();
  // Unsigned wraparound keeps differences intact: begin 5000000 and end 5000250 come out exactly
  // 250 apart whatever the offset.
  return static_cast<uint32_t>(microseconds - adjustment);
}

TfliteExecutable::TfliteExecutable(DeviceDriver* driver, std::unique_ptr<File> file)
    : DeviceExecutable(driver, std::move(file)) {}

TfliteExecutable::~TfliteExecutable() {
  // No model or aliased tensor may outlive the file bytes it points into, which the base class
  // releases after this body.
  absl::MutexLock lock(&mutex_);
  loaded_variants_.clear();
}

absl::StatusOr<std::unique_ptr<TfliteExecutable>> TfliteExecutable::Create(
    DeviceDriver* driver, std::unique_ptr<File> file, const ::tflite::OpResolver& resolver,
    int num_threads) {
  // Validation comes before construction, so a rejected definition never produces an executable.
  RETURN_IF_ERROR(ValidateExecutableDef(*file->root()));
  std::unique_ptr<TfliteExecutable> executable(new TfliteExecutable(driver, std::move(file)));
  // On failure the executable is destroyed here, together with any variants that loaded before the
  // failing one.
  RETURN_IF_ERROR(executable->LoadModel(resolver, num_threads));
  return executable;
}

absl::Status TfliteExecutable::LoadModel(const ::tflite::OpResolver& resolver, int num_threads) {
  // Held for the whole load. Variants are appended in index order, so loaded_variants_[i] is
  // variant i.
  absl::MutexLock lock(&mutex_);
  const int count = static_cast<int>(def()->variants()->size());
  for (int i = 0; i < count; ++i) {
    // The first failing variant returns its error, and later variants are never read.
    ASSIGN_OR_RETURN(LoadedVariant loaded, LoadModelVariant(i, resolver, num_threads));
    loaded_variants_.push_back(std::move(loaded));
  }
  return absl::OkStatus();
}

absl::StatusOr<TfliteExecutable::LoadedVariant> TfliteExecutable::LoadModelVariant(
    int variant_index, const ::tflite::OpResolver& resolver, int num_threads) {
  const std::string name = Text(def()->name());
  const ExecutableBinaryBlob* binary = def()->variants()->Get(variant_index)->binary();
  // A null binary yields an empty format and is refused by the format check, so binary is non-null
  // from here on.
  const std::string format = binary == nullptr ? std::string() : Text(binary->format());
  if (format != kTfliteFormat) {
    return util::InvalidArgumentErrorBuilder()
           << "Unsupported executable format '" << format
           << "'; only tflite_flatbuffer is supported";
  }
  if (binary->data() == nullptr) {
    return util::InvalidArgumentErrorBuilder() << "No binary blob present for " << name;
  }
  LoadedVariant loaded;
  // The model is built over the executable's own bytes. BuildFromBuffer requires those bytes to
  // outlive the model, which is why the destructor clears the variants before the base class
  // releases the file.
  loaded.model = ::tflite::FlatBufferModel::BuildFromBuffer(
      reinterpret_cast<const char*>(binary->data()->data()), binary->data()->size(),
      ::tflite::DefaultErrorReporter());
  if (loaded.model == nullptr) {
    return util::InvalidArgumentErrorBuilder() << "Unable to load model flatbuffer for " << name;
  }
  // This fails, for instance, when the resolver lacks an operator the model uses, such as an
  // unregistered custom op.
  if (::tflite::InterpreterBuilder(*loaded.model, resolver)(&loaded.interpreter) != kTfLiteOk) {
    return util::InvalidArgumentErrorBuilder() << "Failed to initialize interpreter for " << name;
  }
  // Aliasing comes before AllocateTensors, so allocation runs with the constant tensors already
  // pointing at the shared blocks.
  RETURN_IF_ERROR(AliasConstantBuffers(variant_index, loaded.interpreter.get()));
  // Tensors are allocated only here; runs repoint input and output tensors but never call
  // AllocateTensors again.
  if (loaded.interpreter->AllocateTensors() != kTfLiteOk) {
    return util::ResourceExhaustedErrorBuilder()
           << "Interpreter failed to allocate workspace memory for " << name;
  }
  VLOG(1) << "Using " << num_threads << " inference kernel threads";
  // A count below -1 is refused and leaves the interpreter's default; nothing else can fail.
  loaded.interpreter->SetNumThreads(num_threads);
  return loaded;
}

absl::Status TfliteExecutable::AliasConstantBuffers(int variant_index,
                                                    ::tflite::Interpreter* interpreter) {
  const auto* buffer_refs = def()->variants()->Get(variant_index)->buffer_refs();
  // A variant without buffer_refs has nothing to alias.
  if (buffer_refs == nullptr) return absl::OkStatus();
  const auto* buffers = def()->buffers();
  for (flatbuffers::uoffset_t k = 0; k < buffer_refs->size(); ++k) {
    const ExecutableVariantBufferRefDef& ref = *buffer_refs->Get(k);
    const std::string where = absl::StrCat("Executable '", Text(def()->name()), "' variant ",
                                           variant_index, " buffer reference ", k);
    // Checks run buffer index, then buffer data, then tensor index, and the first one that fails
    // names the error.
    const int buffer_index = ref.buffer_index();
    if (buffers == nullptr || buffer_index < 0 ||
        static_cast<flatbuffers::uoffset_t>(buffer_index) >= buffers->size()) {
      return util::InvalidArgumentErrorBuilder()
             << where << " names buffer " << buffer_index << ", which is not present";
    }
    const flatbuffers::Vector<uint8_t>* data = buffers->Get(buffer_index)->data();
    if (data == nullptr) {
      return util::InvalidArgumentErrorBuilder()
             << where << " names buffer " << buffer_index << ", which has no data";
    }
    // A tensor index the interpreter lacks, -1 included, gives null here.
    TfLiteTensor* tensor = interpreter->tensor(ref.tensor_index());
    if (tensor == nullptr) {
      return util::InvalidArgumentErrorBuilder()
             << where << " names tensor " << ref.tensor_index() << ", which the model does not have";
    }
    // The tensor keeps its type, name, dims and params; only its data becomes the block's bytes. A
    // block whose size does not fit those dims makes the call fail, reported as INTERNAL rather
    // than INVALID_ARGUMENT.
    const std::vector<int> dims(tensor->dims->data, tensor->dims->data + tensor->dims->size);
    if (interpreter->SetTensorParametersReadOnly(
            ref.tensor_index(), tensor->type, tensor->name, dims, tensor->params,
            reinterpret_cast<const char*>(data->data()), data->size(),
            /*allocation=*/nullptr) != kTfLiteOk) {
      return util::InternalErrorBuilder() << "Failed to alias internal tensor buffer to shared data";
    }
  }
  return absl::OkStatus();
}

absl::Status TfliteExecutable::Run(const DeviceQueue::DispatchRequest& dispatch_request,
                                   ::tflite::profiling::NoopProfiler* profiler) {
  absl::MutexLock lock(&mutex_);
  const int variant_index = dispatch_request.variant_index;
  // The sign test plus the unsigned comparison refuse both negative and too-large indices.
  if (variant_index < 0 || static_cast<size_t>(variant_index) >= loaded_variants_.size()) {
    return util::InvalidArgumentErrorBuilder()
           << "Executable '" << Text(def()->name()) << "' has no variant " << variant_index;
  }
  LoadedVariant& loaded = loaded_variants_[variant_index];
  // Declared after the lock: the mappings are released before it.
  MappingList mappings;
  // One mapping per bound buffer, so the reservation covers every push made in BindTensors.
  mappings.reserve(dispatch_request.input_buffers.size() +
                   dispatch_request.output_buffers.size());
  // Inputs bind before outputs. A failure in either returns before Invoke, so the output buffers
  // stay unwritten.
  RETURN_IF_ERROR(BindInputs(loaded, dispatch_request, &mappings));
  RETURN_IF_ERROR(BindOutputs(loaded, dispatch_request, &mappings));
  // The profiler is attached only around Invoke and is detached before the status is examined, so
  // a failed inference does not leave it attached.
  loaded.interpreter->SetProfiler(profiler);
  const TfLiteStatus status = loaded.interpreter->Invoke();
  loaded.interpreter->SetProfiler(nullptr);
  if (status != kTfLiteOk) return util::InternalErrorBuilder() << "Inference failed";
  ProcessProfilerEvents(loaded, {});
  return absl::OkStatus();
}

absl::Status TfliteExecutable::BindInputs(LoadedVariant& loaded,
                                          const DeviceQueue::DispatchRequest& dispatch_request,
                                          MappingList* mappings) {
  // The edge list comes from the executable definition; the model's own input list comes from
  // subgraph 0.
  const auto& input_edges = *def()->variants()->Get(dispatch_request.variant_index)->inputs();
  // A count mismatch between edges and request buffers is fatal, not a returned status.
  CHECK(input_edges.size() == dispatch_request.input_buffers.size());
  // With no edges, the model's subgraph is never consulted.
  if (input_edges.size() == 0) return absl::OkStatus();
  RETURN_IF_ERROR(BindTensors(*def(), dispatch_request.variant_index, "input", input_edges,
                              dispatch_request.input_buffers,
                              loaded.model->GetModel()->subgraphs()->Get(0)->inputs(),
                              loaded.interpreter.get(), MemoryAccess::kRead, mappings));
  return absl::OkStatus();
}

absl::Status TfliteExecutable::BindOutputs(LoadedVariant& loaded,
                                           const DeviceQueue::DispatchRequest& dispatch_request,
                                           MappingList* mappings) {
  const auto& output_edges = *def()->variants()->Get(dispatch_request.variant_index)->outputs();
  CHECK(output_edges.size() == dispatch_request.output_buffers.size());
  if (output_edges.size() == 0) return absl::OkStatus();
  // Outputs are mapped with discard-write access, so the buffer's previous contents need not be
  // kept.
  RETURN_IF_ERROR(BindTensors(*def(), dispatch_request.variant_index, "output", output_edges,
                              dispatch_request.output_buffers,
                              loaded.model->GetModel()->subgraphs()->Get(0)->outputs(),
                              loaded.interpreter.get(), MemoryAccess::kDiscardWrite, mappings));
  return absl::OkStatus();
}

void TfliteExecutable::ProcessProfilerEvents(
    const LoadedVariant& loaded,
    const std::vector<const ::tflite::profiling::ProfileEvent*>& events) {
  // Without a thread-local buffer the events are dropped and nothing is written.
  tavel::EventBuffer* buffer = tavel::PlatformGetThreadLocalEventBuffer();
  if (buffer == nullptr) return;
  for (const ::tflite::profiling::ProfileEvent* event : events) {
    // Only operator invocations become records; every other profiler event is skipped.
    if (event->event_type != ::tflite::Profiler::EventType::OPERATOR_INVOKE_EVENT) continue;
    const uint32_t metadata = static_cast<uint32_t>(event->event_metadata);
    // The top bit is masked off to get the node index, so metadata 0x80000000 names node 0, while
    // slot 2 keeps the full value.
    const int node = static_cast<int>(metadata & 0x7FFFFFFFu);
    const auto* node_and_registration = loaded.interpreter->node_and_registration(node);
    // A node the interpreter lacks gives code -1, whose wire id -1 is stored as 0xFFFFFFFF in slot
    // 0.
    const int code =
        node_and_registration == nullptr ? -1 : node_and_registration->second.builtin_code;
    // Five slots per event, in order: operator event id, begin time, metadata, scope-leave id, end
    // time.
    uint32_t* slots = buffer->ReserveSlots(5);
    slots[0] = static_cast<uint32_t>(GetBuiltinOperatorEventWireId(code));
    slots[1] = AdjustProfilingTimebase(event->begin_timestamp_us);
    slots[2] = metadata;
    slots[3] = kScopeLeaveWireId;
    slots[4] = AdjustProfilingTimebase(event->end_timestamp_us);
  }
}

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace quillmere
