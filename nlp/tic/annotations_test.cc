/*
 * Checks three properties of the generated annotation messages: fields left at zero are not
 * serialized, an enumeration field keeps a value it does not list, and parsing rejects text fields
 * whose bytes are not UTF-8.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/tic/annotations.pb.h"

namespace {

TEST(AnnotationsTest, ZeroFieldsAreNotWritten) {
  nlp::tic::GenderAmbiguity ambiguity;
  EXPECT_EQ(ambiguity.SerializeAsString(), "");
  ambiguity.set_int_field_2(5);
  EXPECT_EQ(ambiguity.SerializeAsString(), "\x10\x05");
}

TEST(AnnotationsTest, EnumerationsAreOpen) {
  // IsValid only reports whether a value is listed; the parse below shows that an unlisted value
  // is still accepted.
  EXPECT_TRUE(nlp::tic::GenderAmbiguity_GenderAmbiguityType_IsValid(20));
  EXPECT_FALSE(nlp::tic::GenderAmbiguity_GenderAmbiguityType_IsValid(4));
  nlp::tic::GenderAmbiguity ambiguity;
  ASSERT_TRUE(ambiguity.ParseFromString("\x08\x07"));
  EXPECT_EQ(ambiguity.enum_field_1(), 7) << "an unlisted value is kept in the field";
  EXPECT_EQ(ambiguity.SerializeAsString(), "\x08\x07");
}

TEST(AnnotationsTest, TextsMustBeUtf8) {
  nlp::tic::AnnotatedSentence sentence;
  // Parsing fails on the first input, which breaks the UTF-8 rule, and succeeds on the second.
  EXPECT_FALSE(sentence.ParseFromString("\x0a\x02\xc3\x28"));
  EXPECT_TRUE(sentence.ParseFromString("\x0a\x02\xc3\xa9\x12\x04\x08\x01\x10\x03"));
  EXPECT_EQ(sentence.text(), "\xc3\xa9");
  ASSERT_EQ(sentence.byte_ranges_size(), 1);
  EXPECT_EQ(sentence.byte_ranges(0).end(), 3);
  nlp::tic::AnnotatedDocument document;
  // The document message applies the same UTF-8 rule.
  EXPECT_FALSE(document.ParseFromString("\x12\x01\xff"));
}

}  // namespace
