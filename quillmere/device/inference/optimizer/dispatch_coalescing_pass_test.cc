// Dispatch coalescing over chains of a test stage: x (strided), w (shared) and the state h in;
// y (strided, optional) and the state h_out out.
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/ir/dispatch_command.h"
#include "quillmere/device/inference/optimizer/dispatch_coalescing_pass.h"
#include "quillmere/device/inference/optimizer/pass_test_util.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/test_device_driver.h"
#include "testing/quillmere/test_executables.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::EdgeSpec;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An edge whose axis 0 is marked as the dispatch stride axis; callers put the stride s on that
// axis, so a variant of stride s carries s rows there.
EdgeSpec Strided(std::string name, std::vector<int32_t> shape) {
  EdgeSpec edge(std::move(name), 8, std::move(shape));
  edge.dispatch_stride_axis = 0;
  return edge;
}

// Stage "S" with one variant per stride.
// How a test stage departs from the plain one.
struct StageShape {
  // With false, no y is added to any variant, so h_out becomes output 0 and is the only
  // strided-free result besides g.
  bool strided_output = true;
  // Adds an output g of shape [2] with no stride axis, after h_out.
  bool general_output = false;
  // With false, x is a plain [1, 2] edge in every variant, whatever its stride.
  bool strided_input = true;
  // The stride axis of y, which then has shape [2, s].
  int output_axis = 0;
};

// Starts from the default test spec, drops its variants and builds one per entry of `strides`.
// Inputs are always in the order x, w, h, and outputs in the order y (if present), h_out, g (if
// present). For example, strides {1, 2, 4} give three variants; the stride-4 one has x and y of
// shape [4, 2].
quillmere_testing::ExecutableSpec StageSpec(const std::vector<int>& strides,
                                            StageShape shape = {}) {
  quillmere_testing::ExecutableSpec spec = quillmere_testing::TestExecutableSpec({}, {});
  // Only the variants built below remain, so the stage supports exactly the listed strides.
  spec.variants.clear();
  for (int s : strides) {
    quillmere_testing::VariantSpec& variant = spec.variants.emplace_back();
    variant.dispatch_stride = s;
    variant.inputs = {shape.strided_input ? Strided("x", {s, 2}) : EdgeSpec("x", 8, {1, 2}),
                      EdgeSpec("w", 8, {2}), EdgeSpec("h", 8, {1, 2})};
    // Axis 0 reuses Strided; any other axis builds y as [2, s] and marks the requested axis.
    if (shape.strided_output && shape.output_axis == 0) {
      variant.outputs.push_back(Strided("y", {s, 2}));
    } else if (shape.strided_output) {
      EdgeSpec y("y", 8, {2, s});
      y.dispatch_stride_axis = shape.output_axis;
      variant.outputs.push_back(y);
    }
    variant.outputs.push_back(EdgeSpec("h_out", 8, {1, 2}));
    if (shape.general_output) variant.outputs.push_back(EdgeSpec("g", 8, {2}));
    // Pairing h with h_out lets one dispatch's h_out be fed as the next dispatch's h, the chain
    // the pass looks for.
    variant.state_edges = {{"h", "h_out"}};
  }
  return spec;
}

class DispatchCoalescingPassTest : public ::testing::Test {
 protected:
  // Replaces set_, so a test case that resets encoder_ calls this again to get a stage of its own
  // shape; any load error aborts the test.
  void LoadStage(const std::vector<int>& strides, StageShape shape = {}) {
    auto set = quillmere_testing::LoadTestExecutableSet(&driver_, {StageSpec(strides, shape)});
    CHECK_OK(set.status());
    set_ = *set;
  }

  // tensors_ owns each host tensor for the fixture's lifetime after the encoder has loaded it.
  TensorRef Load(TensorAttr attr) {
    tensors_.push_back(HostTensor(std::move(attr)));
    auto ref = encoder_->Load(*tensors_.back());
    CHECK_OK(ref.status());
    return *ref;
  }

