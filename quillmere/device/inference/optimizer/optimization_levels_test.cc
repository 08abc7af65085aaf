// Optimisation only rewrites: fixture programs run on the TensorFlow Lite driver's queue "tfl0"
// at --command_buffer_opt 0, 1, 2 and 3 (with validation after every pass) leave byte for byte
// the same outputs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/check.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/base/wait_handle.h"
#include "quillmere/device/inference/command_buffer.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/device_placement_resolver.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/fence.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/optimizer/pass_test_util.h"
#include "quillmere/device/inference/optimizer/strided_stage_test_util.h"
#include "quillmere/device/inference/tensor.h"
#include "tensorflow/lite/kernels/register.h"
#include "testing/quillmere/test_executables.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The [1, 3] float32 layout used by most feeds, fetches and outputs.
const TensorAttr kRow(DataType::kFloat32, {1, 3});

// One run's driver, stage and tensors. Tensors are filled from a counter, so every run of a
// program starts from the same bytes.
class Environment {
 public:
  // Registers the driver with the resolver so command buffers can place work on it. Then loads two
  // variants of the strided stage, one with strides {1, 2, 4} and one with {1, 2}.
  Environment()
      : driver_(std::make_shared<::tflite::ops::builtin::BuiltinOpResolver>(), 1) {
    resolver_.Register(&driver_);
    auto stage = quillmere_testing::LoadTestExecutableSet(&driver_, {StridedStageSpec({1, 2, 4})});
    CHECK_OK(stage.status());
    stage_ = *stage;
    auto short_stage = quillmere_testing::LoadTestExecutableSet(&driver_, {StridedStageSpec({1, 2})});
    CHECK_OK(short_stage.status());
    short_stage_ = *short_stage;
  }

  // A device-visible tensor of the driver holding distinct values (all zero with `zeros`).
  Tensor* NewTensor(TensorAttr attr, bool zeros = false) {
    // The size in bytes is the type size times the element count, for example 4 × 3 = 12 bytes for
    // kRow.
    const uint64_t size = DataTypeSize(attr.type) * attr.shape.element_count();
    auto buffer = driver_.allocator()->Allocate(MemoryType::kDeviceVisible, BufferUsage::kAll, size);
    CHECK_OK(buffer.status());
    auto tensor = std::make_unique<Tensor>("t", attr, *std::move(buffer));
    if (!zeros) {
      std::vector<float> values(attr.shape.element_count());
      // The counter makes values repeat identically per environment. For example, counters 1, 2, 3
      // and 4 give 7−9 = −2, 14−9 = 5, 21−9 = 12 and 28 mod 23 = 5, then 5−9 = −4.
      for (float& value : values) value = static_cast<float>((next_value_++ * 7) % 23) - 9.0f;
      CHECK_OK(tensor->WriteQuantized(values));
    }
    tensors_.push_back(std::move(tensor));
    return tensors_.back().get();
  }

  // A tensor whose bytes are compared across levels.
  Tensor* NewOutput(TensorAttr attr) {
    // Outputs start as zeros, so any nonzero byte in them comes from the program's own stores and
    // copies.
    Tensor* tensor = NewTensor(std::move(attr), /*zeros=*/true);
    outputs_.push_back(tensor);
    return tensor;
  }

  CommandEncoder* NewStep() {
    steps_.push_back(std::make_unique<CommandEncoder>());
    return steps_.back().get();
  }

  // Merges every recorded step into one command buffer in recording order, evaluates it and waits
  // on the fence for at most 10 seconds. steps_ is cleared because its encoders have been moved
  // out.
  absl::Status Evaluate() {
    CommandBuffer buffer(&resolver_);
    for (auto& step : steps_) RETURN_IF_ERROR(buffer.Merge(std::move(step)));
    steps_.clear();
    Fence fence("run");
    RETURN_IF_ERROR(buffer.Evaluate(&fence));
    WaitHandle done = fence.OnNotify();
    return WaitHandle::WaitAll({&done}, absl::Now() + absl::Seconds(10));
  }

