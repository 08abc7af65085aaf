/*
 * Gives each unplaced command of a block a device queue. TryPlacement applies one rule per
 * command: device-local loads and stores go to the owning driver's transfer queue; anything else
 * follows its first placed producer, else its first placed consumer. Either queue is then adjusted
 * by GetCompatibleDeviceQueue to one with the capability the command needs. Run repeats forward
 * and backward sweeps over the unplaced list while a sweep pair still places something, then
 * resolves a default placement for whatever is left.
 */
#include "quillmere/device/inference/optimizer/device_placement_pass.h"

#include <memory>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

bool HasCaps(const DeviceQueue& queue, DeviceQueueCaps caps) {
  // Nonzero when the queue shares any bit with `caps`, so a queue with both capabilities serves
  // either kind of command.
  return static_cast<uint32_t>(queue.caps() & caps) != 0;
}

DeviceQueue* TransferQueueOf(const DeviceDriver& driver) {
  DeviceQueue* queue = driver.transfer_queue();
  // A driver without a dedicated transfer queue uses its first dispatch queue for transfers.
  return queue != nullptr ? queue : driver.dispatch_queues()[0];
}

// The buffer a load reads or a store writes; null for other commands.
Buffer* AccessedBuffer(Command* command) {
  if (command->type() == Command::kLoad) {
    return static_cast<LoadCommand*>(command)->buffer().get();
  }
  if (command->type() == Command::kStore) {
    return static_cast<StoreCommand*>(command)->buffer().get();
  }
  return nullptr;
}

void Place(Command* command, DeviceQueue* queue, const char* how) {
  command->set_device_queue(queue);
  VLOG(2) << how << queue->driver()->device_type() << " queue " << queue->name() << ": "
          << command->DebugStringShort();
}

}  // namespace

DeviceQueue* GetCompatibleDeviceQueue(const Command& command, DeviceQueue* queue) {
  if (command.type() == Command::kDispatch) {
    return HasCaps(*queue, DeviceQueueCaps::kDispatch) ? queue
                                                        : queue->driver()->dispatch_queues()[0];
  }
  return HasCaps(*queue, DeviceQueueCaps::kTransfer) ? queue : TransferQueueOf(*queue->driver());
}

absl::Status DevicePlacementPass::TryPlacement(Command* command) const {
  Buffer* buffer = AccessedBuffer(command);
  // Only the buffer's memory type decides here; where the command's producers or consumers sit
  // does not matter.
  if (buffer != nullptr && AnyBitSet(buffer->memory_type(), MemoryType::kDeviceLocal)) {
    ASSIGN_OR_RETURN(DeviceDriver * driver, resolver_->ResolveForAllocator(buffer->allocator()));
    Place(command, TransferQueueOf(*driver), "Placed device-local load/store to driver ");
    return absl::OkStatus();
  }
  // Run only calls this for unplaced commands, so any dispatch that gets this far aborts.
  CHECK(command->type() != Command::kDispatch || command->device_queue() != nullptr)
      << "DevicePlacementPass requires that all dispatch commands have been placed; unplaced "
         "command: "
      << command->DebugStringShort();
  // Inputs are tried in order, so the first input with a placed producer wins even when later
  // inputs come from other queues.
  for (const Value::Use& use : command->inputs()) {
    Command* producer = use.value->definition();
    if (producer != nullptr && producer->device_queue() != nullptr) {
      Place(command, GetCompatibleDeviceQueue(*command, producer->device_queue()),
            "Placed command alongside producer on driver ");
      return absl::OkStatus();
    }
  }
  for (const Value* output : command->outputs()) {
    if (output == nullptr) continue;
    for (const Value::Use* use : output->uses()) {
      if (use->user->device_queue() != nullptr) {
        Place(command, GetCompatibleDeviceQueue(*command, use->user->device_queue()),
              "Placed command alongside consumer on driver ");
        return absl::OkStatus();
      }
    }
  }
  // Leaving the queue null is not an error; Run keeps the command in its list and retries it in a
  // later sweep.
  return absl::OkStatus();
}

absl::Status DevicePlacementPass::Run(Block* block) {
  CommandPassList unplaced;
  for (Command* command : block->commands()) {
    if (command->device_queue() == nullptr) unplaced.push_back(command);
  }
  bool progress = true;
  while (!unplaced.empty() && progress) {
    progress = false;
    // A forward sweep places a chain fed by producers in one go: with A placed, B reading A and C
    // reading B, B and then C are placed in the same sweep.
    for (Command* command = unplaced.front(); command != nullptr;) {
      // Captured before `command` may be removed from the list.
      Command* next = unplaced.next(command);
      RETURN_IF_ERROR(TryPlacement(command));
      if (command->device_queue() != nullptr) {
        unplaced.remove(command);
        progress = true;
      }
      command = next;
    }
    // The backward sweep does the same for chains that can only be placed from their consumers.
    for (Command* command = unplaced.back(); command != nullptr;) {
      Command* previous = unplaced.previous(command);
      RETURN_IF_ERROR(TryPlacement(command));
      if (command->device_queue() != nullptr) {
        unplaced.remove(command);
        progress = true;
      }
      command = previous;
    }
  }
  // Nothing links these commands to a placed one. Each gets the default placement, resolved and
  // then made compatible with its kind.
  while (!unplaced.empty()) {
    Command* command = unplaced.front();
    command->set_device_placement(DevicePlacement());
    ASSIGN_OR_RETURN(DeviceQueue * queue, resolver_->Resolve(command->device_placement()));
    Place(command, GetCompatibleDeviceQueue(*command, queue),
          "Defaulted placement of command to driver ");
    unplaced.remove(command);
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