  // Records `queues.size()` dispatches, dispatch i on queue `queues[i]`, each handing its state
  // to the next; each y is stored. `weights[i]` picks dispatch i's shared input.
  std::vector<std::vector<TensorRef>> RecordChain(std::vector<int> queues,
                                                  std::vector<int> weights = {}) {
    // Missing entries default to 0, so without `weights` every dispatch shares w[0].
    weights.resize(queues.size(), 0);
    // Two distinct shared inputs let a case give consecutive dispatches different w.
    std::vector<TensorRef> w = {Load(TensorAttr(DataType::kFloat32, {2})),
                                Load(TensorAttr(DataType::kFloat32, {2}))};
    // Only the first dispatch reads this state; each later one reads the previous dispatch's
    // h_out.
    TensorRef state = Load(TensorAttr(DataType::kFloat32, {1, 2}));
    // Looked up by name because h_out is output 1 when y exists and output 0 when it does not.
    const int state_out = FindIndexOfEdge(set_->outputs(), "h_out");
    std::vector<std::vector<TensorRef>> outputs;
    for (size_t i = 0; i < queues.size(); ++i) {
      TensorRef x = Load(TensorAttr(DataType::kFloat32, {1, 2}));
      auto out = encoder_->Dispatch(set_, std::vector<TensorRef>{x, w[weights[i]], state},
                                   DevicePlacement("test", queues[i]));
      CHECK_OK(out.status());
      // Chaining the state this way is what makes consecutive dispatches candidates for merging.
      state = (*out)[state_out];
      outputs.push_back(*out);
    }
    return outputs;
  }

  // Walks the block in command order, so index 0 is the earliest remaining dispatch.
  std::vector<DispatchCommand*> Dispatches() const {
    std::vector<DispatchCommand*> dispatches;
    for (Command* command : encoder_->block()->commands()) {
      if (command->type() == Command::kDispatch) {
        dispatches.push_back(static_cast<DispatchCommand*>(command));
      }
    }
    return dispatches;
  }

  int CountOf(Command::Type type) const {
    int count = 0;
    // The comparison adds 1 for each command of the given type and 0 otherwise.
    for (Command* command : encoder_->block()->commands()) count += command->type() == type;
    return count;
  }

  absl::Status RunPass() { return BlockPass::Apply<DispatchCoalescingPass>(encoder_->block()); }

  quillmere_testing::TestDeviceDriver driver_{"test", 2};
  std::shared_ptr<DeviceExecutableSet> set_;
  std::vector<std::unique_ptr<Tensor>> tensors_;
  // Cases that loop reset this to a new encoder so each starts from an empty block.
  std::unique_ptr<CommandEncoder> encoder_ = std::make_unique<CommandEncoder>();
};

// Four chained steps with strides 1, 2 and 4 available merge into one stride-4 dispatch. Its x is
// a concat of the four [1, 2] rows, its state output is the one the last step produced, and a
// split placed right after it yields each step's y.
TEST_F(DispatchCoalescingPassTest, FourStepsBecomeOneStrideFourDispatch) {
  LoadStage({1, 2, 4});
  std::vector<std::vector<TensorRef>> steps = RecordChain({0, 0, 0, 0});
  std::vector<std::unique_ptr<Tensor>> fetches;
  for (const auto& step : steps) {
    fetches.push_back(HostTensor(TensorAttr(DataType::kFloat32, {1, 2})));
    // Storing each y gives it a user, so the pass must rebuild every step's y from the merged
    // result.
    ASSERT_TRUE(encoder_->Store(step[0], *fetches.back()).ok());
  }
  // The log is created before the pass runs so its lines can be checked afterwards.
  PassLog log;
  ASSERT_TRUE(RunPass().ok());
  ASSERT_TRUE(encoder_->block()->Validate().ok()) << encoder_->block()->DebugString();
  ASSERT_EQ(Dispatches().size(), 1u);
  DispatchCommand* merged = Dispatches()[0];
  // Four steps of one row each give [4, 2], the x shape of the stride-4 variant.
  EXPECT_EQ(merged->input(0)->shape(), Shape({4, 2}));
  EXPECT_EQ(merged->input(0)->definition()->type(), Command::kConcat);
  EXPECT_EQ(merged->output(1), steps[3][1].value) << "the last step's state is handed over";
  // The split is expected as the very next command after the merged dispatch.
  Command* split = encoder_->block()->commands().next(merged);
  ASSERT_EQ(split->type(), Command::kSplit);
  // Piece j of the split must be the very value step j returned as y, so existing users keep
  // reading the same values.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(split->output(j), steps[j][0].value) << j;
  EXPECT_EQ(CountOf(Command::kConcat), 1);
  EXPECT_EQ(CountOf(Command::kSplit), 1);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Merging 4 dispatches:  \n")));
}

