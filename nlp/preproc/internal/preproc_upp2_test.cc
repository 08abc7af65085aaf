#include "nlp/preproc/internal/preproc_upp2.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using universal_preprocessor::UniversalPreprocessor2;

// Surfaces in segment order, meta and context tokens included, so one list covers every kind of
// token.
std::vector<std::string> TokenTexts(const Segment& segment) {
  std::vector<std::string> texts;
  for (const Token& token : segment.token()) texts.push_back(token.surface());
  return texts;
}

std::vector<std::string> CoreTokens(absl::string_view todo, absl::string_view text) {
  std::vector<universal_preprocessor::Token> tokens;
  UniversalPreprocessor2::GetSingleton()->Tokenize(i18n::languages::ENGLISH, todo, text, &tokens);
  std::vector<std::string> texts;
  for (const auto& token : tokens) texts.push_back(token.text());
  return texts;
}

// Wraps the one segment in its own view, so each call tokenises exactly one segment.
absl::Status RunUpp2(const PreprocUpp2& component, Segment* segment) {
  TokenizableSegment view(segment);
  return component.Tokenize(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&view});
}

// The meta token is inserted at index 0 before any text exists, and the two context tokens are
// appended after the text. The output must keep that order, with the context tokens tokenised
// again as a unit.
TEST(PreprocUpp2Test, KeepsMetaThenTextThenContextInOrder) {
  PreprocUpp2 component;
  ASSERT_TRUE(component.Initialize("upp_todo=\"left:finalpunct:right:symbolsep\"").ok());
  Segment segment;
  TokenizableSegment view(&segment);
  view.SetText("Hello, (world)!");
  view.InsertMetaToken(0, "<2de>");
  view.AppendContextToken("(earlier");
  view.AppendContextToken("text).");
  ASSERT_TRUE(RunUpp2(component, &segment).ok());

  const std::vector<std::string> text =
      CoreTokens("left:finalpunct:right:symbolsep", "Hello, (world)!");
  // The two context tokens are expected to be joined with one space before the core sees them, so
  // this oracle uses "(earlier text)." rather than each token alone.
  const std::vector<std::string> context =
      CoreTokens("left:finalpunct:right:symbolsep", "(earlier text).");
  // Requiring more than two tokens from each span shows the core really split them, so the order
  // check below cannot pass because each span stayed whole.
  ASSERT_GT(text.size(), 2u);
  ASSERT_GT(context.size(), 2u);
  std::vector<std::string> expected = {"<2de>"};
  expected.insert(expected.end(), text.begin(), text.end());
  expected.insert(expected.end(), context.begin(), context.end());
  EXPECT_EQ(TokenTexts(segment), expected);

  EXPECT_TRUE(PreprocUtilities::IsMetaToken(segment.token(0)));
  // Indices 1 to text.size() hold the text tokens, because the meta token sits at index 0.
  for (size_t i = 1; i <= text.size(); ++i) {
    EXPECT_FALSE(PreprocUtilities::IsMetaToken(segment.token(i)));
    EXPECT_FALSE(PreprocUtilities::IsContextToken(segment.token(i)));
  }
  for (size_t i = 1 + text.size(); i < expected.size(); ++i) {
    EXPECT_TRUE(PreprocUtilities::IsContextToken(segment.token(i))) << i;
  }
  EXPECT_EQ(PreprocUtilities::GetRawText(segment), "Hello, (world)!");
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(segment));
}

TEST(PreprocUpp2Test, EthiopicWordspacesSeparateWords) {
  PreprocUpp2 component;
  ASSERT_TRUE(component.Initialize("upp_todo=identity").ok());
  for (const char* text : {"a\u1361b", "a\u1361\u1361b", "a\u1360b", "a\u1368b"}) {
    Segment segment;
    TokenizableSegment(&segment).SetText(text);
    ASSERT_TRUE(RunUpp2(component, &segment).ok()) << text;
    EXPECT_THAT(TokenTexts(segment), ElementsAre("a", "b")) << text;
    EXPECT_EQ(PreprocUtilities::GetByteOffsets(segment.token(1)).second,
              static_cast<int>(std::string(text).size()))
        << text;
  }
}

TEST(PreprocUpp2Test, DefaultTodoRunsAlthoughItsLastItemNamesNoRule) {
  PreprocUpp2 component;
  ASSERT_TRUE(component.Initialize("").ok());
  EXPECT_EQ(component.todo(), PreprocUpp2::kDefaultTodo);
  Segment segment;
  TokenizableSegment(&segment).SetText("It costs $5.");
  ASSERT_TRUE(RunUpp2(component, &segment).ok());
  EXPECT_GE(segment.token_size(), 3);
  EXPECT_EQ(PreprocUtilities::GetRawText(segment), "It costs $5.");
}

TEST(PreprocUpp2Test, Options) {
  struct Case {
    const char* options;
    absl::StatusCode code;
    const char* message;
  };
  // Each case checks both the status code and the exact message text.
  const Case kCases[] = {
      {"split_hyphenated_words=false", absl::StatusCode::kOk, ""},
      {"split_hyphenated_words=x", absl::StatusCode::kInvalidArgument,
       "Invalid bool value \"x\""},
      {"color=red", absl::StatusCode::kInvalidArgument, "Unknown option \"color\""},
  };
  for (const Case& c : kCases) {
    PreprocUpp2 component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), c.code) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
  PreprocUpp2 component;
  ASSERT_TRUE(component.Initialize("split_hyphenated_words=false:upp_todo=\"num:left\"").ok());
  EXPECT_FALSE(component.split_hyphenated_words());
  EXPECT_EQ(component.todo(), "num:left");
  EXPECT_EQ(component.GetMode(), PREPROC_TOKENIZE);
}

// A segment with only a meta token and no text must come out with that token alone, and no empty
// text token is added.
TEST(PreprocUpp2Test, SegmentWithoutTextKeepsOnlySpecialTokens) {
  PreprocUpp2 component;
  ASSERT_TRUE(component.Initialize("upp_todo=identity").ok());
  Segment segment;
  TokenizableSegment view(&segment);
  view.AppendMetaToken("<2fr>");
  ASSERT_TRUE(RunUpp2(component, &segment).ok());
  EXPECT_THAT(TokenTexts(segment), ElementsAre("<2fr>"));
}

}  // namespace
}  // namespace nlp
