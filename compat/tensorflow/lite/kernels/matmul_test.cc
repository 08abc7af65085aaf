/*
 * Checks the FULLY_CONNECTED and BATCH_MATMUL kernels against double-precision reference products.
 * Each test builds a one-op OpModel, sets its inputs, invokes it and compares the result with
 * ReferenceProduct or ReferenceBatchMatMul. The references get the dequantised values the model
 * holds, read back with DequantizeToFloat or computed from the integer codes, so tolerances cover
 * only the kernel's own rounding. FULLY_CONNECTED is run in float, per-channel int8, uint8 with
 * ReLU, hybrid and with an unsupported weight format. BATCH_MATMUL runs each parameterised shape
 * in float, int8, uint8 and hybrid. A final test checks when weight bytes are read.
 */
#include <cmath>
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

// out[b, u] = sum_k x[b, k] * w[u, k] + bias[u], in double.
std::vector<float> ReferenceProduct(const std::vector<float>& x, const std::vector<float>& w,
                                    const std::vector<float>& bias, int batches, int units,
                                    int depth) {
  // Weights are [units, depth], one row per unit. An empty bias counts as zero, and sums run in
  // double so the reference adds no float rounding of its own.
  std::vector<float> out(batches * units);
  for (int b = 0; b < batches; ++b) {
    for (int u = 0; u < units; ++u) {
      double sum = bias.empty() ? 0 : bias[u];
      for (int k = 0; k < depth; ++k) sum += double{x[b * depth + k]} * w[u * depth + k];
      out[b * units + u] = static_cast<float>(sum);
    }
  }
  return out;
}

// Returns an options builder with only the fused activation set (NONE unless given), ready to pass
// to OpModel::Op.
auto FcOptions(ActivationFunctionType activation = ActivationFunctionType_NONE) {
  return [activation](flatbuffers::FlatBufferBuilder& b) {
    return CreateFullyConnectedOptions(b, activation).Union();
  };
}

TEST(FullyConnectedTest, FloatMatchesReferenceForSeveralBatchSizes) {
  for (int batches : {1, 3, 8}) {
    SCOPED_TRACE(batches);
    const int units = 7, depth = 19;
    const std::vector<float> w = Values(units * depth, -1, 1, 1);
    const std::vector<float> bias = Values(units, -1, 1, 2);
    const std::vector<float> x = Values(batches * depth, -2, 2, 3);
    OpModel m;
    int in = m.Input(TensorType_FLOAT32, {batches, depth});
    int wt = m.Const(TensorType_FLOAT32, {units, depth}, w);
    int bt = m.Const(TensorType_FLOAT32, {units}, bias);
    int out = m.Output(TensorType_FLOAT32);
    m.Op(BuiltinOperator_FULLY_CONNECTED, {in, wt, bt}, {out},
         BuiltinOptions_FullyConnectedOptions, FcOptions());
    ASSERT_TRUE(m.Build()) << m.errors();
    m.SetFloat(0, x);
    ASSERT_TRUE(m.Invoke()) << m.errors();
    // A tolerance of 1e-4 allows for float accumulation over 19 terms against the double
    // reference.
    ExpectNear(m.GetFloat(0), ReferenceProduct(x, w, bias, batches, units, depth), 1e-4f);
  }
}

