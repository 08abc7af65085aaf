// Every extension the security schemas register when the library loads: the extended message,
// the number, the field's name, type and cardinality, found through the process-wide registry
// that parsing uses.
#include <string>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "security/datapol/semantic_annotations.pb.h"
#include "security/logs_proto/logs_annotations.pb.h"
#include "security/overmoss/options.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

// One expected extension: the full name of the extended message and the number, plus what the
// registry should report for them.
struct Registration {
  // The full name of the message being extended, looked up in the generated pool.
  std::string extendee;
  // One number can appear under several extendees, as the table shows, because numbers only need
  // to be unique within one extended message.
  int number;
  std::string name;  // the extension's full name, or for message-set items the payload type
  FieldDescriptor::Type type;
  bool repeated;
  // True only for the two repeated scalar rows; message and string extensions are never packed.
  bool packed;
};

// Short aliases for the field types, so that table rows stay brief.
constexpr auto kMessage = FieldDescriptor::TYPE_MESSAGE;
constexpr auto kBool = FieldDescriptor::TYPE_BOOL;
constexpr auto kString = FieldDescriptor::TYPE_STRING;
constexpr auto kInt32 = FieldDescriptor::TYPE_INT32;
constexpr auto kEnum = FieldDescriptor::TYPE_ENUM;

// Built on the first call and never freed, so that no destructor runs at exit. Rows are grouped by
// extended message. Several numbers recur across option kinds: 21596320 is used on field, message
// and file options, and 69646961, 21623477, 21713708 and 26652850 on both field and message
// options.
const std::vector<Registration>& Table() {
  static const auto* table = new std::vector<Registration>{
      // Message-set items.
      {"proto2.bridge.MessageSet", 15869037, "security.credentials.DataAccessTokenScope", kMessage,
       false, false},
      {"proto2.bridge.MessageSet", 16225877, "security.credentials.DataAccessTokenLoggingParams",
       kMessage, false, false},
      {"proto2.bridge.MessageSet", 16343551, "palemoss.PaleMossArgs", kMessage, false, false},
      {"proto2.bridge.MessageSet", 17836516, "security.credentials.EndUserCredentialsProto",
       kMessage, false, false},
      {"proto2.bridge.MessageSet", 17859795,
       "security.credentials.LoggableEndUserCredentialsProto", kMessage, false, false},
      {"proto2.bridge.MessageSet", 59329426, "security.credentials.IAMRequestExtension", kMessage,
       false, false},
      {"security.credentials.DataAccessTokenScope", 17199386,
       "security.data_access.StandardDatScopeProto.dat_scope_extension", kMessage, false, false},
      // Field options.
      {"google.protobuf.FieldOptions", 166197237, "security.credentials.justification_types", kEnum,
       true, true},
      {"google.protobuf.FieldOptions", 191443353, "security.credentials.reason_format_validator",
       kMessage, false, false},
      {"google.protobuf.FieldOptions", 276221109, "security.credentials.reason_slash_prefixes",
       kString, true, false},
      {"google.protobuf.FieldOptions", 198108359, "lodestep.processing", kMessage, false, false},
      {"google.protobuf.FieldOptions", 21596320, "logs_proto.not_logged_in_fennock", kBool, false,
       false},
      {"google.protobuf.FieldOptions", 21623477, "logs_proto.temp_logs_only", kBool, false, false},
      {"google.protobuf.FieldOptions", 21713708, "logs_proto.id_type", kEnum, false, false},
      {"google.protobuf.FieldOptions", 23459630, "logs_proto.is_private_log", kBool, false, false},
      {"google.protobuf.FieldOptions", 26652850, "logs_proto.is_encrypted", kBool, false, false},
      {"google.protobuf.FieldOptions", 53697879, "logs_proto.max_recursion_depth", kInt32, false,
       false},
      {"google.protobuf.FieldOptions", 56871503,
       "logs_proto.fennock_filter_override_approved_by_logs_access", kString, false, false},
      {"google.protobuf.FieldOptions", 40075780, "datapol.semantic_type", kEnum, false, false},
      {"google.protobuf.FieldOptions", 40093572, "datapol.field_details", kMessage, false, false},
      {"google.protobuf.FieldOptions", 40221563, "datapol.data_format", kEnum, false, false},
      {"google.protobuf.FieldOptions", 40223876, "datapol.retention", kMessage, true, false},
      {"google.protobuf.FieldOptions", 40270992, "datapol.qualifier", kMessage, false, false},
      {"google.protobuf.FieldOptions", 69646961, "datapol.location_qualifier", kMessage, false,
       false},
      // Message options.
      {"google.protobuf.MessageOptions", 21467048, "logs_proto.msg_details", kMessage, false,
       false},
      {"google.protobuf.MessageOptions", 21596320, "logs_proto.msg_not_logged_in_fennock", kBool,
       false, false},
      {"google.protobuf.MessageOptions", 21623477, "logs_proto.msg_temp_logs_only", kBool, false,
       false},
      {"google.protobuf.MessageOptions", 21713708, "logs_proto.msg_id_type", kEnum, false, false},
      {"google.protobuf.MessageOptions", 26652850, "logs_proto.field_encryption_key_name", kString,
       false, false},
      {"google.protobuf.MessageOptions", 41149386, "datapol.msg_semantic_type", kEnum, false,
       false},
      {"google.protobuf.MessageOptions", 41551199, "datapol.msg_qualifier", kMessage, false, false},
      {"google.protobuf.MessageOptions", 41744383, "datapol.msg_details", kMessage, false, false},
      {"google.protobuf.MessageOptions", 41909987, "datapol.msg_retention", kMessage, true, false},
      {"google.protobuf.MessageOptions", 69646961, "datapol.msg_location_qualifier", kMessage,
       false, false},
      // File options.
      {"google.protobuf.FileOptions", 21596320, "logs_proto.file_not_used_for_logging_except_enums",
       kBool, false, false},
      {"google.protobuf.FileOptions", 28993747, "logs_proto.file_vetted_for_logs_annotations", kBool,
       false, false},
      {"google.protobuf.FileOptions", 43601160, "datapol.file_vetted_for_datapol_annotations",
       kBool, false, false},
      {"google.protobuf.FileOptions", 71304954, "datapol.file_vetting_status", kString, false,
       false},
      // Enum-value options.
      {"google.protobuf.EnumValueOptions", 301347376, "overmoss.options.payload_proto_name",
       kString, false, false},
      {"google.protobuf.EnumValueOptions", 301347424,
       "overmoss.options.loggable_payload_proto_name", kString, false, false},
      {"google.protobuf.EnumValueOptions", 301347512, "overmoss.options.keystore_config_id", kInt32,
       false, false},
      {"google.protobuf.EnumValueOptions", 301347565, "overmoss.options.is_linked_platform", kBool,
       false, false},
      {"google.protobuf.EnumValueOptions", 336272391,
       "overmoss.options.unsigned_payload_proto_name", kString, false, false},
      {"google.protobuf.EnumValueOptions", 336637490,
       "overmoss.options.loggable_unsigned_payload_proto_name", kString, false, false},
      {"google.protobuf.EnumValueOptions", 374410703,
       "overmoss.options.max_extended_lifetime_seconds", kInt32, false, false},
      {"google.protobuf.EnumValueOptions", 374662232, "overmoss.options.max_lifetime_seconds",
       kInt32, false, false},
      {"google.protobuf.EnumValueOptions", 516181937,
       "overmoss.options.max_overall_lifetime_seconds", kInt32, false, false},
      {"google.protobuf.EnumValueOptions", 521677670, "overmoss.options.primary_platforms", kInt32,
       true, true},
      {"google.protobuf.EnumValueOptions", 268862122, "datapol.classification.options", kMessage,
       false, false},
  };
  // Returns a reference to the single table shared by all callers.
  return *table;
}

