#include "nlp/preproc/internal/preproc_sub_sentence_splitter.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_spec.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/sentencepiece/test_models.h"
#include "strings/base32.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A subword tokenizer for the tests: every byte of a token is one piece.
class SplitterTestPieces : public PreprocComponent {
 public:
  // The light pass runs this component in annotate mode, so it only rewrites token surfaces and
  // never splits.
  absl::Status Initialize(absl::string_view) override { return SetMode("annotate"); }
  absl::Status Annotate(const ExtendedPreprocOptions&,
                        const std::vector<AnnotatableSegment*>& segments) const override {
    // Each byte becomes its own space-separated piece, so "é" (two UTF-8 bytes) counts as two
    // pieces and one character never reads as one piece.
    for (AnnotatableSegment* segment : segments) {
      for (int i = 0; i < segment->tokens_size(); ++i) {
        const std::string& surface = segment->surface(i);
        std::vector<std::string> bytes;
        for (char c : surface) bytes.emplace_back(1, c);
        segment->ReplaceTokenSurface(i, absl::StrJoin(bytes, " "));
      }
    }
    return absl::OkStatus();
  }
};
// Registration lets the spec strings below name it in epp_components, as "SplitterTestPieces/tok".
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, SplitterTestPieces);

constexpr char kShortName[] = "subsplit_en_de";

// A splitter whose light pass is its own "tok".
std::unique_ptr<PreprocSubSentenceSplitter> MakeSplitter(absl::string_view options,
                                                         absl::Status* status) {
  // The spec is set before Initialize. The splitter comes back even when Initialize fails, so
  // callers that only check the status can drop it.
  auto splitter = std::make_unique<PreprocSubSentenceSplitter>();
  splitter->SetSpec(std::make_unique<ComponentWorkerSpec>(
      absl::StrCat("PreprocSubSentenceSplitter/", kShortName, ":", options)));
  *status = splitter->Initialize(options);
  return splitter;
}

std::vector<std::string> Parts(const SplittableSegment& segment) {
  std::vector<std::string> parts;
  for (auto it = segment.begin(); it != segment.end(); ++it) parts.push_back(segment.GetText(it));
  return parts;
}

// inference_mode is set so that skip_in_training has no effect.
// SkipInTrainingSplitsOnlyAtInferenceCalls builds its training options without it.
ExtendedPreprocOptions Inference() {
  ExtendedPreprocOptions options(i18n::languages::ENGLISH);
  options.inference_mode = true;
  return options;
}

// splitter_options are appended after the light-pass set-up, so each test adds only its lengths
// and flags.
absl::StatusOr<std::vector<std::string>> SplitText(absl::string_view splitter_options,
                                                   absl::string_view text,
                                                   const ExtendedPreprocOptions& options) {
  absl::Status status;
  auto splitter = MakeSplitter(
      absl::StrCat("epp_components=SplitterTestPieces/tok:todo=tok:", splitter_options), &status);
  if (!status.ok()) return status;
  SplittableSegment segment(text);
  status = splitter->Split(options, &segment);
  if (!status.ok()) return status;
  return Parts(segment);
}

std::string Repeat(char c, int n) { return std::string(n, c); }

// 64 one-byte tokens are 64 pieces and fit a budget of 64. At 65 the single token is halved by
// characters into 32 and 33, both within 64.
TEST(PreprocSubSentenceSplitterTest, WholeBudgetIsInclusive) {
  auto parts = SplitText("max_length=64", Repeat('a', 64), Inference());
  ASSERT_TRUE(parts.ok()) << parts.status();
  EXPECT_THAT(*parts, ElementsAre(Repeat('a', 64)));
  parts = SplitText("max_length=64", Repeat('a', 65), Inference());
  ASSERT_TRUE(parts.ok()) << parts.status();
  EXPECT_THAT(*parts, ElementsAre(Repeat('a', 32), Repeat('a', 33)));
}

// 30+30+10 = 70 pieces exceed 64. The first chunk ends after the b token at 60 pieces. The space
// before "c" and the trailing spaces travel with the following part.
TEST(PreprocSubSentenceSplitterTest, ChunksEndAtTheLastTokenThatFits) {
  const std::string text =
      absl::StrCat(Repeat('a', 30), " ", Repeat('b', 30), " ", Repeat('c', 10), "  ");
  auto parts = SplitText("max_length=64", text, Inference());
  ASSERT_TRUE(parts.ok()) << parts.status();
  EXPECT_THAT(*parts, ElementsAre(absl::StrCat(Repeat('a', 30), " ", Repeat('b', 30)),
                                  absl::StrCat(" ", Repeat('c', 10), "  ")));
}

