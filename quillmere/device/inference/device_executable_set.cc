/*
 * Builds an immutable set from executables that drivers loaded from one definition. Create checks
 * that the first executable has a variant and copies that variant's edges and state edges. It then
 * sorts the edges into the edge map and intersects the dispatch strides of every variant of every
 * executable. The steps must run in that order, because the edge map reads the state edges that
 * PopulateEdges records. Edges point into the executables' tables, and state edges also point at
 * elements of inputs_ and outputs_. Find and SerializeDebugJson only read what Create built.
 */
#include "quillmere/device/inference/device_executable_set.h"

#include <algorithm>
#include <utility>

#include "absl/status/status.h"
#include "quillmere/device/inference/device_driver.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// A missing flatbuffers string reads as the empty view, so an unnamed edge compares equal to ""
// and prints as "".
absl::string_view Text(const flatbuffers::String* text) {
  return text == nullptr ? absl::string_view() : absl::string_view(text->c_str(), text->size());
}

absl::string_view EdgeName(const ExecutableEdge& edge) { return Text(edge.def->name()); }

absl::string_view GraphNodeName(const ExecutableEdge& edge) {
  return Text(edge.def->graph_node_name());
}

// A missing vector appends nothing. Each TensorAttr is built from the edge's attr table, so
// callers must first confirm with EdgesHaveAttributes that no attr is null.
void AppendEdges(const flatbuffers::Vector<flatbuffers::Offset<ExecutableEdgeDef>>* defs,
                 std::vector<ExecutableEdge>* edges) {
  if (defs == nullptr) return;
  for (const ExecutableEdgeDef* def : *defs) edges->push_back({def, TensorAttr(def->attr())});
}

// A missing vector passes, since it has no edge to check; a present but empty one passes too.
bool EdgesHaveAttributes(const flatbuffers::Vector<flatbuffers::Offset<ExecutableEdgeDef>>* defs) {
  if (defs == nullptr) return true;
  return std::all_of(defs->begin(), defs->end(),
                     [](const ExecutableEdgeDef* def) { return def->attr() != nullptr; });
}

// Writes a JSON array of objects holding name, graphNodeName and the attribute's own debug JSON,
// separated by ", ".
void WriteEdges(const std::vector<ExecutableEdge>& edges, NUVIOx_strings::OStringStream* stream) {
  *stream << "[";
  for (size_t i = 0; i < edges.size(); ++i) {
    if (i > 0) *stream << ", ";
    *stream << "{\"name\": \"" << EdgeName(edges[i]) << "\", \"graphNodeName\": \""
            << GraphNodeName(edges[i]) << "\", \"attr\": ";
    edges[i].attr.SerializeDebugJson(*stream);
    *stream << "}";
  }
  *stream << "]";
}

}  // namespace

// Linear scan over pairs kept in ascending edge index; it returns the first matching axis, or
// nullopt when the output has none. Example from the test: the pairs {(2, 1)} give 1 for output 2
// and nullopt for output 0.
absl::optional<int> ExecutableEdgeMap::GetOutputDispatchStrideAxis(int output_index) const {
  for (const auto& entry : output_dispatch_stride_axes) {
    if (entry.first == output_index) return entry.second;
  }
  return absl::nullopt;
}

// Linear scan, so when names repeat the lowest index wins.
int FindIndexOfEdge(const std::vector<ExecutableEdge>& edges, absl::string_view name) {
  for (size_t i = 0; i < edges.size(); ++i) {
    if (EdgeName(edges[i]) == name) return static_cast<int>(i);
  }
  return -1;
}

absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> DeviceExecutableSet::Create(
    std::vector<std::unique_ptr<DeviceExecutable>> executables) {
  if (executables.empty()) {
    return util::InvalidArgumentErrorBuilder() << "One or more executables required";
  }
  // Only the first executable is inspected here; the other executables' variants are read only by
  // ComputeDispatchStrides.
  const ExecutableDef* def = executables[0]->def();
  std::string name = def->name() == nullptr ? std::string() : def->name()->str();
  if (def->variants() == nullptr || def->variants()->size() == 0) {
    return util::InvalidArgumentErrorBuilder() << "Executable " << name << " has no variant";
  }
  // The set takes the executables before the later checks, so on failure the returned error drops
  // the only shared_ptr and destroys the executables with it.
  auto set = std::make_shared<DeviceExecutableSet>(CtorKey(), std::move(name),
                                                   std::move(executables));
  // The edges come from variant 0 of the first executable; def still points into that executable's
  // file, which the set now owns.
  RETURN_IF_ERROR(set->PopulateEdges(*def->variants()->Get(0)));
  set->PopulateEdgeMap();
  RETURN_IF_ERROR(set->ComputeDispatchStrides());
  return set;
}

DeviceExecutableSet::DeviceExecutableSet(
    CtorKey, std::string name, std::vector<std::unique_ptr<DeviceExecutable>> executables)
    : name_(std::move(name)), executables_(std::move(executables)) {}

DeviceExecutableSet::~DeviceExecutableSet() = default;

absl::Status DeviceExecutableSet::PopulateEdges(const ExecutableVariantDef& variant) {
  // Drivers validate their files, but a set must not read through a missing table either way.
  if (!EdgesHaveAttributes(variant.inputs()) || !EdgesHaveAttributes(variant.outputs())) {
    return util::InvalidArgumentErrorBuilder()
           << "Edge without attributes on pipeline " << name_;
  }
  // Both vectors are filled completely before any state edge takes the address of an element; a
  // push_back after that could reallocate and leave those pointers dangling.
  AppendEdges(variant.inputs(), &inputs_);
  AppendEdges(variant.outputs(), &outputs_);
  // Without a state_edges vector the set has no state edges and the call succeeds.
  if (variant.state_edges() == nullptr) return absl::OkStatus();
  for (const ExecutableStateEdgeDef* def : *variant.state_edges()) {
    if (def->input() == nullptr || def->output() == nullptr) {
      return util::InvalidArgumentErrorBuilder()
             << "State edge of pipeline " << name_ << " needs both an input and an output name";
    }
    // A name resolves to the first edge carrying it; nothing stops two state edges from using the
    // same index.
    const int input_index = FindIndexOfEdge(inputs_, Text(def->input()));
    if (input_index < 0) {
      return util::NotFoundErrorBuilder() << "State edge input '" << Text(def->input())
                                          << "' not found on pipeline " << name_;
    }
    const int output_index = FindIndexOfEdge(outputs_, Text(def->output()));
    if (output_index < 0) {
      return util::NotFoundErrorBuilder() << "State edge output '"
                                          << Text(def->output())
                                          << "' not found on pipeline " << name_;
    }
    state_edges_.push_back(
        {input_index, &inputs_[input_index], output_index, &outputs_[output_index]});
  }
  return absl::OkStatus();
}

// An edge goes to the stride-axis list when its dispatch_stride_axis is not -1, and to the state
// list when a state edge uses it. It goes to the general list only when neither holds. Example:
// input h with axis 0 in a state edge and input x give stride axes {(0, 0)}, state {0} and general
// {1}.
void DeviceExecutableSet::PopulateEdgeMap() {
  for (int i = 0; i < static_cast<int>(inputs_.size()); ++i) {
    const int axis = inputs_[i].def->dispatch_stride_axis();
    if (axis != -1) edge_map_.input_dispatch_stride_axes.emplace_back(i, axis);
    // A linear search over the state edges for each edge, so the cost is the edge count times the
    // state edge count.
    const bool is_state = std::any_of(state_edges_.begin(), state_edges_.end(),
                                      [i](const ExecutableStateEdge& e) { return e.input_index == i; });
    if (is_state) {
      edge_map_.state_inputs.push_back(i);
    } else if (axis == -1) {
      edge_map_.general_inputs.push_back(i);
    }
  }
  for (int i = 0; i < static_cast<int>(outputs_.size()); ++i) {
    const int axis = outputs_[i].def->dispatch_stride_axis();
    if (axis != -1) edge_map_.output_dispatch_stride_axes.emplace_back(i, axis);
    const bool is_state = std::any_of(state_edges_.begin(), state_edges_.end(),
                                      [i](const ExecutableStateEdge& e) { return e.output_index == i; });
    if (is_state) {
      edge_map_.state_outputs.push_back(i);
    } else if (axis == -1) {
      edge_map_.general_outputs.push_back(i);
    }
  }
}