// Per-channel int8 weights with an int32 bias: the result matches the float product of the
// dequantised weights within one output quantisation step.
TEST(FullyConnectedTest, Int8PerChannelWithBias) {
  // One row runs row by row, six through the blocked product.
  for (const int batches : {1, 6}) {
  SCOPED_TRACE(batches);
  const int units = 4, depth = 6;
  // One weight scale per output unit, i.e. per weight row.
  const std::vector<float> scales = {0.01f, 0.02f, 0.005f, 0.04f};
  std::vector<int8_t> wq(units * depth);
  std::vector<float> w(units * depth);
  for (int i = 0; i < units * depth; ++i) {
    // The codes (i*37)%255-127 stay within -127..127. For example, i=5 gives 185-127 = 58, which
    // in row 0 dequantises to 0.01*58 = 0.58.
    wq[i] = static_cast<int8_t>((i * 37) % 255 - 127);
    w[i] = scales[i / depth] * wq[i];
  }
  const float in_scale = 0.05f, out_scale = 0.1f;
  const int in_zero = 3, out_zero = -5;
  std::vector<int32_t> bias_q = {100, -50, 7, 0};
  std::vector<float> bias(units);
  // The int32 bias scales by the input scale times that unit's weight scale. For unit 0: 100 *
  // 0.05 * 0.01 = 0.05.
  for (int u = 0; u < units; ++u) bias[u] = bias_q[u] * in_scale * scales[u];
  OpModel m;
  int in = m.Input(TensorType_INT8, {batches, depth}, Quant(in_scale, in_zero));
  int wt = m.Const(TensorType_INT8, {units, depth}, wq,
                   {{scales.begin(), scales.end()}, {0, 0, 0, 0}, 0});
  std::vector<float> bias_scales(units);
  for (int u = 0; u < units; ++u) bias_scales[u] = in_scale * scales[u];
  // The bias scales repeat the in_scale*scale products used for the float bias above, so both
  // describe the same values.
  int bt = m.Const(TensorType_INT32, {units}, bias_q, {bias_scales, {0, 0, 0, 0}, 0});
  int out = m.Output(TensorType_INT8, {}, Quant(out_scale, out_zero));
  m.Op(BuiltinOperator_FULLY_CONNECTED, {in, wt, bt}, {out},
       BuiltinOptions_FullyConnectedOptions, FcOptions());
  ASSERT_TRUE(m.Build()) << m.errors();
  const std::vector<float> x = Values(batches * depth, -3, 3, 5);
  m.SetFloat(0, x);
  // xq is the input after the model's own quantisation, so the reference starts from the same
  // values the kernel sees.
  std::vector<float> xq(x.size());
  DequantizeToFloat(m.input(0), xq.data());
  ASSERT_TRUE(m.Invoke()) << m.errors();
  std::vector<float> expected = ReferenceProduct(xq, w, bias, batches, units, depth);
  // Clamps to what the int8 output can represent: (127+5)*0.1 = 13.2 on top and (-128+5)*0.1 =
  // -12.3 below.
  for (float& v : expected) v = std::min((127 - out_zero) * out_scale,
                                         std::max((-128 - out_zero) * out_scale, v));
  ExpectNear(m.GetFloat(0), expected, out_scale);
  }
}

TEST(FullyConnectedTest, Uint8WithZeroPointsAndRelu) {
  for (const int batches : {3, 9}) {
  SCOPED_TRACE(batches);
  const int units = 5, depth = 4;
  std::vector<uint8_t> wq(units * depth);
  // The codes (i*53)%256 stay in 0..255. For example, i=3 gives 159, which dequantises to
  // 0.02*(159-120) = 0.78.
  for (size_t i = 0; i < wq.size(); ++i) wq[i] = static_cast<uint8_t>((i * 53) % 256);
  const float w_scale = 0.02f, in_scale = 0.04f, out_scale = 0.05f;
  const int w_zero = 120, in_zero = 128, out_zero = 10;
  std::vector<float> w(wq.size());
  for (size_t i = 0; i < wq.size(); ++i) w[i] = w_scale * (wq[i] - w_zero);
  OpModel m;
  int in = m.Input(TensorType_UINT8, {batches, depth}, Quant(in_scale, in_zero));
  int wt = m.Const(TensorType_UINT8, {units, depth}, wq, Quant(w_scale, w_zero));
  int out = m.Output(TensorType_UINT8, {}, Quant(out_scale, out_zero));
  m.Op(BuiltinOperator_FULLY_CONNECTED, {in, wt, -1}, {out},
       BuiltinOptions_FullyConnectedOptions, FcOptions(ActivationFunctionType_RELU));
  ASSERT_TRUE(m.Build()) << m.errors();
  const std::vector<float> x = Values(batches * depth, -4, 4, 9);
  m.SetFloat(0, x);
  std::vector<float> xq(x.size());
  DequantizeToFloat(m.input(0), xq.data());
  ASSERT_TRUE(m.Invoke()) << m.errors();
  std::vector<float> expected = ReferenceProduct(xq, w, {}, batches, units, depth);
  // ReLU clamps at 0 below, and the uint8 output tops out at (255-10)*0.05 = 12.25.
  for (float& v : expected) v = std::min(std::max(v, 0.0f), (255 - out_zero) * out_scale);
  ExpectNear(m.GetFloat(0), expected, out_scale);
  }
}

