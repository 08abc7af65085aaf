/*
 * These tests check the word reorderer against the test fixture's reordering model, which is
 * registered from memory by its address. LentModel holds the model image and builds the option
 * text; Positions reads back each token's REORDERING position. The tests cover the positions
 * written for a sentence and for a blank segment, and the singleton and owned factory choices,
 * including re-initialisation. They also cover a run inside the dictionary preprocessor, where the
 * surface is rearranged, and option strings that are refused and leave the component with no
 * model.
 */
#include "nlp/preproc/internal/preproc_word_reorderer.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/tokenizable_segment.h"
#include "testing/dictionary_preproc_specs.h"
#include "testing/lumo/reorder_model_fixture.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;

// Members are initialised in declaration order, and image is declared before registration. So
// image is already filled when registration takes its data pointer and size.
struct LentModel {
  LentModel()
      : image(testing_lumo::ReorderModelImage()), registration(image.data(), image.size()) {}
  // The result carries the image's address from SimplePtoa, its size in decimal, the factory
  // choice and nbest=5. For singleton=false the text ends with
  // "use_singleton_factory=false:nbest=5".
  std::string Options(bool singleton) const {
    return "spec=\"MobileSortReordering/reorder_mobile_sort_esen:model_data_address=" +
           nlp_lumo::mobile::SimplePtoa(image.data()) +
           ":model_data_size=" + std::to_string(image.size()) +
           "\":use_singleton_factory=" + (singleton ? "true" : "false") + ":nbest=5";
  }
  std::string image;
  nlp_lumo::mobile::ModelDataRegistration registration;
};

// Returns one entry per token, in token order. A token without a reordering position reads as -1,
// as the blank-segment and refused-options tests expect.
std::vector<int> Positions(const Segment& segment) {
  std::vector<int> positions;
  for (const Token& token : segment.token()) {
    positions.push_back(PreprocUtilities::GetPosition(-1, token, TokenAnnotation::REORDERING));
  }
  return positions;
}

TEST(PreprocWordReordererTest, AnnotatesEachTokensNewPosition) {
  LentModel model;
  PreprocWordReorderer component;
  ASSERT_TRUE(component.Initialize(model.Options(false)).ok());
  EXPECT_EQ(component.GetMode(), PREPROC_ANNOTATE);
  Segment sentence, blank;
  TokenizableSegment(&sentence).SetText("la casa blanca");
  TokenizableSegment(&blank).SetText("   ");
  AnnotatableSegment a(&sentence), b(&blank);
  // Both segments go through one Annotate call, and the call succeeds even though the second
  // segment is only spaces.
  ASSERT_TRUE(component.Annotate(ExtendedPreprocOptions(), {&a, &b}).ok());
  // Order [0, 2, 1]: la stays first, casa moves to 2, blanca to 1.
  EXPECT_THAT(Positions(sentence), ElementsAre(0, 2, 1));
  // If the blank text yields no tokens at all, this loop checks nothing.
  for (int position : Positions(blank)) EXPECT_EQ(position, -1);
}

TEST(PreprocWordReordererTest, FactoryChoiceDecidesSharing) {
  LentModel model;
  PreprocWordReorderer a, b, c;
  // a and b both ask for the singleton factory, and both initialisations must succeed.
  ASSERT_TRUE(a.Initialize(model.Options(true)).ok());
  ASSERT_TRUE(b.Initialize(model.Options(true)).ok());
  // c asks for its own factory rather than the singleton.
  ASSERT_TRUE(c.Initialize(model.Options(false)).ok());
  // Re-initialising drops the owned factory with its model.
  ASSERT_TRUE(c.Initialize(model.Options(false)).ok());
  Segment sentence;
  TokenizableSegment(&sentence).SetText("la casa blanca");
  AnnotatableSegment annotatable(&sentence);
  ASSERT_TRUE(c.Annotate(ExtendedPreprocOptions(), {&annotatable}).ok());
  EXPECT_THAT(Positions(sentence), ElementsAre(0, 2, 1));
}

TEST(PreprocWordReordererTest, DictionaryPreprocessorReordersTheSurface) {
  LentModel model;
  // The spec the dictionary start-up appends for a package with a reordering model.
  const std::string spec = std::string(testing_util::kDictionaryPreprocSpecs) +
                           "PreprocWordReorderer/reorder_mobile_sort_esen:" + model.Options(false) +
                           ",";
  // The reorderer entry follows the dictionary specs, and the trailing comma closes that entry.
  ExtendedPreprocessor preprocessor(spec, "", "", "", false, false);
  ASSERT_TRUE(preprocessor.status().ok()) << preprocessor.status();
  ExtendedPreprocOptions options(i18n::languages::SPANISH);
  options.inference_mode = true;
  std::vector<Segment> segments;
  ASSERT_TRUE(preprocessor
                  .PreprocessUsingText(options, "upp:reorder_mobile_sort_esen", "la casa blanca",
                                       &segments)
                  .ok());
  ASSERT_EQ(segments.size(), 1u);
  // The positions [0, 2, 1] put casa third and blanca second, so the surface reads "la blanca
  // casa".
  EXPECT_EQ(PreprocUtilities::GetSurfaceText(segments[0]), "la blanca casa");
}

TEST(PreprocWordReordererTest, RefusedOptionsLeaveNoModel) {
  PreprocWordReorderer component;
  // An unknown key is refused, and the message quotes the key.
  absl::Status status = component.Initialize("foo=1");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Unknown option \"foo\"");
  // Each of these refused strings yields INVALID_ARGUMENT, whichever option in it is the cause.
  EXPECT_EQ(component.Initialize("spec=x:use_singleton_factory=maybe").code(),
            absl::StatusCode::kInvalidArgument);
  // The class name at the front of the spec is not one the component accepts.
  EXPECT_EQ(component.Initialize("spec=\"NoSuchReordering/x\":use_singleton_factory=false").code(),
            absl::StatusCode::kInvalidArgument);
  Segment sentence;
  TokenizableSegment(&sentence).SetText("la casa");
  AnnotatableSegment annotatable(&sentence);
  // After three refused initialisations, Annotate still returns OK but writes no positions.
  EXPECT_TRUE(component.Annotate(ExtendedPreprocOptions(), {&annotatable}).ok());
  EXPECT_THAT(Positions(sentence), ElementsAre(-1, -1));
}

}  // namespace
}  // namespace nlp
