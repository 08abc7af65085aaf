/*
 * Checks nearest-level encoding with its ties and clamps, decoding of single codes and of sums of
 * codes, and that Init keeps the multiplier.
 */
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"

#include <vector>

#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

TEST(QuantizerTest, EncodesToTheNearestLevel) {
  const Quantizer quantizer;
  // The default spacing: 255 steps from 0 to 20.
  const float step = 20.0f / 255.0f;
  struct Case {
    float value;
    int code;
  };
  for (const Case& c : std::vector<Case>{{0.0f, 0},
                                         {20.0f, 255},
                                         {1000.0f, 255},
                                         {-3.0f, 0},
                                         {step / 2, 0},  // exactly halfway: the lower code
                                         {step * 0.6f, 1},
                                         {step * 10, 10}}) {
    EXPECT_EQ(quantizer.Encode(c.value), c.code) << c.value;
  }
  // A maximum of 255 over 255 steps makes each step exactly 1.0, so 2.5 is a true tie and goes to
  // 2, while 2.51 goes to 3.
  const Quantizer unit_steps(255.0f, 8);
  EXPECT_EQ(unit_steps.Encode(2.5f), 2);
  EXPECT_EQ(unit_steps.Encode(2.51f), 3);
}

TEST(QuantizerTest, DecodesCodesAndSumsOfCodes) {
  const Quantizer quantizer;
  EXPECT_EQ(quantizer.Decode(0), 0.0f);
  EXPECT_EQ(quantizer.Decode(255), 20.0f);
  EXPECT_EQ(quantizer.Decode(256), 0.0f);

  const Quantizer doubled(2);
  // Multiplier 2 extends the table to code 510, worth 510 steps, which is 40.
  EXPECT_FLOAT_EQ(doubled.Decode(510), 40.0f);
  EXPECT_EQ(doubled.Decode(511), 0.0f);
  // Code 130 decodes to the sum of the values of 100 and 30 because every entry is the same step
  // times its code.
  EXPECT_FLOAT_EQ(doubled.Decode(100 + 30), quantizer.Decode(100) + quantizer.Decode(30));
  EXPECT_EQ(doubled.Encode(1000.0f), 255) << "codes above the top level are never produced";
}

TEST(QuantizerTest, InitChangesRangeAndWidthKeepingTheMultiplier) {
  Quantizer quantizer(2);
  // 4 bits with a maximum of 15 give steps of 1.0 and a top level of 15; the kept multiplier of 2
  // ends the table at code 30, so 31 decodes to 0.
  quantizer.Init(15.0f, 4);
  EXPECT_EQ(quantizer.Encode(15.0f), 15);
  EXPECT_FLOAT_EQ(quantizer.Decode(30), 30.0f);
  EXPECT_EQ(quantizer.Decode(31), 0.0f);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