// Hybrid: float input, int8 weights (per tensor and per channel), float bias.
TEST(FullyConnectedTest, HybridMatchesDequantisedProduct) {
  for (const int batches : {2, 5}) {
  for (bool per_channel : {false, true}) {
    SCOPED_TRACE(per_channel);
    SCOPED_TRACE(batches);
    const int units = 3, depth = 64;
    // Per-tensor uses one scale. Per-channel uses one scale per unit row, picked by i/depth.
    std::vector<float> scales = per_channel ? std::vector<float>{0.01f, 0.03f, 0.002f}
                                            : std::vector<float>{0.01f};
    std::vector<int8_t> wq(units * depth);
    std::vector<float> w(units * depth);
    for (int i = 0; i < units * depth; ++i) {
      wq[i] = static_cast<int8_t>((i * 29) % 255 - 127);
      w[i] = scales[per_channel ? i / depth : 0] * wq[i];
    }
    const std::vector<float> bias = {0.5f, -0.25f, 1};
    OpModel m;
    int in = m.Input(TensorType_FLOAT32, {batches, depth});
    // One zero point per scale, all 0.
    int wt = m.Const(TensorType_INT8, {units, depth}, wq,
                     {scales, std::vector<int64_t>(scales.size(), 0), 0});
    int bt = m.Const(TensorType_FLOAT32, {units}, bias);
    int out = m.Output(TensorType_FLOAT32);
    m.Op(BuiltinOperator_FULLY_CONNECTED, {in, wt, bt}, {out},
         BuiltinOptions_FullyConnectedOptions, FcOptions());
    ASSERT_TRUE(m.Build()) << m.errors();
    const std::vector<float> x = Values(batches * depth, -1, 1, 11);
    m.SetFloat(0, x);
    ASSERT_TRUE(m.Invoke()) << m.errors();
    // The reference takes the original float x, since the kernel quantises the input itself. The
    // tolerance works out to 0.02*64*127*0.03/10 ≈ 0.488.
    const std::vector<float> expected = ReferenceProduct(x, w, bias, batches, units, depth);
    // The input is quantised to 8 bits per row: allow 2% of the product's magnitude.
    ExpectNear(m.GetFloat(0), expected, 0.02f * depth * 127 * 0.03f / 10);
  }
  }
}

