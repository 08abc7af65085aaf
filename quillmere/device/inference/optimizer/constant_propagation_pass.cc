/*
 * Walks the block and tries every gather whose indices are constant. `TryResolveGather` finds a
 * buffer holding the params and checks the shape rules and every index. Only then does it emit one
 * row load per index and a concat that takes the gather's place. Each case it cannot handle
 * returns OK and leaves the gather as it was.
 */
#include "quillmere/device/inference/optimizer/constant_propagation_pass.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/log/log.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/ir/concat_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// The rewrite yields [index count] followed by the params' dimensions after the axis, which is
// the gather's own shape only along axis 0 with one-dimensional indices.
bool IsRewritable(const GatherCommand& gather) {
  const Value* indices = gather.input(1);
  return gather.axis() == 0 && indices->data_type() == DataType::kInt32 &&
         indices->shape().rank() == 1 && gather.input(0)->shape().rank() >= 1;
}

}  // namespace

absl::Status ConstantPropagationPass::Run(Block* block) {
  Command* command = block->commands().front();
  while (command != nullptr) {
    // The next command is taken before the rewrite because the gather gets replaced. The new loads
    // are placed before the gather or right after the params' load, and the concat takes the
    // gather's slot, so none of them is visited by this walk.
    Command* next = block->commands().next(command);
    if (command->type() == Command::kGather && command->input(1)->is_constant()) {
      RETURN_IF_ERROR(TryResolveGather(block, static_cast<GatherCommand*>(command)));
    }
    command = next;
  }
  return absl::OkStatus();
}

absl::Status ConstantPropagationPass::TryResolveGather(Block* block, GatherCommand* gather) {
  Value* params = gather->input(0);
  Value* indices = gather->input(1);
  std::shared_ptr<Buffer> source = params->buffer();
  // Loads of the params' buffer must read it as the params' own load did: placed right after
  // that load, no later store to the buffer can come between.
  Command* params_load = nullptr;
  // The params' own buffer is preferred, as for a constant value. Otherwise the buffer read by a
  // load that defines the params is used.
  if (source == nullptr && params->definition() != nullptr &&
      params->definition()->type() == Command::kLoad) {
    params_load = params->definition();
    source = static_cast<LoadCommand*>(params_load)->buffer();
  }
  if (source == nullptr) {
    VLOG(1) << "Unable to resolve constant gather " << gather->DebugString()
            << " as the params are non-constant";
    return absl::OkStatus();
  }
  if (!IsRewritable(*gather)) {
    VLOG(2) << "Leaving constant gather " << gather->DebugString()
            << " as only one-dimensional indices along axis 0 are resolved";
    return absl::OkStatus();
  }
  const int64_t count = indices->shape().element_count();
  std::vector<int32_t> index(static_cast<size_t>(count));
  RETURN_IF_ERROR(indices->buffer()->ReadData(0, index.data(), count * sizeof(int32_t)));
  const int64_t extent = params->shape()[0];
  for (int32_t e : index) {
    // Every index is checked before any command is added, so an index outside the params leaves
    // the block unchanged.
    if (e < 0 || e >= extent) {
      VLOG(1) << "Unable to resolve constant gather " << gather->DebugString() << " as index "
              << e << " is outside the params";
      return absl::OkStatus();
    }
  }

  // A row keeps the params' trailing dimensions with a leading 1. For float32 W[4,3] the row is
  // [1,3] and takes 3 × 4 = 12 bytes, so index 2 reads at byte 24.
  Shape slice_shape({1});
  for (int i = 1; i < params->shape().rank(); ++i) slice_shape.push_back(params->shape()[i]);
  const TensorAttr slice(params->data_type(), slice_shape, params->attr().quantization);
  const uint64_t slice_bytes =
      static_cast<uint64_t>(slice_shape.element_count()) * DataTypeSize(slice.type);
  std::vector<Value*> rows;
  rows.reserve(index.size());
  // Each load is moved right before `position`, which keeps the loads in index order: for indices
  // [2, 0] the row 2 load comes before the row 0 load.
  Command* position = params_load == nullptr ? gather : block->commands().next(params_load);
  for (int32_t e : index) {
    ASSIGN_OR_RETURN(LoadCommand * load,
                     LoadCommand::Append(block, slice, source, static_cast<uint64_t>(e) * slice_bytes));
    RETURN_IF_ERROR(block->MoveCommandBefore(position, load));
    rows.push_back(load->output(0));
  }
  // Concatenating the [1, ...] rows along axis 0 gives [count, ...], which is the gather's shape
  // under the `IsRewritable` rules.
  ASSIGN_OR_RETURN(ConcatCommand * concat, ConcatCommand::Append(block, rows, 0));
  RETURN_IF_ERROR(block->ReplaceValueUsage(gather->output(0), concat->output(0)));
  VLOG(2) << "Resolved constant gather " << gather->DebugString()
          << " into loads+concats: " << concat->DebugString();
  return block->ReplaceCommand(gather, concat);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
