/*
 * Tests the TensorFlow Lite driver: registration in the process-wide registry, the single queue
 * that serves dispatch and transfer, and dispatch of a fully connected test executable with and
 * without predication. The helpers build the engine's op resolver, serialize a one-executable
 * pipeline and wrap its first executable. `TfliteQueueTest` loads that executable once per test
 * and dispatches over buffers that are both device-visible and host-local.
 */
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/ops/random_uniform.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/mutable_op_resolver.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/quillmere/tflite_test_pipelines.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;

// Builtin ops plus the custom RandomUniform kernel, the same resolver the driver header's
// registration example builds.
std::shared_ptr<::tflite::OpResolver> EngineResolver() {
  auto resolver = std::make_shared<::tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false);
  resolver->AddCustom("RandomUniform", quillmere::ops::Register_RANDOM_UNIFORM(), 1);
  return resolver;
}

// The fixture keeps the returned pipeline in `pipeline_` for as long as the executable loaded from
// it exists.
std::unique_ptr<FlatBufferFile<PipelineDef>> FullyConnectedPipeline() {
  auto pipeline = FlatBufferFile<PipelineDef>::FromString(
      std::string("QIPE"), quillmere_testing::WritePipeline(quillmere_testing::PipelineOf(
                               quillmere_testing::FullyConnectedExecutable())));
  CHECK_OK(pipeline.status());
  return *std::move(pipeline);
}

std::unique_ptr<FlatBufferFile<ExecutableDef>> FirstExecutable(
    const FlatBufferFile<PipelineDef>& pipeline) {
  auto file = FlatBufferFile<ExecutableDef>::Wrap(pipeline.root()->executables()->Get(0));
  CHECK_OK(file.status());
  return *std::move(file);
}

// The only test that registers in the process-wide registry.
TEST(TfliteDriverTest, RegistersOnceAndKeepsTheFirstFactory) {
  // The first registration succeeds; the one below is refused.
  ASSERT_TRUE(RegisterTfliteDriver(EngineResolver(), 1).ok());
  EXPECT_TRUE(DeviceDriverRegistry::Get()->HasDriver("tflite"));
  // The second resolver knows no operator: were it used, loading would fail.
  EXPECT_THAT(RegisterTfliteDriver(std::make_shared<::tflite::MutableOpResolver>(), 1),
              StatusIs(absl::StatusCode::kAlreadyExists, "Driver already registered: tflite"));

  // Each `Create` runs the factory again, so the two drivers, their queues and their allocators
  // are all distinct objects.
  auto first = DeviceDriverRegistry::Get()->Create("tflite");
  auto second = DeviceDriverRegistry::Get()->Create("tflite");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->get(), second->get());
  EXPECT_NE((*first)->dispatch_queues()[0], (*second)->dispatch_queues()[0]);
  EXPECT_NE((*first)->allocator(), (*second)->allocator());
  EXPECT_EQ((*first)->device_type(), "tflite");

  // Loading succeeds on the first driver, which shows the factory kept the first resolver and not
  // the empty one.
  auto pipeline = FullyConnectedPipeline();
  auto executable = (*first)->LoadExecutable(FirstExecutable(*pipeline), {});
  EXPECT_TRUE(executable.ok()) << executable.status();
}

TEST(TfliteDriverTest, OneQueueServesDispatchAndTransfer) {
  driver::tflite::TfliteDriver driver(EngineResolver(), 1);
  const std::vector<DeviceQueue*> queues = driver.dispatch_queues();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0], driver.transfer_queue());
  EXPECT_EQ(queues[0]->name(), "tfl0");
  // 3 is kTransfer|kDispatch, the caps the driver's constructor gives its queue.
  EXPECT_EQ(static_cast<uint32_t>(queues[0]->caps()), 3u);
  EXPECT_EQ(queues[0]->driver(), &driver);
  // All three placement forms, bare, indexed and transfer, resolve to the one queue.
  for (const char* placement : {"tflite", "tflite:0", "tflite:t"}) {
    auto queue = driver.ResolvePlacement(DevicePlacement::FromString(placement));
    ASSERT_TRUE(queue.ok()) << placement << ": " << queue.status();
    EXPECT_EQ(*queue, queues[0]) << placement;
  }
}

class TfliteQueueTest : public ::testing::Test {
 protected:
  // Loads the executable once per test; `pipeline_` is set first so it outlives the load.
  TfliteQueueTest() {
    pipeline_ = FullyConnectedPipeline();
    auto executable = driver_.LoadExecutable(FirstExecutable(*pipeline_), {});
    CHECK_OK(executable.status());
    executable_ = *std::move(executable);
  }

