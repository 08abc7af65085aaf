/*
 * These tests build a small WordPiece model over lowercase letters with five pieces and carry it
 * Base32-escaped in a BINDATA option. They check the component's defaults, mode parsing and option
 * errors, and the token lists and surfaces that tokenize and annotate modes produce, including
 * tokens with no pieces. They also run the component inside ExtendedPreprocessor. SegmentOf builds
 * a segment from a token list over a text, Surfaces reads back each token's rearranged surface,
 * and Options supplies one shared default options object.
 */
#include "nlp/preproc/internal/preproc_wordpiecemodel_mobile.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_utilities.h"
#include "nlp/lexiscop/nmt_decoder/test_wordpiece_models.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "strings/base32.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Pieces: "▁new", "▁york", "york", "▁ab", "cd".
std::string ModelOption() {
  std::string base32;
  // The serialized test model is escaped to Base32 text so it can sit inside a colon-separated
  // option string.
  NUVIOx_strings::Base32Escape(
      testing_wpm::WordPieceModel("abcdefghijklmnopqrstuvwxyz",
                                  {"\u2581new", "\u2581york", "york", "\u2581ab", "cd"}),
      &base32);
  // The escaped length is written after the BINDATA prefix and before a colon, followed by the
  // escaped data itself.
  return absl::StrCat("model_pb_base32_str=", ComponentUtilities::kBinDataPrefix, base32.size(),
                      ":", base32);
}

std::vector<std::string> Surfaces(const Segment& segment) {
  std::vector<std::string> surfaces;
  for (const Token& token : segment.token()) {
    surfaces.push_back(PreprocUtilities::GetRearrangedSurface(token));
  }
  return surfaces;
}

Segment SegmentOf(const std::vector<absl::string_view>& tokens, absl::string_view text) {
  Segment segment;
  TokenizableSegment(&segment).SetText(tokens, text);
  return segment;
}

const ExtendedPreprocOptions& Options() {
  // The object is created once and never destroyed, so the returned reference stays valid for
  // every test.
  static const ExtendedPreprocOptions* const options = new ExtendedPreprocOptions();
  return *options;
}

TEST(PreprocWordPieceModelMobileTest, WithoutOptionsAnnotatesWithoutModelAndChangesNothing) {
  PreprocWordPieceModelMobile component;
  ASSERT_TRUE(component.Initialize("").ok());
  EXPECT_EQ(component.GetMode(), PREPROC_ANNOTATE);
  EXPECT_FALSE(component.has_model());
  Segment segment = SegmentOf({"newyork", "abcd"}, "newyork abcd");
  // Comparing the serialized bytes before and after shows that neither call touched any field.
  const Segment before = segment;
  TokenizableSegment tokens(&segment);
  AnnotatableSegment annotations(&segment);
  EXPECT_TRUE(component.Tokenize(Options(), {&tokens}).ok());
  EXPECT_TRUE(component.Annotate(Options(), {&annotations}).ok());
  EXPECT_EQ(segment.SerializeAsString(), before.SerializeAsString());
}

TEST(PreprocWordPieceModelMobileTest, ModeOptionIgnoresCase) {
  for (const char* mode : {"tokenize", "TOKENIZE", "ToKeNiZe"}) {
    PreprocWordPieceModelMobile component;
    ASSERT_TRUE(component.Initialize(absl::StrCat("mode=", mode)).ok()) << mode;
    EXPECT_EQ(component.GetMode(), PREPROC_TOKENIZE) << mode;
  }
  PreprocWordPieceModelMobile component;
  ASSERT_TRUE(component.Initialize("mode=Annotate").ok());
  EXPECT_EQ(component.GetMode(), PREPROC_ANNOTATE);
}

TEST(PreprocWordPieceModelMobileTest, OptionFaultsAreInvalidArgument) {
  struct Case {
    std::string options;
    std::string want;
  };
  // Each case pairs an option string with a substring its error message must contain. "MFRGG" is
  // valid Base32, but its bytes do not load as a model.
  for (const Case& c : std::vector<Case>{
           {"mode=split", "Unsupported mode: split"},
           {"x=1", "Unknown option: x=1"},
           {"model_pb_base32_str=not*base32", "Base32Unescape(value, &model_pb_str)"},
           {"model_pb_base32_str=MFRGG", "wpm_->LoadFromPbStr(model_pb_str)"},
           {"novalue", ""},
       }) {
    PreprocWordPieceModelMobile component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    // HasSubstr with an empty string matches any message, so the "novalue" case checks only the
    // status code.
    EXPECT_THAT(status.message(), HasSubstr(c.want)) << c.options;
  }
}

