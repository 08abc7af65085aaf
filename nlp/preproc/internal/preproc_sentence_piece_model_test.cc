/*
 * Tests PreprocSentencePieceModel through its public calls. They cover initialising from a
 * serialized or file model, tokenize and annotate output with piece byte spans, meta tokens,
 * pass-through without a model, strict-mode and option errors, and when sampling applies. Tests
 * that need the SentencePiece library skip themselves when it is unavailable, and models come from
 * the test_models helpers. The option-parsing errors that need no model run either way.
 */
#include "nlp/preproc/internal/preproc_sentence_piece_model.h"

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/sentencepiece/test_models.h"
#include "strings/base32.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_spm::SkipSentencePieceTests;

// Must be the first statement of a test: GTEST_SKIP returns from the test body, so nothing after
// it runs when the library is missing.
#define SKIP_WITHOUT_SENTENCEPIECE() \
  if (SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is not available"

// Builds the serialized_model option: the binary-data prefix, the length of the Base32 text, a
// colon, then the Base32 text itself.
std::string Serialized(const std::string& model) {
  std::string base32;
  NUVIOx_strings::Base32Escape(model, &base32);
  return absl::StrCat("serialized_model=", ComponentUtilities::kBinDataPrefix, base32.size(), ":",
                      base32);
}

// Options of an inference call, where the best segmentation is used; the default-constructed
// options in SamplesOnlyAtTrainingCalls stand for a training call.
ExtendedPreprocOptions Inference() {
  ExtendedPreprocOptions options(i18n::languages::ENGLISH);
  options.inference_mode = true;
  return options;
}

// Each token's rearranged surface in token order; after Annotate it holds a token's space-joined
// pieces.
std::vector<std::string> Surfaces(const Segment& segment) {
  std::vector<std::string> surfaces;
  for (const Token& token : segment.token()) {
    surfaces.push_back(PreprocUtilities::GetRearrangedSurface(token));
  }
  return surfaces;
}

TEST(PreprocSentencePieceModelTest, TokenizeSplitsTokensAndRecordsPieceSpans) {
  SKIP_WITHOUT_SENTENCEPIECE();
  PreprocSentencePieceModel component;
  ASSERT_TRUE(
      component.Initialize(absl::StrCat("mode=tokenize:", Serialized(testing_spm::HelloWorldModel())))
          .ok());
  EXPECT_EQ(component.GetMode(), PREPROC_TOKENIZE);
  Segment segment;
  TokenizableSegment view(&segment);
  view.SetText("hello world");
  ASSERT_TRUE(component.Tokenize(Inference(), {&view}).ok());
  EXPECT_THAT(Surfaces(segment), ElementsAre("\u2581hello", "\u2581wor", "ld"));
  // Spans are in the text "hello world": "▁hello" covers bytes 0 to 5, "▁wor" is given 5 to 9 so
  // that its meta space covers the separating space at byte 5, and "ld" follows at 9 to 11.
  const std::pair<int, int> kSpans[] = {{0, 5}, {5, 9}, {9, 11}};
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(PreprocUtilities::GetByteOffsets(segment.token(j)), kSpans[j]) << j;
  }
}

TEST(PreprocSentencePieceModelTest, AnnotateReplacesSurfacesInsidePipeline) {
  SKIP_WITHOUT_SENTENCEPIECE();
  ExtendedPreprocessor preprocessor(
      absl::StrCat("PreprocSentencePieceModel/spm:", Serialized(testing_spm::HelloWorldModel())),
      "", "", "", false, false);
  ASSERT_TRUE(preprocessor.status().ok()) << preprocessor.status();
  std::vector<Segment> segments;
  ASSERT_TRUE(preprocessor.PreprocessUsingText(Inference(), "spm", "hello world", &segments).ok());
  ASSERT_EQ(segments.size(), 1u);
  // Annotate keeps both tokens; only the second one's surface becomes "▁wor ld", so the joined
  // surface text holds three pieces.
  EXPECT_EQ(segments[0].token_size(), 2);
  EXPECT_EQ(PreprocUtilities::GetSurfaceText(segments[0]), "\u2581hello \u2581wor ld");
}

