/*
 * Assigns a buffer to each command's outputs, walking the block once in command order after every
 * command has been placed on a device queue. In aliasing mode it first lets pass-through, scatter
 * and load outputs share an existing buffer. Then it copies any input the command's allocator
 * cannot use into a new transient buffer on the command's queue. Next it gives each output without
 * a buffer either a store's target or a fresh transient reservation. Last, it hands back transient
 * buffers whose last use has passed. The arena or individual reservation strategy, chosen by mode,
 * is finalized into deferred buffers attached to the block.
 */
#include "quillmere/device/inference/optimizer/transient_allocation_pass.h"

#include <memory>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/ir/identity_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Memory types for reservations: device-local when all users share the producer's queue,
// host-visible as well when some user runs on another queue, and host-local device-visible when
// the device cannot allocate either.
constexpr MemoryType kSameQueueMemory = MemoryType::kDeviceLocal | MemoryType::kTransient;
constexpr MemoryType kCrossQueueMemory =
    MemoryType::kDeviceLocal | MemoryType::kHostVisible | MemoryType::kTransient;
constexpr MemoryType kHostFallbackMemory =
    MemoryType::kHostLocal | MemoryType::kDeviceVisible | MemoryType::kTransient;

// Commands whose output AliasPassThrough may place directly in its single input's buffer; it
// CHECKs that they have exactly one input and one output.
bool IsPassThrough(Command::Type type) {
  return type == Command::kIdentity || type == Command::kBitcast || type == Command::kReshape ||
         type == Command::kPrint;
}

// Commands whose output may already share memory with an input, so AllocateOutputs skips the
// input-overlap test for them when aliasing a store target.
bool IsAliasingKind(Command::Type type) {
  return IsPassThrough(type) || type == Command::kScatterUpdate || type == Command::kLoad;
}

// A reservation of this pass (never a constant, feed or fetch buffer that a load aliased).
bool IsTransientReservation(const Buffer* buffer) {
  // Requires both the transient bit and the absence of constant usage; a null buffer is never a
  // reservation.
  return buffer != nullptr && AnyBitSet(buffer->memory_type(), MemoryType::kTransient) &&
         !AnyBitSet(buffer->usage(), BufferUsage::kConstant);
}

// Only loads and stores name a buffer directly; any other command yields null, which Overlaps
// treats as touching nothing.
Buffer* AccessedBuffer(Command* command) {
  if (command->type() == Command::kLoad) return static_cast<LoadCommand*>(command)->buffer().get();
  if (command->type() == Command::kStore) {
    return static_cast<StoreCommand*>(command)->buffer().get();
  }
  return nullptr;
}

// Compares the two whole buffers; either being null means no overlap.
bool Overlaps(Buffer* a, Buffer* b) {
  return a != nullptr && b != nullptr &&
         Buffer::TestOverlap(a, 0, kWholeBuffer, b, 0, kWholeBuffer) != 0;
}

// Element size times element count, for example float32 [2, 3] gives 4 * 6 = 24 bytes.
uint64_t ByteSize(const Value* value) {
  return DataTypeSize(value->data_type()) * static_cast<uint64_t>(value->shape().element_count());
}

// Whether a load or store strictly between `command` and `store` touches the store's target.
bool HasInterveningAccess(Block* block, Command* command, StoreCommand* store) {
  // Starts after `command` and stops before `store`; should `store` never be reached, the walk
  // runs to the end of the block.
  for (Command* c = block->commands().next(command); c != nullptr && c != store;
       c = block->commands().next(c)) {
    if (Overlaps(AccessedBuffer(c), store->buffer().get())) return true;
  }
  return false;
}

// The user of `value` that comes last in block order, or null when it has none.
Command* LastUser(Block* block, const Value* value) {
  Command* last = nullptr;
  for (const Value::Use* use : value->uses()) {
    // A negative CompareCommandOrder means `last` precedes the user, so the later one is kept; a
    // value with no uses gives null.
    if (last == nullptr || block->CompareCommandOrder(last, use->user) < 0) last = use->user;
  }
  return last;
}

