/*
 * Runs the offline decoder helpers through their built-in steps with no hooks set. It covers
 * pass-through for an unknown language or a missing preprocessor, English postprocessing and
 * word-piece joining. It also covers folding attention into words, including the fallback when the
 * matrix does not fit.
 */
#include "nlp/lexiscop/decoder/offline_decoder_base.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using translating::offline::DecodeOut;

TEST(OfflineDecoderBaseTest, UnknownLanguageIsNotPostprocessed) {
  // Covers empty text and bytes that are not valid UTF-8; each comes back byte for byte.
  for (const std::string text : {"", "a  b ,c\n", "\xff\xfe"}) {
    EXPECT_EQ(OfflineDecoderBase::Postprocess(i18n::languages::UNKNOWN_LANGUAGE, "src", text),
              text);
  }
}

TEST(OfflineDecoderBaseTest, PostprocessJoinsTokensForTheLanguage) {
  EXPECT_EQ(OfflineDecoderBase::Postprocess(i18n::languages::ENGLISH, "hola .", "hello ."),
            "hello.");
}

TEST(OfflineDecoderBaseTest, NoPreprocessorKeepsTheText) {
  EXPECT_EQ(OfflineDecoderBase::Preprocess(nullptr, i18n::languages::ENGLISH, "upp", "a  b"),
            "a  b");
}

TEST(OfflineDecoderBaseTest, UndoWordPieces) {
  // A piece with the leading marker starts a new word and one without it is glued to the previous
  // word, so three pieces become two words.
  EXPECT_EQ(OfflineDecoderBase::UndoWPMSegment("\xe2\x96\x81" "a b \xe2\x96\x81" "c"), "ab c");
  EXPECT_EQ(OfflineDecoderBase::UndoWPMSegment(
                std::vector<std::string>{"\xe2\x96\x81" "a", "b", "\xe2\x96\x81" "c"}),
            "ab c");
}

TEST(OfflineDecoderBaseTest, AlignmentFollowsTheWords) {
  const std::vector<std::string> source = {"\xe2\x96\x81" "a", "b", "\xe2\x96\x81" "c"};
  DecodeOut decoded;
  decoded.target_tokens = {"\xe2\x96\x81" "x", "y"};
  decoded.attention = {{0.2f, 0.4f}, {0.1f, 0.1f}, {0.5f, 0.3f}};
  std::vector<std::string> words;
  DecodeOut result;
  OfflineDecoderBase::UndoWPMSegmentWithAlign(source, decoded, &words, &result);
  EXPECT_THAT(words, ElementsAre("ab", "c"));
  EXPECT_THAT(result.target_tokens, ElementsAre("xy"));
  ASSERT_EQ(result.attention.size(), 2u);
  // Row 0 sums source pieces a and b over both target pieces, (0.2+0.4+0.1+0.1)/2 = 0.4; row 1 is
  // (0.5+0.3)/2 = 0.4.
  EXPECT_THAT(result.attention[0], ElementsAre(FloatEq(0.4f)));
  EXPECT_THAT(result.attention[1], ElementsAre(FloatEq(0.4f)));
}

TEST(OfflineDecoderBaseTest, AlignmentThatDoesNotFitKeepsThePieces) {
  const std::vector<std::string> source = {"\xe2\x96\x81" "a", "b", "\xe2\x96\x81" "c"};
  DecodeOut decoded;
  decoded.target_tokens = {"\xe2\x96\x81" "x", "y"};
  for (const auto& attention : std::vector<std::vector<std::vector<float>>>{
           {{0.2f, 0.4f}, {0.1f, 0.1f}},            // a row short
           {{0.2f, 0.4f}, {0.1f}, {0.5f, 0.3f}}}) {  // a column short
    decoded.attention = attention;
    std::vector<std::string> words;
    DecodeOut result;
    OfflineDecoderBase::UndoWPMSegmentWithAlign(source, decoded, &words, &result);
    EXPECT_EQ(words, source);
    EXPECT_EQ(result.target_tokens, decoded.target_tokens);
    EXPECT_EQ(result.attention, attention);
  }
}

}  // namespace
