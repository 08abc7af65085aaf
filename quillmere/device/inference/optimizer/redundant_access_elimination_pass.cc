/*
 * Runs the redundant-access pass in two phases over one table. `BuildAccessTable` records every
 * load, store and discard in block order and threads the entries of each root allocation into a
 * doubly linked chain through `prev`/`next` indices. `EliminateAccesses` then walks each chain
 * from its head. `ResolveAccess` looks backward along the chain for the nearest earlier access
 * that still touches memory and overlaps, and hands the pair to a `Resolve*` method. Those methods
 * rewrite the block, replacing a load with an identity or reshape or erasing a store, and also
 * update the table entry so later lookups skip it.
 */
#include "quillmere/device/inference/optimizer/redundant_access_elimination_pass.h"

#include <cstdint>

#include "absl/log/log.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/ir/discard_command.h"
#include "quillmere/device/inference/ir/identity_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/reshape_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "quillmere/device/inference/quantization_params.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// The buffer range a load, store or discard touches. Any other command yields null and is left out
// of the table.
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

// Bytes the value occupies: element size times element count, e.g. float32 {2, 2} gives 4 × 4 =
// 16.
uint64_t ValueByteSize(const Value* value) {
  return DataTypeSize(value->data_type()) * static_cast<uint64_t>(value->shape().element_count());
}

// Shape is not compared, so float32 {4} and float32 {2, 2} count as the same elements; the shape
// difference is bridged by a reshape.
bool SameElements(const Value* a, const Value* b) {
  return a->data_type() == b->data_type() &&
         QuantizationParams::Equal(a->attr().quantization, b->attr().quantization);
}

}  // namespace

// Callers clear the load's output first and then use `ReplaceCommand`, so the new command takes
// the load's place and becomes the producer of `target`.
absl::StatusOr<Command*> RedundantAccessEliminationPass::AppendIdentityCommand(Block* block,
                                                                               Value* source,
                                                                               Value* target) {
  if (source->shape() == target->shape()) {
    ASSIGN_OR_RETURN(IdentityCommand * identity, IdentityCommand::Append(block, source, target));
    return identity;
  }
  ASSIGN_OR_RETURN(ReshapeCommand * reshape,
                   ReshapeCommand::AppendWithOutput(block, source, target));
  return reshape;
}

// The table must be built first; elimination reads and rewrites only the table, never rescanning
// the block.
absl::Status RedundantAccessEliminationPass::Run(Block* block) {
  BuildAccessTable(block);
  return EliminateAccesses(block);
}

// Both containers are cleared so that a second `Run` on the same object starts from an empty
// table. Example: store at entry 0 and load at entry 1 of one allocation give link {first 0, last
// 1}, `accesses_[0].next = 1` and `accesses_[1].prev = 0`.
void RedundantAccessEliminationPass::BuildAccessTable(Block* block) {
  accesses_.clear();
  allocations_.clear();
  accesses_.reserve(block->commands().size());
  for (Command* command : block->commands()) {
    Buffer* range = AccessedRange(command);
    if (range == nullptr) continue;
    // Indices are signed 32-bit because -1 marks the end of a chain in `prev`, `next` and
    // `AllocationLink`.
    const int32_t index = static_cast<int32_t>(accesses_.size());
    Access& access = accesses_.emplace_back();
    access.command = command;
    access.buffer = range;
    // Only the three types `AccessedRange` accepts get here, so anything that is neither load nor
    // store is a discard.
    access.kind = command->type() == Command::kLoad    ? kRead
                  : command->type() == Command::kStore ? kWrite
                                                       : kDiscard;
    // Keyed by the root allocation, so ranges at different offsets of one allocation share a chain
    // and can be tested for overlap.
    auto inserted = allocations_.try_emplace(range->allocated_buffer());
    AllocationLink& link = inserted.first->second;
    if (inserted.second) {
      link.first = index;
    } else {
      accesses_[link.last].next = index;
      access.prev = link.last;
    }
    link.last = index;
  }
}

absl::Status RedundantAccessEliminationPass::EliminateAccesses(Block* block) {
  // Allocations are independent; taking them in the order of their first access keeps the log
  // stable from run to run.
  for (int32_t first = 0; first < static_cast<int32_t>(accesses_.size()); ++first) {
    // Only chain heads start a walk; every access lies on exactly one chain, so each is resolved
    // once.
    if (accesses_[first].prev != -1) continue;
    // Accesses are resolved in block order, so each one sees the table as already rewritten by the
    // resolutions before it.
    for (int32_t index = first; index != -1; index = accesses_[index].next) {
      RETURN_IF_ERROR(ResolveAccess(block, index));
    }
  }
  return absl::OkStatus();
}

