#include "nlp/lumo/components/common/mobile/dense_layer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using Matrix = EmbeddingNetworkParams::Matrix;

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The layer loop the network ran before it had kernels: one input at a time, one weight row at
// a time, each weight converted on its own. Every kernel must match it bit for bit.
std::vector<float> ReferenceLayer(const Matrix& weights, const std::vector<float>& bias,
                                  const std::vector<float>& inputs, int num_inputs,
                                  bool rectified) {
  std::vector<float> outputs;
  for (int i = 0; i < num_inputs; ++i) {
    std::vector<float> y = bias;
    for (int j = 0; j < weights.rows; ++j) {
      const float x = inputs[static_cast<size_t>(i) * weights.rows + j];
      if (rectified && !(x > 0)) continue;
      for (int k = 0; k < weights.cols; ++k) {
        const int64_t index = static_cast<int64_t>(j) * weights.cols + k;
        float w;
        if (weights.quant_type == QuantizationType::FLOAT16) {
          uint16_t half;
          std::memcpy(&half, static_cast<const char*>(weights.elements) + 2 * index, 2);
          w = Float16To32(half);
        } else {
          std::memcpy(&w, static_cast<const char*>(weights.elements) + 4 * index, 4);
        }
        y[k] += x * w;
      }
    }
    outputs.insert(outputs.end(), y.begin(), y.end());
  }
  return outputs;
}

// Values that make rounding order visible: wide exponents, both signs, zeros of both signs,
// subnormals, and now and then an infinity or a NaN.
float RandomValue(std::mt19937* random) {
  const uint32_t pick = (*random)() % 64;
  if (pick == 0) return 0.0f;
  if (pick == 1) return -0.0f;
  if (pick == 2) return std::numeric_limits<float>::denorm_min() * ((*random)() % 1000);
  if (pick == 3) return std::numeric_limits<float>::infinity();
  if (pick == 4) return std::numeric_limits<float>::quiet_NaN();
  const float mantissa = static_cast<float>((*random)() % 2000001) / 1000000.0f - 1.0f;
  return std::ldexp(mantissa, static_cast<int>((*random)() % 40) - 20);
}

struct Shape {
  int rows, cols, num_inputs;
};

class DenseLayerTest : public testing::TestWithParam<DenseKernel> {};

// Every kernel, every shape (tails of 1 to 63 columns past a multiple of 16 and 64, batches that
// do and do not fill a group of four, inputs past a multiple of 16, the segmenter's first
// layer), both weight formats, with and without the rectifier, an odd byte offset for the
// weights: the outputs equal the reference loop's bit for bit.
TEST_P(DenseLayerTest, MatchesReferenceLoopBitForBit) {
  if (!DenseKernelSupported(GetParam())) GTEST_SKIP() << "kernel not supported here";
  std::mt19937 random(161);
  const std::vector<Shape> shapes = {
      {1, 1, 1},   {3, 2, 5},    {7, 16, 4},    {5, 17, 9},   {20, 64, 3},
      {9, 65, 8},  {33, 130, 7}, {0, 5, 2},     {40, 256, 6}, {12, 31, 1},
      {7, 16, 6},  {5, 3, 7},    {70, 256, 7},  {300, 48, 6}, {288, 256, 9}};
  for (const Shape& shape : shapes) {
    for (const bool half : {false, true}) {
      for (const bool rectified : {false, true}) {
        const size_t count = static_cast<size_t>(shape.rows) * shape.cols;
        // One spare byte in front keeps the weights off their natural alignment.
        std::vector<char> storage(1 + count * 4);
        for (size_t e = 0; e < count; ++e) {
          const float value = RandomValue(&random);
          if (half) {
            const uint16_t upper = static_cast<uint16_t>(Bits(value) >> 16);
            std::memcpy(storage.data() + 1 + 2 * e, &upper, 2);
          } else {
            std::memcpy(storage.data() + 1 + 4 * e, &value, 4);
          }
        }
        Matrix weights;
        weights.rows = shape.rows;
        weights.cols = shape.cols;
        weights.quant_type = half ? QuantizationType::FLOAT16 : QuantizationType::NONE;
        weights.elements = storage.data() + 1;
        std::vector<float> bias(shape.cols);
        for (float& b : bias) b = RandomValue(&random);
        std::vector<float> inputs(static_cast<size_t>(shape.num_inputs) * shape.rows);
        for (float& x : inputs) x = RandomValue(&random);

        const std::vector<float> want =
            ReferenceLayer(weights, bias, inputs, shape.num_inputs, rectified);
        std::vector<float> got(want.size(), 12345.0f);
        DenseLayer(weights, bias.data(), inputs.data(), shape.num_inputs, rectified, got.data(),
                   GetParam());
        for (size_t e = 0; e < want.size(); ++e) {
          // Which NaN an operation yields depends on operand order the compiler may pick.
          if (std::isnan(want[e]) && std::isnan(got[e])) continue;
          ASSERT_EQ(Bits(got[e]), Bits(want[e]))
              << "rows " << shape.rows << " cols " << shape.cols << " inputs "
              << shape.num_inputs << (half ? " half" : " float")
              << (rectified ? " rectified" : "") << " at output " << e << ": " << got[e]
              << " != " << want[e];
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, DenseLayerTest,
                         testing::Values(DenseKernel::kPortable, DenseKernel::kAvx2,
                                         DenseKernel::kAvx512),
                         [](const testing::TestParamInfo<DenseKernel>& info) {
                           switch (info.param) {
                             case DenseKernel::kPortable:
                               return "Portable";
                             case DenseKernel::kAvx2:
                               return "Avx2";
                             case DenseKernel::kAvx512:
                               return "Avx512";
                           }
                           return "Unknown";
                         });

TEST(DenseLayerKernelTest, BestKernelIsSupported) {
  EXPECT_TRUE(DenseKernelSupported(BestDenseKernel()));
  EXPECT_TRUE(DenseKernelSupported(DenseKernel::kPortable));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