TEST(SecurityRegistrationTest, EveryExtensionIsRegistered) {
  // The generated pool holds the descriptors linked into this binary, which are registered when it
  // loads.
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const Registration& r : Table()) {
    // Failures are labelled with the row's extendee and number, since one loop checks every row.
    SCOPED_TRACE(r.extendee + " " + std::to_string(r.number));
    const google::protobuf::Descriptor* extendee = pool->FindMessageTypeByName(r.extendee);
    // ASSERT ends the test at the first missing descriptor, because the next step would
    // dereference it.
    ASSERT_NE(extendee, nullptr);
    const FieldDescriptor* field = pool->FindExtensionByNumber(extendee, r.number);
    ASSERT_NE(field, nullptr);
    // A MessageSet item is an extension named message_set_extension, declared inside the payload
    // message. So the payload type's name is compared, not the extension's own full name.
    if (r.extendee == "proto2.bridge.MessageSet") {
      ASSERT_NE(field->message_type(), nullptr);
      EXPECT_EQ(field->message_type()->full_name(), r.name);
      EXPECT_EQ(field->name(), "message_set_extension");
    } else {
      // The full name includes the package and any enclosing scope, such as the message a nested
      // extension is declared in.
      EXPECT_EQ(field->full_name(), r.name);
    }
    EXPECT_EQ(field->type(), r.type);
    EXPECT_EQ(field->is_repeated(), r.repeated);
    // is_packed is false for every non-repeated field, so only the two packed rows expect true.
    EXPECT_EQ(field->is_packed(), r.packed);
  }
}

// An unset string extension reads as empty on each of the three option message kinds.
TEST(SecurityRegistrationTest, AbsentStringOptionsReadAsEmpty) {
  google::protobuf::FileOptions file_options;
  EXPECT_EQ(file_options.GetExtension(datapol::file_vetting_status), "");
  google::protobuf::MessageOptions message_options;
  EXPECT_EQ(message_options.GetExtension(logs_proto::field_encryption_key_name), "");
  google::protobuf::EnumValueOptions enum_value_options;
  EXPECT_EQ(enum_value_options.GetExtension(overmoss::options::payload_proto_name), "");
}

}  // namespace
