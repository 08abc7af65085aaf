/*
 * Checks the packed products against plain reference loops, over shapes chosen around the panel
 * width, the pair padding and the row blocks. Each product runs once for every instruction set the
 * processor offers, by limiting the active set in turn. Integer results must match exactly, and
 * float results must agree within 1e-4. Further tests cover the saturation of
 * MultiplyByQuantizedMultiplier when it scales left, quad-packed weights multiplied after the
 * baseline is forced, empty operands, and the size of the padded copy.
 */
#include "tensorflow/lite/kernels/packed_product.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "base/cpuid/instruction_set.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace {

// The size of one product: output units, the depth of each row, and the number of input rows.
struct Shape {
  int units, depth, batches;
};

// Units around a panel's width, odd depths (a padded pair), a depth over the many-row slice and
// row counts on both sides of the few-rows blocks and the many-rows block.
std::vector<Shape> Shapes() {
  // 6 unit counts x 6 depths x 10 row counts give 360 shapes for each test that uses them.
  std::vector<Shape> shapes;
  for (int units : {1, 7, 8, 9, 17, 33}) {
    for (int depth : {1, 2, 5, 16, 33, 300}) {
      for (int batches : {1, 2, 3, 5, 6, 7, 8, 9, 13, 20}) shapes.push_back({units, depth, batches});
    }
  }
  return shapes;
}

// Values are drawn as int and cast to T, so the bounds must fit T; callers use 0..255 for uint8
// and -255..255 for int16.
template <typename T>
std::vector<T> Random(size_t count, int low, int high, std::mt19937* random) {
  std::uniform_int_distribution<int> values(low, high);
  std::vector<T> out(count);
  for (T& v : out) v = static_cast<T>(values(*random));
  return out;
}

// Runs `product` on the baseline and on every wider set the processor has (unless the
// environment forces the baseline).
template <typename Product>
void OnEveryInstructionSet(const Product& product) {
  // This is read before any limit is set, so it names the widest set the loop may reach. The list
  // is in widening order, and the loop stops at the first set above it.
  const base::InstructionSet widest = base::ActiveInstructionSet();
  for (base::InstructionSet set : {base::InstructionSet::kBaseline,
                                   base::InstructionSet::kAvx2Fma,
                                   base::InstructionSet::kAvxVnni}) {
    if (set > widest) break;
    // The product then runs with the active set limited to `set`, so each path the dispatch can
    // take is exercised.
    base::LimitInstructionSet(set);
    product(set);
  }
  base::ForceBaselineInstructionSet(false);
}

// Shifts of 31 and more scale left: negative products and products leaving the 32-bit range
// saturate instead of shifting a negative or overflowing value.
TEST(MultiplyByQuantizedMultiplierTest, LeftScalingSaturates) {
  // One call with its expected result.
  struct Case {
    int32_t x, multiplier;
    int shift;
    int32_t want;
  };
  // A shift of 31 applies no scaling (5 * 3 = 15), and 40 multiplies by 2^9 = 512. -3 x 2^30 falls
  // below INT32_MIN and INT32_MIN x INT32_MIN = 2^62 lies above INT32_MAX, so both saturate. -1 x
  // 2^30 x 2 and -1 x 2^29 x 4 land exactly on INT32_MIN, and 2^29 x 2 = 2^30 stays in range.
  const Case cases[] = {
      {5, 3, 31, 15},
      {-5, 3, 31, -15},
      {1, 1, 40, 512},
      {-1, 1, 40, -512},
      {-3, 1 << 30, 31, INT32_MIN},
      {3, 1 << 30, 31, INT32_MAX},
      {-1, 1, 62, INT32_MIN},
      {1, 1, 62, INT32_MAX},
      {-5, 7, 200, INT32_MIN},
      {0, 7, 200, 0},
      {INT32_MIN, INT32_MIN, 31, INT32_MAX},
      {-1, 1 << 30, 32, INT32_MIN},
      {-1, 1 << 29, 33, INT32_MIN},
      {1, 1 << 29, 32, 1 << 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiplyByQuantizedMultiplier(c.x, c.multiplier, c.shift), c.want)
        << c.x << " * " << c.multiplier << " shift " << c.shift;
  }
}

