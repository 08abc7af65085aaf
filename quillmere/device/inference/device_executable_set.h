// `DeviceExecutableSet`: one pipeline stage as loaded by one or more drivers.
//
// A set holds the executables that different drivers loaded from the same `ExecutableDef`,
// together with what the rest of the engine needs to call them without knowing the driver: the
// stage's input and output edges with their attributes, its state edges (outputs fed back to an
// input of the next step), an `ExecutableEdgeMap` classifying the edges for dispatch coalescing,
// and the dispatch strides every executable supports.
//
//   ASSIGN_OR_RETURN(std::shared_ptr<DeviceExecutableSet> set,
//                    DeviceExecutableSet::Create(std::move(executables)));
//   int x = FindIndexOfEdge(set->inputs(), "x");
//
// The first executable's first variant defines the edges; all executables of a set are expected
// to share them. The executables own their files, which keep every table pointer valid. A set is
// complete when `Create` returns and never changes; it is shared (dispatch commands keep it
// alive as a resource) and may be read from any thread.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_SET_H_
#define QUILLMERE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_SET_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/device_executable.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "strings/ostringstream.h"
#include "util/bitmap/bitmap.h"

namespace quillmere {
namespace device {
namespace inference {

class DeviceDriver;

// One input or output of the stage.
struct ExecutableEdge {
  // The edge's table inside the first executable's file.
  const ExecutableEdgeDef* def = nullptr;
  TensorAttr attr;
};

// An output whose value feeds an input at the next step.
struct ExecutableStateEdge {
  int input_index = -1;
  const ExecutableEdge* input = nullptr;
  int output_index = -1;
  const ExecutableEdge* output = nullptr;
};

// The edges classified for coalescing; every list is in ascending index order. An edge that is
// both strided and part of a state edge is listed in both of those lists, never as general.
struct ExecutableEdgeMap {
  absl::InlinedVector<int, 16> general_inputs;
  absl::InlinedVector<int, 16> general_outputs;
  // (edge index, dispatch stride axis).
  absl::InlinedVector<std::pair<int, int>, 16> input_dispatch_stride_axes;
  absl::InlinedVector<std::pair<int, int>, 16> output_dispatch_stride_axes;
  absl::InlinedVector<int, 16> state_inputs;
  absl::InlinedVector<int, 16> state_outputs;

  // The stride axis registered for output `output_index`, if any.
  absl::optional<int> GetOutputDispatchStrideAxis(int output_index) const;
};

// The index of the first edge named `name` (an edge without a name has the empty name), or -1.
int FindIndexOfEdge(const std::vector<ExecutableEdge>& edges, absl::string_view name);

class DeviceExecutableSet : public Resource {
 private:
  struct CtorKey {};

 public:
  // The largest dispatch stride a variant may declare; the strides bitmap has one bit per
  // stride, so package data must not size it freely.
  static constexpr int kMaxDispatchStride = 65536;

  // Builds a set over `executables` (destroyed on failure). InvalidArgument "One or more
  // executables required"; "Executable <name> has no variant" when the first executable has no
  // variant; "State edge of pipeline <name> needs both an input and an output name";
  // "Dispatch stride <s> of pipeline <name> is outside 1 to 65536". NotFound "State edge input
  // '<x>' not found on pipeline <name>" (or output) for a state edge naming no edge.
  static absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> Create(
      std::vector<std::unique_ptr<DeviceExecutable>> executables);

  DeviceExecutableSet(CtorKey, std::string name,
                      std::vector<std::unique_ptr<DeviceExecutable>> executables);
  DeviceExecutableSet(const DeviceExecutableSet&) = delete;
  DeviceExecutableSet& operator=(const DeviceExecutableSet&) = delete;
  ~DeviceExecutableSet() override;

  const std::string& name() const { return name_; }
  const std::vector<ExecutableEdge>& inputs() const { return inputs_; }
  const std::vector<ExecutableEdge>& outputs() const { return outputs_; }
  const std::vector<ExecutableStateEdge>& state_edges() const { return state_edges_; }
  const ExecutableEdgeMap& edge_map() const { return edge_map_; }
  // Bit s is set when every executable has a variant of dispatch stride s.
  const util::bitmap::Bitmap32& dispatch_strides() const { return dispatch_strides_; }
  const std::vector<std::unique_ptr<DeviceExecutable>>& executables() const {
    return executables_;
  }

  // The first executable: the placement takes effect when its driver resolves it to a queue.
  // NotFound "Unable to find a registered executable for the given placement in set <name>".
  absl::StatusOr<DeviceExecutable*> Find(const DevicePlacement& placement) const;
  // The first executable loaded by `driver`. NotFound "Unable to find a registered executable
  // for the given device in set <name>".
  absl::StatusOr<DeviceExecutable*> Find(const DeviceDriver* driver) const;

  // One line of JSON: name, inputs, outputs, state_edges (only when there are any) and
  // executables (their targets). Strings are written unescaped.
  void SerializeDebugJson(NUVIOx_strings::OStringStream* stream) const;

 private:
  absl::Status PopulateEdges(const ExecutableVariantDef& variant);
  void PopulateEdgeMap();
  absl::Status ComputeDispatchStrides();

  const std::string name_;
  std::vector<ExecutableEdge> inputs_;
  std::vector<ExecutableEdge> outputs_;
  std::vector<ExecutableStateEdge> state_edges_;
  ExecutableEdgeMap edge_map_;
  util::bitmap::Bitmap32 dispatch_strides_;
  // Declared last so that the executables (and the files the tables above point into) go first.
  std::vector<std::unique_ptr<DeviceExecutable>> executables_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_SET_H_
