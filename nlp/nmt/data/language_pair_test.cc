/*
 * Tests the generated LanguagePair and LanguagePairList messages: their wire encoding, presence
 * tracking for empty strings, how merging works, how unknown fields are kept, that bytes are not
 * checked as UTF-8 and that truncated input is refused.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/nmt/data/language_pair.pb.h"

namespace nlp {
namespace nmt {
namespace data {
namespace {

TEST(LanguagePairTest, WireFormat) {
  LanguagePair pair;
  // A message with nothing set serialises to zero bytes.
  EXPECT_EQ(pair.SerializeAsString(), "");
  pair.set_second_language("en");
  EXPECT_EQ(pair.SerializeAsString(), std::string("\x12\x02" "en"));
  // first_language is set after second_language yet is written first, since known fields are
  // written in field-number order.
  pair.set_first_language("de");
  EXPECT_EQ(pair.SerializeAsString(), std::string("\x0a\x02" "de" "\x12\x02" "en"));
  EXPECT_EQ(LanguagePair::descriptor()->full_name(), "nlp.nmt.data.LanguagePair");
  EXPECT_EQ(LanguagePairList::descriptor()->full_name(), "nlp.nmt.data.LanguagePairList");
}

// An empty string that has been set still counts as present and is written with length zero.
TEST(LanguagePairTest, PresenceIsTrackedForEmptyStrings) {
  LanguagePair pair;
  pair.set_first_language("");
  EXPECT_TRUE(pair.has_first_language());
  EXPECT_FALSE(pair.has_second_language());
  EXPECT_EQ(pair.SerializeAsString(), std::string("\x0a\x00", 2));
}

// MergeFrom copies only the fields set in the source, so the target keeps "en" in second_language.
TEST(LanguagePairTest, MergeOverwritesOnlySetFields) {
  LanguagePair target;
  target.set_first_language("de");
  target.set_second_language("en");
  LanguagePair source;
  source.set_first_language("fr");
  target.MergeFrom(source);
  EXPECT_EQ(target.first_language(), "fr");
  EXPECT_EQ(target.second_language(), "en");
}

// Merging appends repeated pairs after those already in the target.
TEST(LanguagePairListTest, MergeAppendsPairsAfterTheTargets) {
  LanguagePairList target;
  target.add_pairs()->set_first_language("a");
  LanguagePairList source;
  source.add_pairs()->set_first_language("b");
  target.MergeFrom(source);
  ASSERT_EQ(target.pairs_size(), 2);
  EXPECT_EQ(target.pairs(0).first_language(), "a");
  EXPECT_EQ(target.pairs(1).first_language(), "b");
}

TEST(LanguagePairTest, UnknownFieldsSurviveARoundTripAfterTheKnownOnes) {
  // Field 3 (varint 7) first on the wire, then field 1 "ja".
  const std::string wire("\x18\x07\x0a\x02ja", 6);
  LanguagePair pair;
  ASSERT_TRUE(pair.ParseFromString(wire));
  EXPECT_EQ(pair.first_language(), "ja");
  // Known fields are written before the unknown field, even though the unknown one came first on
  // the input.
  EXPECT_EQ(pair.SerializeAsString(), std::string("\x0a\x02ja\x18\x07", 6));

  LanguagePairList list;
  // The nested pair and the list each keep their own unknown field through the round trip.
  ASSERT_TRUE(list.ParseFromString(std::string("\x0a\x06", 2) + wire + "\x22\x01z"));
  ASSERT_EQ(list.pairs_size(), 1);
  EXPECT_EQ(list.SerializeAsString(),
            std::string("\x0a\x06\x0a\x02ja\x18\x07\x22\x01z", 11));
}

// Bytes that are not valid UTF-8 parse and round-trip unchanged.
TEST(LanguagePairTest, BytesAreNotCheckedForUtf8) {
  LanguagePair pair;
  ASSERT_TRUE(pair.ParseFromString(std::string("\x12\x02\xff\xfe", 4)));
  EXPECT_EQ(pair.second_language(), "\xff\xfe");
  EXPECT_EQ(pair.SerializeAsString(), std::string("\x12\x02\xff\xfe", 4));
}

// The length prefix claims more bytes than follow, so parsing fails.
TEST(LanguagePairTest, TruncatedInputIsRefused) {
  LanguagePair pair;
  EXPECT_FALSE(pair.ParseFromString(std::string("\x12\x05" "en", 4)));
}

}  // namespace
}  // namespace data
}  // namespace nmt
}  // namespace nlp