  // Optimises the recorded steps as one block without evaluating it.
  absl::StatusOr<Block*> Optimize() {
    // The buffer is kept in a member because the returned block comes from it and is inspected
    // after this returns.
    optimized_ = std::make_unique<CommandBuffer>(&resolver_);
    for (auto& step : steps_) RETURN_IF_ERROR(optimized_->Merge(std::move(step)));
    steps_.clear();
    ASSIGN_OR_RETURN(Block * block, optimized_->CombinePendingBlocks());
    // Optimises the combined block without evaluating it, so a test can count the commands that
    // remain.
    RETURN_IF_ERROR(optimized_->OptimizeBlock(block));
    return block;
  }

  // Bytes come back in the order NewOutput was called, which is what lets levels be compared
  // output by output.
  std::vector<std::vector<uint8_t>> OutputBytes() const {
    std::vector<std::vector<uint8_t>> bytes;
    for (const Tensor* tensor : outputs_) {
      CHECK_OK(tensor->ReadBufferUntyped(&bytes.emplace_back()));
    }
    return bytes;
  }

  const std::shared_ptr<DeviceExecutableSet>& stage() const { return stage_; }
  const std::shared_ptr<DeviceExecutableSet>& short_stage() const { return short_stage_; }
  // Every dispatch in these programs is placed on queue 0 of the "tflite" device.
  DevicePlacement placement() const { return DevicePlacement("tflite", 0); }

 private:
  driver::tflite::TfliteDriver driver_;
  DevicePlacementResolver resolver_;
  std::shared_ptr<DeviceExecutableSet> stage_;
  std::shared_ptr<DeviceExecutableSet> short_stage_;
  // The counter is never reset within one environment, and each run builds a new environment, so
  // every level sees the same input values.
  int next_value_ = 1;
  std::vector<std::unique_ptr<Tensor>> tensors_;
  std::vector<Tensor*> outputs_;
  std::vector<std::unique_ptr<CommandEncoder>> steps_;
  std::unique_ptr<CommandBuffer> optimized_;
};

using Program = std::function<absl::Status(Environment*)>;

// Steps recorded as a session does: state copied from the fetch to the feed, the feed loaded,
// the stage dispatched, the results stored into fetches and read out after every step.
absl::Status StateCopiesAcrossSteps(Environment* env) {
  Tensor* x_feed = env->NewTensor(kRow);
  Tensor* w_feed = env->NewTensor(kRow);
  Tensor* h_feed = env->NewTensor(kRow);
  Tensor* y_fetch = env->NewTensor(kRow);
  Tensor* h_fetch = env->NewTensor(kRow);
  // The first step zeroes the state feed and fetch so the first dispatch starts from zero state.
  CommandEncoder* begin = env->NewStep();
  RETURN_IF_ERROR(begin->StoreZeros(*h_feed));
  RETURN_IF_ERROR(begin->StoreZeros(*h_fetch));
  // Four steps, so the {1, 2, 4} stage allows all four dispatches to merge into a stride-4 run.
  for (int t = 0; t < 4; ++t) {
    Tensor* x_host = env->NewTensor(kRow);
    CommandEncoder* step = env->NewStep();
    // Carries the previous step's state from fetch to feed; the fetch is then discarded until the
    // dispatch refills it.
    RETURN_IF_ERROR(step->Copy(*h_fetch, {}, *h_feed, {}));
    RETURN_IF_ERROR(step->Discard(*h_fetch));
    RETURN_IF_ERROR(step->Copy(*x_host, {}, *x_feed, {}));
    ASSIGN_OR_RETURN(TensorRef x, step->Load(*x_feed));
    ASSIGN_OR_RETURN(TensorRef w, step->Load(*w_feed));
    ASSIGN_OR_RETURN(TensorRef h, step->Load(*h_feed));
    ASSIGN_OR_RETURN(std::vector<TensorRef> out,
                     step->Dispatch(env->stage(), std::vector<TensorRef>{x, w, h},
                                    env->placement()));
    // The feed is discarded once the dispatch has read it.
    RETURN_IF_ERROR(step->Discard(*h_feed));
    RETURN_IF_ERROR(step->Store(out[0], *y_fetch));
    RETURN_IF_ERROR(step->Store(out[1], *h_fetch));
    // y_fetch is overwritten every step, so each step's y is copied to its own output.
    RETURN_IF_ERROR(step->Copy(*y_fetch, {}, *env->NewOutput(kRow), {}));
  }
  CommandEncoder* end = env->NewStep();
  // The final step copies out the state left after all four dispatches.
  return end->Copy(*h_fetch, {}, *env->NewOutput(kRow), {});
}

