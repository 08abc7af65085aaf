/*
 * Exercises the shape-moving builtin kernels through OpModel: each test declares graph inputs,
 * constants and outputs, wires one or more operators, builds, fills inputs by position and
 * compares output shapes and values with results worked out by hand. Positions follow the order of
 * the Input and Output calls, so a model with several operators reads each output by the order it
 * was declared. Most inputs count 0, 1, 2, ... so an output value names the flat input index it
 * came from. Several tests set out-of-range index values and expect Invoke to return an error
 * instead of a result.
 */
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/test_util.h"

namespace tflite {
namespace {

using testing::ExpectNear;
using testing::OpModel;
using testing::Quant;

// Returns n floats counting up from 0; on input [2, 3, 4] element (i, j, k) then holds 12i + 4j +
// k, which is how the expected values below are derived.
std::vector<float> Iota(int n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}

// One strided-slice case: begin, end and strides hold one entry per slice specification, each mask
// is a bit field where bit n refers to entry n, and shape and values are the expected output.
struct StridedSliceCase {
  const char* name;
  std::vector<int32_t> begin, end, strides;
  int begin_mask, end_mask, ellipsis_mask, new_axis_mask, shrink_mask;
  std::vector<int> shape;
  std::vector<float> values;
};

// Input [2, 3, 4] = 0..23.
TEST(StridedSliceTest, MasksAndStridesMatchHandComputedResults) {
  // In "begin and end masks", begin_mask 0b110 starts axes 1 and 2 at 0 and end_mask 0b001 runs
  // axis 0 to its end, so i = 1, j = 0 and k = 0, 2 (stride 2) give 12 and 14. In "ellipsis then
  // index", entry 0 is the ellipsis over axes 0 and 1 and entry 1 picks k = 2 and shrinks it away.
  // In "clamped range", begin -10 clamps to 0 and ends of 100 to the dimension sizes, leaving 7,
  // 11, 19, 23.
  const std::vector<StridedSliceCase> cases = {
      {"plain", {0, 1, 1}, {2, 3, 3}, {1, 1, 1}, 0, 0, 0, 0, 0, {2, 2, 2},
       {5, 6, 9, 10, 17, 18, 21, 22}},
      {"begin and end masks", {1, 0, 0}, {0, 1, 4}, {1, 1, 2}, 0b110, 0b001, 0, 0, 0,
       {1, 1, 2}, {12, 14}},
      {"negative stride", {-1, -1, -1}, {0, 0, 0}, {-1, -2, -3}, 0, 0b111, 0, 0, 0, {2, 2, 2},
       {23, 20, 15, 12, 11, 8, 3, 0}},
      {"ellipsis then index", {0, 2}, {0, 3}, {1, 1}, 0, 0, 0b01, 0, 0b10, {2, 3},
       {2, 6, 10, 14, 18, 22}},
      {"new axis and shrink", {1, 0, 0}, {2, 0, 2}, {1, 1, 1}, 0, 0, 0, 0b010, 0b001,
       {1, 2, 4}, {12, 13, 14, 15, 16, 17, 18, 19}},
      {"clamped range", {-10, 1, 3}, {10, 100, 100}, {1, 1, 1}, 0, 0, 0, 0, 0, {2, 2, 1},
       {7, 11, 19, 23}},
      {"empty", {1, 2, 0}, {1, 3, 4}, {1, 1, 1}, 0, 0, 0, 0, 0, {0, 1, 4}, {}},
  };
  for (const StridedSliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs with begin, end and strides as constants in the model, and again as graph
    // inputs (positions 1 to 3) whose values arrive only after Build.
    for (bool constant : {true, false}) {
      OpModel m;
      int in = m.Input(TensorType_FLOAT32, {2, 3, 4});
      const int n = static_cast<int>(c.begin.size());
      int b, e, s;
      if (constant) {
        b = m.Const(TensorType_INT32, {n}, c.begin);
        e = m.Const(TensorType_INT32, {n}, c.end);
        s = m.Const(TensorType_INT32, {n}, c.strides);
      } else {
        b = m.Input(TensorType_INT32, {n});
        e = m.Input(TensorType_INT32, {n});
        s = m.Input(TensorType_INT32, {n});
      }
      // No shape is given; Shape(0) reads back whatever the kernel sets.
      int out = m.Output(TensorType_FLOAT32);
      m.Op(BuiltinOperator_STRIDED_SLICE, {in, b, e, s}, {out},
           BuiltinOptions_StridedSliceOptions, [&c](flatbuffers::FlatBufferBuilder& fb) {
             return CreateStridedSliceOptions(fb, c.begin_mask, c.end_mask, c.ellipsis_mask,
                                              c.new_axis_mask, c.shrink_mask)
                 .Union();
           });
      ASSERT_TRUE(m.Build()) << m.errors();
      m.SetFloat(0, Iota(24));
      if (!constant) {
        m.Set(1, c.begin);
        m.Set(2, c.end);
        m.Set(3, c.strides);
      }
      ASSERT_TRUE(m.Invoke()) << m.errors();
      EXPECT_EQ(m.Shape(0), c.shape);
      EXPECT_EQ(m.Get<float>(0), c.values);
    }
  }
}

// A rank-1 input of 3 with shrink_axis_mask 1: a runtime begin of 3 lies past the last index and
// must fail Invoke, while -1 counts from the end (index 2) and must then succeed on the same built
// model.
TEST(StridedSliceTest, ShrinkIndexOutsideTheInputFails) {
  OpModel m;
  int in = m.Input(TensorType_FLOAT32, {3});
  int b = m.Input(TensorType_INT32, {1});
  int e = m.Const<int32_t>(TensorType_INT32, {1}, {0});
  int s = m.Const<int32_t>(TensorType_INT32, {1}, {1});
  int out = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_STRIDED_SLICE, {in, b, e, s}, {out}, BuiltinOptions_StridedSliceOptions,
       [](flatbuffers::FlatBufferBuilder& fb) {
         return CreateStridedSliceOptions(fb, 0, 0, 0, 0, 1).Union();
       });
  ASSERT_TRUE(m.Build()) << m.errors();
  m.Set<int32_t>(1, {3});
  EXPECT_FALSE(m.Invoke());
  m.Set<int32_t>(1, {-1});
  ASSERT_TRUE(m.Invoke()) << m.errors();
}

// A stride longer than its dimension takes one element, however long: the largest 64-bit ones
// included.
TEST(StridedSliceTest, HugeStridesTakeOneElement) {
  // Input [4, 3] holds 3i + j. With begin {1, 2} and strides {2^62, max}, one step leaves each
  // axis, so only 5 is taken; stride -2^62 from row 3 takes row 3 alone, 9, 10, 11; with both
  // strides at the int64 minimum, whose negation is not representable, begin {3, 2} still yields
  // 11.
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    std::vector<int64_t> begin, end, strides;
    std::vector<int> shape;
    std::vector<float> values;
  } cases[] = {
      {{1, 2}, {4, 3}, {int64_t{1} << 62, kMax}, {1, 1}, {5}},
      {{3, 0}, {0, 3}, {-(int64_t{1} << 62), 1}, {1, 3}, {9, 10, 11}},
      {{3, 2}, {0, 0}, {kMin, kMin}, {1, 1}, {11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.strides));
    OpModel m;
    int in = m.Input(TensorType_FLOAT32, {4, 3});
    int b = m.Const<int64_t>(TensorType_INT64, {2}, c.begin);
    int e = m.Const<int64_t>(TensorType_INT64, {2}, c.end);
    int s = m.Const<int64_t>(TensorType_INT64, {2}, c.strides);
    int out = m.Output(TensorType_FLOAT32);
    m.Op(BuiltinOperator_STRIDED_SLICE, {in, b, e, s}, {out}, BuiltinOptions_StridedSliceOptions,
         [](flatbuffers::FlatBufferBuilder& fb) {
           // Default options: every mask is 0.
           return CreateStridedSliceOptions(fb).Union();
         });
    ASSERT_TRUE(m.Build()) << m.errors();
    m.SetFloat(0, Iota(12));
    ASSERT_TRUE(m.Invoke()) << m.errors();
    EXPECT_EQ(m.Shape(0), c.shape);
    EXPECT_EQ(m.Get<float>(0), c.values);
  }
}

