/*
 * Tests ProcessInferenceParams on fixed-shape, unset, partly filled and dynamic messages. They
 * check the shapes it adds, the sort order, the release flag, and that a second call changes
 * nothing.
 */
#include "translating/offline/translator/hybrid/inference_params.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Sets dynamic_shapes to false explicitly and leaves both supported lists empty, so the fill-in
// branch applies.
InferenceParams Fixed(int batch_size, int sequence_length) {
  InferenceParams params;
  params.set_dynamic_shapes(false);
  params.set_batch_size(batch_size);
  params.set_sequence_length(sequence_length);
  return params;
}

TEST(ProcessInferenceParamsTest, FixedShapesBecomeTheOnlySupportedShape) {
  InferenceParams params = Fixed(8, 32);
  ProcessInferenceParams(&params);
  EXPECT_THAT(params.supported_batch_sizes(), ElementsAre(8));
  EXPECT_THAT(params.supported_sequence_lengths(), ElementsAre(32));
  EXPECT_TRUE(params.has_ensure_dynamic_tensors_are_released());
  EXPECT_TRUE(params.ensure_dynamic_tensors_are_released());
}

// With no batch_size or sequence_length set, the filled-in shape is what the unset getters return,
// which this test expects to be 1 and 0.
TEST(ProcessInferenceParamsTest, FixedShapesWithoutValuesTakeTheDefaults) {
  InferenceParams params;
  params.set_dynamic_shapes(false);
  ProcessInferenceParams(&params);
  EXPECT_THAT(params.supported_batch_sizes(), ElementsAre(1));
  EXPECT_THAT(params.supported_sequence_lengths(), ElementsAre(0));
}

// The batch list is already filled, so the fill-in condition fails: 8 and 32 are not added,
// sequence lengths stay empty, and the duplicate 4 survives the sort.
TEST(ProcessInferenceParamsTest, FilledListsAreSortedNotExtended) {
  InferenceParams params = Fixed(8, 32);
  params.add_supported_batch_sizes(16);
  params.add_supported_batch_sizes(4);
  params.add_supported_batch_sizes(4);
  ProcessInferenceParams(&params);
  EXPECT_THAT(params.supported_batch_sizes(), ElementsAre(4, 4, 16));
  EXPECT_THAT(params.supported_sequence_lengths(), IsEmpty());
}

// The unset message keeps both lists empty, so dynamic_shapes() reads true by default; the first
// message would not be filled anyway, since its length list is non-empty.
TEST(ProcessInferenceParamsTest, DynamicShapesKeepEmptyListsAndSetTheReleaseSwitch) {
  InferenceParams params;
  params.add_supported_sequence_lengths(50);
  params.add_supported_sequence_lengths(10);
  ProcessInferenceParams(&params);
  EXPECT_THAT(params.supported_batch_sizes(), IsEmpty());
  EXPECT_THAT(params.supported_sequence_lengths(), ElementsAre(10, 50));

  InferenceParams empty;
  ProcessInferenceParams(&empty);
  EXPECT_THAT(empty.supported_batch_sizes(), IsEmpty());
  EXPECT_THAT(empty.supported_sequence_lengths(), IsEmpty());
  EXPECT_TRUE(empty.ensure_dynamic_tensors_are_released());
}

// Comparing serialized bytes covers every field, including whether the release flag is present.
// The last case's batch sizes 9, 3 are sorted to 3, 9 by the first call and left unchanged by the
// second.
TEST(ProcessInferenceParamsTest, TwiceEqualsOnce) {
  std::vector<InferenceParams> cases = {InferenceParams(), Fixed(8, 32), Fixed(2, 7)};
  cases.back().add_supported_batch_sizes(9);
  cases.back().add_supported_batch_sizes(3);
  for (InferenceParams& params : cases) {
    ProcessInferenceParams(&params);
    InferenceParams twice = params;
    ProcessInferenceParams(&twice);
    EXPECT_EQ(twice.SerializeAsString(), params.SerializeAsString()) << params.DebugString();
  }
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
