/*
 * Tests elementwise binary, comparison, select, unary activation, reduction, quantize, dequantize
 * and cast builtins through the OpModel helper, each checked against a reference computed in
 * double precision inside the test. Every test follows the same order: declare inputs, outputs and
 * operators, call Build, fill the inputs, call Invoke, then read the outputs by output index.
 * Broadcast and ReferenceUnary supply the expected values. The 8-bit tests dequantize their inputs
 * right after setting them, so the reference sees the rounded values the tensors actually hold and
 * only output rounding is left in the tolerance.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/test_util.h"

namespace tflite {
namespace {

using testing::ExpectNear;
using testing::OpModel;
using testing::Quant;
using testing::Values;

// Broadcast reference for [2,1,3] with [4,1] -> [2,4,3].
std::vector<float> Broadcast(const std::vector<float>& a, const std::vector<float>& b,
                             const std::function<double(double, double)>& f) {
  // a is read as a [2,3] block, since its middle dimension is 1, and b as 4 values; output
  // (i*4+j)*3+k gets f(a[i*3+k], b[j]). For example, i=1, j=2, k=0 gives f(a[3], b[2]). a needs 6
  // values and b needs 4.
  std::vector<float> out;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 3; ++k) out.push_back(static_cast<float>(f(a[i * 3 + k], b[j])));
  return out;
}

// Pairs a binary builtin with its scalar reference in double.
struct BinaryCase {
  BuiltinOperator op;
  std::function<double(double, double)> f;
};

// Holds the seven binary operators with their references; tests that cover only some of them skip
// the rest.
std::vector<BinaryCase> BinaryCases() {
  return {{BuiltinOperator_ADD, [](double a, double b) { return a + b; }},
          {BuiltinOperator_SUB, [](double a, double b) { return a - b; }},
          {BuiltinOperator_MUL, [](double a, double b) { return a * b; }},
          {BuiltinOperator_DIV, [](double a, double b) { return a / b; }},
          {BuiltinOperator_MAXIMUM, [](double a, double b) { return std::max(a, b); }},
          {BuiltinOperator_MINIMUM, [](double a, double b) { return std::min(a, b); }},
          {BuiltinOperator_SQUARED_DIFFERENCE,
           [](double a, double b) { return (a - b) * (a - b); }}};
}

// Runs every binary case on float32 and int32 with the shapes [2,1,3] and [4,1], which broadcast
// to [2,4,3].
TEST(BinaryTest, FloatAndInt32BroadcastMatchReference) {
  const std::vector<float> a = {1, -2, 3, 4, 5, -6};
  const std::vector<float> b = {2, -3, 5, 7};
  for (const BinaryCase& c : BinaryCases()) {
    SCOPED_TRACE(EnumNameBuiltinOperator(c.op));
    for (TensorType type : {TensorType_FLOAT32, TensorType_INT32}) {
      OpModel m;
      int x = m.Input(type, {2, 1, 3});
      int y = m.Input(type, {4, 1});
      int out = m.Output(type);
      m.Op(c.op, {x, y}, {out});
      ASSERT_TRUE(m.Build()) << m.errors();
      // The int32 inputs hold the same numbers as a and b, so one float reference serves both
      // types.
      if (type == TensorType_FLOAT32) {
        m.SetFloat(0, a);
        m.SetFloat(1, b);
      } else {
        m.Set<int32_t>(0, {1, -2, 3, 4, 5, -6});
        m.Set<int32_t>(1, {2, -3, 5, 7});
      }
      ASSERT_TRUE(m.Invoke()) << m.errors();
      EXPECT_EQ(m.Shape(0), (std::vector<int>{2, 4, 3}));
      std::vector<float> expected = Broadcast(a, b, c.f);
      // Integer results must match exactly once the reference is truncated toward zero. For
      // example, DIV of -2 by 5 gives -0.4, which becomes 0, and 5/2 gives 2.5, which becomes 2.
      if (type == TensorType_INT32) {
        const std::vector<int32_t> got = m.Get<int32_t>(0);
        for (float& v : expected) v = std::trunc(v);
        ExpectNear(std::vector<float>(got.begin(), got.end()), expected, 0);
      } else {
        ExpectNear(m.GetFloat(0), expected, 1e-5f);
      }
    }
  }
}

// Only ADD, SUB and MUL are run on uint8 and int8 here, with the same broadcast shapes as the
// float test.
TEST(BinaryTest, EightBitAddSubMulWithinOneStep) {
  const std::vector<float> a = {0.5f, -1.25f, 2, 0.1f, -0.7f, 1.5f};
  const std::vector<float> b = {0.3f, -0.9f, 1.1f, 0};
  for (const BinaryCase& c : BinaryCases()) {
    if (c.op != BuiltinOperator_ADD && c.op != BuiltinOperator_SUB && c.op != BuiltinOperator_MUL)
      continue;
    for (TensorType type : {TensorType_UINT8, TensorType_INT8}) {
      SCOPED_TRACE(EnumNameBuiltinOperator(c.op));
      // Moving the uint8 zero point up by 128 gives both 8-bit types the same real range for the
      // same quantization parameters.
      const int zero = type == TensorType_UINT8 ? 128 : 0;
      OpModel m;
      // The operands have different scales and off-centre zero points (+4 and -3), so the kernel
      // must rescale each operand before combining them.
      int x = m.Input(type, {2, 1, 3}, Quant(0.02f, zero + 4));
      int y = m.Input(type, {4, 1}, Quant(0.01f, zero - 3));
      int out = m.Output(type, {}, Quant(0.03f, zero));
      m.Op(c.op, {x, y}, {out});
      ASSERT_TRUE(m.Build()) << m.errors();
      m.SetFloat(0, a);
      m.SetFloat(1, b);
      // Dequantizing after SetFloat gives the reference the values the inputs hold after rounding.
      // That leaves a tolerance of 0.03, one output step.
      std::vector<float> aq(6), bq(4);
      DequantizeToFloat(m.input(0), aq.data());
      DequantizeToFloat(m.input(1), bq.data());
      ASSERT_TRUE(m.Invoke()) << m.errors();
      ExpectNear(m.GetFloat(0), Broadcast(aq, bq, c.f), 0.03f);
    }
  }
}

// Checks a RELU fused into an int32 DIV and checks that an integer zero divisor makes Invoke fail.
TEST(BinaryTest, FusedActivationAndIntegerDivisionByZero) {
  OpModel m;
  int x = m.Input(TensorType_INT32, {3});
  int y = m.Input(TensorType_INT32, {3});
  int out = m.Output(TensorType_INT32);
  m.Op(BuiltinOperator_DIV, {x, y}, {out}, BuiltinOptions_DivOptions,
       [](flatbuffers::FlatBufferBuilder& b) {
         return CreateDivOptions(b, ActivationFunctionType_RELU).Union();
       });
  ASSERT_TRUE(m.Build()) << m.errors();
  m.Set<int32_t>(0, {7, -7, 9});
  m.Set<int32_t>(1, {2, 2, 3});
  ASSERT_TRUE(m.Invoke());
  // 7/2 truncates to 3, -7/2 truncates to -3 and RELU clamps it to 0, and 9/3 is 3.
  EXPECT_EQ(m.Get<int32_t>(0), (std::vector<int32_t>{3, 0, 3}));
  // Only the divisor changes after a successful Invoke; the graph is not rebuilt, and the zero in
  // the middle position makes the next Invoke fail.
  m.Set<int32_t>(1, {2, 0, 3});
  EXPECT_FALSE(m.Invoke());
}

// A TANH fused into ADD is rejected at Build, and the error text must contain "not supported".
TEST(BinaryTest, UnsupportedActivationFailsWhenPreparing) {
  OpModel m;
  int x = m.Input(TensorType_INT32, {3});
  int out = m.Output(TensorType_INT32);
  // The one input x is given as both operands.
  m.Op(BuiltinOperator_ADD, {x, x}, {out}, BuiltinOptions_AddOptions,
       [](flatbuffers::FlatBufferBuilder& b) {
         return CreateAddOptions(b, ActivationFunctionType_TANH).Union();
       });
  EXPECT_FALSE(m.Build());
  EXPECT_NE(m.errors().find("not supported"), std::string::npos) << m.errors();
}

TEST(CompareTest, AllComparisonsInEachType) {
  const std::vector<std::pair<BuiltinOperator, std::function<bool(double, double)>>> cases = {
      {BuiltinOperator_EQUAL, [](double a, double b) { return a == b; }},
      {BuiltinOperator_NOT_EQUAL, [](double a, double b) { return a != b; }},
      {BuiltinOperator_LESS, [](double a, double b) { return a < b; }},
      {BuiltinOperator_LESS_EQUAL, [](double a, double b) { return a <= b; }},
      {BuiltinOperator_GREATER, [](double a, double b) { return a > b; }},
      {BuiltinOperator_GREATER_EQUAL, [](double a, double b) { return a >= b; }}};
  // The integer values are converted to each tested type, so all three types compare the same
  // numbers. b repeats 1, 3, 5 and 6 from a, so the equality-based comparisons see both true and
  // false results.
  const std::vector<int> a = {1, 2, 3, 4, 5, 6};
  const std::vector<int> b = {3, 1, 5, 6};
  for (const auto& [op, f] : cases) {
    SCOPED_TRACE(EnumNameBuiltinOperator(op));
    for (TensorType type : {TensorType_FLOAT32, TensorType_INT32, TensorType_INT64}) {
      OpModel m;
      int x = m.Input(type, {2, 1, 3});
      int y = m.Input(type, {4, 1});
      int out = m.Output(TensorType_BOOL);
      m.Op(op, {x, y}, {out});
      ASSERT_TRUE(m.Build()) << m.errors();
      if (type == TensorType_FLOAT32) {
        m.Set(0, std::vector<float>(a.begin(), a.end()));
        m.Set(1, std::vector<float>(b.begin(), b.end()));
      } else if (type == TensorType_INT32) {
        m.Set(0, std::vector<int32_t>(a.begin(), a.end()));
        m.Set(1, std::vector<int32_t>(b.begin(), b.end()));
      } else {
        m.Set(0, std::vector<int64_t>(a.begin(), a.end()));
        m.Set(1, std::vector<int64_t>(b.begin(), b.end()));
      }
      ASSERT_TRUE(m.Invoke()) << m.errors();
      // The Broadcast reference is reused with the predicate mapped to 1.0 or 0.0.
      const std::vector<float> expected = Broadcast(
          std::vector<float>(a.begin(), a.end()), std::vector<float>(b.begin(), b.end()),
          [&f = f](double x, double y) { return f(x, y) ? 1.0 : 0.0; });
      // The boolean output is read straight from the tensor's data.b for NumElements entries.
      const std::vector<bool> got = [&] {
        const TfLiteTensor* t = m.output(0);
        return std::vector<bool>(t->data.b, t->data.b + NumElements(t));
      }();
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i] != 0) << i;
    }
  }
}

// The condition [2,1], x [1,3] and y [2,3] broadcast to [2,3]. Row 0 has a true condition and
// takes x, giving {1,2,3}. Row 1 is false and takes row 1 of y, giving {40,50,60}.
TEST(SelectV2Test, BroadcastsConditionAndBranches) {
  OpModel m;
  int cond = m.Input(TensorType_BOOL, {2, 1});
  int x = m.Input(TensorType_INT64, {1, 3});
  int y = m.Input(TensorType_INT64, {2, 3});
  int out = m.Output(TensorType_INT64);
  m.Op(BuiltinOperator_SELECT_V2, {cond, x, y}, {out});
  ASSERT_TRUE(m.Build()) << m.errors();
  // The boolean condition is written into the input buffer directly after Build.
  TfLiteTensor* c = m.input(0);
  c->data.b[0] = true;
  c->data.b[1] = false;
  m.Set<int64_t>(1, {1, 2, 3});
  m.Set<int64_t>(2, {10, 20, 30, 40, 50, 60});
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Get<int64_t>(0), (std::vector<int64_t>{1, 2, 3, 40, 50, 60}));
}

struct UnaryCase {
  BuiltinOperator op;
  bool eight_bit;
};

// TANH, LOGISTIC, EXP and RSQRT are computed element by element. SOFTMAX and LOG_SOFTMAX are
// computed in a second pass over rows of depth values, so x.size() must be a multiple of depth.
// Any other operator gives zeros.
std::vector<float> ReferenceUnary(BuiltinOperator op, const std::vector<float>& x, int depth) {
  std::vector<float> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    switch (op) {
      case BuiltinOperator_TANH: out[i] = std::tanh(x[i]); break;
      case BuiltinOperator_LOGISTIC: out[i] = 1 / (1 + std::exp(-x[i])); break;
      case BuiltinOperator_EXP: out[i] = std::exp(x[i]); break;
      case BuiltinOperator_RSQRT: out[i] = 1 / std::sqrt(x[i]); break;
      default: break;
    }
  }
  if (op == BuiltinOperator_SOFTMAX || op == BuiltinOperator_LOG_SOFTMAX) {
    for (size_t r = 0; r < x.size(); r += depth) {
      double sum = 0;
      for (int i = 0; i < depth; ++i) sum += std::exp(double{x[r + i]} * 2);  // beta 2
      for (int i = 0; i < depth; ++i) {
        // SOFTMAX uses beta 2: logp = 2x - log(sum exp(2x)), and the output is exp(logp).
        // LOG_SOFTMAX uses beta 1 and returns x - log(sum exp(x)) itself, computing its own
        // unscaled sum in the inline lambda.
        const double logp = double{x[r + i]} * (op == BuiltinOperator_SOFTMAX ? 2 : 1) -
                            std::log(op == BuiltinOperator_SOFTMAX ? sum : [&] {
                              double s = 0;
                              for (int j = 0; j < depth; ++j) s += std::exp(double{x[r + j]});
                              return s;
                            }());
        out[r + i] = static_cast<float>(op == BuiltinOperator_SOFTMAX ? std::exp(logp) : logp);
      }
    }
  }
  return out;
}

TEST(UnaryTest, ActivationsMatchReferenceInFloatAnd8Bit) {
  const std::vector<BuiltinOperator> ops = {BuiltinOperator_TANH, BuiltinOperator_LOGISTIC,
                                            BuiltinOperator_EXP, BuiltinOperator_RSQRT,
                                            BuiltinOperator_SOFTMAX,
                                            BuiltinOperator_LOG_SOFTMAX};
  for (BuiltinOperator op : ops) {
    // EXP and RSQRT are tested only in float32.
    const bool allows_8bit = op != BuiltinOperator_EXP && op != BuiltinOperator_RSQRT;
    for (TensorType type : {TensorType_FLOAT32, TensorType_UINT8, TensorType_INT8}) {
      if (type != TensorType_FLOAT32 && !allows_8bit) continue;
      SCOPED_TRACE(std::string(EnumNameBuiltinOperator(op)) + " " + EnumNameTensorType(type));
      const bool log = op == BuiltinOperator_LOG_SOFTMAX;
      const int zero = type == TensorType_UINT8 ? 128 : 0;
      // Outputs in [0,1] or [-1,1] use a scale of 1/128. LOG_SOFTMAX outputs are negative, so it
      // uses scale 0.05 with the zero point raised by 100: for int8 the range is (-128-100)*0.05 =
      // -11.4 up to (127-100)*0.05 = 1.35, and uint8 with zero point 228 gives the same range.
      const float out_scale = log ? 0.05f : 1.0f / 128;
      OpModel m;
      int x = m.Input(type, {2, 5}, Quant(0.03f, zero));
      int out = m.Output(type, {}, Quant(out_scale, log ? zero + 100 : zero - 64 * 0));
      // SOFTMAX is given beta 2 so that it matches the reference.
      if (op == BuiltinOperator_SOFTMAX) {
        m.Op(op, {x}, {out}, BuiltinOptions_SoftmaxOptions,
             [](flatbuffers::FlatBufferBuilder& b) { return CreateSoftmaxOptions(b, 2).Union(); });
      } else {
        m.Op(op, {x}, {out});
      }
      ASSERT_TRUE(m.Build()) << m.errors();
      const std::vector<float> values = op == BuiltinOperator_RSQRT ? Values(10, 0.1f, 3, 1)
                                                                    : Values(10, -2, 2, 1);
      m.SetFloat(0, values);
      std::vector<float> held(values.size());
      DequantizeToFloat(m.input(0), held.data());
      ASSERT_TRUE(m.Invoke()) << m.errors();
      // A depth of 5 matches the last dimension of the [2,5] input.
      std::vector<float> expected = ReferenceUnary(op, held, 5);
      // For example, uint8 with zero point 128 and scale 1/128 spans (0-128)/128 = -1 up to
      // (255-128)/128 ≈ 0.992, so a LOGISTIC value near 0.997 is expected as 0.992.
      if (type != TensorType_FLOAT32) {
        // Saturation at the output's range is part of the result.
        const float low = (QuantizedMin(m.output(0)->type) - m.output(0)->params.zero_point) *
                          out_scale;
        const float high = (QuantizedMax(m.output(0)->type) - m.output(0)->params.zero_point) *
                           out_scale;
        for (float& v : expected) v = std::min(high, std::max(low, v));
      }
      // The 8-bit tolerance is one output step.
      ExpectNear(m.GetFloat(0), expected, type == TensorType_FLOAT32 ? 1e-4f : out_scale);
    }
  }
}

// A reduction operator, its constant axes, keep_dims, and the output shape expected from them.
struct ReduceCase {
  BuiltinOperator op;
  std::vector<int32_t> axes;
  bool keep_dims;
  std::vector<int> shape;
};

// The cases cover a negative axis (-1 means axis 2), two axes, and a duplicated axis {1,1}, with
// and without keep_dims.
TEST(ReduceTest, MeanAndSumOverAxes) {
  // Input [2, 3, 2] = 0..11.
  const std::vector<ReduceCase> cases = {
      {BuiltinOperator_SUM, {1}, false, {2, 2}},
      {BuiltinOperator_SUM, {-1, 0}, true, {1, 3, 1}},
      {BuiltinOperator_MEAN, {0, 2}, false, {3}},
      {BuiltinOperator_MEAN, {1, 1}, true, {2, 1, 2}},
  };
  std::vector<float> x(12);
  for (int i = 0; i < 12; ++i) x[i] = static_cast<float>(i);
  for (const ReduceCase& c : cases) {
    for (TensorType type : {TensorType_FLOAT32, TensorType_UINT8, TensorType_INT8}) {
      // SUM is checked only in float32 in this test.
      if (c.op == BuiltinOperator_SUM && type != TensorType_FLOAT32) continue;
      OpModel m;
      // Input and output share scale 0.25 with zero point 0, so the inputs 0..11 are exactly
      // representable as 0..44.
      const auto q = type == TensorType_FLOAT32 ? OpModel::Quantization{} : Quant(0.25f, 0);
      int in = m.Input(type, {2, 3, 2}, q);
      int axes = m.Const(TensorType_INT32, {static_cast<int>(c.axes.size())}, c.axes);
      int out = m.Output(type, {}, q);
      m.Op(c.op, {in, axes}, {out}, BuiltinOptions_ReducerOptions,
           [&c](flatbuffers::FlatBufferBuilder& b) {
             return CreateReducerOptions(b, c.keep_dims).Union();
           });
      ASSERT_TRUE(m.Build()) << m.errors();
      m.SetFloat(0, x);
      ASSERT_TRUE(m.Invoke()) << m.errors();
      EXPECT_EQ(m.Shape(0), c.shape);
      // Reference: reduce by axis membership.
      std::vector<bool> reduced(3, false);
      // A negative axis wraps by adding the rank of 3. A duplicate axis sets the same flag again,
      // so {1,1} reduces axis 1 alone.
      for (int a : c.axes) reduced[a < 0 ? a + 3 : a] = true;
      std::vector<double> sums;
      std::vector<int> counts;
      // Each reduced dimension keeps size 1, and the reference is laid out in that shape. Without
      // keep_dims the result is the same values in the same flat order.
      std::vector<int> kept = {reduced[0] ? 1 : 2, reduced[1] ? 1 : 3, reduced[2] ? 1 : 2};
      sums.assign(kept[0] * kept[1] * kept[2], 0);
      counts.assign(sums.size(), 0);
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 2; ++k) {
            // o is the flat index into the kept shape. For example, MEAN over {0,2} keeps {1,3,1},
            // so j=0 collects x[0], x[1], x[6] and x[7]: 14/4 = 3.5.
            const int o = ((reduced[0] ? 0 : i) * kept[1] + (reduced[1] ? 0 : j)) * kept[2] +
                          (reduced[2] ? 0 : k);
            sums[o] += x[(i * 3 + j) * 2 + k];
            counts[o]++;
          }
      std::vector<float> expected;
      for (size_t i = 0; i < sums.size(); ++i) {
        expected.push_back(static_cast<float>(c.op == BuiltinOperator_MEAN ? sums[i] / counts[i]
                                                                           : sums[i]));
      }
      // Quantized results may differ by one input step, 0.25.
      ExpectNear(m.GetFloat(0), expected, type == TensorType_FLOAT32 ? 1e-5f : 0.25f);
    }
  }
}

TEST(ReduceTest, IntegerSumsWrapInsteadOfOverflowing) {
  // A sum beyond the 64-bit range wraps as a two's complement add does.
  const int64_t big = std::numeric_limits<int64_t>::max() - 1;
  OpModel m;
  int in = m.Input(TensorType_INT64, {2, 2});
  int axes = m.Const(TensorType_INT32, {1}, std::vector<int32_t>{1});
  int out = m.Output(TensorType_INT64, {});
  m.Op(BuiltinOperator_SUM, {in, axes}, {out}, BuiltinOptions_ReducerOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateReducerOptions(b, false).Union(); });
  ASSERT_TRUE(m.Build()) << m.errors();
  // Row 0 sums to 2*(INT64_MAX-1) = 2^64-4, which wraps to -4. Row 1 gives -3+5 = 2.
  m.Set<int64_t>(0, {big, big, -3, 5});
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Get<int64_t>(0), (std::vector<int64_t>{-4, 2}));
}

TEST(ReduceTest, ArgMaxToInt32AndInt64) {
  for (TensorType out_type : {TensorType_INT32, TensorType_INT64}) {
    OpModel m;
    int in = m.Input(TensorType_FLOAT32, {2, 3});
    // Axis -1 is the last dimension, so each row of 3 values reduces to one index.
    int axis = m.Const<int32_t>(TensorType_INT32, {1}, {-1});
    int out = m.Output(out_type);
    m.Op(BuiltinOperator_ARG_MAX, {in, axis}, {out}, BuiltinOptions_ArgMaxOptions,
         [out_type](flatbuffers::FlatBufferBuilder& b) {
           return CreateArgMaxOptions(b, out_type).Union();
         });
    ASSERT_TRUE(m.Build()) << m.errors();
    // Row 0 {1,5,5} has a tie at indices 1 and 2, and the expected 1 requires the first
    // occurrence. Row 1 {9,-1,3} gives 0.
    m.SetFloat(0, {1, 5, 5, 9, -1, 3});
    ASSERT_TRUE(m.Invoke()) << m.errors();
    // The reduced axis is dropped, leaving shape [2].
    EXPECT_EQ(m.Shape(0), (std::vector<int>{2}));
    if (out_type == TensorType_INT32) {
      EXPECT_EQ(m.Get<int32_t>(0), (std::vector<int32_t>{1, 0}));
    } else {
      EXPECT_EQ(m.Get<int64_t>(0), (std::vector<int64_t>{1, 0}));
    }
  }
}

// Chains float to 8-bit QUANTIZE, 8-bit to int8 QUANTIZE with new parameters, then DEQUANTIZE back
// to float, and checks each stage.
TEST(QuantizeTest, QuantizeDequantizeAndRescale) {
  const std::vector<float> x = {-1, -0.5f, 0, 0.26f, 1, 3};
  for (TensorType type : {TensorType_UINT8, TensorType_INT8}) {
    const int zero = type == TensorType_UINT8 ? 128 : 0;
    OpModel m;
    int in = m.Input(TensorType_FLOAT32, {6});
    int q = m.Output(type, {6}, Quant(0.02f, zero + 5));
    m.Op(BuiltinOperator_QUANTIZE, {in}, {q});
    int requantized = m.Output(TensorType_INT8, {6}, Quant(0.05f, -10));
    m.Op(BuiltinOperator_QUANTIZE, {q}, {requantized});
    int back = m.Output(TensorType_FLOAT32, {6});
    m.Op(BuiltinOperator_DEQUANTIZE, {requantized}, {back});
    ASSERT_TRUE(m.Build()) << m.errors();
    m.SetFloat(0, x);
    ASSERT_TRUE(m.Invoke()) << m.errors();
    std::vector<float> expected = x;
    // The first quantized tensor spans (0-133)*0.02 = -2.66 up to (255-133)*0.02 = 2.44 for uint8,
    // and int8 with zero point 5 gives the same range, so 3 saturates to 2.44. The requantized
    // int8 range of -5.9 to 6.85 adds no further clipping.
    const float high = (QuantizedMax(m.output(0)->type) - (zero + 5)) * 0.02f;
    const float low = (QuantizedMin(m.output(0)->type) - (zero + 5)) * 0.02f;
    for (float& v : expected) v = std::min(high, std::max(low, v));
    // 0.01 is half a step at scale 0.02. The later stages add half a step at scale 0.05, giving
    // 0.035.
    ExpectNear(m.GetFloat(0), expected, 0.01f);
    ExpectNear(m.GetFloat(1), expected, 0.035f);
    ExpectNear(m.Get<float>(2), expected, 0.035f);
  }
}

// Dequantizes constant tensors, so Invoke runs without any Set call.
TEST(QuantizeTest, DequantizePerChannelAndFloat16) {
  OpModel m;
  // Per-channel parameters on axis 0 are scales {0.5, 2} with zero points {0, 1}. Row 0 becomes
  // {1,2,3}*0.5, and row 1 becomes (q-1)*2, which is -4, -6 and -8.
  int w = m.Const<int8_t>(TensorType_INT8, {2, 3}, {1, 2, 3, -1, -2, -3},
                          {{0.5f, 2.0f}, {0, 1}, 0});
  int out = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_DEQUANTIZE, {w}, {out});
  // 1.0, -2.5, 65504 and a subnormal in half precision.
  int h = m.Const<uint16_t>(TensorType_FLOAT16, {4}, {0x3c00, 0xc100, 0x7bff, 0x0001});
  int out16 = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_DEQUANTIZE, {h}, {out16});
  ASSERT_TRUE(m.Build()) << m.errors();
  ASSERT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Get<float>(0), (std::vector<float>{0.5f, 1, 1.5f, -4, -6, -8}));
  EXPECT_EQ(m.Get<float>(1), (std::vector<float>{1, -2.5f, 65504, std::ldexp(1.0f, -24)}));
}

TEST(CastTest, AmongIntegerFloatAndBool) {
  OpModel m;
  int in = m.Input(TensorType_FLOAT32, {5});
  int i32 = m.Output(TensorType_INT32);
  m.Op(BuiltinOperator_CAST, {in}, {i32});
  int b = m.Output(TensorType_BOOL);
  m.Op(BuiltinOperator_CAST, {i32}, {b});
  int u8 = m.Output(TensorType_UINT8);
  m.Op(BuiltinOperator_CAST, {b}, {u8});
  int i64 = m.Output(TensorType_INT64);
  m.Op(BuiltinOperator_CAST, {in}, {i64});
  int i8 = m.Output(TensorType_INT8);
  m.Op(BuiltinOperator_CAST, {i64}, {i8});
  ASSERT_TRUE(m.Build()) << m.errors();
  // Includes 1e20, which lies outside every integer range, and NaN.
  m.SetFloat(0, {-2.7f, 0.4f, 3.9f, 1e20f, NAN});
  ASSERT_TRUE(m.Invoke()) << m.errors();
  // Float to int32 truncates toward zero, 1e20 saturates to INT32_MAX, and NaN gives 0.
  EXPECT_EQ(m.Get<int32_t>(0), (std::vector<int32_t>{-2, 0, 3, INT32_MAX, 0}));
  // int32 to bool makes every non-zero value true, including -2 and INT32_MAX, and bool to uint8
  // then gives 1 or 0.
  EXPECT_EQ(m.Get<uint8_t>(2), (std::vector<uint8_t>{1, 0, 1, 1, 0}));
  EXPECT_EQ(m.Get<int64_t>(3), (std::vector<int64_t>{-2, 0, 3, INT64_MAX, 0}));
  // int64 to int8 keeps the low byte in two's complement, so INT64_MAX becomes -1 while -2 and 3
  // are unchanged.
  EXPECT_EQ(m.Get<int8_t>(4), (std::vector<int8_t>{-2, 0, 3, -1, 0}));
}

// CONV_2D is not among the resolvable operators, so BuildsInterpreter fails and the error names
// it.
TEST(ResolverTest, OperatorOutsideTheSetFailsTheBuildByName) {
  OpModel m;
  int x = m.Input(TensorType_FLOAT32, {1, 4, 4, 1});
  int out = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_CONV_2D, {x}, {out});
  EXPECT_FALSE(m.BuildsInterpreter());
  EXPECT_NE(m.errors().find("CONV_2D"), std::string::npos) << m.errors();
}

}  // namespace
}  // namespace tflite