// Rows whose largest magnitude is so small that 127 over it overflows a float are still
// quantised by that magnitude; a row of one subnormal adds nothing.
TEST(FullyConnectedTest, HybridQuantisesRowsOfTinyMagnitude) {
  const int units = 2, depth = 16;
  const std::vector<float> scales = {0.01f, 0.02f};
  std::vector<int8_t> wq(units * depth);
  std::vector<float> w(units * depth);
  for (int i = 0; i < units * depth; ++i) {
    wq[i] = static_cast<int8_t>((i * 37) % 255 - 127);
    w[i] = scales[i / depth] * wq[i];
  }
  // Each row is a pattern of largest magnitude 1 times its row magnitude.
  const std::vector<float> magnitudes = {3e-37f, 1e-38f, 1e-30f, 1};
  // 127/3e-37 ≈ 4.2e38 exceeds the float maximum of about 3.4e38. 1e-38 lies below the smallest
  // normal float (about 1.18e-38). 1e-30 and 1 quantise normally.
  std::vector<float> pattern = Values(depth, -1, 1, 5);
  // Puts an entry of magnitude exactly 1 and an exact zero in every row.
  pattern[3] = -1;
  pattern[7] = 0;
  std::vector<float> x;
  for (float magnitude : magnitudes) {
    for (float p : pattern) x.push_back(p * magnitude);
  }
  // A sixth row holds a single denorm_min, the smallest positive float, with zeros elsewhere.
  std::vector<float> subnormal_row(depth, 0);
  subnormal_row[1] = std::numeric_limits<float>::denorm_min();
  x.insert(x.end(), subnormal_row.begin(), subnormal_row.end());
  const int batches = static_cast<int>(magnitudes.size()) + 1;

  OpModel m;
  int in = m.Input(TensorType_FLOAT32, {batches, depth});
  int wt = m.Const(TensorType_INT8, {units, depth}, wq, {scales, {0, 0}, 0});
  int out = m.Output(TensorType_FLOAT32);
  // Only two operands are given, so the bias is left out entirely.
  m.Op(BuiltinOperator_FULLY_CONNECTED, {in, wt}, {out}, BuiltinOptions_FullyConnectedOptions,
       FcOptions());
  ASSERT_TRUE(m.Build()) << m.errors();
  m.SetFloat(0, x);
  ASSERT_TRUE(m.Invoke()) << m.errors();
  const std::vector<float> got = m.GetFloat(0);
  const std::vector<float> expected = ReferenceProduct(x, w, {}, batches, units, depth);
  // Dividing both sides by the row magnitude compares tiny rows on the same scale as the
  // magnitude-1 row. The tolerance is 0.01*16*127*0.02 ≈ 0.406.
  for (size_t b = 0; b < magnitudes.size(); ++b) {
    for (int u = 0; u < units; ++u) {
      SCOPED_TRACE(::testing::Message() << "row of magnitude " << magnitudes[b] << ", unit " << u);
      const size_t i = b * units + u;
      // Quantising the row to 8 bits: well within 1% of the row's largest possible product.
      EXPECT_NEAR(got[i] / magnitudes[b], expected[i] / magnitudes[b], 0.01 * depth * 127 * 0.02);
    }
  }
  // The subnormal row is the last batch, with outputs at indices 8 and 9, and both must be exactly
  // zero.
  EXPECT_EQ(got[magnitudes.size() * units], 0);
  EXPECT_EQ(got[magnitudes.size() * units + 1], 0);
}

// Requests the SHUFFLED4x16INT8 weight format with float weights. BuildsInterpreter must succeed,
// Build must fail, and its errors must mention "shuffled".
TEST(FullyConnectedTest, RefusesUnsupportedOptionsWhenPreparing) {
  OpModel m;
  int in = m.Input(TensorType_FLOAT32, {1, 4});
  int wt = m.Const(TensorType_FLOAT32, {2, 4}, std::vector<float>(8, 1.0f));
  int out = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_FULLY_CONNECTED, {in, wt, -1}, {out},
       BuiltinOptions_FullyConnectedOptions, [](flatbuffers::FlatBufferBuilder& b) {
         return CreateFullyConnectedOptions(b, ActivationFunctionType_NONE,
                                            FullyConnectedOptionsWeightsFormat_SHUFFLED4x16INT8)
             .Union();
       });
  ASSERT_TRUE(m.BuildsInterpreter());
  EXPECT_FALSE(m.Build());
  EXPECT_NE(m.errors().find("shuffled"), std::string::npos) << m.errors();
}

// Shapes are as stored. With adj_x the lhs holds [..., k, m]; with adj_y the rhs holds [..., n,
// k]. out_shape is the expected broadcast result [..., m, n].
struct BatchMatMulCase {
  std::vector<int> lhs_shape;
  std::vector<int> rhs_shape;
  bool adj_x, adj_y;
  std::vector<int> out_shape;
};