TEST_F(DispatchCoalescingPassTest, RunsAreCutToSupportedStrides) {
  struct Case {
    std::vector<int> strides;
    int steps;
    bool strided_output;
    size_t dispatches_after;
  };
  for (const Case& c : std::vector<Case>{
           {{1, 2}, 3, true, 2},  // the first two merge, the third stays
           {{1, 4}, 3, true, 3},  // no stride between 2 and 3
           {{2}, 2, false, 1},    // bit set of size 3: c = 2
       }) {
    // A fresh encoder drops the previous case's commands before the stage is reloaded.
    encoder_ = std::make_unique<CommandEncoder>();
    StageShape shape;
    shape.strided_output = c.strided_output;
    LoadStage(c.strides, shape);
    // The returned results are not used; only the dispatch count after the pass is checked.
    RecordChain(std::vector<int>(c.steps, 0));
    ASSERT_TRUE(RunPass().ok());
    EXPECT_EQ(Dispatches().size(), c.dispatches_after) << c.strides.size() << " " << c.steps;
    EXPECT_TRUE(encoder_->block()->Validate().ok());
  }
}

// The only stride is 4 and the run has three steps, so no supported stride fits and the pass fails
// with a precondition error instead of leaving the dispatches as they are.
TEST_F(DispatchCoalescingPassTest, NoStrideAtOrBelowTheRunLengthFails) {
  StageShape no_y;
  no_y.strided_output = false;
  LoadStage({4}, no_y);
  RecordChain({0, 0, 0});
  PassLog log;
  EXPECT_THAT(RunPass(), StatusIs(absl::StatusCode::kFailedPrecondition,
                                  "Executable S does not support minimum dispatch stride of 1"));
  EXPECT_THAT(log.errors(), ElementsAre("3 3 00001"));
}

TEST_F(DispatchCoalescingPassTest, DifferencesBetweenDispatchesAreNeverMergedAcross) {
  StageShape general;
  general.general_output = true;
  // Without a strided input the merged dispatch could not pick its variant, and pieces along
  // another axis than 0 could not be split back out.
  StageShape unstrided_input;
  unstrided_input.strided_input = false;
  StageShape output_axis_1;
  output_axis_1.output_axis = 1;
  struct Case {
    const char* name;
    std::vector<int> queues;
    std::vector<int> weights;
    StageShape shape;
    const char* log;
  };
  // Each case records two dispatches on stride {1, 2} and expects both to stay. The cases cover:
  // different queues, a different shared w, an extra output without a stride axis, an unstrided x,
  // and y striding along axis 1. Only the shared-input case checks a log line.
  for (const Case& c : std::vector<Case>{
           {"two queues", {0, 1}, {}, {}, ""},
           {"differing shared input", {0, 0}, {0, 1}, {}, "Shared input edge w differs: "},
           {"general output", {0, 0}, {}, general, ""},
           {"no strided input", {0, 0}, {}, unstrided_input, ""},
           {"strided output along axis 1", {0, 0}, {}, output_axis_1, ""},
       }) {
    encoder_ = std::make_unique<CommandEncoder>();
    LoadStage({1, 2}, c.shape);
    RecordChain(c.queues, c.weights);
    PassLog log;
    ASSERT_TRUE(RunPass().ok()) << c.name;
    EXPECT_EQ(Dispatches().size(), 2u) << c.name;
    // An empty log text means only the dispatch count is checked.
    if (*c.log != '\0') {
      EXPECT_THAT(log.lines(), Contains(HasSubstr(c.log))) << c.name;
    }
  }
}