// Three steps of the stride {1, 2} stage chained through values: two merge, one stays.
absl::Status StridedDispatchesWithStateEdges(Environment* env) {
  CommandEncoder* encoder = env->NewStep();
  ASSIGN_OR_RETURN(TensorRef w, encoder->Load(*env->NewTensor(kRow)));
  ASSIGN_OR_RETURN(TensorRef h, encoder->Load(*env->NewTensor(kRow)));
  // Three chained dispatches on the {1, 2} stage; the state is chained by reassigning h at the end
  // of each step.
  for (int t = 0; t < 3; ++t) {
    ASSIGN_OR_RETURN(TensorRef x, encoder->Load(*env->NewTensor(kRow)));
    ASSIGN_OR_RETURN(std::vector<TensorRef> out,
                     encoder->Dispatch(env->short_stage(), std::vector<TensorRef>{x, w, h},
                                       env->placement()));
    Tensor* y = env->NewOutput(kRow);
    RETURN_IF_ERROR(encoder->Store(out[0], *y));
    // Only after the first step is y's buffer read back as int32 and stored.
    if (t == 0) {
      // The first result read back as other data before the next step runs.
      ASSIGN_OR_RETURN(TensorRef bits,
                       encoder->Load(TensorAttr(DataType::kInt32, {1, 3}), y->buffer(), 0));
      RETURN_IF_ERROR(encoder->Store(bits, *env->NewOutput(TensorAttr(DataType::kInt32, {1, 3}))));
    }
    h = out[1];
  }
  // The last dispatch's state is stored so the state chain is compared too.
  return encoder->Store(h, *env->NewOutput(kRow));
}

absl::Status ConstantGathers(Environment* env) {
  CommandEncoder* encoder = env->NewStep();
  const std::vector<float> rows = {0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32};
  ASSIGN_OR_RETURN(TensorRef constant, encoder->Constant(TensorAttr(DataType::kFloat32, {4, 3}),
                                                         ArrayValue(absl::Span<const float>(rows))));
  // Picks rows 2, 0 and 3 of the constant, giving {20, 21, 22, 0, 1, 2, 30, 31, 32} as [3, 3].
  ASSIGN_OR_RETURN(TensorRef picked, encoder->Gather(constant, {2, 0, 3}, 0));
  RETURN_IF_ERROR(encoder->Store(picked, *env->NewOutput(TensorAttr(DataType::kFloat32, {3, 3}))));
  // Params loaded from a buffer that is overwritten before the gather.
  Tensor* table = env->NewTensor(TensorAttr(DataType::kFloat32, {4, 3}));
  ASSIGN_OR_RETURN(TensorRef loaded, encoder->Load(*table));
  ASSIGN_OR_RETURN(TensorRef zero, encoder->Constant(TensorAttr(DataType::kFloat32, {}),
                                                     ScalarValue(DataType::kFloat32, {}, 0.0f)));
  RETURN_IF_ERROR(encoder->Store(zero, table->buffer(), 0));
  // Row 1 taken twice along axis 0 gives [2, 3].
  ASSIGN_OR_RETURN(TensorRef row, encoder->Gather(loaded, {1, 1}, 0));
  RETURN_IF_ERROR(encoder->Store(row, *env->NewOutput(TensorAttr(DataType::kFloat32, {2, 3}))));
  // Column 2 along axis 1 gives [4, 1].
  ASSIGN_OR_RETURN(TensorRef column, encoder->Gather(loaded, {2}, 1));
  return encoder->Store(column, *env->NewOutput(TensorAttr(DataType::kFloat32, {4, 1})));
}

