/*
 * Tests for the dispatch, print, signal-events and wait-events commands. Each test builds commands
 * in an IrTestBlock, checks the error text that Append returns for bad arguments, then evaluates
 * the command and checks buffers, captured stderr or event state. Dispatch tests share a fixture
 * that loads executable sets on one test driver. Output values get buffers through GiveBuffer
 * before evaluation, because evaluating without one fails.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/event.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command_test_util.h"
#include "quillmere/device/inference/ir/constant_command.h"
#include "quillmere/device/inference/ir/dispatch_command.h"
#include "quillmere/device/inference/ir/print_command.h"
#include "quillmere/device/inference/ir/signal_events_command.h"
#include "quillmere/device/inference/ir/wait_events_command.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/ir_test_block.h"
#include "testing/quillmere/test_device_driver.h"
#include "testing/quillmere/test_executables.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::EdgeSpec;
using ::quillmere_testing::ExecutableSpec;
using ::quillmere_testing::IrTestBlock;
using ::quillmere_testing::LoadTestExecutableSet;
using ::quillmere_testing::TestExecutableSpec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace command_testing;  // NOLINT: test helpers

// Short form for float32 tensor attributes, so the shapes in the tests stay readable.
TensorAttr F32(Shape shape) { return TensorAttr(DataType::kFloat32, shape); }

// Evaluates `command` on the queue it was placed on.
absl::Status EvaluatePlaced(Command* command) {
  // The resource set is local, and only its address goes into the context, so it lives only as
  // long as this call.
  ResourceSet resources;
  EvaluationContext context;
  context.resource_set = &resources;
  return command->Evaluate(&context);
}

class DispatchCommandTest : public ::testing::Test {
 protected:
  // Loads a set holding just this spec on the fixture's driver; CHECK_OK aborts the whole test
  // binary on a load failure instead of failing one test.
  std::shared_ptr<DeviceExecutableSet> Set(ExecutableSpec spec) {
    auto set = LoadTestExecutableSet(&driver_, {std::move(spec)});
    CHECK_OK(set.status());
    return *set;
  }
  // Appends a scalar bool constant command to the block, which counts toward the block's command
  // total, and returns its output for use as a dispatch predicate.
  Value* Constant(bool value) {
    auto constant = ConstantCommand::Append(ir_.block(), TensorAttr(DataType::kBool, {}),
                                            ScalarValue(DataType::kBool, {}, value ? 1 : 0));
    CHECK_OK(constant.status());
    return (*constant)->output(0);
  }

  // placement_ names this driver at index 0, which the first dispatch test expects to resolve to
  // driver_.queue(0).
  quillmere_testing::TestDeviceDriver driver_{"test"};
  IrTestBlock ir_;
  const DevicePlacement placement_{"test", 0};
};

TEST_F(DispatchCommandTest, BindsInputsAndOutputsAndRunsOnTheResolvedQueue) {
  // One input x and one output y, both of shape [4].
  auto set = Set(TestExecutableSpec({{"x", 8, {4}}}, {{"y", 8, {4}}}));
  Value* x = ir_.NewValue(F32({4}));
  GiveFloats(x, {1, 2, 3, 4});
  // A constant true predicate; the test expects the dispatch to be unpredicated and the block to
  // end up with a single command.
  Value* predicate = Constant(true);
  absl::StatusOr<DispatchCommand*> dispatch =
      DispatchCommand::Append(ir_.block(), set, predicate, {x}, placement_);
  ASSERT_TRUE(dispatch.ok()) << dispatch.status();
  EXPECT_FALSE((*dispatch)->is_predicated());
  EXPECT_EQ((*dispatch)->device_queue(), driver_.queue(0));
  EXPECT_EQ(ir_.block()->commands().size(), 1u) << "the unused true predicate is erased";
  EXPECT_THAT((*dispatch)->DebugStringShort(), HasSubstr("= dispatch(S.0, %v0.f32)"));
  EXPECT_THAT((*dispatch)->DebugString(), HasSubstr("in[x]: "));
  EXPECT_THAT(Json(**dispatch), HasSubstr("\"isPredicated\": false, \"executableSet\": {"));
  Value* y = (*dispatch)->output(0);
  EXPECT_EQ(y->shape(), Shape({4}));

  // x already holds floats but y has no buffer, so the first evaluation must fail; after
  // GiveBuffer the expected y equals x's elements.
  EXPECT_THAT(EvaluatePlaced(*dispatch), StatusIs(absl::StatusCode::kFailedPrecondition,
                                                   HasSubstr("Value has no buffer")));
  GiveBuffer(y);
  ASSERT_TRUE(EvaluatePlaced(*dispatch).ok());
  EXPECT_EQ(driver_.queue(0)->dispatch_count(), 1);
  EXPECT_THAT(Floats(y->buffer().get()), ElementsAre(1, 2, 3, 4));
}

TEST_F(DispatchCommandTest, RefusesWrongInputCountsAndTypes) {
  // The executable takes three inputs a, b and c, so two or four values are both refused with the
  // same wording.
  auto set = Set(TestExecutableSpec({{"a", 8, {4}}, {"b", 8, {4}}, {"c", 8, {4}}}, {{"y", 8, {4}}}));
  Value* f = ir_.NewValue(F32({4}));
  EXPECT_THAT(DispatchCommand::Append(ir_.block(), set, nullptr, {f, f}, placement_).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Executable requires 3 inputs but only 2 were provided"));
  EXPECT_THAT(DispatchCommand::Append(ir_.block(), set, nullptr, {f, f, f, f}, placement_).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Executable requires 3 inputs but only 4 were provided"));
  Value* ints = ir_.NewValue(TensorAttr(DataType::kInt32, {4}));
  // The int32 value sits in the second slot, so the error names input b.
  EXPECT_THAT(
      DispatchCommand::Append(ir_.block(), set, nullptr, {f, ints, f}, placement_).status(),
      StatusIs(absl::StatusCode::kInvalidArgument,
               HasSubstr("; Input b attributes do not match the expectations of the executable")));
  // Index 7 on the "test" device is refused with InvalidArgument even though the inputs match.
  EXPECT_EQ(DispatchCommand::Append(ir_.block(), set, nullptr, {f, f, f},
                                    DevicePlacement("test", 7))
                .status()
                .code(),
            absl::StatusCode::kInvalidArgument);
  // These appends pass no predicate, so no constant commands were added, and none of the failed
  // appends left a command behind.
  EXPECT_TRUE(ir_.block()->commands().empty());
}

// This set takes no predicate, so a constant false and a non-constant bool value are refused with
// the same text.
TEST_F(DispatchCommandTest, PredicateMustBeConstantTrue) {
  auto set = Set(TestExecutableSpec({{"x", 8, {4}}}, {{"y", 8, {4}}}));
  Value* x = ir_.NewValue(F32({4}));
  const std::string text =
      "Executable set S does not support predication but a non-constant predicate value was "
      "specified during dispatch";
  EXPECT_THAT(DispatchCommand::Append(ir_.block(), set, Constant(false), {x}, placement_).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, text));
  Value* dynamic = ir_.NewValue(TensorAttr(DataType::kBool, {}));
  EXPECT_THAT(DispatchCommand::Append(ir_.block(), set, dynamic, {x}, placement_).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, text));
}

// Two variants whose input x has stride axis 0, with extent 8 in variant 0 and 16 in variant 1.
TEST_F(DispatchCommandTest, ChoosesTheVariantWhoseStrideFitsOnce) {
  EdgeSpec x8("x", 8, {8, 2});
  x8.dispatch_stride_axis = 0;
  EdgeSpec x16("x", 8, {16, 2});
  x16.dispatch_stride_axis = 0;
  ExecutableSpec spec = TestExecutableSpec({x8}, {{"y", 8, {8}}});
  // Copy variant 0 and change only its shapes, so the two variants differ just in the extent along
  // the stride axis and in the output size.
  spec.variants.push_back(spec.variants[0]);
  spec.variants[1].inputs = {x16};
  spec.variants[1].outputs = {{"y", 8, {16}}};
  auto set = Set(spec);
  struct Case {
    int extent;
    int32_t variant;
  };
  // Extent 16 is expected to pick variant 1 with an output of 16 rows; extents 10 and 4 pick
  // variant 0 with 8 rows.
  for (const Case& c : std::vector<Case>{{16, 1}, {10, 0}, {4, 0}}) {
    absl::StatusOr<DispatchCommand*> dispatch = DispatchCommand::Append(
        ir_.block(), set, nullptr, {ir_.NewValue(F32({c.extent, 2}))}, placement_);
    ASSERT_TRUE(dispatch.ok()) << dispatch.status();
    EXPECT_EQ((*dispatch)->variant_index(), c.variant) << "extent " << c.extent;
    EXPECT_EQ((*dispatch)->output(0)->shape()[0], c.variant == 1 ? 16 : 8);
  }
}

// Appends a print and gives its output a buffer so the pass-through copy has a target. It returns
// what Evaluate wrote to stderr, and the status through the out-parameter.
std::string PrintOutput(IrTestBlock* ir, PrintDisplayMode mode, std::string message,
                        Value* value, absl::Status* status) {
  absl::StatusOr<PrintCommand*> print = PrintCommand::Append(ir->block(), mode, message, value);
  CHECK_OK(print.status());
  GiveBuffer((*print)->output(0));
  ::testing::internal::CaptureStderr();
  *status = Evaluate(ir, *print);
  return ::testing::internal::GetCapturedStderr();
}

TEST(PrintCommandTest, ModesChooseTheLines) {
  IrTestBlock ir;
  Value* value = ir.NewValue(F32({1, 4}));
  GiveFloats(value, {1, 2, 3, 4});
  absl::Status status;
  // Mode 1 with an empty message writes nothing at all.
  EXPECT_EQ(PrintOutput(&ir, kPrintMessage, "", value, &status), "");
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(PrintOutput(&ir, kPrintMessage, "M", value, &status), "M\n");
  // Mode 3 writes "M " and the attribute line, then a line summarising the elements.
  const std::string values = PrintOutput(&ir, kPrintValues, "M", value, &status);
  EXPECT_THAT(values, ::testing::StartsWith("M float32 [1,4] (unquant)\n"));
  EXPECT_THAT(values, HasSubstr("4"));
  // Not quantized: mode 7 adds no raw line.
  const std::string raw = PrintOutput(&ir, kPrintRawValues, "M", value, &status);
  EXPECT_EQ(raw, values);
  // Two lines: the attribute line and the summary.
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 2);
}

TEST(PrintCommandTest, PassesTheValueThroughAndEscapesOnlyQuotesAndBackslashes) {
  IrTestBlock ir;
  Value* value = ir.NewValue(F32({2}));
  GiveFloats(value, {5, 6});
  absl::StatusOr<PrintCommand*> print =
      PrintCommand::Append(ir.block(), kPrintMessage, "a\"b\\c\nd", value);
  ASSERT_TRUE(print.ok());
  Value* out = (*print)->output(0);
  EXPECT_TRUE(TensorAttr::Equal(out->attr(), value->attr()));
  // In the JSON only the quote and the backslash are escaped; the newline appears raw.
  EXPECT_THAT(Json(**print),
              HasSubstr("\"printDisplayMode\": 1, \"message\": \"a\\\"b\\\\c\nd\", "));
  GiveBuffer(out);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(Evaluate(&ir, *print).ok());
  ::testing::internal::GetCapturedStderr();
  // The output receives the input's elements through the pass-through copy.
  EXPECT_THAT(Floats(out->buffer().get()), ElementsAre(5, 6));
}

TEST(EventCommandsTest, SignalStopsAtTheFirstFailure) {
  IrTestBlock ir;
  ref_ptr<Event> first = make_ref<Event>("e0");
  ref_ptr<Event> second = make_ref<Event>("e1");
  // e0 is now signalled, so the command's own signal of it is expected to fail.
  ASSERT_TRUE(first->Signal().ok());  // a second signal of it fails
  absl::StatusOr<SignalEventsCommand*> signal =
      SignalEventsCommand::Append(ir.block(), {first, second});
  ASSERT_TRUE(signal.ok());
  EXPECT_THAT((*signal)->DebugStringShort(), HasSubstr("signal_events(, e0, e1)"));
  EXPECT_THAT((*signal)->DebugString(), HasSubstr("  event: e1\n"));
  // The failure on e0 stops evaluation before e1, which is still not live afterwards.
  EXPECT_FALSE(Evaluate(&ir, *signal).ok());
  EXPECT_FALSE(second->is_live());

  ref_ptr<Event> third = make_ref<Event>("e2");
  (*signal)->set_events({third});
  ASSERT_TRUE(Evaluate(&ir, *signal).ok());
  EXPECT_TRUE(third->status().ok());
}

TEST(EventCommandsTest, WaitFailsOnTheFirstEventAndWaitsOnNoOther) {
  IrTestBlock ir;
  ref_ptr<Event> first = make_ref<Event>("e0");
  // A timeout on e0 is expected to be the first and only outcome.
  first->set_live();  // queued but never signalled
  // Not live: waiting on these would fail with FailedPrecondition instead.
  ref_ptr<Event> second = make_ref<Event>("e1");
  ref_ptr<Event> third = make_ref<Event>("e2");
  absl::StatusOr<WaitEventsCommand*> wait = WaitEventsCommand::Append(
      ir.block(), {first, second, third}, absl::Milliseconds(10));
  ASSERT_TRUE(wait.ok());
  EXPECT_EQ((*wait)->timeout(), absl::Milliseconds(10));
  EXPECT_THAT(Json(**wait), HasSubstr("\"events\": [{"));
  // DeadlineExceeded rather than FailedPrecondition shows that evaluation stopped at e0.
  EXPECT_EQ(Evaluate(&ir, *wait).code(), absl::StatusCode::kDeadlineExceeded);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