TEST_F(DispatchCoalescingPassTest, StateThatDoesNotFlowOrADataDependencyKeepsDispatchesApart) {
  LoadStage({1, 2});
  // The second step reads the first one's strided output as its x, and starts from fresh state.
  TensorRef w = Load(TensorAttr(DataType::kFloat32, {2}));
  TensorRef h = Load(TensorAttr(DataType::kFloat32, {1, 2}));
  TensorRef x = Load(TensorAttr(DataType::kFloat32, {1, 2}));
  auto first = encoder_->Dispatch(set_, std::vector<TensorRef>{x, w, h}, DevicePlacement("test", 0));
  ASSERT_TRUE(first.ok());
  // Reading the first dispatch's y as x is a data dependency, so the two may not run as one
  // dispatch.
  auto second = encoder_->Dispatch(set_, std::vector<TensorRef>{(*first)[0], w, (*first)[1]},
                                  DevicePlacement("test", 0));
  ASSERT_TRUE(second.ok());
  // The third dispatch starts from the original h rather than the second's h_out, so the state
  // does not flow into it.
  auto third = encoder_->Dispatch(set_, std::vector<TensorRef>{x, w, h}, DevicePlacement("test", 0));
  ASSERT_TRUE(third.ok());
  PassLog log;
  ASSERT_TRUE(RunPass().ok());
  EXPECT_EQ(Dispatches().size(), 3u);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Unable to coalesce dispatches as a data "
                                              "dependency exists: \nLHS: ")));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("State edge does not flow: h(")));
}

TEST_F(DispatchCoalescingPassTest, AResultReadBackFromMemoryBeforeTheNextStepKeepsItsStep) {
  LoadStage({1, 2});
  auto fetch = HostTensor(TensorAttr(DataType::kFloat32, {1, 2}));
  auto bits = HostTensor(TensorAttr(DataType::kInt32, {1, 2}));
  TensorRef w = Load(TensorAttr(DataType::kFloat32, {2}));
  TensorRef h = Load(TensorAttr(DataType::kFloat32, {1, 2}));
  TensorRef x0 = Load(TensorAttr(DataType::kFloat32, {1, 2}));
  auto first = encoder_->Dispatch(set_, std::vector<TensorRef>{x0, w, h}, DevicePlacement("test", 0));
  ASSERT_TRUE(first.ok());
  // The stored result is read back, as other data, before the next step.
  ASSERT_TRUE(encoder_->Store((*first)[0], *fetch).ok());
  // Reinterprets the fetch buffer's bytes as int32, creating a memory read of what the first
  // step's store wrote.
  auto read = encoder_->Load(TensorAttr(DataType::kInt32, {1, 2}), fetch->buffer(), 0);
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(encoder_->Store(*read, *bits).ok());
  TensorRef x1 = Load(TensorAttr(DataType::kFloat32, {1, 2}));
  // The state does flow from the first step here, so only the store followed by the read keeps the
  // steps apart.
  ASSERT_TRUE(
      encoder_->Dispatch(set_, std::vector<TensorRef>{x1, w, (*first)[1]}, DevicePlacement("test", 0))
          .ok());
  PassLog log;
  ASSERT_TRUE(RunPass().ok());
  EXPECT_EQ(Dispatches().size(), 2u);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Unable to coalesce dispatches as a store of a "
                                              "result would move past another access")));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