TEST(PreprocSentencePieceModelTest, MetaTokensSeparateTheEncodedRuns) {
  SKIP_WITHOUT_SENTENCEPIECE();
  PreprocSentencePieceModel component;
  ASSERT_TRUE(component.Initialize(Serialized(testing_spm::HelloWorldModel())).ok());
  Segment segment;
  TokenizableSegment tokens(&segment);
  tokens.SetText("hello world");
  // Index 1 puts the meta token between "hello" and "world", so each word is encoded as its own
  // run and the meta token keeps its surface.
  tokens.InsertMetaToken(1, "<2de>");
  AnnotatableSegment view(&segment);
  ASSERT_TRUE(component.Annotate(Inference(), {&view}).ok());
  EXPECT_THAT(Surfaces(segment), ElementsAre("\u2581hello", "<2de>", "\u2581wor ld"));
}

TEST(PreprocSentencePieceModelTest, ModelFromAFile) {
  SKIP_WITHOUT_SENTENCEPIECE();
  const std::string path = ::testing::TempDir() + "/hello_world.spm";
  // The temporary stream is flushed and closed at the end of this statement, before Initialize
  // reads the file.
  std::ofstream(path, std::ios::binary) << testing_spm::HelloWorldModel();
  PreprocSentencePieceModel component;
  // With strict=true a file that does not load fails Initialize, so an ok status shows the model
  // came from the file.
  const absl::Status status = component.Initialize(absl::StrCat("model=", path, ":strict=true"));
  ASSERT_TRUE(status.ok()) << status;
  EXPECT_TRUE(component.has_model());
}

TEST(PreprocSentencePieceModelTest, WithoutAModelTextPassesThrough) {
  // An empty option string, a path with an unreplaced variable and a missing file each leave no
  // model, yet Initialize succeeds because strict is off.
  for (const char* options : {"", "model=${MODEL_DIR}/en.spm", "model=/nonexistent/en.spm"}) {
    PreprocSentencePieceModel component;
    ASSERT_TRUE(component.Initialize(options).ok()) << options;
    EXPECT_FALSE(component.has_model());
    Segment segment;
    TokenizableSegment tokens(&segment);
    tokens.SetText("hello world");
    AnnotatableSegment view(&segment);
    ASSERT_TRUE(component.Annotate(Inference(), {&view}).ok());
    // Tokenize runs after Annotate on the same segment and the surfaces still equal the input
    // words, so neither call changed the tokens.
    ASSERT_TRUE(component.Tokenize(Inference(), {&tokens}).ok());
    EXPECT_THAT(Surfaces(segment), ElementsAre("hello", "world"));

    // The call's strict_mode alone turns the missing model into kInvalidArgument, though the
    // component was initialised without strict.
    ExtendedPreprocOptions strict = Inference();
    strict.strict_mode = true;
    const absl::Status status = component.Annotate(strict, {&view});
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(status.message(),
                HasSubstr("This component operates in strict mode but has no model."));
  }
}

