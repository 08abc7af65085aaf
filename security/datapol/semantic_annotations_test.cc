/*
 * Tests for the datapol annotation messages. They cover the declared default of a retention
 * context, how closed enums handle unknown numbers, how wide a negative integer is on the wire,
 * and how extensions round-trip through descriptor option messages.
 */
#include <string>

#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "security/datapol/classification_options.pb.h"
#include "security/datapol/semantic_annotations.pb.h"

namespace datapol {
namespace {

TEST(DatapolTest, RetentionContextDefault) {
  RetentionSpec spec;
  EXPECT_EQ(spec.SerializeAsString(), "");
  // Nothing is set, so the getter returns the declared default "*", and the empty serialization
  // above shows that an unset field writes no bytes.
  EXPECT_EQ(spec.context(), "*");
  spec.set_context("");
  // The field has explicit presence, so an explicitly set empty string is still written: tag 0x12
  // (field 2, length-delimited) followed by length 0.
  EXPECT_EQ(spec.SerializeAsString(), std::string("\x12\x00", 2));
  spec.Clear();
  // Clear removes presence as well as the value, so the getter falls back to the "*" default
  // again.
  EXPECT_EQ(spec.context(), "*");
}

TEST(DatapolTest, EnumsAreClosed) {
  EXPECT_FALSE(SemanticType_IsValid(1101));
  EXPECT_FALSE(SemanticType_IsValid(1114));
  EXPECT_TRUE(SemanticType_IsValid(12031));
  EXPECT_FALSE(DataFormat_IsValid(8));
  EXPECT_TRUE(RetentionTag_IsValid(1000));

  // 1101 in a FieldDetails: field 1, varint 1101.
  const std::string wire("\x08\xcd\x08", 3);
  FieldDetails details;
  ASSERT_TRUE(details.ParseFromString(wire));
  // SemanticType is a closed enum and 1101 is not valid, so the parser keeps the entry as unknown
  // data rather than in the repeated field, and then writes it back byte for byte.
  EXPECT_EQ(details.semantic_type_size(), 0);
  EXPECT_EQ(details.SerializeAsString(), wire);
}

TEST(DatapolTest, NegativeIntTakesTenBytes) {
  Qualifier qualifier;
  qualifier.set_opaque_8(-1);
  // A negative integer is sign-extended to 64 bits on the wire. That takes 10 varint bytes, plus 1
  // tag byte for field 8, giving 11.
  EXPECT_EQ(qualifier.SerializeAsString().size(), 11u);
}

TEST(DatapolTest, OptionsParseIntoExtensions) {
  google::protobuf::FieldOptions field_options;
  field_options.AddExtension(retention)->set_tag(RT_WEEK);
  field_options.SetExtension(semantic_type, ST_EMAIL_ID);
  google::protobuf::FieldOptions parsed;
  // The options survive a serialize-and-parse round trip as typed extensions, because the
  // generated code has registered them for FieldOptions.
  ASSERT_TRUE(parsed.ParseFromString(field_options.SerializeAsString()));
  EXPECT_EQ(parsed.GetExtension(retention, 0).tag(), RT_WEEK);
  EXPECT_EQ(parsed.GetExtension(semantic_type), ST_EMAIL_ID);

  google::protobuf::FileOptions file_options;
  // An unset string extension reads as its default, which the test expects to be empty.
  EXPECT_EQ(file_options.GetExtension(file_vetting_status), "");
  google::protobuf::EnumValueOptions value_options;
  value_options.MutableExtension(classification::options)->add_opaque_1("x");
  google::protobuf::EnumValueOptions parsed_value;
  ASSERT_TRUE(parsed_value.ParseFromString(value_options.SerializeAsString()));
  EXPECT_EQ(parsed_value.GetExtension(classification::options).opaque_1(0), "x");
}

}  // namespace
}  // namespace datapol
