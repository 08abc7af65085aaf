/*
 * Tests three views of a segment: SplittableSegment, which cuts its own copy of a text into
 * consecutive parts, and TokenizableSegment and AnnotatableSegment, which wrap a Segment proto to
 * edit its tokens and annotations. The helpers at the top turn results into plain vectors (part
 * texts, token surfaces and each token's BEGIN_AND_END_BYTES pair) so expectations can use
 * ElementsAre. Most tests build a segment with SegmentOf, edit it through a view and read the
 * proto back. Several tests check that a refused edit leaves the proto byte-identical by comparing
 * SerializeAsString before and after. Failures are observed through returned Status codes and
 * messages, error texts gathered by ScopedLogCollector, or death tests.
 */
#include <iterator>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/annotatable_segment.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/internal/splittable_segment.h"
#include "nlp/preproc/internal/tokenizable_segment.h"
#include "nlp/preproc/upp2/token.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Walks the parts in list order with the segment's own iterators, so the result shows both where
// the cuts fell and that the parts still cover the text in order.
std::vector<std::string> Parts(const SplittableSegment& segment) {
  std::vector<std::string> parts;
  for (auto it = segment.begin(); it != segment.end(); ++it) parts.push_back(segment.GetText(it));
  return parts;
}

std::vector<std::string> Surfaces(const Segment& segment) {
  std::vector<std::string> surfaces;
  for (const Token& token : segment.token()) surfaces.push_back(token.surface());
  return surfaces;
}

// The byte range of every token; (-1, -1) for a token without one.
std::vector<std::pair<int, int>> Ranges(const Segment& segment) {
  std::vector<std::pair<int, int>> ranges;
  for (const Token& token : segment.token()) {
    // A negative index is treated as "no range" below, giving the (-1, -1) entry.
    const int index =
        TokenizableSegment::GetTokenAnnotationIndex(token, TokenAnnotation::BEGIN_AND_END_BYTES);
    if (index < 0) {
      ranges.emplace_back(-1, -1);
      continue;
    }
    const TokenAnnotation& bytes = token.annotation(index);
    // Label 0 holds the begin byte and label 1 the end byte, end exclusive: the token "a" at the
    // start of "a  b" reads (0, 1).
    ranges.emplace_back(bytes.label(0).int_value(), bytes.label(1).int_value());
  }
  return ranges;
}

// A segment of the words of `text` made by SetText.
Segment SegmentOf(absl::string_view text) {
  Segment segment;
  // SetText also records the text as a USER_INPUT segment annotation, which several tests read
  // back or rely on freezing the tokens.
  TokenizableSegment(&segment).SetText(text);
  return segment;
}

// Offsets {3, 3, 10} on a 10-byte text: 3 cuts "012", the repeated 3 is skipped, and 10 equals the
// length, so "3456789" is the last piece and no empty tail is added.
TEST(SplittableSegmentTest, SplitCutsAtOffsetsAndSkipsRepeats) {
  SplittableSegment segment("0123456789");
  absl::StatusOr<SplittableSegment::Iterator> next = segment.Split(segment.begin(), {3, 3, 10});
  ASSERT_TRUE(next.ok()) << next.status();
  // With the last piece running to the end of the text, the iterator after the new pieces is
  // end().
  EXPECT_TRUE(*next == segment.end());
  EXPECT_THAT(Parts(segment), ElementsAre("012", "3456789"));
}

// Splitting at {4, 8} gives "aaa ", "bbb ", "ccc". Cutting the second part at 1 then gives "b" and
// "bb ", and the returned iterator points at the untouched "ccc".
TEST(SplittableSegmentTest, SplitOfAMiddlePartReturnsThePartAfterIt) {
  SplittableSegment segment("aaa bbb ccc");
  ASSERT_TRUE(segment.Split(segment.begin(), {4, 8}).ok());
  absl::StatusOr<SplittableSegment::Iterator> next =
      segment.Split(std::next(segment.begin()), {1});
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(segment.GetText(*next), "ccc");
  EXPECT_THAT(Parts(segment), ElementsAre("aaa ", "b", "bb ", "ccc"));
  // GetText on end() yields an empty string rather than dereferencing past the list.
  EXPECT_EQ(segment.GetText(segment.end()), "");
}

