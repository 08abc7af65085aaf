/*
 * Builds segments through TokenizableSegment and checks the spans GetSpans returns for ordinary,
 * meta and context tokens and for segments lacking raw text or tokens. It also checks that a
 * META_TOKEN annotation outranks a context token's own annotation in GetTokenType.
 */
#include "nlp/preproc/internal/token_spans.h"

#include <functional>
#include <list>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/tokenizable_segment.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TokenSpansTest, SpansFollowTokenOrder) {
  struct Case {
    const char* name;
    std::function<void(Segment*)> build;
    std::list<Span> expected;
  };
  // Worked case: "ab cd ef gh" gives bytes 0-2, 3-5, 6-8, 9-11. The context token inserted at
  // index 2 sits zero-width at 5, the end of "cd", which splits the text into 0-5 and 5-11.
  const Case kCases[] = {
      {"ordinary tokens only",
       [](Segment* s) { TokenizableSegment(s).SetText("ab cd e"); },
       {Span(TOKEN_TYPE_NORMAL, 0, 7, 0, 3)}},
      {"meta token first",
       [](Segment* s) {
         TokenizableSegment view(s);
         view.SetText("ab cd");
         view.InsertMetaToken(0, "<2de>");
       },
       {Span(TOKEN_TYPE_META, 0, 0, 0, 1), Span(TOKEN_TYPE_NORMAL, 0, 5, 1, 3)}},
      {"context token between ordinary tokens",
       [](Segment* s) {
         TokenizableSegment view(s);
         view.SetText("ab cd ef gh");
         view.InsertContextToken(2, "ctx");
       },
       {Span(TOKEN_TYPE_NORMAL, 0, 5, 0, 2), Span(TOKEN_TYPE_CONTEXT, 5, 5, 2, 3),
        Span(TOKEN_TYPE_NORMAL, 5, 11, 3, 5)}},
      {"no raw text",
       [](Segment* s) {
         // AddTokenText sets no byte offsets and no raw text, so the text length is 0 and no text
         // span forms.
         TokenizableSegment view(s);
         view.AddTokenText("ab");
         view.AddTokenText("cd");
       },
       {}},
      {"no tokens",
       [](Segment* s) { PreprocUtilities::SetUserInput("some text", s); },
       {}},
  };
  for (const Case& c : kCases) {
    Segment segment;
    c.build(&segment);
    EXPECT_EQ(GetSpans(segment), c.expected) << c.name;
  }
}

TEST(TokenSpansTest, MetaTokenWinsOverContextAnnotation) {
  Segment segment;
  TokenizableSegment view(&segment);
  view.SetText("ab");
  view.InsertContextToken(1, "ctx");
  // Token 1 now has both the context and the meta annotation.
  view.AddTokenAnnotation(1, TokenAnnotation::META_TOKEN);
  EXPECT_EQ(GetTokenType(segment.token(1)), TOKEN_TYPE_META);
  EXPECT_EQ(GetTokenType(segment.token(0)), TOKEN_TYPE_NORMAL);
  // The meta span sits zero-width at byte 2, the end of "ab".
  EXPECT_THAT(GetSpans(segment), ElementsAre(Span(TOKEN_TYPE_NORMAL, 0, 2, 0, 1),
                                             Span(TOKEN_TYPE_META, 2, 2, 1, 2)));
}

TEST(TokenSpansTest, TrailingMetaTokensWithoutTextGiveOnlySpecialSpans) {
  Segment segment;
  TokenizableSegment view(&segment);
  view.AppendMetaToken("<a>");
  view.AppendMetaToken("<b>");
  EXPECT_THAT(GetSpans(segment), ElementsAre(Span(TOKEN_TYPE_META, 0, 0, 0, 1),
                                             Span(TOKEN_TYPE_META, 0, 0, 1, 2)));
  // A default segment has neither tokens nor text.
  EXPECT_THAT(GetSpans(Segment()), IsEmpty());
}

}  // namespace
}  // namespace nlp
