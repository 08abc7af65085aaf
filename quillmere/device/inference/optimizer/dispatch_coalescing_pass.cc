/*
 * Turns runs of dispatches of one executable set into a single strided dispatch. Run groups
 * eligible unpredicated dispatches by set name in first-seen order, FormRuns builds greedy runs
 * whose members can follow one another, and TryCoalesce cuts each run into pieces of supported
 * strides. MergeDispatches then builds a concat per strided input, moves consumers of the members'
 * results after the last member, and inserts the merged dispatch before it with a split per
 * strided output. It hands the original values to the split and the last member's state to the
 * merged dispatch, then erases the members.
 */
#include "quillmere/device/inference/optimizer/dispatch_coalescing_pass.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_join.h"
#include "absl/strings/string_view.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/ir/concat_command.h"
#include "quillmere/device/inference/ir/constant_command.h"
#include "quillmere/device/inference/ir/discard_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/split_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "quillmere/device/inference/scalar_value.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

absl::string_view EdgeName(const ExecutableEdge* edge) {
  // An empty view for a missing edge, definition or name, so callers can log any edge.
  if (edge == nullptr || edge->def == nullptr || edge->def->name() == nullptr) return {};
  return absl::string_view(edge->def->name()->c_str(), edge->def->name()->size());
}

const ExecutableEdgeMap& EdgeMapOf(const DispatchCommand& dispatch) {
  return dispatch.executable_set()->edge_map();
}

// The range a load, store or discard touches, or null for other commands.
Buffer* AccessedRange(Command* command) {
  switch (command->type()) {
    case Command::kLoad:
      return static_cast<LoadCommand*>(command)->buffer().get();
    case Command::kStore:
      return static_cast<StoreCommand*>(command)->buffer().get();
    case Command::kDiscard:
      return static_cast<DiscardCommand*>(command)->buffer().get();
    default:
      return nullptr;
  }
}

// Adds the commands before `anchor` that consume `value`, directly or through other commands.
void CollectUsageTree(Block* block, Value* value, Command* anchor,
                      absl::flat_hash_set<Command*>* tree) {
  for (Value::Use* use : value->uses()) {
    Command* user = use->user;
    // Users at or after the anchor stay where they are. The set insert also stops a command
    // reached along two paths from being walked twice.
    if (block->CompareCommandOrder(user, anchor) >= 0 || !tree->insert(user).second) continue;
    for (Value* output : user->outputs()) {
      // Follows every output, so a command that consumes a consumer's result joins the tree too.
      if (output != nullptr) CollectUsageTree(block, output, anchor, tree);
    }
  }
}

