/*
 * Tests for the logs_proto annotations. They cover IdentifierType validity and naming,
 * required-field checks on MessageDetails type entries, and extensions on different option
 * messages that share one field number.
 */
#include <string>

#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "security/logs_proto/logs_annotations.pb.h"

namespace logs_proto {
namespace {

TEST(LogsAnnotationsTest, IdentifierTypes) {
  // Asking for the name of a number that is not in the enum returns an empty string.
  EXPECT_EQ(IdentifierType_Name(17), "");
  EXPECT_TRUE(IdentifierType_IsValid(207));
  EXPECT_FALSE(IdentifierType_IsValid(208));
}

TEST(LogsAnnotationsTest, MessageDetailsTypeNeedsBothFields) {
  MessageDetails details;
  details.add_type()->set_name("n");
  // A type entry needs both name and value, and the parent's IsInitialized checks its nested
  // entries too.
  EXPECT_FALSE(details.type(0).IsInitialized());
  EXPECT_FALSE(details.IsInitialized());
  details.mutable_type(0)->set_value("");
  EXPECT_TRUE(details.IsInitialized());
  // Name is field 1 (0x0a, length 1, "n") and value is field 2 (0x12, length 0), written in
  // field-number order.
  EXPECT_EQ(details.type(0).SerializeAsString(), std::string("\x0a\x01n\x12\x00", 5));
}

TEST(LogsAnnotationsTest, SameNumberOnDifferentOptionMessages) {
  google::protobuf::FieldOptions field_options;
  field_options.SetExtension(not_logged_in_fennock, true);
  google::protobuf::MessageOptions message_options;
  // not_logged_in_fennock and msg_not_logged_in_fennock use the same number, so bytes written as
  // FieldOptions parse as the MessageOptions extension.
  ASSERT_TRUE(message_options.ParseFromString(field_options.SerializeAsString()));
  EXPECT_TRUE(message_options.GetExtension(msg_not_logged_in_fennock));

  google::protobuf::FieldOptions parsed;
  field_options.SetExtension(id_type, LOGSID_EMAIL);
  ASSERT_TRUE(parsed.ParseFromString(field_options.SerializeAsString()));
  EXPECT_EQ(parsed.GetExtension(id_type), LOGSID_EMAIL);
  // The unset string extension reads as empty.
  EXPECT_EQ(parsed.GetExtension(fennock_filter_override_approved_by_logs_access), "");
}

}  // namespace
}  // namespace logs_proto
