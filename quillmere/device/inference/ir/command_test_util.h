// Helpers shared by the command tests: device-visible buffers of the test driver, reading them
// back, and evaluating one command on the fixture's queue.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_COMMAND_TEST_UTIL_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_COMMAND_TEST_UTIL_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/constant_command.h"
#include "quillmere/device/inference/resource_set.h"
#include "strings/ostringstream.h"
#include "testing/quillmere/ir_test_block.h"
#include "testing/quillmere/test_device_driver.h"

namespace quillmere {
namespace device {
namespace inference {
namespace command_testing {

inline quillmere_testing::TestDeviceDriver* Driver() {
  static auto* driver = new quillmere_testing::TestDeviceDriver("test");
  return driver;
}

// Device-visible and host-visible: queues copy and fill it, tests read it.
inline std::shared_ptr<Buffer> NewBuffer(uint64_t size) {
  absl::StatusOr<std::shared_ptr<Buffer>> buffer =
      Driver()->allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, size);
  CHECK_OK(buffer.status());
  return *std::move(buffer);
}

// A buffer holding `values`.
inline std::shared_ptr<Buffer> FloatBuffer(const std::vector<float>& values) {
  std::shared_ptr<Buffer> buffer = NewBuffer(values.size() * sizeof(float));
  CHECK_OK(buffer->WriteData(0, values.data(), values.size() * sizeof(float)));
  return buffer;
}

// 0, 1, 2, ... as floats.
inline std::vector<float> Counting(int count) {
  std::vector<float> values(count);
  for (int i = 0; i < count; ++i) values[i] = static_cast<float>(i);
  return values;
}

inline std::vector<float> Floats(Buffer* buffer) {
  std::vector<float> values(buffer->byte_length() / sizeof(float));
  CHECK_OK(buffer->ReadData(0, values.data(), values.size() * sizeof(float)));
  return values;
}

// Gives `value` a fresh zeroed buffer of its byte size.
inline void GiveBuffer(Value* value) {
  const uint64_t size = DataTypeSize(value->data_type()) * value->shape().element_count();
  CHECK_OK(value->MakeBuffer(NewBuffer(size)));
}

// Gives `value` a buffer holding `values`.
inline void GiveFloats(Value* value, const std::vector<float>& values) {
  CHECK_OK(value->MakeBuffer(FloatBuffer(values)));
}

// A constant int32 vector recorded into the fixture's block.
inline Value* Indices(quillmere_testing::IrTestBlock* ir, const std::vector<int32_t>& indices) {
  absl::StatusOr<ConstantCommand*> constant = ConstantCommand::Append(
      ir->block(), TensorAttr(DataType::kInt32, {static_cast<int>(indices.size())}),
      ArrayValue(absl::Span<const int32_t>(indices)));
  CHECK_OK(constant.status());
  return (*constant)->output(0);
}

// Places `command` on the fixture's queue and evaluates it.
inline absl::Status Evaluate(quillmere_testing::IrTestBlock* ir, Command* command) {
  command->set_device_queue(ir->queue());
  ResourceSet resources;
  EvaluationContext context;
  context.resource_set = &resources;
  absl::Status status = command->Evaluate(&context);
  if (status.ok()) status = ir->queue()->Synchronize("test");
  return status;
}

inline std::string Json(const Command& command) {
  std::string text;
  NUVIOx_strings::OStringStream stream(&text);
  command.SerializeDebugJson(&stream);
  return text;
}

}  // namespace command_testing
}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_COMMAND_TEST_UTIL_H_
