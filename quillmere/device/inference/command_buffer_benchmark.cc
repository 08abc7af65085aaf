// Time to record, optimise (level 3) and evaluate one decoder-like step on the TensorFlow Lite
// driver's queue "tfl0": state copies, feeds, a dispatch and stores, waited on through a fence.
#include <memory>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/time/time.h"
#include "benchmark/benchmark.h"
#include "quillmere/device/base/wait_handle.h"
#include "quillmere/device/inference/command_buffer.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/device_placement_resolver.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/fence.h"
#include "quillmere/device/inference/tensor.h"
#include "tensorflow/lite/kernels/register.h"
#include "testing/quillmere/test_executables.h"
#include "testing/quillmere/tflite_test_pipelines.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Allocates a device-visible buffer sized exactly for attr, for example float32 {1, 3} needs 4 * 3
// = 12 bytes, and wraps it in a tensor. A failed allocation aborts the benchmark.
std::unique_ptr<Tensor> DriverTensor(DeviceDriver* driver, TensorAttr attr) {
  const uint64_t size = DataTypeSize(attr.type) * attr.shape.element_count();
  auto buffer = driver->allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, size);
  CHECK_OK(buffer.status());
  return std::make_unique<Tensor>("t", std::move(attr), *std::move(buffer));
}

// Each iteration records a fresh encoder, merges it, optimises at the current --command_buffer_opt
// level (default 3), evaluates it and blocks on the fence. The timing therefore covers everything
// from recording to device completion.
void BM_DecoderLikeStep(benchmark::State& state) {
  driver::tflite::TfliteDriver driver(
      std::make_shared<::tflite::ops::builtin::BuiltinOpResolver>(), 1);
  DevicePlacementResolver resolver;
  resolver.Register(&driver);
  auto set = quillmere_testing::LoadTestExecutableSet(
      &driver, {quillmere_testing::FullyConnectedExecutable()});
  CHECK_OK(set.status());
  const TensorAttr x_attr(DataType::kFloat32, {1, 3});
  const TensorAttr y_attr(DataType::kFloat32, {1, 2});
  auto feed = DriverTensor(&driver, x_attr);
  auto state_in = DriverTensor(&driver, x_attr);
  auto state_out = DriverTensor(&driver, x_attr);
  auto fetch = DriverTensor(&driver, y_attr);
  CHECK_OK(feed->WriteQuantized({1, 2, 3}));
  // The dispatch asks for placement on driver "tflite" with 0 as given.
  const DevicePlacement placement("tflite", 0);

  for (auto _ : state) {
    auto encoder = std::make_unique<CommandEncoder>();
    // Carry the state over, feed the step, run it and store its result.
    CHECK_OK(encoder->Copy(*state_out, {}, *state_in, {}));
    auto x = encoder->Load(*feed);
    CHECK_OK(x.status());
    auto outputs = encoder->Dispatch(*set, std::vector<TensorRef>{*x}, placement);
    CHECK_OK(outputs.status());
    CHECK_OK(encoder->Store((*outputs)[0], *fetch));
    // state_in is loaded again after the copy has stored into it, so the block holds a store and a
    // later load of the same buffer.
    auto carried = encoder->Load(*state_in);
    CHECK_OK(carried.status());
    CHECK_OK(encoder->Store(*carried, *state_out));

    // A new buffer and fence are made per iteration, so only the tensors carry over between
    // iterations.
    CommandBuffer buffer(&resolver);
    Fence fence("step");
    CHECK_OK(buffer.Merge(std::move(encoder)));
    CHECK_OK(buffer.Evaluate(&fence));
    WaitHandle done = fence.OnNotify();
    CHECK_OK(WaitHandle::WaitAll({&done}, absl::InfiniteFuture()));
  }
}
BENCHMARK(BM_DecoderLikeStep);

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