  // The buffers are device-visible and host-local with dispatch, transfer and mapping usage, so
  // they pass the dispatch checks and can be filled directly with `WriteData`.
  std::shared_ptr<Buffer> Bytes(const void* data, size_t size) {
    auto buffer = driver_.allocator()->Allocate(
        MemoryType::kDeviceVisible | MemoryType::kHostLocal,
        BufferUsage::kDispatch | BufferUsage::kTransfer | BufferUsage::kMapping, size);
    CHECK_OK(buffer.status());
    CHECK_OK((*buffer)->WriteData(0, data, size));
    return *buffer;
  }
  std::shared_ptr<Buffer> Floats(std::vector<float> values) {
    return Bytes(values.data(), values.size() * sizeof(float));
  }
  static std::vector<float> Read(const std::shared_ptr<Buffer>& buffer) {
    std::vector<float> values(buffer->byte_length() / sizeof(float));
    CHECK_OK(buffer->ReadData(0, values.data(), buffer->byte_length()));
    return values;
  }

  // Binds `x` as a [1, 3] float input and `y` as a [1, 2] float output; a null predication buffer
  // means the dispatch is unpredicated.
  absl::Status Dispatch(Buffer* x, Buffer* y, Buffer* predication) {
    const std::vector<BufferBinding> inputs = {{x, TensorAttr(DataType::kFloat32, {1, 3})}};
    const std::vector<BufferBinding> outputs = {{y, TensorAttr(DataType::kFloat32, {1, 2})}};
    DeviceQueue::DispatchRequest request;
    request.executable = executable_.get();
    request.predication.buffer = predication;
    request.input_buffers = inputs;
    request.output_buffers = outputs;
    return driver_.dispatch_queues()[0]->Dispatch(request);
  }

  driver::tflite::TfliteDriver driver_{EngineResolver(), 1};
  std::unique_ptr<FlatBufferFile<PipelineDef>> pipeline_;
  std::unique_ptr<DeviceExecutable> executable_;
};

TEST_F(TfliteQueueTest, DispatchWritesTheOutputBuffer) {
  auto x = Floats({1, 2, 3});
  auto y = Floats({0, 0});
  EXPECT_TRUE(Dispatch(x.get(), y.get(), nullptr).ok());
  // These are the values the test executable yields for input 1, 2, 3.
  EXPECT_THAT(Read(y), ElementsAre(-2, 12));
}

TEST_F(TfliteQueueTest, PredicationDecidesWhetherTheDispatchRuns) {
  auto x = Floats({1, 2, 3});
  auto y = Floats({5, 5});
  // Only the first byte decides: {0, 1, 1, 1} skips the dispatch and leaves `y` at 5, 5, while a
  // single nonzero byte, 7, runs it.
  const uint8_t off[4] = {0, 1, 1, 1};
  auto off_buffer = Bytes(off, sizeof(off));
  EXPECT_TRUE(Dispatch(x.get(), y.get(), off_buffer.get()).ok());
  EXPECT_THAT(Read(y), ElementsAre(5, 5)) << "a zero predication byte runs nothing";
  const uint8_t on[1] = {7};
  auto on_buffer = Bytes(on, sizeof(on));
  EXPECT_TRUE(Dispatch(x.get(), y.get(), on_buffer.get()).ok());
  EXPECT_THAT(Read(y), ElementsAre(-2, 12));
}

TEST_F(TfliteQueueTest, RefusesExecutablesOfOtherDrivers) {
  driver::tflite::TfliteDriver other(EngineResolver(), 1);
  auto x = Floats({1, 2, 3});
  auto y = Floats({0, 0});
  const std::vector<BufferBinding> inputs = {{x.get(), TensorAttr(DataType::kFloat32, {1, 3})}};
  const std::vector<BufferBinding> outputs = {{y.get(), TensorAttr(DataType::kFloat32, {1, 2})}};
  DeviceQueue::DispatchRequest request;
  request.executable = executable_.get();
  request.input_buffers = inputs;
  request.output_buffers = outputs;
  // The foreign queue rejects the request, and `y` still holds its zeros, so nothing ran.
  EXPECT_FALSE(other.dispatch_queues()[0]->Dispatch(request).ok());
  EXPECT_THAT(Read(y), ElementsAre(0, 0));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
