// Time to record, optimise and evaluate four chained steps of a strided stage on the TensorFlow
// Lite driver's queue "tfl0", by optimisation level: from level 2 on the four dispatches run as
// one of stride 4, so the interpreter runs once instead of four times.
#include <memory>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/check.h"
#include "absl/time/time.h"
#include "benchmark/benchmark.h"
#include "quillmere/device/base/wait_handle.h"
#include "quillmere/device/inference/command_buffer.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/device_placement_resolver.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/fence.h"
#include "quillmere/device/inference/optimizer/strided_stage_test_util.h"
#include "quillmere/device/inference/tensor.h"
#include "tensorflow/lite/kernels/register.h"
#include "testing/quillmere/test_executables.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Sizes the buffer as element size times element count; a float32 {1, 3} tensor holds 3 float32
// elements. An allocation failure aborts the benchmark.
std::unique_ptr<Tensor> DriverTensor(DeviceDriver* driver, TensorAttr attr) {
  const uint64_t size = DataTypeSize(attr.type) * attr.shape.element_count();
  auto buffer = driver->allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, size);
  CHECK_OK(buffer.status());
  return std::make_unique<Tensor>("t", std::move(attr), *std::move(buffer));
}

void BM_FourChainedSteps(benchmark::State& state) {
  // Restores the flag when the function returns, so one optimisation level does not leak into the
  // next benchmark.
  absl::FlagSaver flags;
  // The benchmark argument picks the command buffer's optimisation level.
  absl::SetFlag(&FLAGS_command_buffer_opt, static_cast<int32_t>(state.range(0)));
  driver::tflite::TfliteDriver driver(
      std::make_shared<::tflite::ops::builtin::BuiltinOpResolver>(), 1);
  DevicePlacementResolver resolver;
  resolver.Register(&driver);
  // Tensors and the executable set are made once, outside the timed loop; only recording,
  // optimising and evaluating are measured.
  auto set = quillmere_testing::LoadTestExecutableSet(&driver, {StridedStageSpec({1, 2, 4})});
  CHECK_OK(set.status());
  const TensorAttr row(DataType::kFloat32, {1, 3});
  auto w = DriverTensor(&driver, row);
  auto h = DriverTensor(&driver, row);
  std::vector<std::unique_ptr<Tensor>> xs;
  std::vector<std::unique_ptr<Tensor>> ys;
  for (int t = 0; t < 4; ++t) {
    xs.push_back(DriverTensor(&driver, row));
    ys.push_back(DriverTensor(&driver, row));
  }
  const DevicePlacement placement("tflite", 0);

  for (auto _ : state) {
    auto encoder = std::make_unique<CommandEncoder>();
    auto weights = encoder->Load(*w);
    auto carried = encoder->Load(*h);
    CHECK_OK(weights.status());
    CHECK_OK(carried.status());
    // Each step reads the previous step's state output, forming the state chain the coalescing
    // pass looks for.
    TensorRef state_value = *carried;
    for (int t = 0; t < 4; ++t) {
      auto x = encoder->Load(*xs[t]);
      CHECK_OK(x.status());
      // Every step shares the same weights and placement, which the pass also requires of the
      // members of a run.
      auto outputs = encoder->Dispatch(*set, std::vector<TensorRef>{*x, *weights, state_value},
                                       placement);
      CHECK_OK(outputs.status());
      CHECK_OK(encoder->Store((*outputs)[0], *ys[t]));
      state_value = (*outputs)[1];
    }
    // The state after the fourth step is stored back into h, so the chain ends in a store that is
    // always kept.
    CHECK_OK(encoder->Store(state_value, *h));

    CommandBuffer buffer(&resolver);
    Fence fence("steps");
    CHECK_OK(buffer.Merge(std::move(encoder)));
    // The fence wait inside the loop makes each iteration's time include the device work, not just
    // the submission.
    CHECK_OK(buffer.Evaluate(&fence));
    WaitHandle done = fence.OnNotify();
    CHECK_OK(WaitHandle::WaitAll({&done}, absl::InfiniteFuture()));
  }
}
// Argument 1 sits below the level at which coalescing starts and argument 3 above it.
BENCHMARK(BM_FourChainedSteps)->ArgName("opt")->Arg(1)->Arg(3);

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