TEST(PreprocWordPieceModelMobileTest, TokenizeReplacesTokensByTheirPiecesInOrder) {
  PreprocWordPieceModelMobile component;
  ASSERT_TRUE(component.Initialize(absl::StrCat("mode=tokenize:", ModelOption())).ok());
  // "new  york" splits into the words new and york, giving "▁new" and "▁york", and "abcd" gives
  // "▁ab" and "cd". The two tokens thus become four.
  Segment segment = SegmentOf({"new  york", "abcd"}, "new  york abcd");
  TokenizableSegment view(&segment);
  ASSERT_TRUE(component.Tokenize(Options(), {&view}).ok());
  EXPECT_THAT(Surfaces(segment), ElementsAre("\u2581new", "\u2581york", "\u2581ab", "cd"));
}

TEST(PreprocWordPieceModelMobileTest, TokenWithoutPiecesIsKept) {
  PreprocWordPieceModelMobile component;
  ASSERT_TRUE(component.Initialize(absl::StrCat("mode=tokenize:", ModelOption())).ok());
  // The second token is only spaces, so it yields no words and no pieces.
  Segment segment = SegmentOf({"abcd", "  "}, "abcd   ");
  TokenizableSegment view(&segment);
  ASSERT_TRUE(component.Tokenize(Options(), {&view}).ok());
  // In tokenize mode, the spaces-only token stays as one token with its spaces.
  EXPECT_THAT(Surfaces(segment), ElementsAre("\u2581ab", "cd", "  "));

  Segment annotated = SegmentOf({"abcd", "  "}, "abcd   ");
  AnnotatableSegment annotations(&annotated);
  PreprocWordPieceModelMobile annotator;
  ASSERT_TRUE(annotator.Initialize(ModelOption()).ok());
  ASSERT_TRUE(annotator.Annotate(Options(), {&annotations}).ok());
  // In annotate mode, "abcd" becomes "▁ab cd" while the spaces-only token keeps its surface.
  EXPECT_THAT(Surfaces(annotated), ElementsAre("\u2581ab cd", "  "));
}

TEST(PreprocWordPieceModelMobileTest, AnnotateKeepsTheTokenCount) {
  PreprocWordPieceModelMobile component;
  ASSERT_TRUE(component.Initialize(ModelOption()).ok());
  // The three tokens show a word split inside, two words separated by a double space, and a single
  // piece.
  Segment segment = SegmentOf({"newyork", "new  york", "ab"}, "newyork new  york ab");
  AnnotatableSegment view(&segment);
  ASSERT_TRUE(component.Annotate(Options(), {&view}).ok());
  // "york" inside "newyork" has no word-start mark, unlike "york" after a space, which gives
  // "▁york".
  EXPECT_THAT(Surfaces(segment),
              ElementsAre("\u2581new york", "\u2581new \u2581york", "\u2581ab"));
}

TEST(PreprocWordPieceModelMobileTest, RunsInsideThePreprocessor) {
  ExtendedPreprocessor preprocessor(
      absl::StrCat("PreprocWordPieceModelMobile/wpm:", ModelOption()), "", "", "", false, false);
  ASSERT_TRUE(preprocessor.status().ok()) << preprocessor.status();
  std::vector<Segment> segments;
  ASSERT_TRUE(preprocessor.PreprocessUsingText(Options(), "wpm", "newyork abcd", &segments).ok());
  ASSERT_EQ(segments.size(), 1u);
  // Annotating keeps the two tokens the preprocessor produced, while each surface changes.
  EXPECT_EQ(segments[0].token_size(), 2);
  EXPECT_EQ(PreprocUtilities::GetSurfaceText(segments[0]), "\u2581new york \u2581ab cd");
}

}  // namespace
}  // namespace nlp