// Reference over the stored layouts with batch broadcasting, in double.
std::vector<float> ReferenceBatchMatMul(const BatchMatMulCase& c, const std::vector<float>& a,
                                        const std::vector<float>& b) {
  // m and n come from the output shape; k comes from whichever lhs dimension adj_x marks as the
  // depth.
  const int lr = c.lhs_shape.size(), rr = c.rhs_shape.size(), orank = c.out_shape.size();
  const int m = c.out_shape[orank - 2], n = c.out_shape[orank - 1];
  const int k = c.adj_x ? c.lhs_shape[lr - 2] : c.lhs_shape[lr - 1];
  int batches = 1;
  // batches is the number of output batch positions: the product of all but the last two output
  // dimensions.
  for (int i = 0; i < orank - 2; ++i) batches *= c.out_shape[i];
  std::vector<float> out(batches * m * n);
  for (int bi = 0; bi < batches; ++bi) {
    // Decompose the batch index and map it to each operand's (broadcast) batch.
    int rem = bi, a_batch = 0, b_batch = 0, a_stride = 1, b_stride = 1;
    // Walks the output batch dims from innermost outward. ad and bd align each operand's dims to
    // the output from the right, so missing leading dims are skipped and size-1 dims broadcast by
    // adding 0. Example: lhs {2,1,3,5}, rhs {3,5,2}, out {2,3,3,2}, bi=4. At d=1, pos is 1, the
    // lhs dim broadcasts and the rhs batch becomes 1. At d=0, pos is 1 and the lhs batch becomes
    // 1.
    for (int d = orank - 3; d >= 0; --d) {
      const int pos = rem % c.out_shape[d];
      rem /= c.out_shape[d];
      const int ad = d - (orank - lr), bd = d - (orank - rr);
      if (ad >= 0) {
        a_batch += (c.lhs_shape[ad] == 1 ? 0 : pos) * a_stride;
        a_stride *= c.lhs_shape[ad];
      }
      if (bd >= 0) {
        b_batch += (c.rhs_shape[bd] == 1 ? 0 : pos) * b_stride;
        b_stride *= c.rhs_shape[bd];
      }
    }
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) {
        double sum = 0;
        for (int q = 0; q < k; ++q) {
          // With adj_x the lhs batch is stored [k, m], so element (i, q) sits at q*m+i. With adj_y
          // the rhs is stored [n, k], so element (q, j) sits at j*k+q.
          const float x = c.adj_x ? a[a_batch * m * k + q * m + i] : a[a_batch * m * k + i * k + q];
          const float y = c.adj_y ? b[b_batch * k * n + j * k + q] : b[b_batch * k * n + q * n + j];
          sum += double{x} * y;
        }
        out[(bi * m + i) * n + j] = static_cast<float>(sum);
      }
    }
  }
  return out;
}

class BatchMatMulTest : public ::testing::TestWithParam<BatchMatMulCase> {};

// Product of the dimensions; an empty shape gives 1.
int Count(const std::vector<int>& shape) {
  int count = 1;
  for (int d : shape) count *= d;
  return count;
}

