// Reads arbitrary bytes as a pipeline file, as a language package supplies it: a buffer is
// either refused with INVALID_ARGUMENT or verifies, and then every table of it reads within the
// buffer through the engine's value types, and every executable that loads becomes an
// executable set or is refused with a status.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/types/span.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/device_executable.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/quantization_params.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/target.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "strings/ostringstream.h"

namespace {

namespace inference = ::quillmere::device::inference;
using ::quillmere::device::FlatBufferFile;

// Sizes that a reader touches, so that reading outside the buffer shows up under the sanitizers.
size_t Touch(const flatbuffers::String* text) {
  if (text == nullptr) return 0;
  return std::string(text->c_str(), text->size()).size();
}

size_t Touch(const flatbuffers::Vector<uint8_t>* bytes) {
  size_t sum = 0;
  if (bytes != nullptr) {
    for (uint8_t byte : *bytes) sum += byte;
  }
  return sum;
}

void WalkEdge(const inference::ExecutableEdgeDef* edge) {
  Touch(edge->name());
  Touch(edge->graph_node_name());
  const inference::TensorAttr attr(edge->attr());
  CHECK_LE(attr.shape.rank(), inference::Shape::kMaxRank);
  attr.DebugStringShort();
  attr.is_shape_complete();
  attr.shape.element_count();
  if (edge->attr() != nullptr) {
    const inference::QuantizationParams params(edge->attr()->quantization());
    // The same fields, compared bit for bit: a file's scale may be NaN, which equals nothing.
    CHECK_EQ(params.zero_point, attr.quantization.zero_point);
    CHECK(std::memcmp(&params.scale, &attr.quantization.scale, sizeof(double)) == 0);
    params.DebugString();
  }
  (void)attr.shape.ResolveAxis(edge->dispatch_stride_axis());
}

void WalkVariant(const inference::ExecutableVariantDef* variant) {
  for (const auto* edges : {variant->inputs(), variant->outputs()}) {
    if (edges == nullptr) continue;
    for (const inference::ExecutableEdgeDef* edge : *edges) WalkEdge(edge);
  }
  if (variant->state_edges() != nullptr) {
    for (const inference::ExecutableStateEdgeDef* state : *variant->state_edges()) {
      Touch(state->input());
      Touch(state->output());
    }
  }
  if (variant->binary() != nullptr) {
    Touch(variant->binary()->format());
    Touch(variant->binary()->data());
    Touch(variant->binary()->aux_2());
  }
  if (variant->buffer_refs() != nullptr) {
    for (const inference::ExecutableVariantBufferRefDef* ref : *variant->buffer_refs()) {
      (void)ref->buffer_index();
      (void)ref->tensor_index();
    }
  }
}

// An executable of no driver: only the base class's view of the file.
class BareExecutable : public inference::DeviceExecutable {
 public:
  explicit BareExecutable(std::unique_ptr<File> file) : DeviceExecutable(nullptr, std::move(file)) {}
};

// What the device manager makes of a loaded executable: a set, or a refusal with a status.
void BuildExecutableSet(std::unique_ptr<inference::DeviceExecutable> executable) {
  std::vector<std::unique_ptr<inference::DeviceExecutable>> executables;
  executables.push_back(std::move(executable));
  auto set = inference::DeviceExecutableSet::Create(std::move(executables));
  if (!set.ok()) {
    CHECK(set.status().code() == absl::StatusCode::kInvalidArgument ||
          set.status().code() == absl::StatusCode::kNotFound);
    return;
  }
  std::string json;
  NUVIOx_strings::OStringStream stream(&json);
  (*set)->SerializeDebugJson(&stream);
  for (const inference::ExecutableStateEdge& edge : (*set)->state_edges()) {
    CHECK_LT(static_cast<size_t>(edge.input_index), (*set)->inputs().size());
    CHECK_LT(static_cast<size_t>(edge.output_index), (*set)->outputs().size());
  }
  (*set)->edge_map().GetOutputDispatchStrideAxis(0);
  CHECK((*set)->Find(inference::DevicePlacement()).ok());
}

// What a driver loads: refused by the check, or built with every edge within the data model.
void LoadExecutable(const inference::ExecutableDef* executable) {
  const absl::Status valid = inference::ValidateExecutableDef(*executable);
  if (!valid.ok()) {
    CHECK(valid.code() == absl::StatusCode::kInvalidArgument);
    return;
  }
  auto file = FlatBufferFile<inference::ExecutableDef>::Wrap(executable);
  CHECK(file.ok());
  auto owned = std::make_unique<BareExecutable>(*std::move(file));
  const BareExecutable& loaded = *owned;
  CHECK_EQ(loaded.variants().size(), executable->variants()->size());
  for (const inference::DeviceExecutable::Variant& variant : loaded.variants()) {
    for (const auto* attrs : {&variant.inputs(), &variant.outputs()}) {
      for (const inference::TensorAttr& attr : *attrs) {
        CHECK(inference::IsValidDataType(attr.type));
        for (int dim : attr.shape) CHECK_GE(dim, -1);
      }
    }
  }
  BuildExecutableSet(std::move(owned));
}

void WalkExecutable(const inference::ExecutableDef* executable) {
  LoadExecutable(executable);
  Touch(executable->name());
  absl::StatusOr<inference::Target> target = inference::Target::FromDef(executable->target());
  if (executable->target() == nullptr) {
    CHECK(target.status().code() == absl::StatusCode::kInvalidArgument);
  } else {
    CHECK(target.ok());
    CHECK(inference::Target::Equal(*target, executable->target()));
    target->ToString();
  }
  if (executable->variants() != nullptr) {
    for (const inference::ExecutableVariantDef* variant : *executable->variants()) {
      WalkVariant(variant);
    }
  }
  if (executable->buffers() != nullptr) {
    for (const inference::ExecutableBufferDataDef* buffer : *executable->buffers()) {
      Touch(buffer->data());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* identifier : {"QIPE", static_cast<const char*>(nullptr)}) {
    auto file = identifier == nullptr
                    ? FlatBufferFile<inference::PipelineDef>::WrapBuffer(
                          absl::nullopt, absl::Span<const uint8_t>(data, size))
                    : FlatBufferFile<inference::PipelineDef>::WrapBuffer(
                          std::string(identifier), absl::Span<const uint8_t>(data, size));
    if (!file.ok()) {
      CHECK(file.status().code() == absl::StatusCode::kInvalidArgument);
      continue;
    }
    const inference::PipelineDef* pipeline = (*file)->root();
    Touch(pipeline->name());
    if (pipeline->executables() == nullptr) continue;
    for (const inference::ExecutableDef* executable : *pipeline->executables()) {
      WalkExecutable(executable);
    }
  }
  return 0;
}
