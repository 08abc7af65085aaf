/*
 * Checks that the auditing messages reject string fields that are not valid UTF-8, and that
 * auditing rules survive a serialize-and-parse round trip as extensions of field and method
 * options.
 */
#include <string>

#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "nlp/common/api/auditing.pb.h"

namespace {

TEST(AuditingTest, StringsMustBeUtf8) {
  vorpex::api::AuditingRule rule;
  // Each rejected input holds a byte that is not valid UTF-8 in the field its message names; the
  // accepted input parses to the selector "a.b".
  EXPECT_FALSE(rule.ParseFromString("\x0a\x01\xff")) << "selector";
  EXPECT_FALSE(rule.ParseFromString("\x12\x01\xff")) << "directive";
  ASSERT_TRUE(rule.ParseFromString("\x0a\x03\x61\x2e\x62"));
  EXPECT_EQ(rule.selector(), "a.b");
  vorpex::api::Auditing auditing;
  EXPECT_FALSE(auditing.ParseFromString("\x12\x05\x0a\x01\xff\x12\x00")) << "label key";
}

TEST(AuditingTest, RulesExtendFieldAndMethodOptions) {
  google::protobuf::FieldOptions field_options;
  field_options.MutableExtension(vorpex::api::field_auditing)->set_selector("x");
  google::protobuf::FieldOptions parsed_field;
  ASSERT_TRUE(parsed_field.ParseFromString(field_options.SerializeAsString()));
  EXPECT_EQ(parsed_field.GetExtension(vorpex::api::field_auditing).selector(), "x");
  google::protobuf::MethodOptions method_options;
  method_options.MutableExtension(vorpex::api::method_auditing)->set_directive("log");
  google::protobuf::MethodOptions parsed_method;
  ASSERT_TRUE(parsed_method.ParseFromString(method_options.SerializeAsString()));
  EXPECT_EQ(parsed_method.GetExtension(vorpex::api::method_auditing).directive(), "log");
}

}  // namespace