absl::Status Casts(Environment* env) {
  CommandEncoder* encoder = env->NewStep();
  const TensorAttr q8(DataType::kUint8, {1, 3}, QuantizationParams(128, 0.5));
  ASSIGN_OR_RETURN(TensorRef x, encoder->Load(*env->NewTensor(kRow)));
  // Two identical casts, whose results must both come out right whatever the optimiser does with
  // them.
  ASSIGN_OR_RETURN(TensorRef a, encoder->Cast(x, DataType::kInt32));
  ASSIGN_OR_RETURN(TensorRef b, encoder->Cast(x, DataType::kInt32));
  // A cast to x's own type, one of the pass-throughs that simplification removes.
  ASSIGN_OR_RETURN(TensorRef same, encoder->Cast(x, DataType::kFloat32));
  ASSIGN_OR_RETURN(TensorRef quantized, encoder->Cast(x, DataType::kUint8, q8.quantization));
  // Other quantisation under the same bytes: the cast back must use the new scale.
  ASSIGN_OR_RETURN(TensorRef relabelled,
                   encoder->Bitcast(quantized, DataType::kUint8, QuantizationParams(128, 0.25)));
  ASSIGN_OR_RETURN(TensorRef rescaled, encoder->Cast(relabelled, DataType::kFloat32));
  RETURN_IF_ERROR(encoder->Store(a, *env->NewOutput(TensorAttr(DataType::kInt32, {1, 3}))));
  RETURN_IF_ERROR(encoder->Store(b, *env->NewOutput(TensorAttr(DataType::kInt32, {1, 3}))));
  RETURN_IF_ERROR(encoder->Store(same, *env->NewOutput(kRow)));
  RETURN_IF_ERROR(encoder->Store(quantized, *env->NewOutput(q8)));
  return encoder->Store(rescaled, *env->NewOutput(kRow));
}

absl::Status ConcatsAndSplits(Environment* env) {
  CommandEncoder* encoder = env->NewStep();
  ASSIGN_OR_RETURN(TensorRef a, encoder->Load(*env->NewTensor(kRow)));
  ASSIGN_OR_RETURN(TensorRef b, encoder->Load(*env->NewTensor(kRow)));
  ASSIGN_OR_RETURN(TensorRef c, encoder->Load(*env->NewTensor(kRow)));
  // Two levels of concat along axis 0, giving [2, 3] and then [3, 3].
  ASSIGN_OR_RETURN(TensorRef ab, encoder->Concat({a, b}, 0));
  ASSIGN_OR_RETURN(TensorRef abc, encoder->Concat({ab, c}, 0));
  // A one-input concat followed by a reshape to the same shape: both are pass-throughs.
  ASSIGN_OR_RETURN(TensorRef single, encoder->Concat({abc}, 0));
  ASSIGN_OR_RETURN(TensorRef same, encoder->Reshape(single, Shape({3, 3})));
  RETURN_IF_ERROR(encoder->Store(same, *env->NewOutput(TensorAttr(DataType::kFloat32, {3, 3}))));
  // Concatenating ab with itself along axis 1 gives [2, 6].
  ASSIGN_OR_RETURN(TensorRef wide, encoder->Concat({ab, ab}, 1));
  RETURN_IF_ERROR(encoder->Store(wide, *env->NewOutput(TensorAttr(DataType::kFloat32, {2, 6}))));

  ASSIGN_OR_RETURN(TensorRef six, encoder->Load(*env->NewTensor(TensorAttr(DataType::kFloat32,
                                                                             {6, 2}))));
  // Splits the [6, 2] tensor into 1, 4 and 1 rows, then splits the middle [4, 2] piece into 1 and
  // 3 rows.
  ASSIGN_OR_RETURN(std::vector<TensorRef> outer, encoder->Split(six, {1, 4, 1}, 0));
  ASSIGN_OR_RETURN(std::vector<TensorRef> inner, encoder->Split(outer[1], {1, 3}, 0));
  for (const TensorRef& piece : {outer[0], inner[0], inner[1], outer[2]}) {
    RETURN_IF_ERROR(encoder->Store(piece, *env->NewOutput(piece.value->attr())));
  }
  // Two [3, 2] halves concatenated back in order form the split-concat round trip; the swapped
  // concat below does not, and must keep its reordering.
  ASSIGN_OR_RETURN(std::vector<TensorRef> halves, encoder->Split(six, 2, 0));
  ASSIGN_OR_RETURN(TensorRef whole, encoder->Concat(halves, 0));
  RETURN_IF_ERROR(encoder->Store(whole, *env->NewOutput(TensorAttr(DataType::kFloat32, {6, 2}))));
  ASSIGN_OR_RETURN(TensorRef swapped, encoder->Concat({halves[1], halves[0]}, 0));
  return encoder->Store(swapped, *env->NewOutput(TensorAttr(DataType::kFloat32, {6, 2})));
}