// 64-bit multiples and slice bounds at the edges of their range fail the run, never overflow.
TEST(TileSliceTest, ExtremeIndexValuesFailTheRun) {
  // Two operators share one input: graph inputs are 0 data, 1 multiples, 2 begin, 3 size; outputs
  // are 0 tiled, 1 sliced. A valid run first checks tile by 2 gives [8] and slice from 1 with size
  // -1 (to the end) gives 2, 3, 4. Each bad value is then set while the other operator's inputs
  // stay valid: 4 * 2^62 is 2^64, past int64, and 1 + int64 max overflows the slice end.
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  OpModel m;
  int in = m.Input(TensorType_FLOAT32, {4});
  int multiples = m.Input(TensorType_INT64, {1});
  int tiled = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_TILE, {in, multiples}, {tiled});
  int begin = m.Input(TensorType_INT64, {1});
  int size = m.Input(TensorType_INT64, {1});
  int sliced = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_SLICE, {in, begin, size}, {sliced});
  ASSERT_TRUE(m.Build()) << m.errors();
  m.SetFloat(0, {1, 2, 3, 4});
  m.Set<int64_t>(1, {2});
  m.Set<int64_t>(2, {1});
  m.Set<int64_t>(3, {-1});
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Shape(0), (std::vector<int>{8}));
  EXPECT_EQ(m.Get<float>(1), (std::vector<float>{2, 3, 4}));
  for (int64_t multiple : {int64_t{1} << 62, std::numeric_limits<int64_t>::max(), kMin}) {
    m.Set<int64_t>(1, {multiple});
    EXPECT_FALSE(m.Invoke()) << multiple;
  }
  // Multiples back to 1, so only the slice's begin can fail; size is still -1 here.
  m.Set<int64_t>(1, {1});
  m.Set<int64_t>(2, {kMin});
  EXPECT_FALSE(m.Invoke());
  m.Set<int64_t>(2, {1});
  m.Set<int64_t>(3, {std::numeric_limits<int64_t>::max()});
  EXPECT_FALSE(m.Invoke());
}

