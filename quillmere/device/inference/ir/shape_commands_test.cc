/*
 * Tests the gather, scatter-update, concat, split, stack and unstack commands on a test block. For
 * each command the tests check which Append calls are accepted, the output shapes, the debug text
 * and JSON, and what Evaluate produces or refuses. Values get buffers through the test helpers
 * before evaluation, and results are read back as floats.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command_test_util.h"
#include "quillmere/device/inference/ir/concat_command.h"
#include "quillmere/device/inference/ir/gather_command.h"
#include "quillmere/device/inference/ir/scatter_update_command.h"
#include "quillmere/device/inference/ir/split_command.h"
#include "quillmere/device/inference/ir/stack_command.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/ir_test_block.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::IrTestBlock;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace command_testing;  // NOLINT: test helpers

// Shorthand for a float32 tensor attribute of the given shape.
TensorAttr F32(Shape shape) { return TensorAttr(DataType::kFloat32, shape); }

TEST(GatherCommandTest, SelectsRowsByConstantIndicesOnAxisZeroOrItsNegativeForm) {
  // Axis -2 on a rank-2 value resolves to 0, so both passes must report axis 0 and give the same
  // rows.
  for (int axis : {0, -2}) {
    IrTestBlock ir;
    Value* data = ir.NewValue(F32({4, 3}));
    GiveFloats(data, Counting(12));
    absl::StatusOr<GatherCommand*> gather =
        GatherCommand::Append(ir.block(), data, Indices(&ir, {3, 0}), axis);
    ASSERT_TRUE(gather.ok()) << gather.status();
    EXPECT_EQ((*gather)->axis(), 0);
    Value* out = (*gather)->output(0);
    EXPECT_EQ(out->shape(), Shape({2, 3}));
    EXPECT_THAT((*gather)->DebugStringShort(), HasSubstr("gather(%v0.f32, %c1.i32, 0)"));
    EXPECT_THAT(Json(**gather), HasSubstr("\"axis\": 0, "));
    // The output gets its buffer only after Append; evaluation needs one to copy into.
    GiveBuffer(out);
    ASSERT_TRUE(Evaluate(&ir, *gather).ok());
    // With the expected data 0 to 11 laid out row by row, index 3 picks 9, 10, 11 and index 0
    // picks 0, 1, 2.
    EXPECT_THAT(Floats(out->buffer().get()), ElementsAre(9, 10, 11, 0, 1, 2)) << "axis " << axis;
  }
}

TEST(GatherCommandTest, ScalarIndexOnAxisOneTakesAColumn) {
  IrTestBlock ir;
  Value* data = ir.NewValue(F32({4, 3}));
  GiveFloats(data, Counting(12));
  // A rank-0 int32 constant holding 2; a scalar index drops the gathered axis, so [4,3] gathers to
  // [4].
  absl::StatusOr<ConstantCommand*> index = ConstantCommand::Append(
      ir.block(), TensorAttr(DataType::kInt32, {}), ScalarValue(DataType::kInt32, {}, 2));
  ASSERT_TRUE(index.ok());
  absl::StatusOr<GatherCommand*> gather =
      GatherCommand::Append(ir.block(), data, (*index)->output(0), 1);
  ASSERT_TRUE(gather.ok()) << gather.status();
  Value* out = (*gather)->output(0);
  EXPECT_EQ(out->shape(), Shape({4}));
  GiveBuffer(out);
  ASSERT_TRUE(Evaluate(&ir, *gather).ok());
  // Element 2 of each row of 0 to 11 gives 2, 5, 8, 11.
  EXPECT_THAT(Floats(out->buffer().get()), ElementsAre(2, 5, 8, 11));
}

TEST(GatherCommandTest, RefusesBadAxesIndicesAndDynamicIndices) {
  IrTestBlock ir;
  Value* data = ir.NewValue(F32({4, 3}));
  // A rank-2 value takes axes 0 and 1 only, so 2 is refused.
  EXPECT_THAT(GatherCommand::Append(ir.block(), data, Indices(&ir, {3, 0}), 2).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Axis 2 invalid; must be between 0 and 2"));
  // An index value with zero elements is refused at Append.
  Value* empty = ir.NewValue(TensorAttr(DataType::kInt32, {0}));
  EXPECT_THAT(GatherCommand::Append(ir.block(), data, empty, 0).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Input indices are invalid"));

  // Non-constant indices pass Append; the refusal comes only at Evaluate.
  Value* dynamic = ir.NewValue(TensorAttr(DataType::kInt32, {2}));
  absl::StatusOr<GatherCommand*> gather = GatherCommand::Append(ir.block(), data, dynamic, 0);
  ASSERT_TRUE(gather.ok());
  EXPECT_THAT(Evaluate(&ir, *gather),
              StatusIs(absl::StatusCode::kUnimplemented, "Dynamic gather not yet implemented"));
}

TEST(GatherCommandTest, IndexPastTheDataIsRefusedByTheQueue) {
  IrTestBlock ir;
  Value* data = ir.NewValue(F32({4, 3}));
  GiveFloats(data, Counting(12));
  // Append does not range-check constant indices: 4 is one past the last row and -1 is before the
  // first. Both fail only when the queue copies.
  for (int32_t bad : {4, -1}) {
    absl::StatusOr<GatherCommand*> gather =
        GatherCommand::Append(ir.block(), data, Indices(&ir, {bad}), 0);
    ASSERT_TRUE(gather.ok());
    GiveBuffer((*gather)->output(0));
    EXPECT_EQ(Evaluate(&ir, *gather).code(), absl::StatusCode::kOutOfRange) << bad;
  }
}

TEST(ScatterUpdateCommandTest, WritesOnlyTheIndexedRows) {
  IrTestBlock ir;
  Value* data = ir.NewValue(F32({5, 2}));
  Value* updates = ir.NewValue(F32({2, 2}));
  GiveFloats(updates, {1, 2, 3, 4});
  absl::StatusOr<ScatterUpdateCommand*> scatter =
      ScatterUpdateCommand::Append(ir.block(), data, Indices(&ir, {4, 1}), updates);
  ASSERT_TRUE(scatter.ok()) << scatter.status();
  Value* out = (*scatter)->output(0);
  EXPECT_TRUE(TensorAttr::Equal(out->attr(), data->attr()));
  // Filling the output with -1 first shows which rows the copies leave untouched.
  GiveFloats(out, std::vector<float>(10, -1));
  ASSERT_TRUE(Evaluate(&ir, *scatter).ok());
  // Rows are 8 bytes, so (1,2) lands at row 4, elements 8 and 9, and (3,4) lands at row 1,
  // elements 2 and 3.
  EXPECT_THAT(Floats(out->buffer().get()), ElementsAre(-1, -1, 3, 4, -1, -1, -1, -1, 1, 2));
}

TEST(ScatterUpdateCommandTest, RefusesOtherIndexRanksTypesAndRanks) {
  IrTestBlock ir;
  Value* data = ir.NewValue(F32({5, 2}));
  // Rank-2 indices are refused before any other check.
  Value* matrix_indices = ir.NewValue(TensorAttr(DataType::kInt32, {1, 1}));
  EXPECT_THAT(ScatterUpdateCommand::Append(ir.block(), data, matrix_indices, data).status(),
              StatusIs(absl::StatusCode::kUnimplemented,
                       "ScatterUpdate currently only supports 1-D indices"));
  Value* indices = Indices(&ir, {0});
  Value* ints = ir.NewValue(TensorAttr(DataType::kInt32, {1, 2}));
  // int32 updates against float32 data fail the compatibility check, not the rank check.
  EXPECT_EQ(ScatterUpdateCommand::Append(ir.block(), data, indices, ints).status().code(),
            absl::StatusCode::kInvalidArgument);
  // A rank-1 update row against rank-2 data passes compatibility but fails the rank comparison.
  Value* row = ir.NewValue(F32({2}));
  EXPECT_THAT(ScatterUpdateCommand::Append(ir.block(), data, indices, row).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Input inner shape and update element shape mismatch; input: %v0.f32, "
                       "updates: %v4.f32"));
  // A non-constant index value; the data also serves as its own updates, and Append succeeds.
  Value* dynamic = ir.NewValue(TensorAttr(DataType::kInt32, {1}));
  absl::StatusOr<ScatterUpdateCommand*> scatter =
      ScatterUpdateCommand::Append(ir.block(), data, dynamic, data);
  ASSERT_TRUE(scatter.ok());
  EXPECT_THAT(Evaluate(&ir, *scatter), StatusIs(absl::StatusCode::kUnimplemented,
                                               "Dynamic ScatterUpdate not yet implemented"));
}

TEST(ConcatCommandTest, JoinsAlongTheLastAxisRowByRow) {
  // Axis -1 on rank 2 resolves to 1, so both passes must give the same layout.
  for (int axis : {1, -1}) {
    IrTestBlock ir;
    Value* a = ir.NewValue(F32({2, 3}));
    Value* b = ir.NewValue(F32({2, 5}));
    GiveFloats(a, {0, 1, 2, 3, 4, 5});
    GiveFloats(b, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    absl::StatusOr<ConcatCommand*> concat = ConcatCommand::Append(ir.block(), {a, b}, axis);
    ASSERT_TRUE(concat.ok()) << concat.status();
    Value* out = (*concat)->output(0);
    EXPECT_EQ(out->shape(), Shape({2, 8}));
    GiveBuffer(out);
    ASSERT_TRUE(Evaluate(&ir, *concat).ok());
    // 12 and 20 bytes at 0 and 12, then 12 and 20 bytes at 32 and 44.
    EXPECT_THAT(Floats(out->buffer().get()),
                ElementsAreArray({0, 1, 2, 10, 11, 12, 13, 14, 3, 4, 5, 15, 16, 17, 18, 19}));
  }
}

TEST(ConcatCommandTest, RefusesMismatchedInputs) {
  IrTestBlock ir;
  Value* a = ir.NewValue(F32({2, 3}));
  Value* rows = ir.NewValue(F32({3, 3}));
  Value* deeper = ir.NewValue(F32({2, 3, 1}));
  Value* ints = ir.NewValue(TensorAttr(DataType::kInt32, {2, 3}));
  Value* scalar = ir.NewValue(F32({}));
  // The inputs differ along dimension 0, which must match when joining on axis 1.
  EXPECT_THAT(ConcatCommand::Append(ir.block(), {a, rows}, 1).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Concat axis=1 input[1] [3,3] differs along dimension 0 from input[0] [2,3]"));
  EXPECT_THAT(ConcatCommand::Append(ir.block(), {a, deeper}, 1).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Concat input[0] has shape [2,3] but input[1] does not match in rank: "
                       "[2,3,1]"));
  // The same shape with a different element type fails the quantization comparison.
  EXPECT_THAT(ConcatCommand::Append(ir.block(), {a, ints}, 1).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       HasSubstr("; Quantization param mismatch in call to ConcatCommand")));
  // Scalars have no axis to join along.
  EXPECT_THAT(ConcatCommand::Append(ir.block(), {scalar}, 0).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Cannot concatenate scalars (use Stack instead)"));
  EXPECT_EQ(ConcatCommand::Append(ir.block(), {}, 0).status().code(),
            absl::StatusCode::kInvalidArgument);
  // None of the failed Appends above left a command in the block.
  EXPECT_TRUE(ir.block()->commands().empty());
}

TEST(SplitCommandTest, CutsTheLeadingRowsBySizes) {
  IrTestBlock ir;
  Value* x = ir.NewValue(F32({6, 2}));
  GiveFloats(x, Counting(12));
  // Sizes 1 and 2 sum to 3, which divides 6. The pieces cover rows 0 to 2, and rows 3 to 5 go
  // nowhere.
  absl::StatusOr<SplitCommand*> split = SplitCommand::Append(ir.block(), x, {1, 2}, 0);
  ASSERT_TRUE(split.ok()) << split.status();
  ASSERT_EQ((*split)->output_count(), 2);
  EXPECT_EQ((*split)->output(0)->shape(), Shape({1, 2}));
  EXPECT_EQ((*split)->output(1)->shape(), Shape({2, 2}));
  EXPECT_THAT((*split)->DebugStringShort(), HasSubstr("split(%v0.f32, [1,2], 0)"));
  EXPECT_THAT(Json(**split), HasSubstr("\"splitSize\": [1,2], \"axis\": 0, "));
  GiveBuffer((*split)->output(0));
  GiveBuffer((*split)->output(1));
  // Output 0 takes input bytes 0 to 7 and output 1 the next 16, each copy starting where the last
  // one ended.
  ASSERT_TRUE(Evaluate(&ir, *split).ok());
  EXPECT_THAT(Floats((*split)->output(0)->buffer().get()), ElementsAre(0, 1));
  EXPECT_THAT(Floats((*split)->output(1)->buffer().get()), ElementsAre(2, 3, 4, 5));
}

TEST(SplitCommandTest, RefusesBadSizesAndAxes) {
  IrTestBlock ir;
  Value* x = ir.NewValue(F32({6, 2}));
  // 6 % 4 is 2, so a single size of 4 does not divide the extent.
  EXPECT_THAT(SplitCommand::Append(ir.block(), x, {4}, 0).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Split of [4] does not evenly divide axis 0 of [6,2]"));
  EXPECT_THAT(SplitCommand::Append(ir.block(), x, {0, 0}, 0).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Split size sums to zero"));
  // Axis 1 is refused as unimplemented before any size is looked at.
  EXPECT_THAT(SplitCommand::Append(ir.block(), x, {3, 3}, 1).status(),
              StatusIs(absl::StatusCode::kUnimplemented, "Split currently only supports axis 0"));
  // -2 and 5 sum to 3, which divides 6, so only the negative-size check refuses this.
  EXPECT_EQ(SplitCommand::Append(ir.block(), x, {-2, 5}, 0).status().code(),
            absl::StatusCode::kInvalidArgument);
  // A scalar has no axis 0 to cut.
  EXPECT_EQ(SplitCommand::Append(ir.block(), ir.NewValue(F32({})), {1}, 0).status().code(),
            absl::StatusCode::kInvalidArgument);
}

TEST(StackCommandTest, StacksButCannotEvaluate) {
  IrTestBlock ir;
  std::vector<Value*> inputs = {ir.NewValue(F32({2, 3})), ir.NewValue(F32({2, 3})),
                                ir.NewValue(F32({2, 3}))};
  absl::StatusOr<StackCommand*> stack = StackCommand::Append(ir.block(), inputs, 0);
  ASSERT_TRUE(stack.ok()) << stack.status();
  // Three [2,3] inputs stacked on axis 0 gain a leading dimension of 3.
  EXPECT_EQ((*stack)->output(0)->shape(), Shape({3, 2, 3}));
  EXPECT_TRUE((*stack)->HasSideEffects()) << "evaluation must reach the error, not skip it";
  EXPECT_THAT(Evaluate(&ir, *stack),
              StatusIs(absl::StatusCode::kUnimplemented, "Not yet implemented"));

  // The fourth input, [3,2], holds as many elements but not the same shape; the message names it
  // first and the first input's shape second.
  inputs.push_back(ir.NewValue(F32({3, 2})));
  EXPECT_THAT(StackCommand::Append(ir.block(), inputs, 0).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Stack inputs do not have the same shape ([3,2] != [2,3])"));
  // Any nonzero axis is refused as unimplemented.
  EXPECT_EQ(StackCommand::Append(ir.block(), inputs, 1).status().code(),
            absl::StatusCode::kUnimplemented);
  EXPECT_EQ(StackCommand::Append(ir.block(), {}, 0).status().code(),
            absl::StatusCode::kInvalidArgument);
  // A rank-6 input would stack to rank 7, past the rank limit.
  Value* six = ir.NewValue(F32({1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(StackCommand::Append(ir.block(), {six}, 0).status().code(),
            absl::StatusCode::kInvalidArgument);
}

TEST(UnstackCommandTest, GivesOneOutputPerRow) {
  IrTestBlock ir;
  absl::StatusOr<UnstackCommand*> unstack =
      UnstackCommand::Append(ir.block(), ir.NewValue(F32({3, 4})), 0);
  ASSERT_TRUE(unstack.ok()) << unstack.status();
  // One output per row of [3,4], each of shape [4].
  ASSERT_EQ((*unstack)->output_count(), 3);
  for (Value* out : (*unstack)->outputs()) EXPECT_EQ(out->shape(), Shape({4}));
  EXPECT_THAT(Evaluate(&ir, *unstack),
              StatusIs(absl::StatusCode::kUnimplemented, "Not yet implemented"));
  EXPECT_EQ(UnstackCommand::Append(ir.block(), ir.NewValue(F32({})), 0).status().code(),
            absl::StatusCode::kInvalidArgument);
  // Axis 1 is refused as unimplemented before the axis is resolved against rank 1.
  EXPECT_EQ(UnstackCommand::Append(ir.block(), ir.NewValue(F32({3})), 1).status().code(),
            absl::StatusCode::kUnimplemented);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
