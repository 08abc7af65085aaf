/*
 * Checks SoftmaxRows, TanhValues and LogisticValues against double-precision formulas, running
 * each case once with the baseline forced and once with forcing off, which takes AVX2+FMA where
 * the processor has it. Each test clears the forcing at its end so later tests see the normal
 * dispatch.
 */
#include "tensorflow/lite/kernels/softmax_rows.h"

#include <cmath>
#include <limits>
#include <vector>

#include "base/cpuid/instruction_set.h"
#include "gtest/gtest.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace {

// The kernels' max-shifted formula in double; the log form is the shifted value minus the log of
// the sum.
std::vector<double> Reference(const std::vector<float>& row, float beta, bool log) {
  double max = -INFINITY;
  for (float v : row) max = std::max(max, double{v});
  double sum = 0;
  for (float v : row) sum += std::exp(beta * (v - max));
  std::vector<double> out;
  for (float v : row) {
    const double shifted = beta * (v - max);
    out.push_back(log ? shifted - std::log(sum) : std::exp(shifted) / sum);
  }
  return out;
}

// Each case runs on the baseline and, where the processor has it, on AVX2+FMA.
TEST(SoftmaxRowsTest, MatchesDoublePrecisionOnEveryPath) {
  std::vector<float> row;
  // Lengths around the vector width cover the scalar tail; values span the exp's reduction.
  for (int i = 0; i < 37; ++i) row.push_back(std::sin(i * 1.7f) * 30.0f);
  // Minus infinity gives exp 0 and log-softmax minus infinity, which EXPECT_NEAR cannot compare,
  // hence the exact check below.
  row[5] = -std::numeric_limits<float>::infinity();
  row[11] = -200.0f;  // far below the largest: its exp underflows to 0
  for (const bool baseline : {true, false}) {
    base::ForceBaselineInstructionSet(baseline);
    SCOPED_TRACE(base::InstructionSetName(base::ActiveInstructionSet()));
    for (const int depth : {1, 7, 8, 9, 37}) {
      for (const bool log : {false, true}) {
        for (const float beta : {1.0f, 0.25f}) {
          SCOPED_TRACE(::testing::Message() << depth << (log ? " log" : "") << " beta " << beta);
          std::vector<float> values(row.begin(), row.begin() + depth);
          const std::vector<double> want = Reference(values, beta, log);
          // count equals depth, so exactly one row is transformed.
          SoftmaxRows(values.data(), depth, depth, beta, log);
          for (int i = 0; i < depth; ++i) {
            if (std::isinf(want[i])) {
              EXPECT_EQ(values[i], want[i]) << i;
            } else {
              // 1e-6 absolute plus 1e-5 relative: tiny probabilities are held to 1e-6, large log
              // values to 1e-5 of their size.
              EXPECT_NEAR(values[i], want[i], 1e-6 + 1e-5 * std::fabs(want[i])) << i;
            }
          }
        }
      }
    }
  }
  base::ForceBaselineInstructionSet(false);
}

TEST(SoftmaxRowsTest, NaNInARowMakesItsOutputsNaNAndLeavesOtherRows) {
  for (const bool baseline : {true, false}) {
    base::ForceBaselineInstructionSet(baseline);
    // Two rows of 12 ones with a NaN in the first: that row must become all NaN and the second
    // exactly 1/12 each, so the NaN stays in its row.
    std::vector<float> values(2 * 12, 1.0f);
    values[3] = NAN;
    SoftmaxRows(values.data(), values.size(), 12, 1.0f, false);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(std::isnan(values[i])) << i;
    for (int i = 12; i < 24; ++i) EXPECT_FLOAT_EQ(values[i], 1.0f / 12) << i;
  }
  base::ForceBaselineInstructionSet(false);
}

// A sweep across both of tanh's pieces and the exp's range, the piece boundary, signed zeros,
// tiny and huge values, infinities and NaN; 8-wide blocks and a tail.
TEST(ActivationValuesTest, TanhAndLogisticMatchDoublePrecisionOnEveryPath) {
  std::vector<float> x;
  // From -20 to 19.998 in steps of 0.0035, 11429 points; with the 15 special and 3 non-finite
  // values there are 11447, which is 1430 blocks of 8 and a tail of 7.
  for (int i = -40000; i <= 40000; i += 7) x.push_back(i * 0.0005f);
  for (float v : {0.0f, -0.0f, 1e-30f, -1e-30f, 0.4f, std::nextafter(0.4f, 0.0f), -0.4f, 44.0f,
                  -44.0f, 87.0f, -87.0f, 89.0f, -89.0f, 1e30f, -1e30f}) {
    x.push_back(v);
  }
  x.push_back(std::numeric_limits<float>::infinity());
  x.push_back(-std::numeric_limits<float>::infinity());
  x.push_back(NAN);
  for (const bool baseline : {true, false}) {
    base::ForceBaselineInstructionSet(baseline);
    SCOPED_TRACE(base::InstructionSetName(base::ActiveInstructionSet()));
    for (const bool tanh : {true, false}) {
      SCOPED_TRACE(tanh ? "tanh" : "logistic");
      std::vector<float> values = x;
      if (tanh) {
        TanhValues(values.data(), values.size());
      } else {
        LogisticValues(values.data(), values.size());
      }
      for (size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        const double want = tanh ? std::tanh(v) : 1 / (1 + std::exp(-v));
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(values[i])) << x[i];
        } else {
          EXPECT_NEAR(values[i], want, 1e-37 + 1e-6 * std::fabs(want)) << x[i];
          // Sign is checked apart from size: tanh of -0 and of tiny negatives must stay negative.
          EXPECT_EQ(std::signbit(values[i]), std::signbit(want)) << x[i];
        }
      }
    }
  }
  base::ForceBaselineInstructionSet(false);
}

}  // namespace
}  // namespace builtin
}  // namespace ops
}  // namespace tflite
