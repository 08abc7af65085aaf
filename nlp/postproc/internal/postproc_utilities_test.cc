/*
 * Tests PostprocUtilities and UserOutputToken. It covers separator round trips and the exact
 * annotations SetSeparator leaves, rift-group and legacy-flag precedence in GetSeparator, how
 * UserOutputToken chooses its output text, the text tests, the segment flags, and the null-pointer
 * checks. MakeToken gives every token equal raw and surface text and no annotations.
 */
#include "nlp/postproc/internal/postproc_utilities.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace {

Token MakeToken(const std::string& text) {
  Token token;
  token.set_raw(text);
  token.set_surface(text);
  return token;
}

TEST(PostprocUtilitiesTest, SeparatorRoundTrips) {
  Token left = MakeToken("a");
  Token right = MakeToken("b");
  // Fresh tokens have no annotations and no legacy token, so GetSeparator falls through to the
  // false legacy flag and gives "".
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), "");

  // " " appears twice and "" sits between other values, so the loop switches between attached,
  // default and labelled forms in both directions. "\t" shows that any non-default text is stored
  // as a label.
  for (const std::string separator : {" ", "", " / ", " ", "\t"}) {
    PostprocUtilities::SetSeparator(separator, &left, &right);
    EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), separator) << "'" << separator << "'";
    // One annotation carries the separator, whatever was set before.
    EXPECT_EQ(left.annotation_size() + right.annotation_size(), 1) << "'" << separator << "'";
  }
}

TEST(PostprocUtilitiesTest, SeparatorAnnotations) {
  Token left = MakeToken("a");
  Token right = MakeToken("b");
  PostprocUtilities::SetSeparator(" ", &left, &right);
  ASSERT_EQ(right.annotation_size(), 1);
  EXPECT_EQ(right.annotation(0).type(), TokenAnnotation::POSTPROC_HAS_PRECEDING_SPACE);
  // The default separator is recorded with no label.
  EXPECT_EQ(right.annotation(0).label_size(), 0);

  PostprocUtilities::SetSeparator("", &left, &right);
  ASSERT_EQ(left.annotation_size(), 1);
  EXPECT_EQ(left.annotation(0).type(), TokenAnnotation::POSTPROC_ATTACH_TO_NEXT_TOKEN);
  // Setting "" removed the right token's preceding-space annotation.
  EXPECT_EQ(right.annotation_size(), 0);
}

TEST(PostprocUtilitiesTest, SeparatorRemovalKeepsOtherAnnotationsInOrder) {
  Token left = MakeToken("a");
  Token right = MakeToken("b");
  // SKIP is added before the separator annotation and META_TOKEN after it. The final check shows
  // that deleting the separator annotation keeps its neighbours in order.
  right.add_annotation()->set_type(TokenAnnotation::SKIP);
  PostprocUtilities::SetSeparator(" - ", &left, &right);
  right.add_annotation()->set_type(TokenAnnotation::META_TOKEN);
  PostprocUtilities::SetSeparator("", &left, &right);
  ASSERT_EQ(right.annotation_size(), 2);
  EXPECT_EQ(right.annotation(0).type(), TokenAnnotation::SKIP);
  EXPECT_EQ(right.annotation(1).type(), TokenAnnotation::META_TOKEN);
}

TEST(PostprocUtilitiesTest, RiftGroupsAndLegacyFlags) {
  Token left = MakeToken("a");
  Token right = MakeToken("b");
  PostprocUtilities::SetSeparator("", &left, &right);
  // Left is attached to right, but left's rift group 3 differs from right's -1. The rift rule is
  // checked first, so the result is " ".
  auto* group = left.add_annotation();
  group->set_type(TokenAnnotation::RIFT_GROUPS);
  group->add_label()->set_int_value(3);
  // Different rift groups are always set apart.
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), " ");

  ::Token legacy("b", "B", true);
  // The legacy token supplies the output "B" and the space flag, overriding the surface "b" of the
  // message token.
  UserOutputToken view(&legacy, MakeToken("b"), 7);
  EXPECT_EQ(view.output, "B");
  EXPECT_TRUE(view.legacy_space_precedes);
  EXPECT_EQ(view.token_index, 7);
  // A default left view has rift group -1 and no attach, and the right view has no annotations, so
  // the legacy flag alone decides: " " here, and "" once the flag is cleared.
  EXPECT_EQ(PostprocUtilities::GetSeparator(UserOutputToken(), view), " ");
  legacy.space_precedes_ = false;
  EXPECT_EQ(PostprocUtilities::GetSeparator(UserOutputToken(), UserOutputToken(&legacy, MakeToken("b"), 0)), "");
}