// Params [2, 3, 2] hold 6i + 2j + k; gathering on axis 1 with indices [[2, 0], [1, 1]] replaces
// that axis by the index shape, [2, 2, 2, 2], and for i = 0 rows j = 2, 0, 1, 1 give {4, 5}, {0,
// 1}, {2, 3}, {2, 3}.
TEST(GatherTest, MiddleAxisWithRank2IndicesInt64) {
  OpModel m;
  int params = m.Input(TensorType_FLOAT32, {2, 3, 2});
  int idx = m.Const<int64_t>(TensorType_INT64, {2, 2}, {2, 0, 1, 1});
  int out = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_GATHER, {params, idx}, {out}, BuiltinOptions_GatherOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateGatherOptions(b, 1).Union(); });
  ASSERT_TRUE(m.Build()) << m.errors();
  m.SetFloat(0, Iota(12));
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Shape(0), (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(m.Get<float>(0), (std::vector<float>{4, 5, 0, 1, 2, 3, 2, 3, 10, 11, 6, 7, 8, 9, 8,
                                                 9}));
}

// Three operators on the same [2, 3] input 1..6: tile by {2, 2} gives [4, 6], reversing axes 0 and
// -1 (the last) reverses the whole flat order, and the {1, 0} transpose gives [3, 2].
TEST(TileReverseTransposeTest, MoveElementsAsExpected) {
  OpModel m;
  int in = m.Input(TensorType_INT32, {2, 3});
  int mult = m.Const<int32_t>(TensorType_INT32, {2}, {2, 2});
  int tiled = m.Output(TensorType_INT32);
  m.Op(BuiltinOperator_TILE, {in, mult}, {tiled});
  int axes = m.Const<int32_t>(TensorType_INT32, {2}, {0, -1});
  int reversed = m.Output(TensorType_INT32);
  m.Op(BuiltinOperator_REVERSE_V2, {in, axes}, {reversed});
  int perm = m.Const<int32_t>(TensorType_INT32, {2}, {1, 0});
  int transposed = m.Output(TensorType_INT32);
  m.Op(BuiltinOperator_TRANSPOSE, {in, perm}, {transposed});
  ASSERT_TRUE(m.Build()) << m.errors();
  m.Set<int32_t>(0, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Shape(0), (std::vector<int>{4, 6}));
  EXPECT_EQ(m.Get<int32_t>(0), (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6,
                                                     1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}));
  EXPECT_EQ(m.Get<int32_t>(1), (std::vector<int32_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(m.Shape(2), (std::vector<int>{3, 2}));
  EXPECT_EQ(m.Get<int32_t>(2), (std::vector<int32_t>{1, 4, 2, 5, 3, 6}));
}

// The inputs have different scales, so concatenating on axis 1 must requantise b into the output's
// 0.1/128. SetFloat quantises by each input's own parameters and GetFloat dequantises; the
// tolerance is half the output step of 0.1 plus a margin.
TEST(ConcatenationTest, RescalesEightBitInputsOfOtherScales) {
  OpModel m;
  int a = m.Input(TensorType_UINT8, {2, 1}, Quant(0.1f, 128));
  int b = m.Input(TensorType_UINT8, {2, 2}, Quant(0.05f, 100));
  int out = m.Output(TensorType_UINT8, {}, Quant(0.1f, 128));
  m.Op(BuiltinOperator_CONCATENATION, {a, b}, {out}, BuiltinOptions_ConcatenationOptions,
       [](flatbuffers::FlatBufferBuilder& fb) { return CreateConcatenationOptions(fb, 1).Union(); });
  ASSERT_TRUE(m.Build()) << m.errors();
  m.SetFloat(0, {1.0f, -2.0f});
  m.SetFloat(1, {0.5f, 1.5f, -1.0f, 2.0f});
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Shape(0), (std::vector<int>{2, 3}));
  ExpectNear(m.GetFloat(0), {1.0f, 0.5f, 1.5f, -2.0f, -1.0f, 2.0f}, 0.051f);
}

