/*
 * Checks the debug text of a decoded sequence and the fatal check on unequal id and attention
 * counts.
 */
#include "quillmere/device/mt/embedded/decoded_sequence.h"

#include "gtest/gtest.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {
namespace {

TEST(DecodedSequenceTest, DebugString) {
  DecodedSequence sequence;
  // -1/3 and 2/3 show the six-significant-digit printing: -0.333333 and 0.666667.
  sequence.score = -1.0f / 3.0f;
  sequence.ids = {4, 2};
  sequence.atten_probs = {{0.5f, 0.25f}, {0.125f, 2.0f / 3.0f}};
  EXPECT_EQ(sequence.DebugString(),
            "Segment score=-0.333333: [4, 2]\nAttention probabilities:\n"
            "4: [0.5, 0.25]\n2: [0.125, 0.666667]\n");
}

TEST(DecodedSequenceDeathTest, UnequalCounts) {
  DecodedSequence sequence;
  sequence.ids = {4, 2};
  sequence.atten_probs = {{0.5f}};
  // EXPECT_DEATH matches a regular expression, so the parentheses of the check's text are escaped.
  EXPECT_DEATH(sequence.DebugString(), "ids.size\\(\\) == atten_probs.size\\(\\)");
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