// The 100-byte token is 100 pieces. Halves of 50 still exceed 40, so it is halved again into four
// quarters of 25. "x" plus any quarter would still need the whole token, so "x" stands alone.
TEST(PreprocSubSentenceSplitterTest, LongTokenIsHalvedByCharacters) {
  std::string token;
  for (int i = 0; i < 100; ++i) token.push_back(static_cast<char>('a' + i / 25));
  auto parts = SplitText("max_length=40", absl::StrCat("x ", token), Inference());
  ASSERT_TRUE(parts.ok()) << parts.status();
  // "x" fits alone and ends its chunk; the long token's halves follow.
  EXPECT_THAT(*parts, ElementsAre("x", absl::StrCat(" ", Repeat('a', 25)), Repeat('b', 25),
                                  Repeat('c', 25), Repeat('d', 25)));
  // Multi-byte characters are never cut inside: "é" is two pieces, 60 of them exceed 40 bytes.
  std::string accented;
  // 30 × "é" is 60 bytes, so 60 pieces. Halving by characters gives 15 characters, which is 30
  // bytes and 30 pieces, in each part. That is why the first part is 30 bytes long.
  for (int i = 0; i < 30; ++i) accented += "\u00e9";
  parts = SplitText("max_length=40", accented, Inference());
  ASSERT_TRUE(parts.ok()) << parts.status();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].size(), 30u);
  EXPECT_EQ(absl::StrCat((*parts)[0], (*parts)[1]), accented);
}

// Each "é" is 2 pieces against a budget of 1. A single character cannot be halved, so it is kept
// as its own over-budget part.
TEST(PreprocSubSentenceSplitterTest, OneCharacterOverBudgetIsKept) {
  auto parts = SplitText("max_length=1", "\u00e9\u00e9", Inference());
  ASSERT_TRUE(parts.ok()) << parts.status();
  EXPECT_THAT(*parts, ElementsAre("\u00e9", "\u00e9"));
}

TEST(PreprocSubSentenceSplitterTest, CostOffsetsDependOnChunkPosition) {
  // With predecessor 2 and successor 3 under 64 the budgets are 61 (first chunk), 59 (middle)
  // and 62 (chunk starting at the last token). A token one piece over its budget is halved.
  struct Case {
    std::vector<int> sizes;
    size_t parts;
  };
  // The first three cases go over their budgets at a different position each: the first token is
  // 62 > 61, the middle 60 > 59, and the last 63 > 62. Each such case yields one extra part. The
  // case that stays on its budgets gives exactly four, because no two neighbouring tokens fit
  // together.
  const Case kCases[] = {
      {{61, 59, 59, 62}, 4},
      {{62, 59, 59, 62}, 5},
      {{61, 60, 59, 62}, 5},
      {{61, 59, 59, 63}, 5},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> tokens;
    for (size_t i = 0; i < c.sizes.size(); ++i) tokens.push_back(Repeat('a' + i, c.sizes[i]));
    auto parts = SplitText("max_length=64:predecessor_cost_offset=2:successor_cost_offset=3",
                           absl::StrJoin(tokens, " "), Inference());
    ASSERT_TRUE(parts.ok()) << parts.status();
    EXPECT_EQ(parts->size(), c.parts) << absl::StrJoin(c.sizes, ",");
  }
  // max_length_offset replaces the positional offsets: every budget is 64 - 4.
  auto parts = SplitText("max_length=64:max_length_offset=4",
                         absl::StrCat(Repeat('a', 60), " ", Repeat('b', 61)), Inference());
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts->size(), 3u);
}