// Whether a store writes into `range` after `load` while the load's output is still to be read:
// a value sharing `range` would then change under its readers.
bool IsOverwrittenWhileLive(Block* block, Command* load, Buffer* range) {
  // A load whose output nobody reads can share its range with no risk.
  Command* last = LastUser(block, load->output(0));
  if (last == nullptr) return false;
  // Scans forward only as far as the last reader; the first store overlapping `range` decides the
  // answer.
  for (Command* c = block->commands().next(load); c != nullptr; c = block->commands().next(c)) {
    Buffer* written =
        c->type() == Command::kStore ? static_cast<StoreCommand*>(c)->buffer().get() : nullptr;
    if (Overlaps(written, range)) {
      // The last reader itself may store the value back into exactly its own range (a no-op).
      return c != last || !Value::AreBuffersIdentical(written, range);
    }
    if (c == last) break;
  }
  return false;
}

// Whether a value defined before `command` shares memory with `target` and is read at or after
// `command`: writing `target` at `command` would change it under its readers.
bool HasLiveValueIn(Block* block, Command* command, Buffer* target) {
  // Only values defined before `command` are checked; a reader at `command` itself counts as live,
  // because the comparison allows equality.
  for (Command* c = block->commands().front(); c != nullptr && c != command;
       c = block->commands().next(c)) {
    for (const Value* out : c->outputs()) {
      if (out == nullptr || !Overlaps(out->buffer().get(), target)) continue;
      Command* last = LastUser(block, out);
      if (last != nullptr && block->CompareCommandOrder(command, last) <= 0) return true;
    }
  }
  return false;
}

}  // namespace

// Aliases only when the output can take the existing buffer without harm. A pass-through must be
// its input's last use, the output must be unassigned, the input assigned, and the allocator must
// accept the input buffer for the output's usage. A scatter must be the last use of a buffer this
// pass reserved. A load aliases its source buffer unless a store overwrites that buffer while the
// load's output is still read.
absl::Status TransientAllocationPass::AliasPassThrough(Command* command, Allocator* allocator) {
  Command::Type type = command->type();
  if (IsPassThrough(type)) {
    CHECK(command->inputs().size() == 1) << "command->inputs().size() == 1";
    CHECK(command->outputs().size() == 1) << "command->outputs().size() == 1";
    Value* in = command->input(0);
    Value* out = command->output(0);
    if (in->IsLastUse(command) && out->buffer() == nullptr && in->buffer() != nullptr &&
        allocator->CanUseBuffer(in->buffer().get(), out->ComputeBufferUsage())) {
      VLOG(2) << "Aliasing pass-through command " << command->DebugStringShort()
              << " output to input buffer " << in->buffer()->DebugString();
      RETURN_IF_ERROR(out->MakeBuffer(in->buffer()));
    }
  } else if (type == Command::kScatterUpdate) {
    Value* data = command->input(0);
    Value* out = command->output(0);
    // Updating in place is only safe in memory this block owns: a constant, feed or fetch buffer
    // that a load aliased would be changed for everyone else who reads it.
    if (data->IsLastUse(command) && out->buffer() == nullptr &&
        IsTransientReservation(data->buffer().get())) {
      VLOG(2) << "Aliasing scatter command " << command->DebugStringShort()
              << " output to input buffer " << data->buffer()->DebugString();
      RETURN_IF_ERROR(out->MakeBuffer(data->buffer()));
    }
  } else if (type == Command::kLoad) {
    const std::shared_ptr<Buffer>& source = static_cast<LoadCommand*>(command)->buffer();
    Value* out = command->output(0);
    if (allocator->CanUseBuffer(source.get(), out->ComputeBufferUsage()) &&
        !IsOverwrittenWhileLive(command->block(), command, source.get())) {
      VLOG(2) << "Aliasing load command " << command->DebugStringShort()
              << " output to input buffer " << source->DebugString();
      RETURN_IF_ERROR(out->MakeBuffer(source));
    }
  }
  return absl::OkStatus();
}