// Each case uses a fresh segment. In {5, 4} the 5 is valid and only the 4 fails, so the part count
// of 1 shows that no piece is spliced in until every offset has passed.
TEST(SplittableSegmentTest, BadOffsetsFailAndKeepTheParts) {
  struct Case {
    std::list<int> offsets;
    const char* message;
  };
  const Case cases[] = {
      {{0}, "Invalid offset: 0"},
      {{-2}, "Invalid offset: -2"},
      {{11}, "Offset 11 is larger than segment length 10"},
      {{5, 4}, "Offset 4 is smaller than preceding offset 5"},
  };
  for (const Case& c : cases) {
    SplittableSegment segment("0123456789");
    absl::StatusOr<SplittableSegment::Iterator> next = segment.Split(segment.begin(), c.offsets);
    EXPECT_EQ(next.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(next.status().message(), c.message);
    EXPECT_EQ(segment.NumSegments(), 1);
  }
}

TEST(SplittableSegmentTest, PartsSurviveAMove) {
  SplittableSegment segment("short");
  ASSERT_TRUE(segment.Split(segment.begin(), {2}).ok());
  // The text is held on the heap, so the string_view parts still point at live bytes after the
  // move.
  SplittableSegment moved = std::move(segment);
  EXPECT_THAT(Parts(moved), ElementsAre("sh", "ort"));
}

TEST(SplittableSegmentTest, JoinMergesARangeOfParts) {
  SplittableSegment segment("abcdef");
  // Cuts at {1, 2, 4} give "a", "b", "cd", "ef"; the join below covers the second and third parts
  // inclusively.
  ASSERT_TRUE(segment.Split(segment.begin(), {1, 2, 4}).ok());
  ASSERT_TRUE(segment.Join(std::next(segment.begin()), std::next(segment.begin(), 2)).ok());
  EXPECT_THAT(Parts(segment), ElementsAre("a", "bcd", "ef"));
  // A j of end() means "through the last part", so "bcd" and "ef" become "bcdef".
  ASSERT_TRUE(segment.Join(std::next(segment.begin()), segment.end()).ok());
  EXPECT_THAT(Parts(segment), ElementsAre("a", "bcdef"));
  // Here i is "bcdef" at byte 1 and j is "a", ending at byte 1; start 1 >= end 1 is refused and
  // the parts are kept.
  const absl::Status backwards = segment.Join(std::next(segment.begin()), segment.begin());
  EXPECT_EQ(backwards.message(), "Iterator j points to before iterator i");
  EXPECT_THAT(Parts(segment), ElementsAre("a", "bcdef"));
}

TEST(TokenizableSegmentTest, SetTextTokenisesOnSpacesAndTabs) {
  Segment segment = SegmentOf("a  b");
  EXPECT_THAT(Surfaces(segment), ElementsAre("a", "b"));
  // The two spaces are dropped but keep their bytes, so "b" sits at (3, 4), not (2, 3).
  EXPECT_THAT(Ranges(segment), ElementsAre(Pair(0, 1), Pair(3, 4)));
  std::string user_input;
  ASSERT_TRUE(TokenizableSegment(&segment).HasUserInputAnnotation(&user_input));
  EXPECT_EQ(user_input, "a  b");
  // The first segment annotation's first span is expected to end at 2 for this two-token text.
  EXPECT_EQ(segment.annotation(0).label(0).span(0).end(), 2);

  // A tab becomes a token of its own at (1, 2), while the single space before "c" only separates
  // tokens.
  segment = SegmentOf("a\tb c");
  EXPECT_THAT(Surfaces(segment), ElementsAre("a", "\t", "b", "c"));
  EXPECT_THAT(Ranges(segment), ElementsAre(Pair(0, 1), Pair(1, 2), Pair(2, 3), Pair(4, 5)));
}

// An empty text adds no tokens and no segment annotation, not even USER_INPUT.
TEST(TokenizableSegmentTest, EmptyTextGivesNothing) {
  Segment segment = SegmentOf("");
  EXPECT_EQ(segment.token_size(), 0);
  EXPECT_EQ(segment.annotation_size(), 0);
}

// Once USER_INPUT is set, SetText and AppendTokens each log one error and leave the tokens "a",
// "b" as they were.
TEST(TokenizableSegmentTest, UserInputFreezesTheText) {
  Segment segment = SegmentOf("a b");
  TokenizableSegment view(&segment);
  testing_util::ScopedLogCollector log;
  view.SetText("c d e");
  view.AppendTokens({universal_preprocessor::Token("x")});
  EXPECT_THAT(Surfaces(segment), ElementsAre("a", "b"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Calling SetText() is not allowed after the original-user input has "
                          "been added as an annotation.",
                          "Calling AppendTokens() is not allowed after the original-user input "
                          "has been added as an annotation."));
  // Setting the same user input again succeeds; a different text is INVALID_ARGUMENT and the
  // stored "a b" stays.
  EXPECT_TRUE(view.SetUserInputAnnotation("a b").ok());
  const absl::Status other = view.SetUserInputAnnotation("x");
  EXPECT_EQ(other.code(), absl::StatusCode::kInvalidArgument);
  std::string user_input;
  ASSERT_TRUE(view.HasUserInputAnnotation(&user_input));
  EXPECT_EQ(user_input, "a b");
}

TEST(TokenizableSegmentTest, AppendTokensShiftsByTheLastEndOffset) {
  Segment segment;
  TokenizableSegment view(&segment);
  view.SetText({universal_preprocessor::Token("ab", false, 0),
                universal_preprocessor::Token("cd", false, 3)},
               "ab cd", /*add_user_input=*/false);
  // The appended token's offset 1 is shifted by the last end offset 5, giving (6, 8).
  view.AppendTokens({universal_preprocessor::Token("ef", false, 1)});
  EXPECT_THAT(Ranges(segment), ElementsAre(Pair(0, 2), Pair(3, 5), Pair(6, 8)));
  // add_user_input=false leaves the text unfrozen, so no USER_INPUT annotation exists.
  EXPECT_FALSE(view.HasSegmentAnnotation(SegmentAnnotation::USER_INPUT));
}

TEST(TokenizableSegmentTest, UnalignedViewsGetNoRange) {
  Segment segment;
  const std::string text = "ab";
  const std::string elsewhere = "zz";
  // The first view lies inside `text` at byte 1; the second points into another buffer and cannot
  // be placed in `text`.
  const absl::string_view views[] = {absl::string_view(text).substr(1, 1), elsewhere};
  testing_util::ScopedLogCollector log;
  TokenizableSegment(&segment).SetText(views, text);
  // Only the unplaceable view gets (-1, -1), and exactly one error is logged for it.
  EXPECT_THAT(Ranges(segment), ElementsAre(Pair(1, 2), Pair(-1, -1)));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("token_text is not aligned with text"));
}

