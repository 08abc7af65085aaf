/*
 * Checks the wire behaviour of the reordering protos: repeated ints written unpacked, MergeFrom
 * appending repeated fields, unknown fields surviving a parse and reserialise, and
 * ReorderingForSentence carried as a Sentence extension.
 */
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/sentence.pb.h"
#include "nlp/lumo/components/reordering/reordering.pb.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::ElementsAre;

TEST(ReorderingMessagesTest, RepeatedFieldsAreWrittenUnpacked) {
  ReorderingForSentence reordering;
  for (int i : {2, 0, 1}) reordering.add_predicted_order(i);
  // Field 4, wire type 0: tag byte 0x20, once per element.
  EXPECT_EQ(reordering.SerializeAsString(), std::string("\x20\x02\x20\x00\x20\x01", 6));
}

// MergeFrom appends b's text after a's and copies b's alternative ordering, whose score is checked
// again after the reparse.
TEST(ReorderingMessagesTest, MergeAppendsAndKeepsUnknownFields) {
  ReorderingForSentence a;
  a.add_predicted_reordered_text("b a");
  ReorderingForSentence b;
  b.add_predicted_reordered_text("a b");
  b.add_alternative_ordering()->set_score(0.5);
  a.MergeFrom(b);
  EXPECT_THAT(a.predicted_reordered_text(), ElementsAre("b a", "a b"));

  // An unknown field 9 survives a round trip.
  const std::string with_unknown = a.SerializeAsString() + std::string("\x48\x07", 2);
  ReorderingForSentence parsed;
  ASSERT_TRUE(parsed.ParseFromString(with_unknown));
  EXPECT_EQ(parsed.SerializeAsString(), with_unknown);
  EXPECT_DOUBLE_EQ(parsed.alternative_ordering(0).score(), 0.5);
}

TEST(ReorderingMessagesTest, ExtendsSentence) {
  Sentence sentence;
  // An unset extension reads as an empty message.
  EXPECT_EQ(sentence.GetExtension(reordering_for_sentence).token_position_size(), 0);
  sentence.MutableExtension(reordering_for_sentence)->add_token_position(3);
  Sentence parsed;
  ASSERT_TRUE(parsed.ParseFromString(sentence.SerializeAsString()));
  EXPECT_THAT(parsed.GetExtension(reordering_for_sentence).token_position(), ElementsAre(3));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
