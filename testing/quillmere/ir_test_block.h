// Helpers for tests of the command IR: a command type whose shape and behaviour the test chooses,
// and a fixture that owns an arena, a value allocator and a block like a command encoder does.
//
//   quillmere_testing::IrTestBlock ir;
//   Value* x = ir.NewValue();
//   TestCommand* producer = ir.Add({}, 1);          // one output, a new float32 [1] value
//   TestCommand* consumer = ir.Add({producer->output(0)}, 1);
//   consumer->set_device_queue(ir.queue());          // the test queue "q"
//
// Members are destroyed in the order an encoder destroys them: block, allocator, arena.
#ifndef TESTING_QUILLMERE_IR_TEST_BLOCK_H_
#define TESTING_QUILLMERE_IR_TEST_BLOCK_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "base/arena.h"
#include "quillmere/device/inference/device_queue.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/value.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "testing/quillmere/test_device_driver.h"

namespace quillmere_testing {

// What a `TestCommand` does when evaluated.
struct TestCommandBehaviour {
  quillmere::device::inference::Command::Type type =
      quillmere::device::inference::Command::kLoad;
  bool side_effects = true;
  absl::Status result;
  // Each evaluation appends the command's ordinal here when set.
  std::vector<int>* evaluated = nullptr;
  // Called at each evaluation when set (before the result is returned).
  std::function<void()> on_evaluate;
};

class TestCommand : public quillmere::device::inference::Command {
 public:
  TestCommand(quillmere::device::inference::Block* block, int32_t ordinal, int32_t input_count,
              int32_t output_count, TestCommandBehaviour behaviour)
      : Command(block, ordinal, behaviour.type, input_count, output_count),
        behaviour_(std::move(behaviour)) {}

  bool HasSideEffects() const override { return behaviour_.side_effects; }

  using Command::Evaluate;

 protected:
  absl::Status Evaluate(quillmere::device::inference::DeviceQueue* /*queue*/) override {
    if (behaviour_.evaluated != nullptr) behaviour_.evaluated->push_back(ordinal());
    if (behaviour_.on_evaluate) behaviour_.on_evaluate();
    return behaviour_.result;
  }

 private:
  TestCommandBehaviour behaviour_;
};

class IrTestBlock {
 public:
  static constexpr size_t kArenaBlockSize = 32768;

  IrTestBlock()
      : driver_("test"),
        queue_(&driver_, "q",
               quillmere::device::inference::DeviceQueueCaps::kTransfer |
                   quillmere::device::inference::DeviceQueueCaps::kDispatch) {}

  UnsafeArena* arena() { return &arena_; }
  quillmere::device::inference::ValueAllocator* values() { return &values_; }
  quillmere::device::inference::Block* block() { return &block_; }
  quillmere::device::inference::DeviceQueue* queue() { return &queue_; }

  quillmere::device::inference::Value* NewValue(
      quillmere::device::inference::TensorAttr attr = quillmere::device::inference::TensorAttr(
          quillmere::device::inference::DataType::kFloat32, {1})) {
    auto value = values_.Allocate(std::move(attr));
    CHECK_OK(value.status());
    return *value;
  }

  // Appends a command reading `inputs` with `output_count` new float32 [1] outputs.
  TestCommand* Add(std::vector<quillmere::device::inference::Value*> inputs, int output_count,
                   TestCommandBehaviour behaviour = {},
                   quillmere::device::inference::Block* block = nullptr) {
    if (block == nullptr) block = &block_;
    auto command = block->AppendCommand<TestCommand>(static_cast<int32_t>(inputs.size()),
                                                     output_count, std::move(behaviour));
    CHECK_OK(command.status());
    for (size_t i = 0; i < inputs.size(); ++i) (*command)->set_input(i, inputs[i]);
    for (int i = 0; i < output_count; ++i) (*command)->set_output(i, NewValue());
    return *command;
  }

 private:
  TestDeviceDriver driver_;
  TestDeviceQueue queue_;
  UnsafeArena arena_{kArenaBlockSize};
  quillmere::device::inference::ValueAllocator values_{&arena_};
  quillmere::device::inference::Block block_{&arena_, &values_, 0};
};

}  // namespace quillmere_testing

#endif  // TESTING_QUILLMERE_IR_TEST_BLOCK_H_