TEST(TokenizableSegmentTest, SplitTokenCopiesAnnotationsToTheNewPieces) {
  Segment segment = SegmentOf("t0 t1 t2 t3 t4");
  TokenizableSegment view(&segment);
  view.AddTokenAnnotation(2, TokenAnnotation::SKIP);
  // Token 2 ("t2") becomes three pieces; the return value 5 is the index just after the last new
  // piece (2 + 3).
  EXPECT_EQ(view.SplitToken(2, std::vector<std::string>{"x", "y", "z"}), 5);
  EXPECT_THAT(Surfaces(segment), ElementsAre("t0", "t1", "x", "y", "z", "t3", "t4"));
  // Every piece inherits the original range (6, 8) because no new byte ranges were supplied.
  EXPECT_THAT(Ranges(segment), ElementsAre(Pair(0, 2), Pair(3, 5), Pair(6, 8), Pair(6, 8),
                                           Pair(6, 8), Pair(9, 11), Pair(12, 14)));
  for (int i : {3, 4}) {
    EXPECT_TRUE(view.HasAnnotation(i, {TokenAnnotation::SKIP})) << i;
    // Copies of an ordinary token keep raw equal to their new surface.
    EXPECT_EQ(view.raw(i), view.surface(i));
  }
  // An index past the end (9 of 7 tokens) is returned unchanged, and an empty piece list returns
  // the index itself; neither call changes the count of 7.
  EXPECT_EQ(view.SplitToken(9, std::vector<std::string>{"q"}), 9);
  EXPECT_EQ(view.SplitToken(0, {}), 0);
  EXPECT_EQ(view.tokens_size(), 7);
}

// Unlike an ordinary token, only the first piece of a meta token takes the new text as raw; later
// pieces keep an empty raw.
TEST(TokenizableSegmentTest, SplitTokenOfAMetaTokenKeepsTheCopiesRawEmpty) {
  Segment segment;
  TokenizableSegment view(&segment);
  view.AppendMetaToken("<m>");
  EXPECT_EQ(view.SplitToken(0, std::vector<std::string>{"a", "b"}), 2);
  EXPECT_EQ(view.raw(0), "a");
  EXPECT_EQ(view.raw(1), "");
  EXPECT_EQ(view.surface(1), "b");
}