// Input [2, 4] = 0..7. SPLIT takes the axis first and cuts axis 1 into two [2, 2] halves; PACK on
// axis 1 restacks them per row into the original order; UNPACK on axis 0 yields the two rows.
// Outputs: 0 and 1 split, 2 packed, 3 and 4 unpacked.
TEST(SplitPackUnpackTest, RoundTrip) {
  OpModel m;
  int in = m.Input(TensorType_FLOAT32, {2, 4});
  int axis = m.Const<int32_t>(TensorType_INT32, {}, {1});
  int s0 = m.Output(TensorType_FLOAT32);
  int s1 = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_SPLIT, {axis, in}, {s0, s1}, BuiltinOptions_SplitOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateSplitOptions(b, 2).Union(); });
  int packed = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_PACK, {s0, s1}, {packed}, BuiltinOptions_PackOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreatePackOptions(b, 2, 1).Union(); });
  int u0 = m.Output(TensorType_FLOAT32);
  int u1 = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_UNPACK, {in}, {u0, u1}, BuiltinOptions_UnpackOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateUnpackOptions(b, 2, 0).Union(); });
  ASSERT_TRUE(m.Build()) << m.errors();
  m.SetFloat(0, Iota(8));
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Get<float>(0), (std::vector<float>{0, 1, 4, 5}));
  EXPECT_EQ(m.Get<float>(1), (std::vector<float>{2, 3, 6, 7}));
  EXPECT_EQ(m.Shape(2), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(m.Get<float>(2), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(m.Get<float>(4), (std::vector<float>{4, 5, 6, 7}));
}

// Input [1, 3, 1] = 7, 8, 9 feeds four operators, and FILL takes its dims from graph input 1.
// Squeezing only axis 0 keeps the trailing 1, [3, 1]; expanding at -1 appends an axis, [1, 3, 1,
// 1]; slicing from {0, 1, 0} with size -1 on axis 0 gives [1, 2, 1] = 8, 9.
TEST(ShapeOpsTest, SqueezeExpandDimsShapeFillSlice) {
  OpModel m;
  int in = m.Input(TensorType_INT8, {1, 3, 1});
  int squeezed = m.Output(TensorType_INT8);
  m.Op(BuiltinOperator_SQUEEZE, {in}, {squeezed}, BuiltinOptions_SqueezeOptions,
       [](flatbuffers::FlatBufferBuilder& b) {
         return CreateSqueezeOptions(b, b.CreateVector<int32_t>({0})).Union();
       });
  int axis = m.Const<int64_t>(TensorType_INT64, {}, {-1});
  int expanded = m.Output(TensorType_INT8);
  m.Op(BuiltinOperator_EXPAND_DIMS, {in, axis}, {expanded});
  int shape = m.Output(TensorType_INT64);
  m.Op(BuiltinOperator_SHAPE, {in}, {shape}, BuiltinOptions_ShapeOptions,
       [](flatbuffers::FlatBufferBuilder& b) {
         return CreateShapeOptions(b, TensorType_INT64).Union();
       });
  int dims = m.Input(TensorType_INT32, {2});
  int value = m.Const<float>(TensorType_FLOAT32, {}, {2.5f});
  int filled = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_FILL, {dims, value}, {filled});
  int begin = m.Const<int32_t>(TensorType_INT32, {3}, {0, 1, 0});
  int size = m.Const<int32_t>(TensorType_INT32, {3}, {-1, 2, 1});
  int sliced = m.Output(TensorType_INT8);
  m.Op(BuiltinOperator_SLICE, {in, begin, size}, {sliced});
  ASSERT_TRUE(m.Build()) << m.errors();
  m.Set<int8_t>(0, {7, 8, 9});
  m.Set<int32_t>(1, {2, 2});
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Shape(0), (std::vector<int>{3, 1}));
  EXPECT_EQ(m.Shape(1), (std::vector<int>{1, 3, 1, 1}));
  EXPECT_EQ(m.Get<int64_t>(2), (std::vector<int64_t>{1, 3, 1}));
  EXPECT_EQ(m.Get<float>(3), (std::vector<float>{2.5f, 2.5f, 2.5f, 2.5f}));
  EXPECT_EQ(m.Get<int8_t>(4), (std::vector<int8_t>{8, 9}));
  // A dimension from the input that is negative fails the run.
  m.Set<int32_t>(1, {2, -2});
  EXPECT_FALSE(m.Invoke());
}

}  // namespace
}  // namespace tflite