absl::Status LoadsAfterStores(Environment* env) {
  CommandEncoder* encoder = env->NewStep();
  Tensor* scratch = env->NewTensor(kRow);
  ASSIGN_OR_RETURN(TensorRef v, encoder->Load(*env->NewTensor(kRow)));
  ASSIGN_OR_RETURN(TensorRef w, encoder->Load(*env->NewTensor(kRow)));
  // Stores v into scratch, then reads it back both as a row and as a flat [3] view of the same
  // bytes.
  RETURN_IF_ERROR(encoder->Store(v, *scratch));
  ASSIGN_OR_RETURN(TensorRef read, encoder->Load(*scratch));
  ASSIGN_OR_RETURN(TensorRef flat, encoder->Load(TensorAttr(DataType::kFloat32, {3}),
                                                 scratch->buffer(), 0));
  // Overwrites scratch with w, so the two reads after this must see w while the earlier reads
  // still see v.
  RETURN_IF_ERROR(encoder->Store(w, *scratch));
  ASSIGN_OR_RETURN(TensorRef reread, encoder->Load(*scratch));
  ASSIGN_OR_RETURN(TensorRef twice, encoder->Load(*scratch));
  RETURN_IF_ERROR(encoder->Store(read, *env->NewOutput(kRow)));
  RETURN_IF_ERROR(encoder->Store(flat, *env->NewOutput(TensorAttr(DataType::kFloat32, {3}))));
  RETURN_IF_ERROR(encoder->Store(reread, *env->NewOutput(kRow)));
  RETURN_IF_ERROR(encoder->Store(twice, *env->NewOutput(kRow)));

  // A scalar broadcast, then a read of the whole range.
  Tensor* grid = env->NewTensor(TensorAttr(DataType::kFloat32, {4, 4}));
  ASSIGN_OR_RETURN(TensorRef two, encoder->Constant(TensorAttr(DataType::kFloat32, {}),
                                                    ScalarValue(DataType::kFloat32, {}, 2.0f)));
  // A scalar is stored at offset 0 of grid, and then the whole [4, 4] grid is loaded.
  RETURN_IF_ERROR(encoder->Store(two, grid->buffer(), 0));
  ASSIGN_OR_RETURN(TensorRef filled, encoder->Load(*grid));
  RETURN_IF_ERROR(encoder->Store(filled, *env->NewOutput(grid->attr())));

  // Packed bytes: int32 stored, float32 read back; then a partial overlap.
  Tensor* packed = env->NewTensor(TensorAttr(DataType::kFloat32, {2, 3}));
  ASSIGN_OR_RETURN(TensorRef ints,
                   encoder->Load(*env->NewTensor(TensorAttr(DataType::kInt32, {1, 3}))));
  // The int32 bytes fill the first 12 bytes of packed and are loaded back as float32.
  RETURN_IF_ERROR(encoder->Store(ints, packed->buffer(), 0));
  ASSIGN_OR_RETURN(TensorRef as_floats, encoder->Load(kRow, packed->buffer(), 0));
  RETURN_IF_ERROR(encoder->Store(as_floats, *env->NewOutput(kRow)));
  // Byte offset 12 is the start of packed's second row (3 floats × 4 bytes), so the full load sees
  // the ints in row 0 and v in row 1.
  RETURN_IF_ERROR(encoder->Store(v, packed->buffer(), 12));
  ASSIGN_OR_RETURN(TensorRef overlapping, encoder->Load(*packed));
  RETURN_IF_ERROR(encoder->Store(overlapping, *env->NewOutput(packed->attr())));

  // Two buffers swapped: each is read before the other is overwritten.
  Tensor* left = env->NewTensor(kRow);
  Tensor* right = env->NewTensor(kRow);
  // Both loads come before either store, so the swap needs each read to stay ahead of the other
  // buffer's overwrite.
  ASSIGN_OR_RETURN(TensorRef l, encoder->Load(*left));
  ASSIGN_OR_RETURN(TensorRef r, encoder->Load(*right));
  RETURN_IF_ERROR(encoder->Store(r, *left));
  RETURN_IF_ERROR(encoder->Store(l, *right));
  // A separate step, so these copies run after everything recorded in the step before.
  CommandEncoder* after = env->NewStep();
  RETURN_IF_ERROR(after->Copy(*left, {}, *env->NewOutput(kRow), {}));
  RETURN_IF_ERROR(after->Copy(*right, {}, *env->NewOutput(kRow), {}));
  // A store followed by a discard of its range (whose bytes are then undefined).
  Tensor* dead = env->NewTensor(kRow);
  ASSIGN_OR_RETURN(TensorRef u, after->Load(*env->NewTensor(kRow)));
  RETURN_IF_ERROR(after->Store(u, *dead));
  return after->Discard(*dead);
}

