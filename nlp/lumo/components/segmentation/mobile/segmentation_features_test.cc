/*
 * Runs the segmenter features end to end against a small test provider whose maps hold three
 * characters and one pair, so each expected value can be written in terms of S and B. Each helper
 * drives the full extractor sequence of Parse, Setup, Init, RequestWorkspaces, Reset, Preprocess
 * and ExtractFeatures and returns the plain values. The tests cover ids, break, unknown and
 * outside values, hashing, the parser root value, workspace sharing, and Init failing without a
 * provider.
 */
#include "nlp/lumo/components/segmentation/mobile/segmentation_features.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/dependencies/mobile/parser_features.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"
#include "nlp/lumo/components/segmentation/mobile/test_model_provider.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::ElementsAreArray;
using testing_segmenter::FixedAnswerNetwork;
using testing_segmenter::TestModelProvider;

// Maps with S = 3 characters and B = 1 pair.
constexpr int S = 3;
// With these sizes, char values are 0 .. 2 for ids, 3 for break, 4 for unknown, 5 for outside and
// 6 for the parser root; char-bigram values are 0 for "ab", 1 for unknown, 2 for outside and 3 for
// the root.
constexpr int B = 1;

class SegmentationFeaturesTest : public ::testing::Test {
 protected:
  // The registrar keeps the test provider registered for the fixture's lifetime, and the context
  // parameter below lets feature Init find it.
  SegmentationFeaturesTest()
      : registrar_(std::make_unique<TestModelProvider>(
            std::vector<std::string>{"a", "b", "\u4E2D"}, std::vector<std::string>{"ab"},
            FixedAnswerNetwork(S, 1, "zh"))) {
    context_.SetParameter(segmenter::ModelProvider::GetTaskContextParameterName(),
                          registrar_.name());
  }

  // One token per character of `text`.
  static Sentence CharSentence(const std::string& text) {
    std::vector<absl::string_view> chars;
    SegmenterUtils::GetUTF8Chars(text, &chars);
    Sentence sentence;
    SegmenterUtils::SetCharsAsTokens(text, chars, &sentence);
    return sentence;
  }

  // The values of `spec` over `sentence` at `index`.
  std::vector<FeatureValue> Sentence_(const std::string& spec, const Sentence& sentence,
                                      int index) {
    SentenceExtractor extractor;
    // The steps must run in this order: Init needs the parameters read by Setup, and the workspace
    // indices are assigned only by RequestWorkspaces.
    EXPECT_TRUE(extractor.Parse(spec) && extractor.Setup(&context_) && extractor.Init(&context_))
        << spec;
    WorkspaceRegistry registry;
    extractor.RequestWorkspaces(&registry);
    WorkspaceSet workspaces;
    workspaces.Reset(registry);
    extractor.Preprocess(&workspaces, &sentence);
    FeatureVector features;
    extractor.ExtractFeatures(workspaces, sentence, index, &features);
    std::vector<FeatureValue> values;
    for (int i = 0; i < features.size(); ++i) values.push_back(features.value(i));
    return values;
  }

  // The values of the parser spec `spec` over a fresh state of `sentence`.
  std::vector<FeatureValue> Parser(const std::string& spec, Sentence sentence) {
    ParserFeatureExtractor extractor;
    EXPECT_TRUE(extractor.Parse(spec) && extractor.Setup(&context_) && extractor.Init(&context_))
        << spec;
    WorkspaceRegistry registry;
    extractor.RequestWorkspaces(&registry);
    WorkspaceSet workspaces;
    workspaces.Reset(registry);
    // A fresh state over the sentence, so the input focus is token 0.
    ParserState state(&sentence, nullptr);
    extractor.Preprocess(&workspaces, &state);
    FeatureVector features;
    extractor.ExtractFeatures(workspaces, state, &features);
    std::vector<FeatureValue> values;
    for (int i = 0; i < features.size(); ++i) values.push_back(features.value(i));
    return values;
  }

  ScopedModelProviderRegistrar registrar_;
  TaskContext context_;
};

// Token "b" has id 1; one step left or right leaves the sentence, and a single token starts no
// pair.
TEST_F(SegmentationFeaturesTest, OneCharacterSentence) {
  const Sentence sentence = CharSentence("b");
  EXPECT_THAT(Sentence_("char offset(-1).char offset(1).char char-bigram", sentence, 0),
              ElementsAreArray({1, S + 2, S + 2, B + 1}));
}

