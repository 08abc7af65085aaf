/*
 * Checks the generated protocol buffer code for inflection features. An enum field that was set
 * explicitly is serialized even when it holds its default value. A number outside the enumeration
 * parses into the unknown fields and is written back unchanged, while the field reads as absent.
 * The name and parse helpers accept exact enumerator names only.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/lex/inflection_features.pb.h"

namespace {

TEST(InflectionFeaturesTest, SetFieldsAreWrittenEvenAtTheirDefault) {
  nlp_lex::InflectionFeatures features;
  features.set_tense(nlp_lex::PRESENT);
  EXPECT_EQ(features.SerializeAsString(), "\x68\x05");
  nlp_lex::InflectionFeatures none_case;
  none_case.set_grammatical_case(nlp_lex::NONE);
  EXPECT_EQ(none_case.SerializeAsString(), std::string("\x18\x00", 2));
  nlp_lex::InflectionFeatures precedes;
  precedes.set_precedes(nlp_lex::VOWEL);
  EXPECT_EQ(precedes.SerializeAsString(), "\x88\x01\x01") << "field 17 has a two-byte tag";
}

TEST(InflectionFeaturesTest, UnlistedValuesStayUnknown) {
  nlp_lex::InflectionFeatures features;
  ASSERT_TRUE(features.ParseFromString("\x68\x07"));
  EXPECT_FALSE(features.has_tense());
  EXPECT_EQ(features.tense(), nlp_lex::FUTURE) << "the default is the first value";
  EXPECT_EQ(features.SerializeAsString(), "\x68\x07");
}

TEST(InflectionFeaturesTest, EnumerationNames) {
  EXPECT_EQ(nlp_lex::Tense_Name(nlp_lex::PRETERITE), "PRETERITE");
  // A number with no enumerator gets an empty name rather than an error.
  EXPECT_EQ(nlp_lex::Tense_Name(static_cast<nlp_lex::Tense>(9)), "");
  nlp_lex::Mood mood = nlp_lex::CONDITIONAL;
  EXPECT_TRUE(nlp_lex::Mood_Parse("INDICATIVE", &mood));
  EXPECT_EQ(mood, nlp_lex::INDICATIVE);
  mood = nlp_lex::CONDITIONAL;
  EXPECT_FALSE(nlp_lex::Mood_Parse("indicative", &mood));
  EXPECT_EQ(mood, nlp_lex::CONDITIONAL);
}

}  // namespace