TEST(TokenizableSegmentTest, SplitTokensReplacesEveryToken) {
  Segment segment = SegmentOf("ab c");
  TokenizableSegment view(&segment);
  const std::vector<std::vector<std::string>> pieces = {{"a", "b"}, {"c"}};
  // One piece list per existing token. With no byte ranges, "a" and "b" both inherit "ab"'s (0,
  // 2).
  ASSERT_TRUE(view.SplitTokens(pieces, {}).ok());
  EXPECT_THAT(Surfaces(segment), ElementsAre("a", "b", "c"));
  EXPECT_THAT(Ranges(segment), ElementsAre(Pair(0, 2), Pair(0, 2), Pair(3, 4)));

  const std::vector<std::vector<std::string>> single = {{"a"}, {"b"}, {"c"}};
  const std::vector<std::vector<std::pair<int, int>>> bytes = {{{0, 1}}, {{1, 2}}, {{3, 4}}};
  // With one range per piece, the given ranges replace the inherited ones.
  ASSERT_TRUE(view.SplitTokens(single, bytes).ok());
  EXPECT_THAT(Ranges(segment), ElementsAre(Pair(0, 1), Pair(1, 2), Pair(3, 4)));
}

// Segment "ab c" has two tokens, so each case breaks one rule: wrong token count, wrong range-list
// count, an empty piece list, an empty piece text, or a piece count not matching its ranges. The
// serialised proto must not change.
TEST(TokenizableSegmentTest, SplitTokensRefusesMismatchesAndChangesNothing) {
  struct Case {
    std::vector<std::vector<std::string>> tokens;
    std::vector<std::vector<std::pair<int, int>>> bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{{"a"}}, {}, "Input tokens size does not match segment's token size"},
      {{{"a"}, {"b"}}, {{{0, 1}}}, "Input begin_and_end_bytes size does not match tokens size"},
      {{{"a"}, {}}, {}, "Found empty item in `tokens`"},
      {{{"a"}, {""}}, {}, "Found empty token text"},
      {{{"a", "b"}, {"c"}},
       {{{0, 1}}, {{2, 3}}},
       "All begin_and_end_bytes must match corresponding tokens size"},
  };
  for (const Case& c : cases) {
    Segment segment = SegmentOf("ab c");
    const std::string before = segment.SerializeAsString();
    const absl::Status status = TokenizableSegment(&segment).SplitTokens(c.tokens, c.bytes);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.message;
    EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(segment.SerializeAsString(), before) << c.message;
  }
}

TEST(TokenizableSegmentTest, MergeTokensCoversTheirRanges) {
  // Tokens are "xx" (0, 2), "a" (3, 4) and "bb" (5, 7).
  Segment segment = SegmentOf("xx a bb");
  TokenizableSegment view(&segment);
  view.AddTokenAnnotation(1, TokenAnnotation::SKIP);
  // Merging two tokens from index 1 gives one token whose range runs from the first begin to the
  // last end, (3, 7). It takes the given text as surface and raw and keeps the SKIP annotation of
  // the first token.
  ASSERT_TRUE(view.MergeTokens(1, 2, "ab").ok());
  EXPECT_THAT(Surfaces(segment), ElementsAre("xx", "ab"));
  EXPECT_EQ(view.raw(1), "ab");
  EXPECT_THAT(Ranges(segment), ElementsAre(Pair(0, 2), Pair(3, 7)));
  EXPECT_TRUE(view.HasAnnotation(1, {TokenAnnotation::SKIP}));
}

TEST(TokenizableSegmentTest, MergeTokensRefusesBadRangesAndMixedKinds) {
  Segment segment = SegmentOf("a b c");
  TokenizableSegment view(&segment);
  // After both inserts the tokens are <c>, a, <m>, b, c (five in all).
  view.InsertMetaToken(1, "<m>");
  view.InsertContextToken(0, "<c>");
  const std::string before = segment.SerializeAsString();
  struct Case {
    int start, count;
    absl::StatusCode code;
    const char* message;
  };
  // {0, 2} mixes <c> with "a" and {1, 2} mixes "a" with <m>. {4, 2} runs past the five tokens, and
  // a count of 0 is refused too.
  const Case cases[] = {
      {0, 2, absl::StatusCode::kInvalidArgument,
       "Tried to merge ordinary tokens with context tokens"},
      {1, 2, absl::StatusCode::kInvalidArgument,
       "Tried to merge ordinary tokens with meta tokens"},
      {4, 2, absl::StatusCode::kInvalidArgument,
       "Invalid starting position 4 or number of tokens 2 for token sequence of size : 5"},
      {0, 0, absl::StatusCode::kInvalidArgument,
       "Invalid starting position 0 or number of tokens 0 for token sequence of size : 5"},
  };
  for (const Case& c : cases) {
    const absl::Status status = view.MergeTokens(c.start, c.count, "x");
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(segment.SerializeAsString(), before) << c.message;
  }
  // Gives token 3 ("b") an extra empty label in its first annotation; merging it with "c" is then
  // expected to fail with INTERNAL rather than INVALID_ARGUMENT.
  segment.mutable_token(3)->mutable_annotation(0)->add_label();
  EXPECT_EQ(view.MergeTokens(3, 2, "x").code(), absl::StatusCode::kInternal);
}

