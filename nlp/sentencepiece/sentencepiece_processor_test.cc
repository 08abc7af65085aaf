/*
 * Tests SentencePieceProcessor against small models built by test_models.h, skipping each test
 * when SkipSentencePieceTests says the shim is unavailable. They cover byte spans of encoded
 * pieces and error reporting that leaves a loaded model usable. They also cover sampled versus
 * deterministic encoding, model type detection, vocabulary queries with the "eos" extra option,
 * and id decoding with out-of-range ids.
 */
#include "nlp/sentencepiece/sentencepiece_processor.h"

#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/sentencepiece/test_models.h"

namespace nlp {
namespace {

using testing_spm::SkipSentencePieceTests;

// Collects each piece's vocabulary text so a whole segmentation can be compared with ElementsAre.
std::vector<std::string> Texts(const std::vector<SentencePieceProcessor::Piece>& pieces) {
  std::vector<std::string> texts;
  for (const auto& piece : pieces) texts.push_back(piece.piece);
  return texts;
}

TEST(SentencePieceProcessorTest, EncodesWithByteSpans) {
  if (SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is not available";
  SentencePieceProcessor processor;
  ASSERT_TRUE(processor.LoadFromSerializedProto(testing_spm::HelloWorldModel()).ok());
  EXPECT_EQ(processor.model_type(), nvo_spm::TrainerSpec::UNIGRAM);
  std::vector<SentencePieceProcessor::Piece> pieces;
  ASSERT_TRUE(processor.Encode("hello world", &pieces).ok());
  // U+2581 is the word-boundary mark SentencePiece puts where a leading space was.
  EXPECT_THAT(Texts(pieces), ::testing::ElementsAre("\u2581hello", "\u2581wor", "ld"));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].begin, 0u);
  EXPECT_EQ(pieces[0].end, 5u);
  // Spans are byte offsets into the input, so the second piece's span 5..9 covers " wor", space
  // included.
  EXPECT_EQ(pieces[1].begin, 5u);
  EXPECT_EQ(pieces[1].end, 9u);
  EXPECT_EQ(pieces[2].begin, 9u);
  EXPECT_EQ(pieces[2].end, 11u);
}

TEST(SentencePieceProcessorTest, ReportsBadModelsAndKeepsTheOldOne) {
  if (SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is not available";
  SentencePieceProcessor processor;
  // Unparseable bytes fail and, with no earlier model, leave the processor unloaded.
  EXPECT_FALSE(processor.LoadFromSerializedProto("not a model").ok());
  EXPECT_FALSE(processor.loaded());
  std::vector<SentencePieceProcessor::Piece> pieces;
  EXPECT_EQ(processor.Encode("x", &pieces).code(), absl::StatusCode::kFailedPrecondition);
  ASSERT_TRUE(processor.LoadFromSerializedProto(testing_spm::HelloWorldModel()).ok());
  // The library's own code and message are passed on.
  const absl::Status empty = processor.LoadFromSerializedProto("");
  EXPECT_FALSE(empty.ok());
  EXPECT_FALSE(empty.message().empty());
  // The failed empty load kept the earlier model, so encoding still works.
  EXPECT_TRUE(processor.Encode("hello", &pieces).ok());
  EXPECT_THAT(Texts(pieces), ::testing::ElementsAre("\u2581hello"));
  // A missing file fails in the file layer before the shim is reached.
  EXPECT_FALSE(processor.Load("/nonexistent/model.spm").ok());
}

TEST(SentencePieceProcessorTest, SamplingVariesOnlyWhenAsked) {
  if (SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is not available";
  SentencePieceProcessor processor;
  ASSERT_TRUE(processor
                  .LoadFromSerializedProto(testing_spm::UnigramModel(
                      {{"\u2581ab", -1}, {"\u2581", -2}, {"a", -2}, {"b", -2}, {"\u2581a", -2}}))
                  .ok());
  std::set<std::vector<std::string>> seen;
  std::vector<SentencePieceProcessor::Piece> pieces;
  // With nbest_size -1, each call samples among all segmentations, so 200 draws over these close
  // scores are expected to give more than one result.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(processor.SampleEncode("ab", -1, 0.1f, &pieces).ok());
    seen.insert(Texts(pieces));
  }
  EXPECT_GT(seen.size(), 1u);
  // Plain Encode does not sample and returns the best-scoring "▁ab" (score -1) on every call.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(processor.Encode("ab", &pieces).ok());
    EXPECT_THAT(Texts(pieces), ::testing::ElementsAre("\u2581ab"));
  }
}

TEST(SentencePieceProcessorTest, ReadsTheModelTypeOfABpeModel) {
  if (SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is not available";
  SentencePieceProcessor processor;
  ASSERT_TRUE(processor
                  .LoadFromSerializedProto(testing_spm::BpeModel(
                      {{"\u2581a", 0}, {"\u2581", -1}, {"a", -2}, {"b", -3}}))
                  .ok());
  EXPECT_EQ(processor.model_type(), nvo_spm::TrainerSpec::BPE);
}

TEST(SentencePieceProcessorTest, EncodesIdsAndSurfacesAndAppendsEosOnRequest) {
  if (SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is not available";
  SentencePieceProcessor processor;
  ASSERT_TRUE(processor.LoadFromSerializedProto(testing_spm::HelloWorldModel()).ok());
  // This model has 6 pieces; id 0 is the unknown piece and id 2 the end-of-sentence piece.
  EXPECT_EQ(processor.GetPieceSize(), 6);
  EXPECT_EQ(processor.eos_id(), 2);
  EXPECT_TRUE(processor.IsUnknown(0));
  EXPECT_FALSE(processor.IsUnknown(3));
  // 99 lies outside the vocabulary, which the shim answers with false without asking the library.
  EXPECT_FALSE(processor.IsUnknown(99));
  ASSERT_TRUE(processor.SetEncodeExtraOptions("eos").ok());
  std::vector<SentencePieceProcessor::Piece> pieces;
  ASSERT_TRUE(processor.Encode("hello world", &pieces).ok());
  ASSERT_EQ(pieces.size(), 4u);
  // With the "eos" option the end-of-sentence piece, id 2, is appended with an empty surface.
  const int kIds[] = {3, 4, 5, 2};
  const char* kSurfaces[] = {"hello", " wor", "ld", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pieces[i].id, kIds[i]) << i;
    EXPECT_EQ(pieces[i].surface, kSurfaces[i]) << i;
  }
  // The library refuses an option name it does not know.
  EXPECT_FALSE(processor.SetEncodeExtraOptions("sideways").ok());
}

TEST(SentencePieceProcessorTest, DecodesIdsIntoSurfaces) {
  if (SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is not available";
  SentencePieceProcessor processor;
  ASSERT_TRUE(processor.LoadFromSerializedProto(testing_spm::HelloWorldModel()).ok());
  std::vector<SentencePieceProcessor::Piece> pieces;
  ASSERT_TRUE(processor.DecodeIds({3, 4, 5}, &pieces).ok());
  std::vector<std::string> surfaces;
  for (const auto& piece : pieces) surfaces.push_back(piece.surface);
  EXPECT_THAT(surfaces, ::testing::ElementsAre("hello", " wor", "ld"));
  // An empty id list decodes to no pieces and OK.
  ASSERT_TRUE(processor.DecodeIds({}, &pieces).ok());
  EXPECT_TRUE(pieces.empty());
  // 6 is one past the last id of this 6-piece model; the shim range-checks ids before decoding, so
  // both this and -1 give OUT_OF_RANGE.
  EXPECT_EQ(processor.DecodeIds({3, 6}, &pieces).code(), absl::StatusCode::kOutOfRange);
  EXPECT_EQ(processor.DecodeIds({-1}, &pieces).code(), absl::StatusCode::kOutOfRange);
}

}  // namespace
}  // namespace nlp