// Whether moving the consumers of `value` to after `anchor` would move a store past another
// access of the memory it writes (a load that reads the stored bytes, say).
bool MovesStorePastAccess(Block* block, Value* value, Command* anchor) {
  absl::flat_hash_set<Command*> tree;
  CollectUsageTree(block, value, anchor, &tree);
  // Only stores among the moved commands are checked, against the accesses between them and the
  // anchor that stay behind.
  for (Command* moved : tree) {
    if (moved->type() != Command::kStore) continue;
    Buffer* written = AccessedRange(moved);
    for (Command* c = block->commands().next(moved); c != nullptr && c != anchor;
         c = block->commands().next(c)) {
      Buffer* touched = AccessedRange(c);
      if (touched != nullptr && tree.count(c) == 0 &&
          Buffer::TestOverlap(written, 0, kWholeBuffer, touched, 0, kWholeBuffer) != 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void CommandFormatter::operator()(std::string* out, const Command* command) const {
  out->append(command->DebugStringShort());
}

bool DispatchCoalescingPass::IsEligible(const DispatchCommand& dispatch) {
  const ExecutableEdgeMap& edges = EdgeMapOf(dispatch);
  // The merged dispatch picks its variant by the length of a strided input, and only splits
  // along axis 0 can hand the strided outputs back; a stage outside this (as a pipeline file
  // may describe) keeps its dispatches.
  if (edges.input_dispatch_stride_axes.empty() || !edges.general_outputs.empty()) return false;
  // Each strided output must resolve to axis 0, the axis the merged result is split along; an
  // empty output slot also disqualifies the dispatch.
  for (const auto& entry : edges.output_dispatch_stride_axes) {
    const Value* output = dispatch.output(entry.first);
    if (output == nullptr) return false;
    absl::StatusOr<int> axis = output->shape().ResolveAxis(entry.second);
    if (!axis.ok() || *axis != 0) return false;
  }
  return true;
}

bool DispatchCoalescingPass::AreGeneralInputsShared(DispatchCommand* last,
                                                    DispatchCommand* candidate) {
  const DeviceExecutableSet& set = *last->executable_set();
  for (int s : set.edge_map().general_inputs) {
    // Each general input slot must carry connected values in both dispatches, since the merged
    // dispatch reads that input only from the first member.
    if (Block::AreValuesConnected(last->input(s), candidate->input(s))) continue;
    VLOG(2) << "Shared input edge " << EdgeName(&set.inputs()[s]) << " differs: "
            << last->DebugStringShort() << " !!-> " << candidate->DebugStringShort();
    return false;
  }
  return true;
}

bool DispatchCoalescingPass::DoStateEdgesConnect(DispatchCommand* last,
                                                 DispatchCommand* candidate) {
  for (const ExecutableStateEdge& edge : last->executable_set()->state_edges()) {
    Value* state_out = last->output(edge.output_index);
    Value* state_in = candidate->input(edge.input_index);
    // The candidate's state input must come straight from the last member's state output, since
    // the merged dispatch takes its initial state only from the first member.
    if (!Block::AreValuesTriviallyConnected(state_out, state_in)) {
      VLOG(2) << "State edge does not flow: " << EdgeName(edge.input) << "("
              << state_out->DebugStringShort() << ") !!-> " << EdgeName(edge.output) << "("
              << state_in->DebugStringShort() << ") " << last->DebugStringShort() << " !!-> "
              << candidate->DebugStringShort();
      return false;
    }
    VLOG(2) << "State edge flows through: " << EdgeName(edge.input) << " -> "
            << EdgeName(edge.output) << " " << last->DebugStringShort() << " -> "
            << candidate->DebugStringShort();
  }
  return true;
}

bool DispatchCoalescingPass::HasNoOtherDependency(Block* block, DispatchCommand* last,
                                                  DispatchCommand* candidate) {
  const ExecutableEdgeMap& edges = EdgeMapOf(*last);
  std::vector<int> outputs(edges.general_outputs.begin(), edges.general_outputs.end());
  for (const auto& entry : edges.output_dispatch_stride_axes) outputs.push_back(entry.first);
  for (int o : outputs) {
    // A data path from one of `last`'s general or strided outputs to the candidate rules the pair
    // out. State outputs are left out of this check because they are meant to reach the candidate.
    if (!block->HasDependency(last->output(o), candidate)) continue;
    VLOG(2) << "Unable to coalesce dispatches as a data dependency exists: \nLHS: "
            << last->DebugString() << "\nRHS: " << candidate->DebugString();
    return false;
  }
  return true;
}

// The checks run cheapest first and stop at the first failure, so the dependency search runs last.
bool DispatchCoalescingPass::CanJoin(Block* block, DispatchCommand* last,
                                     DispatchCommand* candidate) {
  // Sets are grouped by name; only the very same set runs the members' work unchanged.
  return candidate->device_queue() == last->device_queue() &&
         candidate->executable_set() == last->executable_set() &&
         AreGeneralInputsShared(last, candidate) && DoStateEdgesConnect(last, candidate) &&
         HasNoOtherDependency(block, last, candidate);
}

std::vector<DispatchCoalescingPass::DispatchRun> DispatchCoalescingPass::FormRuns(
    Block* block, const std::vector<DispatchCommand*>& group) {
  std::vector<DispatchRun> runs;
  // Marks dispatches already in a run, so each dispatch belongs to at most one run.
  std::vector<bool> taken(group.size(), false);
  for (size_t i = 0; i < group.size(); ++i) {
    if (taken[i]) continue;
    taken[i] = true;
    DispatchRun run = {group[i]};
    for (size_t j = i + 1; j < group.size(); ++j) {
      // The candidate is tested against the run's current last member, so members form a chain.
      // For A, B, C, D where C cannot follow B but D can, the run is A, B, D, and C may start a
      // run of its own later.
      if (taken[j] || !CanJoin(block, run.back(), group[j])) continue;
      taken[j] = true;
      run.push_back(group[j]);
    }
    // A lone dispatch has nothing to merge with and is dropped.
    if (run.size() >= 2) runs.push_back(std::move(run));
  }
  return runs;
}

absl::Status DispatchCoalescingPass::Run(Block* block) {
  // Groups in the order of their first dispatch, so that the pass acts the same on every run.
  std::vector<std::pair<std::string, std::vector<DispatchCommand*>>> groups;
  for (Command* command : block->commands()) {
    if (command->type() != Command::kDispatch) continue;
    DispatchCommand* dispatch = static_cast<DispatchCommand*>(command);
    if (dispatch->is_predicated()) {
      VLOG(2) << "Predicated dispatches cannot be coalesced";
      continue;
    }
    if (!IsEligible(*dispatch)) continue;
    const std::string& name = dispatch->executable_set()->name();
    // A linear search over a vector keeps the groups in first-seen order, which a hash map would
    // not.
    auto group = groups.begin();
    while (group != groups.end() && group->first != name) ++group;
    if (group == groups.end()) group = groups.insert(groups.end(), {name, {}});
    group->second.push_back(dispatch);
  }
  for (const auto& group : groups) {
    if (group.second.size() < 2) continue;
    for (DispatchRun& run : FormRuns(block, group.second)) {
      RETURN_IF_ERROR(TryCoalesce(block, std::move(run)));
    }
  }
  return absl::OkStatus();
}

absl::Status DispatchCoalescingPass::TryCoalesce(Block* block, DispatchRun run) {
  const DeviceExecutableSet& set = *run.front()->executable_set();
  const util::bitmap::Bitmap32& strides = set.dispatch_strides();
  const size_t bits = strides.size();
  size_t first = 0;
  // Each round merges the next k members starting at `first`; a single leftover member is left as
  // it is.
  while (run.size() - first >= 2) {
    const size_t n = run.size() - first;
    // c is the stride wanted: the number of members left, capped at the last bit the stride bitmap
    // holds.
    const size_t c = n < bits ? n : bits - 1;
    size_t k = 0;
    // Example with bits 1, 2 and 4 set in a larger bitmap: n = 4 takes k = 4 directly. With n = 3,
    // bit 3 is not set, so the search goes down from 2 and gives k = 2; one member then remains
    // and the loop stops.
    bool found = c < bits && strides.Get(c);
    if (found) {
      k = c;
    } else if (c > 0 && c <= bits) {
      found = strides.FindPreviousSetBit(c - 1, &k);
    }
    // Stride 0 never reaches here: executable sets refuse it.
    if (!found || k == 0) {
      LOG(ERROR) << c << " " << n << " " << strides.ToString();
      return util::FailedPreconditionErrorBuilder()
             << "Executable " << set.name() << " does not support minimum dispatch stride of 1";
    }
    // k == 1 merges nothing and just moves past one member.
    if (k >= 2) {
      DispatchRun members(run.begin() + first, run.begin() + first + k);
      if (!KeepsMemoryOrder(block, members)) {
        // Leave the first member alone and try the rest of the run.
        first += 1;
        continue;
      }
      RETURN_IF_ERROR(MergeDispatches(block, members));
    }
    first += k;
  }
  return absl::OkStatus();
}

bool DispatchCoalescingPass::KeepsMemoryOrder(Block* block, const DispatchRun& members) {
  DispatchCommand* last = members.back();
  for (const auto& entry : EdgeMapOf(*last).output_dispatch_stride_axes) {
    for (size_t j = 0; j + 1 < members.size(); ++j) {
      // Only members before the last are checked, since their results are the ones MergeDispatches
      // moves after the last member.
      if (!MovesStorePastAccess(block, members[j]->output(entry.first), last)) continue;
      VLOG(2) << "Unable to coalesce dispatches as a store of a result would move past another "
                 "access of its memory: "
              << members[j]->DebugStringShort();
      return false;
    }
  }
  return true;
}

absl::Status DispatchCoalescingPass::MergeDispatches(Block* block, const DispatchRun& members) {
  const size_t k = members.size();
  DispatchCommand* first = members.front();
  DispatchCommand* last = members.back();
  const ExecutableEdgeMap& edges = EdgeMapOf(*last);
  VLOG(2) << "Merging " << k << " dispatches:  \n"
          << absl::StrJoin(members, "   \n", CommandFormatter());

  // Slots start null so that an input none of the edge lists fills is caught below.
  std::vector<Value*> inputs(first->input_count(), nullptr);
  for (int s : edges.general_inputs) inputs[s] = first->input(s);
  // State inputs come from the first member, where the chain starts.
  for (int s : edges.state_inputs) inputs[s] = first->input(s);
  for (const auto& entry : edges.input_dispatch_stride_axes) {
    std::vector<Value*> pieces;
    for (DispatchCommand* member : members) pieces.push_back(member->input(entry.first));
    // Pieces are concatenated in member order along the input's stride axis; four {1, 3} inputs
    // along axis 0 give one {4, 3} input.
    ASSIGN_OR_RETURN(ConcatCommand * concat, ConcatCommand::Append(block, pieces, entry.second));
    // The concat goes before the last member, where every member's input is already defined and
    // where the merged dispatch is inserted later.
    RETURN_IF_ERROR(block->MoveCommandBefore(last, concat));
    inputs[entry.first] = concat->output(0);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == nullptr) {
      return util::InternalErrorBuilder()
             << "Input " << i << " of executable set " << last->executable_set()->name()
             << " is neither shared, state nor strided";
    }
  }
  CHECK(edges.general_outputs.empty()) << "edge_map.general_outputs.empty()";

  for (const auto& entry : edges.output_dispatch_stride_axes) {
    for (size_t j = 0; j + 1 < k; ++j) {
      // Consumers of earlier members' results go after the last member, because the merged
      // dispatch that now defines these values sits there.
      RETURN_IF_ERROR(block->MoveUsageTreeAfter(last, members[j]->output(entry.first)));
    }
  }

  ASSIGN_OR_RETURN(ConstantCommand * predicate,
                   ConstantCommand::Append(block, TensorAttr(DataType::kBool, Shape()),
                                           ScalarValue(DataType::kBool, QuantizationParams(), 1.0f)));
  ASSIGN_OR_RETURN(DispatchCommand * merged,
                   DispatchCommand::Append(block, last->executable_set(), predicate->output(0),
                                           inputs, last->device_placement()));
  // Putting it right before `last` places it after the concats, which were moved there first.
  RETURN_IF_ERROR(block->MoveCommandBefore(last, merged));

  for (int s : edges.state_outputs) {
    Value* state = last->output(s);
    // The last member's state value is handed over, so its consumers now read the merged
    // dispatch's result without any change.
    last->set_output(s, nullptr);
    merged->set_output(s, state);
  }

  for (const auto& entry : edges.output_dispatch_stride_axes) {
    const int o = entry.first;
    Value* combined = merged->output(o);
    // Example: a stride-4 variant whose output has extent 4 along axis 0 is split into four pieces
    // of 1; an extent of 6 with k = 4 fails here.
    const int extent = combined->shape().rank() == 0 ? 0 : combined->shape()[0];
    // The variant's output extent comes from the pipeline file: one that does not divide into
    // the members' values is refused here rather than trusted.
    if (extent <= 0 || extent % static_cast<int>(k) != 0) {
      return util::InternalErrorBuilder()
             << "Coalesced dispatch output " << combined->DebugString() << " cannot be split into "
             << k << " dispatches";
    }
    ASSIGN_OR_RETURN(SplitCommand * split,
                     SplitCommand::Append(block, combined,
                                          std::vector<int32_t>(k, extent / static_cast<int>(k)),
                                          0));
    // Placed right after the merged dispatch, so the pieces exist before the consumers that were
    // moved after the last member.
    RETURN_IF_ERROR(block->MoveCommandAfter(merged, split));
    for (size_t j = 0; j < k; ++j) {
      Value* original = members[j]->output(o);
      if (!TensorAttr::Equal(original->attr(), split->output(j)->attr())) {
        return util::InternalErrorBuilder()
               << "Coalesced dispatch output piece does not match the value it replaces: "
               << original->attr().DebugStringShort()
               << " != " << split->output(j)->attr().DebugStringShort();
      }
      // The member gives up its value and the split takes it over, so consumers of the original
      // need no rewrite.
      members[j]->set_output(o, nullptr);
      split->set_output(static_cast<int32_t>(j), original);
    }
  }

  // The members are erased only after every value they handed over has a new definition.
  for (DispatchCommand* member : members) RETURN_IF_ERROR(block->EraseCommand(member));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