TEST(TokenizableSegmentTest, InsertedMetaTokensSitAtTheEndOfTheirPredecessor) {
  Segment segment = SegmentOf("ab cd");
  TokenizableSegment view(&segment);
  view.InsertMetaToken(0, "<2de>");
  view.InsertContextToken(2, "ctx");
  view.AppendMetaToken("</s>");
  EXPECT_THAT(Surfaces(segment), ElementsAre("<2de>", "ab", "ctx", "cd", "</s>"));
  EXPECT_EQ(view.raw(0), "");
  // A meta token inserted at 0 gets the empty range (0, 0). The context token inserted after "ab"
  // gets (2, 2), the end of its predecessor, and the appended meta token gets (5, 5).
  EXPECT_THAT(Ranges(segment),
              ElementsAre(Pair(0, 0), Pair(0, 2), Pair(2, 2), Pair(3, 5), Pair(5, 5)));
  EXPECT_TRUE(view.HasAnnotation(0, {TokenAnnotation::META_TOKEN}));
  EXPECT_TRUE(view.HasAnnotation(2, {TokenAnnotation::CONTEXT_TOKEN}));

  testing_util::ScopedLogCollector log;
  // Index 9 is past the five tokens, so the insert is refused with a logged error.
  view.InsertMetaToken(9, "x");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Invalid token index: 9 for segment size 5"));

  // Removing empty tokens leaves only the two text tokens, dropping all three inserted ones.
  view.RemoveEmptyTokens();
  EXPECT_THAT(Surfaces(segment), ElementsAre("ab", "cd"));
}

TEST(TokenizableSegmentTest, DeletingTokens) {
  Segment segment = SegmentOf("a b c d");
  TokenizableSegment view(&segment);
  // A count of 0 deletes nothing; the next call removes "b" and "c".
  view.DeleteSubrange(1, 0);
  view.DeleteSubrange(1, 2);
  EXPECT_THAT(Surfaces(segment), ElementsAre("a", "d"));
  view.RemoveLast();
  view.RemoveLast();
  // The third RemoveLast runs on an empty token list and is expected to do nothing. Deleting
  // tokens never removes the USER_INPUT annotation.
  view.RemoveLast();
  EXPECT_EQ(view.tokens_size(), 0);
  EXPECT_TRUE(view.HasSegmentAnnotation(SegmentAnnotation::USER_INPUT));
}

TEST(TokenizableSegmentTest, SwapRefusesAnotherUserInput) {
  Segment first = SegmentOf("a b");
  Segment second = SegmentOf("c");
  Segment same = SegmentOf("a b");
  same.mutable_token(0)->set_surface("A");
  TokenizableSegment view(&first);
  TokenizableSegment other(&second);
  // `second` carries a different user input ("c"), so the swap is refused and `first` keeps "a",
  // "b".
  view.Swap(&other);
  EXPECT_THAT(Surfaces(first), ElementsAre("a", "b"));
  TokenizableSegment same_view(&same);
  // `same` has the same user input "a b", so the swap goes through even though a surface differs.
  view.Swap(&same_view);
  EXPECT_THAT(Surfaces(first), ElementsAre("A", "b"));
}

TEST(TokenizableSegmentTest, InvalidUserInputIsLoggedAndNotFrozen) {
  Segment segment;
  // A USER_INPUT annotation with no label cannot yield a text.
  segment.add_annotation()->set_type(SegmentAnnotation::USER_INPUT);
  TokenizableSegment view(&segment);
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(view.HasUserInputAnnotation(nullptr));
  ASSERT_FALSE(log.texts(absl::LogSeverity::kError).empty());
  // rfind at position 0 returns 0 only when the message starts with the prefix.
  EXPECT_EQ(log.texts(absl::LogSeverity::kError)[0].rfind("Invalid USER_INPUT annotation: ", 0),
            0u);
}