// Tokens are a, b, space, tab, newline, ideographic space, x and the CJK character: the four
// whitespace tokens get the break value, x is unknown and the CJK character has id 2.
TEST_F(SegmentationFeaturesTest, BreaksUnknownsAndPairs) {
  const Sentence sentence = CharSentence("ab \t\n\u3000x\u4E2D");
  std::vector<FeatureValue> chars;
  for (int i = 0; i < sentence.token_size(); ++i) {
    chars.push_back(Sentence_("char", sentence, i)[0]);
  }
  EXPECT_THAT(chars, ElementsAreArray({0, 1, S, S, S, S, S + 1, 2}));
  // At position 0 the pair is "ab" (id 0); at position 1 the pair starting with "b" and the space
  // is not listed, so it is unknown; position -1 is outside.
  EXPECT_THAT(Sentence_("char-bigram offset(1).char-bigram offset(-1).char-bigram", sentence, 0),
              ElementsAreArray({0, B, B + 1}));
  // The last position starts no pair.
  EXPECT_THAT(Sentence_("char-bigram", sentence, 7), ElementsAreArray({B + 1}));
}

TEST_F(SegmentationFeaturesTest, HashedChar) {
  const Sentence sentence = CharSentence("a\u4E2D");
  for (int i = 0; i < 2; ++i) {
    // With the default dimension 1000, each value is the seeded hash modulo 999.
    const FeatureValue value = Sentence_("hashed-char", sentence, i)[0];
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 998);
    EXPECT_EQ(value, utils::Hash32(sentence.token(i).word().data(),
                                   sentence.token(i).word().size(), 0xBEEF) % 999);
  }
  // Two steps right of token 0 in a two-token sentence is outside, which gives D - 1 = 999.
  EXPECT_THAT(Sentence_("offset(2).hashed-char", sentence, 0), ElementsAreArray({999}));
  EXPECT_THAT(Sentence_("hashed-char(char_id_dimension=1)", sentence, 0),
              ElementsAreArray({static_cast<FeatureValue>(utils::Hash32("a", 1, 0xBEEF))}));
}

TEST_F(SegmentationFeaturesTest, ParserFeaturesAddTheRoot) {
  const Sentence sentence = CharSentence("ab");
  // Position -1 is the root (S + 3 = 6 and B + 2 = 3), position -2 is outside (S + 2), and the
  // input focus is token 0.
  EXPECT_THAT(Parser("input(-1).char input(-2).char input.char input(-1).char-bigram", sentence),
              ElementsAreArray({S + 3, S + 2, 0, B + 2}));
  // offset(1) from the root focuses token 0; from the last token it leaves the sentence.
  EXPECT_THAT(Parser("input(-1).offset(1).char input(1).offset(1).char", sentence),
              ElementsAreArray({0, S + 2}));
  // On a fresh state the stack focus gives the outside value, while the input token gives token
  // 0's id.
  EXPECT_THAT(Parser("stack.char input.token.char", sentence), ElementsAreArray({S + 2, 0}));
}

TEST_F(SegmentationFeaturesTest, SpecsReadingCharShareOneWorkspace) {
  SentenceExtractor first, second;
  for (SentenceExtractor* e : {&first, &second}) {
    ASSERT_TRUE(e->Parse("offset(-1).char char") && e->Setup(&context_) && e->Init(&context_));
  }
  WorkspaceRegistry registry;
  first.RequestWorkspaces(&registry);
  second.RequestWorkspaces(&registry);
  // Both extractors request the "char" workspace, and the registry keeps a single entry for it.
  ASSERT_EQ(registry.WorkspaceNames().at(TypeId<VectorIntWorkspace>::type_id),
            std::vector<std::string>{"char"});

  // A filled workspace is not computed again.
  const Sentence sentence = CharSentence("ab");
  WorkspaceSet workspaces;
  workspaces.Reset(registry);
  // The workspace is pre-filled with values the map could never produce, so seeing them proves
  // that neither Preprocess recomputed them.
  workspaces.Set(0, new VectorIntWorkspace(std::vector<int32_t>{41, 42}));
  first.Preprocess(&workspaces, &sentence);
  second.Preprocess(&workspaces, &sentence);
  FeatureVector features;
  second.ExtractFeatures(workspaces, sentence, 1, &features);
  ASSERT_EQ(features.size(), 2);
  EXPECT_EQ(features.value(0), 41);
  EXPECT_EQ(features.value(1), 42);
}

TEST_F(SegmentationFeaturesTest, InitFailsWithoutAProvider) {
  // Setup passes without a provider, because only Init looks one up.
  TaskContext empty;
  SentenceExtractor extractor;
  ASSERT_TRUE(extractor.Parse("char") && extractor.Setup(&empty));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(extractor.Init(&empty));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("No segmenter model provider"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
