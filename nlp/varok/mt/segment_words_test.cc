/*
 * Tests the segment word functions on hand-built segments. AddToken sets raw and surface to the
 * same string, Annotate appends an annotation of a type, and SetPosition gives a token a
 * REORDERING annotation whose first label holds the position. The cases cover empty input,
 * reordering, the index fallback, word splitting, annotation filling, shared positions and
 * out-of-range positions.
 */
#include "nlp/varok/mt/segment_words.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_mt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

nlp::Token* AddToken(nlp::Segment* segment, const std::string& surface) {
  nlp::Token* token = segment->add_token();
  token->set_raw(surface);
  token->set_surface(surface);
  return token;
}

nlp::TokenAnnotation* Annotate(nlp::Token* token, nlp::TokenAnnotation::AnnotationTypes type) {
  nlp::TokenAnnotation* annotation = token->add_annotation();
  annotation->set_type(type);
  return annotation;
}

void SetPosition(nlp::Token* token, int position) {
  Annotate(token, nlp::TokenAnnotation::REORDERING)->add_label()->set_int_value(position);
}

TEST(SegmentWordsTest, EmptySegment) {
  nlp::Segment segment;
  // An empty segment gives empty results and no error, even with reorder on.
  EXPECT_THAT(*GetSurfaceTokens(segment, true), IsEmpty());
  EXPECT_THAT(*GetTokenAnnotations(segment, nlp::TokenAnnotation::RIFT_GROUPS, true, true),
              IsEmpty());
  EXPECT_THAT(GetRawTokens(segment), IsEmpty());
}

TEST(SegmentWordsTest, ReorderingPositions) {
  nlp::Segment segment;
  SetPosition(AddToken(&segment, "x"), 1);
  SetPosition(AddToken(&segment, "y"), 0);
  // Tokens swap only when reorder is true; without it the positions are ignored.
  EXPECT_THAT(*GetSurfaceTokens(segment, true), ElementsAre("y", "x"));
  EXPECT_THAT(*GetSurfaceTokens(segment, false), ElementsAre("x", "y"));
}

TEST(SegmentWordsTest, PositionFallsBackToTheIndex) {
  nlp::Token token;
  Annotate(&token, nlp::TokenAnnotation::REORDERING)->add_label()->set_text("no int");
  // The label carries text but no int value, so the given index 4 comes back.
  EXPECT_EQ(GetPosition(4, token), 4);
  // Only the first REORDERING annotation counts, even when it has no label.
  nlp::Token unlabelled;
  // An int on a non-REORDERING annotation is never read as a position.
  Annotate(&unlabelled, nlp::TokenAnnotation::RIFT_GROUPS)->add_label()->set_int_value(9);
  Annotate(&unlabelled, nlp::TokenAnnotation::REORDERING);
  Annotate(&unlabelled, nlp::TokenAnnotation::REORDERING)->add_label()->set_int_value(2);
  EXPECT_EQ(GetPosition(1, unlabelled), 1);
  nlp::Token placed;
  SetPosition(&placed, 3);
  EXPECT_EQ(GetPosition(0, placed), 3);
}

TEST(SegmentWordsTest, TokensSplitIntoWords) {
  nlp::Segment segment;
  nlp::Token* ab = AddToken(&segment, "a b");
  Annotate(ab, nlp::TokenAnnotation::RIFT_GROUPS);
  nlp::Token* c = AddToken(&segment, "c");
  Annotate(c, nlp::TokenAnnotation::RIFT_GROUPS);
  // A surface of spaces only yields no words, yet GetRawTokens still lists it.
  AddToken(&segment, "   ");
  EXPECT_THAT(*GetSurfaceTokens(segment, true), ElementsAre("a", "b", "c"));
  const auto annotations =
      *GetTokenAnnotations(segment, nlp::TokenAnnotation::RIFT_GROUPS, true, true);
  // Both words of "a b" point at the same annotation of their token.
  EXPECT_THAT(annotations, ElementsAre(&ab->annotation(0), &ab->annotation(0), &c->annotation(0)));
  EXPECT_THAT(GetRawTokens(segment), ElementsAre("a b", "c", "   "));
}

TEST(SegmentWordsTest, UnannotatedTokensTakeTheNextAnnotation) {
  nlp::Segment segment;
  AddToken(&segment, "a");
  nlp::Token* b = AddToken(&segment, "b");
  nlp::TokenAnnotation* first = Annotate(b, nlp::TokenAnnotation::RIFT_GROUPS);
  Annotate(b, nlp::TokenAnnotation::RIFT_GROUPS);
  AddToken(&segment, "c d");
  const auto annotations =
      *GetTokenAnnotations(segment, nlp::TokenAnnotation::RIFT_GROUPS, false, true);
  // "a" has no annotation and takes b's first one, and b's second is ignored. "c d" follows the
  // last annotated token, so both its words are null.
  EXPECT_THAT(annotations, ElementsAre(first, first, nullptr, nullptr));
  // Split at tabs, "c d" is one word.
  EXPECT_EQ(GetTokenAnnotations(segment, nlp::TokenAnnotation::RIFT_GROUPS, false, false)->size(),
            3u);
  // No token has a REORDERING annotation, so every entry, the first included, is null.
  EXPECT_EQ(GetTokenAnnotations(segment, nlp::TokenAnnotation::REORDERING, false, true)->front(),
            nullptr);
}

TEST(SegmentWordsTest, SharedPositionKeepsTheLaterToken) {
  nlp::Segment segment;
  SetPosition(AddToken(&segment, "x"), 0);
  SetPosition(AddToken(&segment, "y"), 0);
  // Both tokens name slot 0, so y replaces x and slot 1 stays empty.
  EXPECT_THAT(*GetSurfaceTokens(segment, true), ElementsAre("y"));
  // One word remains, so there is one annotation entry.
  EXPECT_EQ(GetTokenAnnotations(segment, nlp::TokenAnnotation::REORDERING, true, true)->size(),
            1u);
}

TEST(SegmentWordsTest, PositionOutsideTheTokensIsOutOfRange) {
  // -1 lies below the two tokens and 2 lies past them.
  for (int position : {-1, 2}) {
    nlp::Segment segment;
    AddToken(&segment, "x");
    SetPosition(AddToken(&segment, "y"), position);
    EXPECT_EQ(GetSurfaceTokens(segment, true).status().code(), absl::StatusCode::kOutOfRange);
    EXPECT_EQ(
        GetTokenAnnotations(segment, nlp::TokenAnnotation::REORDERING, true, true).status().code(),
        absl::StatusCode::kOutOfRange);
    // Without reorder the positions are never checked.
    EXPECT_TRUE(GetSurfaceTokens(segment, false).ok());
  }
}

}  // namespace
}  // namespace varok_mt