// The output starts at 1.0 and the reference sum starts there too, so a product that overwrote
// instead of adding would fail.
TEST(PackedProductTest, FloatMatchesReferenceOnEveryPathAndAccumulates) {
  std::mt19937 random(7);
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(::testing::Message() << s.units << "x" << s.depth << " rows " << s.batches);
    std::vector<float> w(static_cast<size_t>(s.units) * s.depth);
    std::vector<float> x(static_cast<size_t>(s.batches) * s.depth);
    std::uniform_real_distribution<float> values(-1, 1);
    for (float& v : w) v = values(random);
    for (float& v : x) v = values(random);
    PackedWeights packed;
    // The source is row-major [units, depth]: unit_stride is depth and depth_stride is 1.
    packed.Pack(WeightSource<float>{w.data(), s.depth, 1}, s.units, s.depth);
    OnEveryInstructionSet([&](base::InstructionSet set) {
      SCOPED_TRACE(base::InstructionSetName(set));
      std::vector<float> out(static_cast<size_t>(s.batches) * s.units, 1.0f);
      PackedFloatProduct(packed, x.data(), s.batches, out.data());
      for (int b = 0; b < s.batches; ++b) {
        for (int u = 0; u < s.units; ++u) {
          double want = 1.0;
          // The reference is computed in double; 1e-4 covers float rounding over up to 300 terms,
          // each of magnitude below 1.
          for (int k = 0; k < s.depth; ++k) want += double{x[b * s.depth + k]} * w[u * s.depth + k];
          ASSERT_NEAR(out[b * s.units + u], want, 1e-4) << "row " << b << " unit " << u;
        }
      }
    });
  }
}

// sum_k x[b, k] * (w[k, u] - 128) for uint8 weights stored [depth, units], wrapping.
std::vector<int32_t> WantInt8(const std::vector<uint8_t>& w, const std::vector<int16_t>& x,
                              const Shape& s, int stride) {
  // The weight at [k, u] is read at k * units + u, and input rows are `stride` apart, the padded
  // pair depth. uint32 sums wrap as the kernels' sums do.
  std::vector<int32_t> want(static_cast<size_t>(s.batches) * s.units);
  for (int b = 0; b < s.batches; ++b) {
    for (int u = 0; u < s.units; ++u) {
      uint32_t sum = 0;
      for (int k = 0; k < s.depth; ++k) {
        // An int16 input times a value in [-128, 127] fits in int, so only the sum can overflow.
        sum += static_cast<uint32_t>(x[b * stride + k] * (int32_t{w[k * s.units + u]} - 128));
      }
      want[b * s.units + u] = static_cast<int32_t>(sum);
    }
  }
  return want;
}