// Every variant of every executable must declare a stride from 1 to kMaxDispatchStride. The range
// check comes before the bitmap is sized from the largest stride, so package data cannot request a
// huge bitmap.
absl::Status DeviceExecutableSet::ComputeDispatchStrides() {
  int largest = 0;
  for (const auto& executable : executables_) {
    for (const DeviceExecutable::Variant& variant : executable->variants()) {
      const int stride = variant.def()->dispatch_stride();
      if (stride < 1 || stride > kMaxDispatchStride) {
        return util::InvalidArgumentErrorBuilder() << "Dispatch stride " << stride
                                                   << " of pipeline " << name_
                                                   << " is outside 1 to 65536";
      }
      largest = std::max(largest, stride);
    }
  }
  // Bit s stands for stride s, so the bitmap needs largest + 1 bits and bit 0 always stays clear.
  // Example: strides {1, 2, 4} and {1, 4} give 5 bits, 01101 and 01001, and their intersection
  // 01001.
  const size_t size = static_cast<size_t>(largest) + 1;
  // Each executable's own bitmap marks the strides of all its variants; variants sharing a stride
  // set the same bit.
  auto strides_of = [size](const DeviceExecutable& executable) {
    util::bitmap::Bitmap32 bits(size);
    for (const DeviceExecutable::Variant& variant : executable.variants()) {
      bits.SetBit(variant.def()->dispatch_stride());
    }
    return bits;
  };
  dispatch_strides_ = strides_of(*executables_[0]);
  // Starting from the first executable's bits and intersecting with every executable, the first
  // included again, leaves only the strides all of them offer. Disjoint sets such as {2} and {4}
  // leave every bit clear.
  for (const auto& executable : executables_) {
    dispatch_strides_.Intersection(strides_of(*executable));
  }
  return absl::OkStatus();
}

// The placement is not consulted and the first executable is returned; Create refuses an empty
// vector, so a set it built always has one.
absl::StatusOr<DeviceExecutable*> DeviceExecutableSet::Find(
    const DevicePlacement& /*placement*/) const {
  if (executables_.empty()) {
    return util::NotFoundErrorBuilder()
           << "Unable to find a registered executable for the given placement in set " << name_;
  }
  return executables_[0].get();
}

// Compares driver pointers, so only the driver instance that loaded an executable matches, not
// another driver of the same type.
absl::StatusOr<DeviceExecutable*> DeviceExecutableSet::Find(const DeviceDriver* driver) const {
  for (const auto& executable : executables_) {
    if (executable->driver() == driver) return executable.get();
  }
  return util::NotFoundErrorBuilder()
         << "Unable to find a registered executable for the given device in set " << name_;
}

// State edges are written as index pairs and only when there are any; executables are written by
// target text only.
void DeviceExecutableSet::SerializeDebugJson(NUVIOx_strings::OStringStream* stream) const {
  *stream << "{\"name\": \"" << name_ << "\", \"inputs\": ";
  WriteEdges(inputs_, stream);
  *stream << ", \"outputs\": ";
  WriteEdges(outputs_, stream);
  if (!state_edges_.empty()) {
    *stream << ", \"state_edges\": [";
    for (size_t i = 0; i < state_edges_.size(); ++i) {
      if (i > 0) *stream << ", ";
      *stream << "{\"input\": " << state_edges_[i].input_index
              << ", \"output\": " << state_edges_[i].output_index << "}";
    }
    *stream << "]";
  }
  *stream << ", \"executables\": [";
  for (size_t i = 0; i < executables_.size(); ++i) {
    if (i > 0) *stream << ", ";
    *stream << "{\"target\": \"" << executables_[i]->target().ToString() << "\"}";
  }
  *stream << "]}";
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