TEST(PreprocSubSentenceSplitterTest, CallOptionsChangeTheBudget) {
  ExtendedPreprocOptions options = Inference();
  // budget=10 replaces max_length=64, so 20 pieces become two halves of 10.
  options.AddOptions("budget=10");
  auto parts = SplitText("max_length=64", Repeat('a', 20), options);
  ASSERT_TRUE(parts.ok());
  EXPECT_THAT(*parts, ElementsAre(Repeat('a', 10), Repeat('a', 10)));

  options = Inference();
  // 64 − 54 leaves the same budget of 10 as the case above.
  options.AddOptions("hollin_offset=54");
  parts = SplitText("max_length=64", Repeat('a', 20), options);
  ASSERT_TRUE(parts.ok());
  EXPECT_THAT(*parts, ElementsAre(Repeat('a', 10), Repeat('a', 10)));

  // Per-call values that leave no budget, or do not parse, are errors of the call.
  for (const char* bad : {"budget=4:hollin_offset=4", "budget=ten", "hollin_offset=x"}) {
    options = Inference();
    options.AddOptions(bad);
    parts = SplitText("max_length=64", Repeat('a', 20), options);
    EXPECT_EQ(parts.status().code(), absl::StatusCode::kInvalidArgument) << bad;
  }
}

TEST(PreprocSubSentenceSplitterTest, BlankPartsAndShortPartsStay) {
  // Empty and whitespace-only texts come back as one unchanged part. "abc" is 3 pieces, exactly
  // the budget of 3.
  for (const char* text : {"", "   ", " \t\n", "abc"}) {
    auto parts = SplitText("max_length=3", text, Inference());
    ASSERT_TRUE(parts.ok()) << parts.status();
    EXPECT_THAT(*parts, ElementsAre(text));
  }
}

TEST(PreprocSubSentenceSplitterTest, SkipInTrainingSplitsOnlyAtInferenceCalls) {
  ExtendedPreprocOptions training(i18n::languages::ENGLISH);
  // Training options with skip_in_training leave "abcd" whole. Without the flag, the same options
  // split it like inference does.
  auto parts = SplitText("max_length=2:skip_in_training=true", "abcd", training);
  ASSERT_TRUE(parts.ok());
  EXPECT_THAT(*parts, ElementsAre("abcd"));
  parts = SplitText("max_length=2:skip_in_training=true", "abcd", Inference());
  ASSERT_TRUE(parts.ok());
  EXPECT_THAT(*parts, ElementsAre("ab", "cd"));
  parts = SplitText("max_length=2", "abcd", training);
  ASSERT_TRUE(parts.ok());
  EXPECT_THAT(*parts, ElementsAre("ab", "cd"));
}