// Input ranges: those of 8-bit inputs less their zero point and of quantised float rows (one
// byte after an offset), the widest 16-bit range, and a constant row.
TEST(PackedProductTest, Int8IsExactOnEveryPathForStridedAndUnsignedSources) {
  std::mt19937 random(11);
  // The widest range, at depth 300, gives sums of magnitude up to about 32768 x 128 x 300, roughly
  // 1.26e9, close to the 32-bit limit.
  const std::pair<int, int> ranges[] = {{-255, 255}, {-127, 127}, {0, 255}, {-32768, 32767},
                                        {-5, -5}};
  for (const auto& [low, high] : ranges) {
    for (const Shape& s : Shapes()) {
      SCOPED_TRACE(::testing::Message() << s.units << "x" << s.depth << " rows " << s.batches
                                        << " inputs " << low << ".." << high);
      // The weights stored transposed ([depth, units]) as uint8: packed as v - 128.
      const std::vector<uint8_t> w =
          Random<uint8_t>(static_cast<size_t>(s.units) * s.depth, 0, 255, &random);
      // The same rounding as pair_depth(): depth 33 gives 34, so each row of odd depth ends in a
      // zero pad slot.
      const int stride = (s.depth + 1) & ~1;
      std::vector<int16_t> x(static_cast<size_t>(s.batches) * stride, 0);
      for (int b = 0; b < s.batches; ++b) {
        for (int k = 0; k < s.depth; ++k) {
          x[b * stride + k] =
              static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(random));
        }
      }
      const std::vector<int32_t> want = WantInt8(w, x, s, stride);
      OnEveryInstructionSet([&](base::InstructionSet set) {
        SCOPED_TRACE(base::InstructionSetName(set));
        // Packed for the instruction set in use: its layout may differ.
        PackedWeights packed;
        // unit_stride 1 and depth_stride units read the [depth, units] storage with one column per
        // unit.
        packed.Pack(WeightSource<uint8_t>{w.data(), 1, s.units}, s.units, s.depth);
        ASSERT_EQ(packed.pair_depth(), stride);
        // The -1 fill exposes any entry the product leaves unwritten.
        std::vector<int32_t> acc(static_cast<size_t>(s.batches) * s.units, -1);
        PackedInt8Product(packed, x.data(), s.batches, acc.data());
        ASSERT_EQ(acc, want);
      });
    }
  }
}

TEST(PackedProductTest, Int8WeightsPackedForTheProcessorStayExactWithTheBaselineForcedLater) {
  std::mt19937 random(13);
  // 19 units leave a partial third panel and depth 37 is odd, so both kinds of padding appear.
  const Shape s{19, 37, 3};
  const std::vector<uint8_t> w =
      Random<uint8_t>(static_cast<size_t>(s.units) * s.depth, 0, 255, &random);
  const int stride = (s.depth + 1) & ~1;
  std::vector<int16_t> x = Random<int16_t>(static_cast<size_t>(s.batches) * stride, -255, 255,
                                           &random);
  // The pair kernels read the pad slot of each row, so it is zeroed as the product requires.
  for (int b = 0; b < s.batches; ++b) x[b * stride + stride - 1] = 0;  // the padding
  PackedWeights packed;
  packed.Pack(WeightSource<uint8_t>{w.data(), 1, s.units}, s.units, s.depth);
  // The recorded step depends only on the set active while packing.
  EXPECT_EQ(packed.int8_step(),
            base::ActiveInstructionSet() == base::InstructionSet::kAvxVnni ? 4 : 2);
  // With the baseline forced, quad-packed weights go to the plain quad loop and pair-packed ones
  // to the baseline pair kernel.
  base::ForceBaselineInstructionSet(true);
  std::vector<int32_t> acc(static_cast<size_t>(s.batches) * s.units, -1);
  PackedInt8Product(packed, x.data(), s.batches, acc.data());
  base::ForceBaselineInstructionSet(false);
  EXPECT_EQ(acc, WantInt8(w, x, s, stride));
}