TEST_P(BatchMatMulTest, FloatInt8AndHybridMatchReference) {
  const BatchMatMulCase& c = GetParam();
  const std::vector<float> a = Values(Count(c.lhs_shape), -1, 1, 21);
  const std::vector<float> b = Values(Count(c.rhs_shape), -1, 1, 22);
  auto options = [&c](flatbuffers::FlatBufferBuilder& fb) {
    return CreateBatchMatMulOptions(fb, c.adj_x, c.adj_y).Union();
  };
  {
    SCOPED_TRACE("float32");
    OpModel m;
    // In the float case both operands are runtime inputs.
    int x = m.Input(TensorType_FLOAT32, c.lhs_shape);
    int y = m.Input(TensorType_FLOAT32, c.rhs_shape);
    int out = m.Output(TensorType_FLOAT32);
    m.Op(BuiltinOperator_BATCH_MATMUL, {x, y}, {out}, BuiltinOptions_BatchMatMulOptions, options);
    ASSERT_TRUE(m.Build()) << m.errors();
    m.SetFloat(0, a);
    m.SetFloat(1, b);
    ASSERT_TRUE(m.Invoke()) << m.errors();
    EXPECT_EQ(m.Shape(0), c.out_shape);
    ExpectNear(m.GetFloat(0), ReferenceBatchMatMul(c, a, b), 1e-5f);
  }
  for (TensorType type : {TensorType_INT8, TensorType_UINT8}) {
    // A constant rhs is laid out once when preparing; an input one on every invoke.
    for (bool constant_rhs : {false, true}) {
      SCOPED_TRACE(EnumNameTensorType(type));
      SCOPED_TRACE(constant_rhs);
      // The rhs zero point sits two below the type's base (-2 or 126), the lhs zero point three
      // above it, and the output one above. This exercises three unequal offsets.
      const int zero = type == TensorType_UINT8 ? 128 : 0;
      const int rhs_zero = zero - 2;
      std::vector<int32_t> b_values(b.size());
      std::vector<float> bq(b.size());
      for (size_t i = 0; i < b.size(); ++i) {
        // The rhs codes are b rounded to hundredths plus the zero point. For example, b=0.37 with
        // int8 gives 37-2 = 35, and bq recovers (35+2)/100 = 0.37.
        b_values[i] = static_cast<int32_t>(std::lround(b[i] * 100)) + rhs_zero;
        bq[i] = (b_values[i] - rhs_zero) / 100.0f;
      }
      OpModel m;
      int x = m.Input(type, c.lhs_shape, Quant(1.0f / 64, zero + 3));
      int y;
      if (!constant_rhs) {
        y = m.Input(type, c.rhs_shape, Quant(1.0f / 100, rhs_zero));
      } else if (type == TensorType_INT8) {
        y = m.Const(type, c.rhs_shape, std::vector<int8_t>(b_values.begin(), b_values.end()),
                    Quant(1.0f / 100, rhs_zero));
      } else {
        y = m.Const(type, c.rhs_shape, std::vector<uint8_t>(b_values.begin(), b_values.end()),
                    Quant(1.0f / 100, rhs_zero));
      }
      int out = m.Output(type, {}, Quant(1.0f / 32, zero + 1));
      m.Op(BuiltinOperator_BATCH_MATMUL, {x, y}, {out}, BuiltinOptions_BatchMatMulOptions,
           options);
      ASSERT_TRUE(m.Build()) << m.errors();
      m.SetFloat(0, a);
      // A constant rhs already carries b_values, so only the input variant is set here.
      if (!constant_rhs) m.SetFloat(1, b);
      std::vector<float> aq(a.size());
      // aq is the lhs as the model quantised it at scale 1/64.
      DequantizeToFloat(m.input(0), aq.data());
      ASSERT_TRUE(m.Invoke()) << m.errors();
      // The tolerance is one output step, 1/32.
      ExpectNear(m.GetFloat(0), ReferenceBatchMatMul(c, aq, bq), 1.0f / 32);
    }
  }
  {
    SCOPED_TRACE("hybrid");
    std::vector<int8_t> bq(b.size());
    std::vector<float> bd(b.size());
    for (size_t i = 0; i < b.size(); ++i) {
      // The hybrid rhs is b times 127, rounded to int8, with a per-tensor scale of 1/127. bd is
      // the dequantised value given to the reference, and the 0.05 tolerance covers the kernel's
      // quantisation of the float lhs.
      bq[i] = static_cast<int8_t>(std::lround(b[i] * 127));
      bd[i] = bq[i] / 127.0f;
    }
    OpModel m;
    int x = m.Input(TensorType_FLOAT32, c.lhs_shape);
    int y = m.Const(TensorType_INT8, c.rhs_shape, bq, Quant(1.0f / 127, 0));
    int out = m.Output(TensorType_FLOAT32);
    m.Op(BuiltinOperator_BATCH_MATMUL, {x, y}, {out}, BuiltinOptions_BatchMatMulOptions, options);
    ASSERT_TRUE(m.Build()) << m.errors();
    m.SetFloat(0, a);
    ASSERT_TRUE(m.Invoke()) << m.errors();
    ExpectNear(m.GetFloat(0), ReferenceBatchMatMul(c, a, bd), 0.05f);
  }
}