// Returns at the first earlier access that overlaps, whether or not it resolved; walking further
// back never happens past an overlapping access.
absl::Status RedundantAccessEliminationPass::ResolveAccess(Block* block, int32_t index) {
  Access* access = &accesses_[index];
  for (int32_t p = access->prev; p != -1 && access->buffer != nullptr; p = accesses_[p].prev) {
    Access* prev = &accesses_[p];
    // Erased stores and loads already turned into identities no longer touch memory, so the search
    // continues past them. In store v, load, store w, load, the second store skips the resolved
    // load and erases the first store.
    if (prev->buffer == nullptr) continue;
    // 0 means disjoint and 1 a partial overlap; any other result is treated as the identical
    // range.
    const int overlap =
        Buffer::TestOverlap(access->buffer, 0, kWholeBuffer, prev->buffer, 0, kWholeBuffer);
    if (overlap == 0) continue;
    if (overlap == 1) {
      // Two reads that partly overlap do not conflict, so the search continues.
      if (access->kind == kRead && prev->kind == kRead) continue;
      VLOG(2) << "Unable to resolve " << (access->kind == kRead ? "R" : "W") << "A"
              << (prev->kind == kRead ? "R" : "W")
              << ": partial overlap not yet implemented;\nprev_access="
              << prev->command->DebugString() << "\naccess=" << access->command->DebugString();
      // Giving up is not an error: the access simply stays as recorded.
      return absl::OkStatus();
    }
    // A write that follows a read stops the search, because the read between them still needs the
    // earlier contents. An earlier discard is skipped by reads and writes alike. A discard
    // resolves only against a write.
    switch (access->kind) {
      case kRead:
        if (prev->kind == kWrite) return ResolveRAW(block, prev, access);
        if (prev->kind == kRead) return ResolveRAR(block, prev, access);
        continue;
      case kWrite:
        if (prev->kind == kWrite) return ResolveWAW(block, prev, access);
        if (prev->kind == kRead) return absl::OkStatus();
        continue;
      case kDiscard:
        if (prev->kind == kWrite) return ResolveDAW(block, prev, access);
        return absl::OkStatus();
    }
  }
  return absl::OkStatus();
}

// Example: storing float32 {4} and loading float32 {2, 2} gives equal elements and 16 bytes on
// each side, so the load becomes a reshape. Storing int32 {4} and loading float32 {4} also gives
// 16 bytes each, but the types differ, so the load stays.
absl::Status RedundantAccessEliminationPass::ResolveRAW(Block* block, Access* write,
                                                        Access* read) {
  Value* stored = write->command->input(0);
  Value* loaded = read->command->output(0);
  if (stored->shape().rank() == 0 && loaded->shape().rank() != 0) {
    VLOG(1) << "Unable to resolve RAW: previous access is a scalar broadcast: "
            << write->command->DebugStringShort();
    return absl::OkStatus();
  }
  // The same bytes read back under another type or quantisation (or a stored value that does
  // not fill the range) are not the stored value; the load must stay.
  if (!SameElements(stored, loaded) || ValueByteSize(stored) != ValueByteSize(loaded)) {
    VLOG(2) << "Unable to resolve RAW: the stored value is read back as other data: "
            << write->command->DebugStringShort() << " -> " << read->command->DebugStringShort();
    return absl::OkStatus();
  }
  VLOG(2) << "RAW resolved: " << write->command->DebugStringShort() << " -> "
          << read->command->DebugStringShort() << "; replacing following read with "
          << stored->DebugStringShort();
  Command* load = read->command;
  // The load gives up `loaded` before the identity is built, so the identity can become its
  // producer while users keep the same `Value`.
  load->set_output(0, nullptr);
  ASSIGN_OR_RETURN(Command * identity, AppendIdentityCommand(block, stored, loaded));
  RETURN_IF_ERROR(block->ReplaceCommand(load, identity));
  // The entry now names the identity and touches no memory, so later accesses look past it.
  read->command = identity;
  read->buffer = nullptr;
  return absl::OkStatus();
}

absl::Status RedundantAccessEliminationPass::ResolveRAR(Block* block, Access* first,
                                                        Access* read) {
  // No size check is needed here: both are whole-range loads of the same bytes, so a type and
  // quantisation match is enough.
  Value* earlier = first->command->output(0);
  Value* loaded = read->command->output(0);
  if (!SameElements(earlier, loaded)) {
    VLOG(2) << "Unable to resolve RAR: the range is read back as other data: "
            << first->command->DebugStringShort() << " -> " << read->command->DebugStringShort();
    return absl::OkStatus();
  }
  VLOG(2) << "RAR resolved: " << first->command->DebugStringShort() << " -> "
          << read->command->DebugStringShort() << "; replacing following read with "
          << earlier->DebugStringShort();
  Command* load = read->command;
  load->set_output(0, nullptr);
  ASSIGN_OR_RETURN(Command * identity, AppendIdentityCommand(block, earlier, loaded));
  RETURN_IF_ERROR(block->ReplaceCommand(load, identity));
  read->command = identity;
  read->buffer = nullptr;
  return absl::OkStatus();
}

absl::Status RedundantAccessEliminationPass::ResolveWAW(Block* block, Access* first,
                                                        Access* write) {
  VLOG(2) << "WAW resolved: " << first->command->DebugStringShort() << " -> "
          << write->command->DebugStringShort() << "; neutering previous write of "
          << first->command->input(0)->DebugStringShort();
  // The later write fully covers the same range, so the earlier store's bytes are never
  // observable. Nulling both fields makes later lookups skip the entry.
  RETURN_IF_ERROR(block->EraseCommand(first->command));
  first->command = nullptr;
  first->buffer = nullptr;
  return absl::OkStatus();
}

absl::Status RedundantAccessEliminationPass::ResolveDAW(Block* block, Access* write,
                                                        Access* discard) {
  VLOG(2) << "DAW resolved: " << write->command->DebugStringShort() << " -> "
          << discard->command->DebugStringShort() << "; neutering previous write of "
          << write->command->input(0)->DebugStringShort();
  // The discard ends the range's contents, so the store before it has no observable effect.
  RETURN_IF_ERROR(block->EraseCommand(write->command));
  write->command = nullptr;
  write->buffer = nullptr;
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