TEST(TokenizableSegmentDeathTest, MissingAnnotationsAreFatal) {
  Segment segment = SegmentOf("a");
  TokenizableSegment view(&segment);
  // Asking for an annotation the token or segment lacks is fatal, not an empty result.
  EXPECT_DEATH(view.GetTokenAnnotation(0, TokenAnnotation::SKIP),
               "Segment does not have an annotation of type: SKIP");
  EXPECT_DEATH(view.GetSegmentAnnotation(SegmentAnnotation::GENRE),
               "Segment does not have an annotation of type: GENRE");
  EXPECT_DEATH(TokenizableSegment(nullptr), "segment_ != nullptr");
}

TEST(AnnotatableSegmentTest, SurfaceEditsAddLabels) {
  Segment segment = SegmentOf("a b");
  AnnotatableSegment view(&segment);
  // Two left insertions on token 0 are kept in call order, so "[" is the second label.
  view.InsertTokenSurfaceToLeft(0, "(");
  view.InsertTokenSurfaceToLeft(0, "[");
  view.InsertTokenSurfaceToRight(0, ")");
  view.AnnotateTokenSurface(0, "note");
  view.ReplaceTokenUserOutput(1, "B");
  // For a type the token already has, AddTokenAnnotation is expected to return the existing
  // annotation, which carries both insertions.
  const TokenAnnotation* left = view.AddTokenAnnotation(0, TokenAnnotation::SURFACE_INSERTION_LEFT);
  ASSERT_EQ(left->label_size(), 2);
  EXPECT_EQ(left->label(1).text(), "[");
  EXPECT_TRUE(view.HasTokenAnnotation(1, TokenAnnotation::POSTPROC_USER_OUTPUT));
  // Indexes -1 and 2 lie outside the two tokens and report false instead of failing.
  EXPECT_FALSE(view.HasTokenAnnotation(-1, TokenAnnotation::POSTPROC_USER_OUTPUT));
  EXPECT_FALSE(view.HasTokenAnnotation(2, TokenAnnotation::POSTPROC_USER_OUTPUT));

  // After the surface is removed, SURFACE_REPLACEMENT keeps one empty label and the byte range
  // keeps its two labels. Every other annotation on the token is left with no labels.
  view.RemoveTokenSurface(0);
  for (const TokenAnnotation& annotation : view.annotations(0)) {
    switch (annotation.type()) {
      case TokenAnnotation::SURFACE_REPLACEMENT:
        ASSERT_EQ(annotation.label_size(), 1);
        EXPECT_EQ(annotation.label(0).text(), "");
        break;
      case TokenAnnotation::BEGIN_AND_END_BYTES:
        EXPECT_EQ(annotation.label_size(), 2);
        break;
      default:
        EXPECT_EQ(annotation.label_size(), 0) << annotation.ShortDebugString();
    }
  }
  testing_util::ScopedLogCollector log;
  // Index 5 is outside the two tokens; the call only logs.
  view.ClearTokenAnnotationsForSurface(5);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Invalid token index: 5"));
}

TEST(AnnotatableSegmentTest, RemoveSegmentAnnotationKeepsTheOthersInOrder) {
  Segment segment = SegmentOf("a");
  AnnotatableSegment view(&segment);
  // SegmentOf("a") has USER_INPUT as its only segment annotation, so removing it leaves none.
  view.RemoveSegmentAnnotation(SegmentAnnotation::USER_INPUT);
  EXPECT_EQ(segment.annotation_size(), 0);

  view.AddSegmentAnnotation(SegmentAnnotation::GENRE);
  segment.add_annotation()->set_type(SegmentAnnotation::MODES);
  view.AddSegmentAnnotation(SegmentAnnotation::PIECE_IDS);
  segment.add_annotation()->set_type(SegmentAnnotation::MODES);
  // Both MODES entries are removed, including ones added directly to the proto, and GENRE and
  // PIECE_IDS keep their order.
  view.RemoveSegmentAnnotation(SegmentAnnotation::MODES);
  ASSERT_EQ(segment.annotation_size(), 2);
  EXPECT_EQ(segment.annotation(0).type(), SegmentAnnotation::GENRE);
  EXPECT_EQ(segment.annotation(1).type(), SegmentAnnotation::PIECE_IDS);
  EXPECT_EQ(view.GetSegmentAnnotationIndex(SegmentAnnotation::PIECE_IDS), 1);
}

}  // namespace
}  // namespace nlp