// Accumulators, biases and multipliers across their whole ranges, shifts also outside the usual
// range (up to an unshifted product), zero points and clamp ranges of 8-bit outputs and extreme
// zero points, and lengths around the 8-wide step.
TEST(PackedProductTest, RequantizeRowMatchesTheScalarDefinitionOnEveryPath) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> small(-70000, 70000);
  std::uniform_int_distribution<int> usual_shift(-20, 10);
  std::uniform_int_distribution<int> any_shift(-40, 31);
  for (int trial = 0; trial < 400; ++trial) {
    // count cycles through 0 to 26, covering an empty row and lengths on both sides of 8, 16 and
    // 24.
    const int count = trial % 27;
    const bool extreme = trial % 4 == 0;
    std::vector<int32_t> acc(count), bias(count), multipliers(count), shifts(count);
    for (int u = 0; u < count; ++u) {
      // Every fourth trial draws full-range accumulators and biases, so their sum can leave the
      // int32 range and must saturate.
      acc[u] = extreme ? any(random) : small(random);
      bias[u] = extreme ? any(random) : small(random);
      // Most multipliers lie in [2^30, 2^31 - 1]; trials with trial % 8 == 1 draw any int32,
      // negative values included.
      multipliers[u] = trial % 8 == 1 ? any(random) : (1 << 30) + (any(random) & 0x3fffffff);
      // any_shift reaches up to 31 and down to -40, which includes the shifts that leave the
      // inline path.
      shifts[u] = trial % 5 == 2 ? any_shift(random) : usual_shift(random);
    }
    const bool with_bias = trial % 3 != 0;
    // Most trials use a zero point within [-128, 127]. Trials with trial % 7 == 3 use any int32,
    // which tests the 64-bit add before the clamp.
    const int32_t zero_point = trial % 7 == 3 ? any(random) : trial % 256 - 128;
    const int32_t min = trial % 2 == 0 ? -128 : 0;
    const int32_t max = trial % 2 == 0 ? 127 : 255;
    std::vector<int32_t> want(count);
    for (int u = 0; u < count; ++u) {
      const int64_t sum = int64_t{acc[u]} + (with_bias ? bias[u] : 0);
      const int32_t x =
          static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, sum)));
      const int64_t value =
          int64_t{MultiplyByQuantizedMultiplier(x, multipliers[u], shifts[u])} + zero_point;
      want[u] = static_cast<int32_t>(std::min<int64_t>(max, std::max<int64_t>(min, value)));
    }
    OnEveryInstructionSet([&](base::InstructionSet set) {
      SCOPED_TRACE(::testing::Message() << base::InstructionSetName(set) << " trial " << trial);
      // The same buffer is passed as input and output, which tests the aliasing RequantizeRow
      // allows.
      std::vector<int32_t> out = acc;  // in place
      RequantizeRow(out.data(), count, with_bias ? bias.data() : nullptr, multipliers.data(),
                    shifts.data(), zero_point, min, max, out.data());
      ASSERT_EQ(out, want);
    });
  }
}

TEST(PackedProductTest, EmptyOperandsLeaveOrClearTheOutput) {
  PackedWeights packed;
  // With depth 0 the packing loop never reads the source, so a null pointer is enough.
  packed.Pack(WeightSource<int8_t>{nullptr, 0, 1}, 3, 0);
  std::vector<int32_t> acc(6, 5);
  // The int8 product writes rather than adds, so depth 0 turns the 5s into zeros. The float
  // product adds, so its 2.0s stay.
  PackedInt8Product(packed, nullptr, 2, acc.data());
  EXPECT_EQ(acc, std::vector<int32_t>(6, 0));
  PackedWeights floats;
  floats.Pack(WeightSource<float>{nullptr, 0, 1}, 3, 0);
  std::vector<float> out(6, 2.0f);
  PackedFloatProduct(floats, nullptr, 2, out.data());
  EXPECT_EQ(out, std::vector<float>(6, 2.0f));
}

TEST(PackedProductTest, PackedCopyIsCountedAndPadded) {
  std::vector<float> w(9 * 3, 1.0f);
  PackedWeights packed;
  // Nine units need two panels of 8, so the copy holds at least 2 x 8 x 3 floats (192 bytes),
  // although only 27 weights are real.
  packed.Pack(WeightSource<float>{w.data(), 3, 1}, 9, 3);
  EXPECT_EQ(packed.panels(), 2);
  EXPECT_GE(packed.bytes(), 2u * kPanelUnits * 3 * sizeof(float));
}

}  // namespace
}  // namespace builtin
}  // namespace ops
}  // namespace tflite