// For each assigned input whose buffer this command's allocator cannot use with `usage`, an
// identity copy on the command's queue moves the data into a same-queue transient buffer of the
// same byte length. The command then reads the copy, as do later users on the same queue, so they
// need no copy of their own. Inputs without a buffer are skipped.
absl::Status TransientAllocationPass::CopyCrossQueueInputs(Block* block, Command* command,
                                                           Allocator* allocator,
                                                           BufferUsage usage,
                                                           TransientBufferAllocator* transient) {
  for (int32_t i = 0; i < command->input_count(); ++i) {
    Value* in = command->input(i);
    if (in->buffer() == nullptr || allocator->CanUseBuffer(in->buffer().get(), usage)) continue;
    ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                     transient->Reserve(allocator, kSameQueueMemory, usage, MemoryAccess::kAll,
                                        in->buffer()->byte_length()));
    VLOG(2) << "Reserved transient buffer for input allocation requiring cross-queue copy: "
            << in->DebugStringShort() << " => " << buffer->DebugString();
    ASSIGN_OR_RETURN(IdentityCommand * copy, IdentityCommand::Append(block, in));
    copy->set_device_queue(command->device_queue());
    Value* copied = copy->output(0);
    RETURN_IF_ERROR(copied->MakeBuffer(std::move(buffer)));
    // The copy must run before the command that now reads its output.
    RETURN_IF_ERROR(block->MoveCommandBefore(command, copy));
    command->set_input(i, copied);
    // Later users are gathered before any rewiring, so set_input does not disturb the walk over
    // in->uses(); users on other queues or earlier in the block keep reading the original value.
    std::vector<Command*> later_users;
    for (const Value::Use* use : in->uses()) {
      Command* user = use->user;
      if (user != copy && user->device_queue() == command->device_queue() &&
          block->CompareCommandOrder(copy, user) < 0) {
        later_users.push_back(user);
      }
    }
    for (Command* user : later_users) {
      for (int32_t slot = 0; slot < user->input_count(); ++slot) {
        if (user->input(slot) != in) continue;
        VLOG(2) << "Also replacing future use of " << in->DebugStringShort() << " by "
                << user->DebugStringShort() << " at index " << slot << " with "
                << copied->DebugStringShort();
        user->set_input(slot, copied);
      }
    }
  }
  return absl::OkStatus();
}

// For each output still without a buffer, collects the usage of all its users and checks whether
// they share the producer's queue. It also looks for a store whose target could hold the value
// directly. When that target qualifies the output aliases it. Otherwise a transient buffer of the
// output's byte size is reserved in memory chosen by queue sharing, falling back to host memory
// when the device cannot allocate.
absl::Status TransientAllocationPass::AllocateOutputs(Block* block, Command* command,
                                                      Allocator* allocator, BufferUsage usage,
                                                      TransientBufferAllocator* transient) {
  DeviceQueue* queue = command->device_queue();
  for (Value* out : command->outputs()) {
    if (out == nullptr || out->buffer() != nullptr) continue;
    bool same_queue = true;
    StoreCommand* store = nullptr;
    std::vector<Command*> users;
    for (const Value::Use* use : out->uses()) {
      Command* user = use->user;
      users.push_back(user);
      // The buffer must satisfy every user's usage, not just the producer's.
      usage |= user->buffer_usage();
      if (user->device_queue() != queue) same_queue = false;
      if (user->type() != Command::kStore) continue;
      StoreCommand* candidate = static_cast<StoreCommand*>(user);
      // A rejected store resets the choice even when an earlier store was accepted, so only the
      // last store in use order can be aliased.
      if (HasInterveningAccess(block, command, candidate)) {
        store = nullptr;
        VLOG(2) << "Unable to alias output buffer " << out->DebugStringShort() << " through store to "
                << candidate->DebugStringShort() << " as there exists an intervening load";
      } else if (HasLiveValueIn(block, command, candidate->buffer().get())) {
        store = nullptr;
        VLOG(2) << "Unable to alias output buffer " << out->DebugStringShort() << " through store to "
                << candidate->DebugStringShort() << " as a value still to be read shares its target";
      } else {
        store = candidate;
      }
    }
    if ((mode_ & kTransientAliasing) != 0 && store != nullptr) {
      const std::shared_ptr<Buffer>& target = store->buffer();
      bool inputs_overlap = false;
      // A target overlapping one of the command's inputs would be written while the command still
      // reads from it.
      if (!IsAliasingKind(command->type())) {
        for (const Value::Use& use : command->inputs()) {
          if (Overlaps(use.value->buffer().get(), target.get())) inputs_overlap = true;
        }
      }
      // A target of another size (a scalar broadcast into a larger range) cannot hold the value.
      const bool fits = target->byte_length() == ByteSize(out);
      if (!inputs_overlap && fits && allocator->CanUseBuffer(target.get(), usage)) {
        bool usable = true;
        const char* how = " to same-queue store ";
        if (!same_queue) {
          how = " to eventual cross-queue store ";
          for (Command* user : users) {
            // The store itself and any unplaced user are ignored; users whose allocator is the
            // producer's were already covered by the check above.
            if (user == store || user->device_queue() == nullptr) continue;
            Allocator* other = user->device_queue()->driver()->allocator();
            if (other != allocator && !other->CanUseBuffer(target.get(), usage)) usable = false;
          }
        }
        if (usable) {
          VLOG(2) << "Aliasing output buffer " << out->DebugStringShort() << " from "
                  << command->DebugStringShort() << how << store->DebugStringShort()
                  << " target buffer " << target->DebugString();
          RETURN_IF_ERROR(out->MakeBuffer(target));
          // The output now lives in the store's target, so no reservation is made.
          continue;
        }
      }
    }
    const uint64_t length = ByteSize(out);
    MemoryType memory_type = same_queue ? kSameQueueMemory : kCrossQueueMemory;
    if (!allocator->CanAllocate(memory_type, usage, length)) {
      VLOG(1) << "Unable to allocate transient buffer on the device, falling back to host memory";
      memory_type = kHostFallbackMemory;
    }
    ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                     transient->Reserve(allocator, memory_type, usage, MemoryAccess::kAll, length));
    VLOG(2) << "Reserved transient buffer for allocation: " << out->DebugStringShort() << " => "
            << buffer->DebugString();
    RETURN_IF_ERROR(out->MakeBuffer(std::move(buffer)));
  }
  return absl::OkStatus();
}