TEST(PreprocSentencePieceModelTest, StrictNeedsALoadableModel) {
  struct Case {
    const char* options;
    const char* message;
  };
  // Messages are compared whole; the failed-load case below checks only a substring because the
  // loader's status text follows it.
  const Case kCases[] = {
      {"strict=true", "This component requires a loadable sentence piecemodel."},
      {"strict=true:model=${DIR}/a.spm",
       "This component requires a loadable SPM but SPM file has an unsatisfied variable: "
       "'${DIR}/a.spm'. "},
  };
  for (const Case& c : kCases) {
    PreprocSentencePieceModel component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
  PreprocSentencePieceModel component;
  const absl::Status status = component.Initialize("strict=true:model=/nonexistent/en.spm");
  EXPECT_THAT(status.message(), HasSubstr("Could not load `/nonexistent/en.spm', status: "));
}

TEST(PreprocSentencePieceModelTest, OptionErrors) {
  const std::string model = Serialized(testing_spm::HelloWorldModel());
  struct Case {
    std::string options;
    std::string message;
  };
  const std::string kRegularization =
      "regularization_alpha must be in range [0, 1]. regularization_l must be >= 1, or negative "
      "to indicate infinity.";
  // These errors come from parsing and option checks alone, so they run even without
  // SentencePiece.
  std::vector<Case> cases = {
      {"mode=split", "Unsupported mode: split"},
      {"mode=arbitrary", "Unsupported mode: arbitrary"},
      {"bpe_dropout=high", "Could not parse float value 'high'"},
      {"regularization_alpha=", "Could not parse float value ''"},
      {"regularization_l=1.5", "Could not parse int value '1.5'"},
      {"strict=2", "Could not parse boolean '2'"},
      {"vocab=1", "Unknown option 'vocab'"},
      {"serialized_model=abc", "Could not decode serialized_model from base32: abc"},
      {absl::StrCat("model=/a.spm:", model),
       "Model path and serialized model need to be defined exclusively."},
  };
  // The range checks are given a real model, so they are added only when the library is available.
  if (!SkipSentencePieceTests()) {
    cases.push_back({absl::StrCat("bpe_dropout=1.5:", model),
                     "BPE Dropout rate must be in range [0, 1]."});
    cases.push_back({absl::StrCat("regularization_l=0:", model), kRegularization});
    cases.push_back({absl::StrCat("regularization_alpha=1.1:", model), kRegularization});
  }
  for (const Case& c : cases) {
    PreprocSentencePieceModel component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
}

TEST(PreprocSentencePieceModelTest, SamplingParameters) {
  SKIP_WITHOUT_SENTENCEPIECE();
  const std::string unigram = Serialized(testing_spm::HelloWorldModel());
  const std::string bpe =
      Serialized(testing_spm::BpeModel({{"\u2581a", 0}, {"\u2581", -1}, {"a", -2}}));
  struct Case {
    std::string options;
    float alpha;
    int l;
  };
  // For a BPE model regularization_alpha() reports the dropout and regularization_l() stays 1 even
  // when -1 was given; for a unigram model they report alpha and l.
  const Case kCases[] = {
      {absl::StrCat("regularization_l=-1:", unigram), 0.0f, -1},
      {absl::StrCat("regularization_alpha=0.1:", unigram), 0.1f, 1},
      // A dropout on a unigram model is ignored.
      {absl::StrCat("bpe_dropout=0.5:", unigram), 0.0f, 1},
      // A BPE model samples with its dropout; plain regularisation does not apply to it.
      {absl::StrCat("bpe_dropout=0.5:regularization_l=-1:", bpe), 0.5f, 1},
      {absl::StrCat("regularization_alpha=0.3:regularization_l=-1:", bpe), 0.0f, 1},
  };
  for (const Case& c : kCases) {
    PreprocSentencePieceModel component;
    ASSERT_TRUE(component.Initialize(c.options).ok()) << c.options;
    EXPECT_FLOAT_EQ(component.regularization_alpha(), c.alpha) << c.options;
    EXPECT_EQ(component.regularization_l(), c.l) << c.options;
  }
}

TEST(PreprocSentencePieceModelTest, SamplesOnlyAtTrainingCalls) {
  SKIP_WITHOUT_SENTENCEPIECE();
  // "▁ab" has the best score, so the best segmentation of "ab" is that one piece, while the other
  // pieces allow alternatives to be sampled.
  const std::string model = testing_spm::UnigramModel(
      {{"\u2581ab", -1}, {"\u2581", -2}, {"a", -2}, {"b", -2}, {"\u2581a", -2}});
  PreprocSentencePieceModel component;
  ASSERT_TRUE(component
                  .Initialize(absl::StrCat("mode=tokenize:regularization_alpha=0.1:"
                                           "regularization_l=-1:",
                                           Serialized(model)))
                  .ok());
  const auto segment_for = [&](const ExtendedPreprocOptions& options) {
    Segment segment;
    TokenizableSegment view(&segment);
    view.SetText("ab");
    EXPECT_TRUE(component.Tokenize(options, {&view}).ok());
    return Surfaces(segment);
  };
  std::set<std::vector<std::string>> training;
  std::set<std::vector<std::string>> inference;
  // With alpha 0.1 and an unbounded n-best list, 200 training calls are expected to draw more than
  // one distinct segmentation, while every inference call yields the single best one.
  for (int i = 0; i < 200; ++i) {
    training.insert(segment_for(ExtendedPreprocOptions(i18n::languages::ENGLISH)));
    inference.insert(segment_for(Inference()));
  }
  EXPECT_GT(training.size(), 1u);
  EXPECT_THAT(inference, ElementsAre(ElementsAre("\u2581ab")));
}

}  // namespace
}  // namespace nlp