std::vector<std::vector<uint8_t>> RunAtLevel(const Program& program, int level) {
  // The saver restores both flags when this function returns, so levels do not leak between runs.
  absl::FlagSaver flags;
  absl::SetFlag(&FLAGS_command_buffer_opt, level);
  absl::SetFlag(&FLAGS_command_buffer_validation, true);
  // A new environment per run restarts the value counter, so every level starts from the same
  // bytes.
  Environment env;
  absl::Status recorded = program(&env);
  EXPECT_TRUE(recorded.ok()) << recorded;
  // Failures are only recorded with EXPECT, so the output bytes are returned even when recording
  // or evaluating fails.
  absl::Status evaluated = env.Evaluate();
  EXPECT_TRUE(evaluated.ok()) << "level " << level << ": " << evaluated;
  return env.OutputBytes();
}

TEST(OptimizationLevelsTest, EveryLevelComputesTheSameBytes) {
  struct Case {
    const char* name;
    Program program;
  };
  for (const Case& c : std::vector<Case>{
           {"state copies across steps", StateCopiesAcrossSteps},
           {"strided dispatches with state edges", StridedDispatchesWithStateEdges},
           {"constant gathers", ConstantGathers},
           {"casts", Casts},
           {"concats and splits", ConcatsAndSplits},
           {"loads after stores", LoadsAfterStores},
       }) {
    SCOPED_TRACE(c.name);
    // Level 0 gives the reference bytes that levels 1 to 3 must match.
    const std::vector<std::vector<uint8_t>> reference = RunAtLevel(c.program, 0);
    // Guards against every output being zero, in which case matching bytes would prove nothing.
    bool any_nonzero = false;
    for (const auto& bytes : reference) {
      for (uint8_t byte : bytes) any_nonzero = any_nonzero || byte != 0;
    }
    EXPECT_TRUE(any_nonzero) << "the fixture computes nothing";
    for (int level = 1; level <= 3; ++level) {
      const std::vector<std::vector<uint8_t>> bytes = RunAtLevel(c.program, level);
      // With a different output count the index comparison below would be meaningless, so the case
      // stops there.
      ASSERT_EQ(bytes.size(), reference.size());
      for (size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(bytes[i], reference[i]) << "level " << level << ", output " << i;
      }
    }
  }
}

TEST(OptimizationLevelsTest, SessionStepsBecomeOneDispatchAtTheDefaultLevel) {
  // No level flag is set here, so the default optimisation level applies.
  Environment env;
  ASSERT_TRUE(StateCopiesAcrossSteps(&env).ok());
  PassLog log;
  absl::StatusOr<Block*> block = env.Optimize();
  ASSERT_TRUE(block.ok()) << block.status();
  int dispatches = 0;
  for (Command* command : (*block)->commands()) dispatches += command->type() == Command::kDispatch;
  EXPECT_EQ(dispatches, 1) << (*block)->DebugString();
  // Besides the merge of the four dispatches, the log must show each of these resolutions being
  // reported for the session's step sequence.
  for (const char* line : {"RAW resolved: ", "RAR resolved: ", "WAW resolved: ", "DAW resolved: ",
                           "Merging 4 dispatches:  \n"}) {
    EXPECT_THAT(log.lines(), Contains(HasSubstr(line)));
  }
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