// A constant weight operand is packed once when the kernel is prepared: every Invoke reads the
// packed copy (so a change to the constant's bytes, which models never make, goes unseen), while
// a weight operand that is an input is read afresh on each Invoke.
TEST(PackedWeightsTest, ConstantsArePackedOnceAndInputsOnEveryInvoke) {
  for (const bool constant : {true, false}) {
    for (const BuiltinOperator op : {BuiltinOperator_FULLY_CONNECTED, BuiltinOperator_BATCH_MATMUL}) {
      SCOPED_TRACE(::testing::Message() << (constant ? "constant " : "input ") << op);
      const int units = 9, depth = 5;
      const std::vector<float> w = Values(units * depth, -1, 1, 4);
      OpModel m;
      const int x = m.Input(TensorType_FLOAT32, {2, depth});
      const bool fc = op == BuiltinOperator_FULLY_CONNECTED;
      // FULLY_CONNECTED reads weights [units, depth]; BATCH_MATMUL an rhs [depth, units].
      const std::vector<int> shape = fc ? std::vector<int>{units, depth}
                                        : std::vector<int>{depth, units};
      // As an input, the weight is the second input created, and SetFloat(1, w) below fills it.
      const int wt = constant ? m.Const(TensorType_FLOAT32, shape, w)
                              : m.Input(TensorType_FLOAT32, shape);
      const int out = m.Output(TensorType_FLOAT32);
      if (fc) {
        m.Op(op, {x, wt, -1}, {out}, BuiltinOptions_FullyConnectedOptions, FcOptions());
      } else {
        m.Op(op, {x, wt}, {out}, BuiltinOptions_BatchMatMulOptions,
             [](flatbuffers::FlatBufferBuilder& b) { return CreateBatchMatMulOptions(b).Union(); });
      }
      ASSERT_TRUE(m.Build()) << m.errors();
      m.SetFloat(0, Values(2 * depth, -1, 1, 5));
      if (!constant) m.SetFloat(1, w);
      ASSERT_TRUE(m.Invoke()) << m.errors();
      const std::vector<float> first = m.GetFloat(0);
      // The weight tensor's data is doubled in place after the first Invoke, using wt as the
      // interpreter's tensor index.
      float* bytes = m.interpreter()->tensor(wt)->data.f;
      for (int i = 0; i < units * depth; ++i) bytes[i] *= 2;
      ASSERT_TRUE(m.Invoke()) << m.errors();
      const std::vector<float> second = m.GetFloat(0);
      // Doubling is exact in float and there is no bias, so with the input weight every product
      // and sum doubles exactly. The constant case must repeat the first result, because it reads
      // its packed copy.
      for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_FLOAT_EQ(second[i], constant ? first[i] : 2 * first[i]) << i;
      }
    }
  }
}

// Nine cases cover: plain 2-D; batched 3-D; each adj flag alone; both flags with a rank-2 rhs
// broadcast over the lhs batch; a size-1 dim broadcasting against rank alignment; lhs batch 1
// broadcast against rhs batch 2; and batch 3 with 8 rows.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BatchMatMulTest,
    ::testing::Values(BatchMatMulCase{{2, 3}, {3, 4}, false, false, {2, 4}},
                      BatchMatMulCase{{2, 3, 5}, {2, 5, 4}, false, false, {2, 3, 4}},
                      BatchMatMulCase{{2, 5, 3}, {2, 5, 4}, true, false, {2, 3, 4}},
                      BatchMatMulCase{{2, 3, 5}, {2, 4, 5}, false, true, {2, 3, 4}},
                      BatchMatMulCase{{1, 5, 3}, {4, 5}, true, true, {1, 3, 4}},
                      BatchMatMulCase{{2, 1, 3, 5}, {3, 5, 2}, false, false, {2, 3, 3, 2}},
                      // Enough rows for the blocked 8-bit product.
                      BatchMatMulCase{{2, 6, 5}, {5, 4}, false, false, {2, 6, 4}},
                      BatchMatMulCase{{1, 5, 7}, {2, 4, 5}, true, true, {2, 7, 4}},
                      BatchMatMulCase{{3, 8, 5}, {3, 5, 4}, false, false, {3, 8, 4}}));

}  // namespace
}  // namespace tflite