TEST(PreprocSubSentenceSplitterTest, TodoFromTheCaller) {
  absl::Status status;
  auto splitter = MakeSplitter("max_length=4", &status);
  ASSERT_TRUE(status.ok()) << status;
  EXPECT_EQ(splitter->GetMode(), PREPROC_SPLIT);
  struct Case {
    const char* caller_todo;
    const char* light_todo;
  };
  const Case kCases[] = {
      {"upp:subsplit_en_de:tok", "tok"},
      {"upp:subsplit_en_de:tok:low", "tok:low"},
      {"upp:tok", "upp:tok"},
      {"upp:subsplit_en_de", ""},
  };
  for (const Case& c : kCases) {
    ExtendedPreprocOptions options;
    options.AddOptions(absl::StrCat("preproc_todo=\"", c.caller_todo, "\""));
    auto todo = splitter->GetToDo(options);
    ASSERT_TRUE(todo.ok()) << c.caller_todo;
    EXPECT_EQ(*todo, c.light_todo) << c.caller_todo;
  }
  auto todo = splitter->GetToDo(ExtendedPreprocOptions());
  ASSERT_TRUE(todo.ok());
  EXPECT_EQ(*todo, "");

  splitter = MakeSplitter("strict=true", &status);
  ASSERT_TRUE(status.ok()) << status;
  todo = splitter->GetToDo(ExtendedPreprocOptions());
  EXPECT_EQ(todo.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(todo.status().message(), "Could not find 'preproc_todo' in options.");
}

TEST(PreprocSubSentenceSplitterTest, RunsTheCallersComponentsInsideAPipeline) {
  ExtendedPreprocessor preprocessor(
      "PreprocSubSentenceSplitter/subsplit_en_de:max_length=4,SplitterTestPieces/tok", "", "", "",
      false, false);
  ASSERT_TRUE(preprocessor.status().ok()) << preprocessor.status();
  std::vector<Segment> segments;
  ASSERT_TRUE(preprocessor
                  .PreprocessUsingText(Inference(), "subsplit_en_de:tok", "ab cd ef", &segments)
                  .ok());
  std::vector<std::string> raws;
  for (const Segment& segment : segments) raws.push_back(PreprocUtilities::GetRawText(segment));
  EXPECT_THAT(raws, ElementsAre("ab cd", " ef"));
}

TEST(PreprocSubSentenceSplitterTest, AcceptsTheTranslatorsOptions) {
  // Quoted spec list and todo, as the neural translator writes them.
  absl::Status status;
  auto splitter = MakeSplitter(
      "epp_components=\"SplitterTestPieces/first,SplitterTestPieces/subsentence_splitter_tokenizer"
      "\":max_length=4:split_hierarchically=true:todo=\"first:subsentence_splitter_tokenizer\"",
      &status);
  ASSERT_TRUE(status.ok()) << status;
  EXPECT_EQ(splitter->todo(), "first:subsentence_splitter_tokenizer");
  SplittableSegment segment("ab cd ef");
  ASSERT_TRUE(splitter->Split(Inference(), &segment).ok());
  EXPECT_THAT(Parts(segment), ElementsAre("ab cd", " ef"));
}

TEST(PreprocSubSentenceSplitterTest, ConfigurationErrors) {
  struct Case {
    const char* options;
    const char* message;
  };
  // Each case must fail with INVALID_ARGUMENT and exactly this message, so rewording a message in
  // the splitter breaks the test.
  const Case kCases[] = {
      {"spm_model=/m.spm:wpm_model=/w.wpm",
       "Define spm model or wpm model at most once and exclusively."},
      {"spm_model=/m.spm:serialized_spm_model=MZXW6",
       "Do not used both an spm model path and a serialized spm model."},
      {"strict=true:todo=tok",
       "You must define a sentence piece model or word piece model exclusively."},
      {"serialized_spm_model=mz!", "Could not decode serialized_model from base32: mz!"},
      {"max_length=ten", "Could not parse integer 'ten'"},
      {"max_length_offset=", "Could not parse integer ''"},
      {"predecessor_cost_offset=1.5", "Could not parse integer value '1.5'"},
      {"successor_cost_offset=x", "Could not parse integer value 'x'"},
      {"strict=maybe", "Could not parse boolean 'maybe'"},
      {"skip_in_training=2", "Could not parse boolean value '2'"},
      {"maximum=3", "Unknown option 'maximum'"},
      {"max_length=10:max_length_offset=10",
       "The requested `max_length=10` budget is less than or equal to `max_length_offset=10`. "
       "This can lead to wrong sub-sentence splits. Please adjust your parameters."},
      {"max_length=10:predecessor_cost_offset=5:successor_cost_offset=5",
       "The requested `max_length=10` budget is lower than the sum of the "
       "`predecessor_cost_offset=5` and the `successor_cost_offset=5`. This can lead to wrong "
       "sub-sentence splits. Please adjust your parameters."},
  };
  for (const Case& c : kCases) {
    absl::Status status;
    MakeSplitter(c.options, &status);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
  absl::Status status;
  // max_length=-1 means no limit. get_todo_from_options and split_hierarchically are accepted
  // without error.
  auto splitter = MakeSplitter("max_length=-1:get_todo_from_options=false:split_hierarchically=1",
                               &status);
  EXPECT_TRUE(status.ok()) << status;
}

TEST(PreprocSubSentenceSplitterTest, SerializedSentencePieceModelMeasuresPieces) {
  if (testing_spm::SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is not available";
  std::string base32;
  // The model is passed inline as kBinDataPrefix, the length, ":" and the Base32 text.
  NUVIOx_strings::Base32Escape(testing_spm::HelloWorldModel(), &base32);
  absl::Status status;
  // "hello world" is three pieces, "▁hello" | "▁wor ld": a budget of 2 cuts after "hello".
  auto splitter = MakeSplitter(absl::StrCat("strict=true:max_length=2:serialized_spm_model=",
                                            ComponentUtilities::kBinDataPrefix, base32.size(),
                                            ":", base32),
                               &status);
  ASSERT_TRUE(status.ok()) << status;
  EXPECT_EQ(splitter->todo(), "spm");
  SplittableSegment segment("hello world");
  ASSERT_TRUE(splitter->Split(Inference(), &segment).ok());
  EXPECT_THAT(Parts(segment), ElementsAre("hello", " world"));
  // A todo of our own gets the tokenizer appended.
  splitter = MakeSplitter(absl::StrCat("todo=first:serialized_spm_model=",
                                       ComponentUtilities::kBinDataPrefix, base32.size(), ":",
                                       base32),
                          &status);
  EXPECT_EQ(splitter->todo(), "first:spm");
}

}  // namespace
}  // namespace nlp