TEST(PostprocUtilitiesTest, UserOutput) {
  struct Case {
    std::string label;
    std::string want;
  };
  // Labels ending in the TRUNC or HEADCOMP marker are ignored, so the surface stays as the output.
  for (const Case& c : std::vector<Case>{{"house", "house"},
                                         {"Haus~~POS=TRUNC", "surface"},
                                         {"Haus~~POS=HEADCOMP", "surface"}}) {
    Token token = MakeToken("surface");
    auto* annotation = token.add_annotation();
    annotation->set_type(TokenAnnotation::POSTPROC_USER_OUTPUT);
    annotation->add_label()->set_text(c.label);
    EXPECT_EQ(UserOutputToken(nullptr, token, 0).output, c.want) << c.label;
  }
  // Without a label the annotation is skipped.
  Token token = MakeToken("surface");
  // Neither annotation has a label, so each only logs a warning: the output stays the surface and
  // the rift group stays -1.
  token.add_annotation()->set_type(TokenAnnotation::POSTPROC_USER_OUTPUT);
  token.add_annotation()->set_type(TokenAnnotation::RIFT_GROUPS);
  UserOutputToken view(nullptr, token, 0);
  EXPECT_EQ(view.output, "surface");
  EXPECT_EQ(view.rift_group, -1);
}

TEST(PostprocUtilitiesTest, StartsWithLowerCase) {
  struct Case {
    std::string in;
    bool want;
  };
  // Quotes and brackets are skipped as ASCII punctuation. " ... !" holds only skippable
  // characters, so it gives false. An accented lower-case letter, which is non-ASCII, still counts
  // as lower case.
  for (const Case& c : std::vector<Case>{
           {"", false},
           {"\"hello", true},
           {"  (hello", true},
           {"Hello", false},
           {"\u10D0\u10D1", false},  // Georgian is caseless
           {" ... !", false},
           {"\u00E9t\u00E9", true},
           {"\u00ABbonjour", false},  // the guillemet is not ASCII punctuation: it is the first
           {"1abc", false},
       }) {
    EXPECT_EQ(PostprocUtilities::StartsWithLowerCase(c.in), c.want) << c.in;
  }
}

TEST(PostprocUtilitiesTest, IsPunctuationAndGeorgian) {
  EXPECT_TRUE(PostprocUtilities::IsPunctuation(" ; "));
  EXPECT_TRUE(PostprocUtilities::IsPunctuation(" \u3001 "));
  EXPECT_TRUE(PostprocUtilities::IsPunctuation("\u00AB"));
  EXPECT_TRUE(PostprocUtilities::IsPunctuation("="));
  // ";;" matches no fixed text as a whole, and the test expects no CharClasses test to accept it.
  EXPECT_FALSE(PostprocUtilities::IsPunctuation(";;"));
  EXPECT_FALSE(PostprocUtilities::IsPunctuation("$"));  // a symbol, not a quote or sentence mark
  EXPECT_FALSE(PostprocUtilities::IsPunctuation(""));

  EXPECT_TRUE(PostprocUtilities::IsGeorgian("\u10D0"));
  EXPECT_TRUE(PostprocUtilities::IsGeorgian("\u2D00"));
  EXPECT_FALSE(PostprocUtilities::IsGeorgian("a"));
  EXPECT_FALSE(PostprocUtilities::IsGeorgian(""));
  EXPECT_FALSE(PostprocUtilities::IsGeorgian(nullptr));
  EXPECT_TRUE(PostprocUtilities::IsDefaultSeparator(PostprocUtilities::GetDefaultSeparator()));
  // The comparison is exact, so two spaces are not the default separator.
  EXPECT_FALSE(PostprocUtilities::IsDefaultSeparator("  "));
}

TEST(PostprocUtilitiesTest, SegmentFlags) {
  Segment segment;
  EXPECT_FALSE(PostprocUtilities::IsPartialSentence(segment));
  PostprocUtilities::SetPartialSentence(true, &segment);
  // The second set finds the annotation already present and adds nothing, which leaves two
  // annotations once the title flag is added.
  PostprocUtilities::SetPartialSentence(true, &segment);
  PostprocUtilities::SetTitleOrHeadline(true, &segment);
  EXPECT_EQ(segment.annotation_size(), 2);
  EXPECT_TRUE(PostprocUtilities::IsPartialSentence(segment));
  EXPECT_TRUE(PostprocUtilities::IsTitleOrHeadline(segment));
  PostprocUtilities::SetPartialSentence(false, &segment);
  EXPECT_FALSE(PostprocUtilities::IsPartialSentence(segment));
  EXPECT_TRUE(PostprocUtilities::IsTitleOrHeadline(segment));
  EXPECT_EQ(segment.annotation_size(), 1);
}

TEST(PostprocUtilitiesDeathTest, NullTokens) {
  Token token = MakeToken("a");
  // A failed CHECK prints its condition text, which EXPECT_DEATH matches. The null segment fails
  // the check inside AddSegmentAnnotation.
  EXPECT_DEATH(PostprocUtilities::SetSeparator(" ", nullptr, &token), "left_token != nullptr");
  EXPECT_DEATH(PostprocUtilities::SetSeparator(" ", &token, nullptr), "right_token != nullptr");
  EXPECT_DEATH(PostprocUtilities::SetPartialSentence(true, nullptr), "segment != nullptr");
}

}  // namespace
}  // namespace nlp