// Returns an input's reservation to the transient allocator once this command is its last user.
// The buffer is kept when the same value already appeared in an earlier input slot, so it is
// discarded once, or when an output shares the identical buffer and so still needs it. Constant or
// non-transient buffers are never discarded.
void TransientAllocationPass::DiscardLastUses(Command* command,
                                              TransientBufferAllocator* transient) {
  for (int32_t j = 0; j < command->input_count(); ++j) {
    Value* in = command->input(j);
    Buffer* buffer = in->buffer().get();
    if (buffer == nullptr || !AnyBitSet(buffer->memory_type(), MemoryType::kTransient) ||
        AnyBitSet(buffer->usage(), BufferUsage::kConstant) || !in->IsLastUse(command)) {
      continue;
    }
    bool keep = false;
    for (int32_t k = 0; k < j; ++k) keep = keep || command->input(k) == in;
    for (const Value* out : command->outputs()) {
      keep = keep || (out != nullptr && Value::AreBuffersIdentical(out->buffer().get(), buffer));
    }
    if (keep) continue;
    VLOG(2) << "Discarded transient buffer after last use " << in->DebugStringShort() << ": "
            << buffer->DebugString();
    transient->Discard(buffer);
  }
}

// Per command the order is aliasing, input copies, output allocation, discarding. Aliases are set
// before allocation so aliased outputs are not reserved too. Discarding only after outputs are
// reserved keeps an input's memory from being handed to an output of the same command. An unplaced
// command stops the pass with an error, leaving earlier commands already assigned.
absl::Status TransientAllocationPass::Run(Block* block) {
  std::unique_ptr<TransientBufferAllocator> transient;
  if ((mode_ & kTransientArena) != 0) {
    transient = std::make_unique<ArenaBufferAllocator>();
  } else {
    transient = std::make_unique<IndividualBufferAllocator>();
  }
  for (Command* command : block->commands()) {
    if (command->device_queue() == nullptr) {
      return util::FailedPreconditionErrorBuilder()
             << "TransientAllocationPass requires that all commands have been placed prior to "
                "running; command is missing placement: "
             << command->DebugStringShort();
    }
    Allocator* allocator = command->device_queue()->driver()->allocator();
    if ((mode_ & kTransientAliasing) != 0) {
      RETURN_IF_ERROR(AliasPassThrough(command, allocator));
    }
    const BufferUsage usage = command->buffer_usage();
    RETURN_IF_ERROR(CopyCrossQueueInputs(block, command, allocator, usage, transient.get()));
    RETURN_IF_ERROR(AllocateOutputs(block, command, allocator, usage, transient.get()));
    DiscardLastUses(command, transient.get());
  }
  // Finalize turns the reservations into deferred buffers, which the block then owns.
  ASSIGN_OR_RETURN(std::vector<std::shared_ptr<DeferredBuffer>> deferred, transient->Finalize());
  RETURN_IF_ERROR(block->AttachDeferredBuffers(std::move(deferred)));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
