/*
 * Tests the target-language token component end to end on three segments. The first segment has no
 * tokens, so each test also checks that the token skips empty segments. RunTrg initializes a fresh
 * component with the given options, runs Tokenize and returns each segment's tokens joined by
 * spaces. WithTarget builds call options marked as inference and, for a non-empty code, sets
 * "2xx". The tests cover placement, code rewriting, strict mode, skipping in training and option
 * errors.
 */
#include "nlp/preproc/internal/preproc_add_trg_lang_token.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {
namespace {

// Three segments, the first without tokens; returns the token texts of each, joined by spaces.
absl::StatusOr<std::vector<std::string>> RunTrg(absl::string_view component_options,
                                             const ExtendedPreprocOptions& options) {
  PreprocAddTrgLangToken component;
  absl::Status status = component.Initialize(component_options);
  if (!status.ok()) return status;
  // Segment 0 stays empty, segment 1 holds "hello world" and segment 2 holds "again".
  std::vector<Segment> segments(3);
  TokenizableSegment(&segments[1]).SetText("hello world");
  TokenizableSegment(&segments[2]).SetText("again");
  std::vector<TokenizableSegment> views;
  // All views are created before any pointer is taken, because growing `views` could move elements
  // already stored and leave earlier pointers dangling.
  for (Segment& segment : segments) views.emplace_back(&segment);
  std::vector<TokenizableSegment*> pointers;
  for (TokenizableSegment& view : views) pointers.push_back(&view);
  status = component.Tokenize(options, pointers);
  if (!status.ok()) return status;
  std::vector<std::string> texts;
  for (const Segment& segment : segments) {
    std::vector<std::string> tokens;
    for (const Token& token : segment.token()) tokens.push_back(token.surface());
    texts.push_back(absl::StrJoin(tokens, " "));
  }
  // More than two tokens in segment 1 means the component inserted one in front of "hello world",
  // and that token must be a meta token.
  if (segments[1].token_size() > 2) {
    EXPECT_TRUE(PreprocUtilities::IsMetaToken(segments[1].token(0)));
  }
  return texts;
}

ExtendedPreprocOptions WithTarget(absl::string_view code) {
  ExtendedPreprocOptions options;
  // inference_mode is set so that skip_in_training never applies unless a test clears it.
  options.inference_mode = true;
  // An empty code leaves "2xx" unset, which exercises the missing-target path.
  if (!code.empty()) options.AddOptions(absl::StrCat("2xx=", code));
  return options;
}

TEST(PreprocAddTrgLangTokenTest, TokenGoesToFirstSegmentWithTokens) {
  auto texts = RunTrg("", WithTarget("de"));
  ASSERT_TRUE(texts.ok()) << texts.status();
  // The empty first segment is skipped, and "again" gets no token because only the first segment
  // with tokens is changed.
  EXPECT_THAT(*texts, ::testing::ElementsAre("", "<2de> hello world", "again"));
}

TEST(PreprocAddTrgLangTokenTest, BackwardCompatibleCodes) {
  struct Case {
    const char* options;
    const char* target;
    const char* token;
  };
  const Case kCases[] = {
      {"", "fil", "<2tl>"},
      {"", "jv", "<2jw>"},
      {"enforce_backward_compatible_language_code=false", "fil", "<2fil>"},
      {"enforce_backward_compatible_language_code=true", "German", "<2de>"},
  };
  for (const Case& c : kCases) {
    auto texts = RunTrg(c.options, WithTarget(c.target));
    ASSERT_TRUE(texts.ok()) << texts.status();
    EXPECT_EQ((*texts)[1], absl::StrCat(c.token, " hello world")) << c.options << c.target;
  }
}

TEST(PreprocAddTrgLangTokenTest, MissingTargetIsAnErrorOnlyWhenStrict) {
  auto texts = RunTrg("", WithTarget(""));
  ASSERT_TRUE(texts.ok());
  EXPECT_EQ((*texts)[1], "hello world");
  // The same missing target fails only once strict=true, with the exact message Tokenize returns.
  texts = RunTrg("strict=true", WithTarget(""));
  EXPECT_EQ(texts.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(texts.status().message(),
            "This component expects the 2xx key in ExtendedPreprocOptions.");
}

TEST(PreprocAddTrgLangTokenTest, SkipInTrainingAddsNothingAtTrainingCalls) {
  ExtendedPreprocOptions training = WithTarget("de");
  training.inference_mode = false;
  // The new and old names of the option must behave the same.
  for (const char* options : {"skip_in_training=true", "skip_operation=true"}) {
    auto texts = RunTrg(options, training);
    ASSERT_TRUE(texts.ok());
    EXPECT_EQ((*texts)[1], "hello world") << options;
  }
  // With apply_operation set, the skip condition no longer holds, so the token is added even
  // though inference_mode is false.
  training.apply_operation = true;  // The retired name of an inference call.
  auto texts = RunTrg("skip_in_training=true", training);
  ASSERT_TRUE(texts.ok());
  EXPECT_EQ((*texts)[1], "<2de> hello world");
  texts = RunTrg("", WithTarget("de"));
  ASSERT_TRUE(texts.ok());
  training.apply_operation = false;
  // With skipping off, a training call gets the token as well.
  texts = RunTrg("skip_in_training=false", training);
  ASSERT_TRUE(texts.ok());
  EXPECT_EQ((*texts)[1], "<2de> hello world");
}

TEST(PreprocAddTrgLangTokenTest, OptionErrors) {
  PreprocAddTrgLangToken component;
  // The retired keys only log, so Initialize succeeds.
  EXPECT_TRUE(component.Initialize("trg_lang=de:use_yy2xx=true").ok());
  // The same component is reinitialized, and each call reports its own first error.
  absl::Status status = component.Initialize("strict=maybe");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Could not parse boolean 'maybe'");
  status = component.Initialize("target=de");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Unknown option \"target\"");
}

}  // namespace
}  // namespace nlp
