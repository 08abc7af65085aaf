// Schemas of the credential messages: required fields, closed enumerations, oneofs, extension
// ranges and the message-set items.
#include <cstdint>
#include <string>

#include "compat/proto2/bridge/message_set.pb.h"
#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "security/credentials/authenticator.pb.h"
#include "security/credentials/data_access_token_scope.pb.h"
#include "security/credentials/end_user_credentials.pb.h"
#include "security/credentials/iam_request_attributes.pb.h"
#include "security/credentials/justification.pb.h"
#include "security/credentials/principal.pb.h"
#include "security/data_access/standard_dat_scope.pb.h"
#include "util/proto2.h"

namespace security {
namespace credentials {
namespace {

// Builds a wire-format string from literal bytes; the values may include zero bytes.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Parses without demanding required fields, so tests can inspect messages that are knowingly
// incomplete.
template <typename Message>
Message Parsed(const std::string& wire) {
  Message message;
  EXPECT_TRUE(message.ParsePartialFromString(wire)) << message.GetTypeName();
  return message;
}

TEST(PrincipalTest, RequiredFields) {
  SigningKeyPossessorProto key;
  key.set_opaque_2("k");
  key.set_opaque_3("x");
  // opaque_1 is required: the message is uninitialised until it is set.
  EXPECT_FALSE(key.IsInitialized());
  key.set_opaque_1(1);
  EXPECT_TRUE(key.IsInitialized());

  SimpleSecretHolderProto holder;
  holder.mutable_label();
  EXPECT_TRUE(holder.IsInitialized());

  // all_authenticated_users has no unset required fields, but a contact_group with only opaque_1
  // set makes the principal uninitialised.
  PrincipalProto principal;
  principal.mutable_all_authenticated_users();
  EXPECT_TRUE(principal.IsInitialized());
  principal.mutable_contact_group()->set_opaque_1(1);
  EXPECT_FALSE(principal.IsInitialized());

  // A parse that demands initialised messages rejects a missing required field.
  SocialGraphNodeProto node;
  // The same bytes fail a full parse and pass a partial one, which shows the node has a required
  // field these bytes do not set.
  EXPECT_FALSE(node.ParseFromString(Bytes({0x0A, 0x01, 'a'})));
  EXPECT_TRUE(node.ParsePartialFromString(Bytes({0x0A, 0x01, 'a'})));
}

TEST(PrincipalTest, ClosedScopesAndFieldOrder) {
  // The scope enumeration is closed, with gaps: 24 and 29 have no name, while TINDLE_SESSION
  // parses to 25.
  EXPECT_FALSE(PrincipalProto_PrincipalScope_IsValid(24));
  EXPECT_EQ(PrincipalProto_PrincipalScope_Name(24), "");
  EXPECT_EQ(PrincipalProto_PrincipalScope_Name(29), "");
  PrincipalProto_PrincipalScope scope = PrincipalProto::INVALID;
  ASSERT_TRUE(PrincipalProto_PrincipalScope_Parse("TINDLE_SESSION", &scope));
  EXPECT_EQ(scope, 25);
  EXPECT_TRUE(UserProto_UserPrincipalScope_IsValid(12));
  EXPECT_FALSE(UserProto_UserPrincipalScope_IsValid(2));

  // Secret type 9 is unknown and is written after the string that followed it.
  const auto label = Parsed<SimpleSecretLabelProto>(Bytes({0x08, 0x09, 0x1A, 0x01, 's'}));
  // The value 9 is not a member of the type enumeration, so the field stays unset and the number
  // is kept as an unknown field.
  EXPECT_FALSE(label.has_type());
  EXPECT_EQ(label.SerializeAsString(), Bytes({0x1A, 0x01, 's', 0x08, 0x09}));

  // Field 24 of a principal is unknown and is written after field 28.
  const auto principal = Parsed<PrincipalProto>(Bytes({0xC2, 0x01, 0x00, 0xE2, 0x01, 0x00}));
  EXPECT_EQ(principal.SerializeAsString(), Bytes({0xE2, 0x01, 0x00, 0xC2, 0x01, 0x00}));

  SquareProto square;
  square.set_opaque_2(-1);
  // The size is 11 bytes: one tag byte plus ten varint bytes, because a negative value is
  // sign-extended to 64 bits.
  EXPECT_EQ(square.SerializeAsString().size(), 11u);
  CalvoxUserProto calvox;
  calvox.set_opaque_8(0);
  EXPECT_TRUE(calvox.IsInitialized());
  // Setting 0 explicitly still writes the field, since it has presence.
  EXPECT_EQ(calvox.SerializeAsString(), Bytes({0x40, 0x00}));
  TindleSessionProto session;
  session.set_opaque_2(1);
  // Field 2 is written as eight little-endian bytes, as a fixed64 field.
  EXPECT_EQ(session.SerializeAsString(), Bytes({0x11, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// detail is a oneof: merging a message whose member is ldap_user replaces vessa_user, and
// clear_detail returns it to DETAIL_NOT_SET.
TEST(PrincipalTest, UserDetailMerge) {
  UserProto to;
  to.mutable_vessa_user()->set_user_id(1);
  UserProto from;
  from.mutable_ldap_user()->set_user_name("a");
  to.MergeFrom(from);
  EXPECT_EQ(to.detail_case(), UserProto::kLdapUser);
  EXPECT_FALSE(to.has_vessa_user());
  to.clear_detail();
  EXPECT_EQ(to.detail_case(), UserProto::DETAIL_NOT_SET);
}

TEST(AuthenticatorEnumsTest, ValidValues) {
  EXPECT_FALSE(AuthenticatorProto_AuthenticatorType_IsValid(17));
  // Neither the int32 maximum nor -1 is a member, while 2147483646 is, under the name
  // UNRECOGNIZED.
  EXPECT_FALSE(AuthenticatorProto_AuthenticatorType_IsValid(2147483647));
  EXPECT_FALSE(AuthenticatorProto_AuthenticatorType_IsValid(-1));
  EXPECT_TRUE(AuthenticatorProto_AuthenticatorType_IsValid(2147483646));
  EXPECT_EQ(AuthenticatorProto_AuthenticatorType_Name(2147483646), "UNRECOGNIZED");
  EXPECT_TRUE(AuthenticatorProto_TypeMask_IsValid(112126));
  EXPECT_FALSE(AuthenticatorProto_TypeMask_IsValid(0));
  EXPECT_EQ(AuthenticatorProto_TypeMask_Name(112126), "USER_TYPE_MASK");
  // The user mask includes the bit of one authenticator type and excludes another, each bit found
  // by shifting 1 by the type's number.
  EXPECT_NE(AuthenticatorProto::USER_TYPE_MASK & (1 << AuthenticatorProto::VESSA_MINT), 0);
  EXPECT_EQ(AuthenticatorProto::USER_TYPE_MASK & (1 << AuthenticatorProto::SERVICE_CONTROL_TOKEN),
            0);
  // 0 is not a member of Usage, so even UNSPECIFIED has a non-zero number.
  EXPECT_FALSE(DataAccessTokenLoggingParams_Usage_IsValid(0));
  DataAccessTokenLoggingParams_Usage usage = DataAccessTokenLoggingParams::UNSPECIFIED;
  ASSERT_TRUE(DataAccessTokenLoggingParams_Usage_Parse("LOAD_TEST", &usage));
  EXPECT_EQ(usage, 7);
}

TEST(AuthenticatorTest, ChoiceAndInitialisation) {
  AuthenticatorProto authenticator;
  authenticator.set_type(AuthenticatorProto::TESTING);
  authenticator.mutable_vessa_sid_cookie();
  authenticator.mutable_data_access_token();
  // Setting a later oneof member clears the earlier one. type lies outside the oneof and keeps its
  // value.
  EXPECT_EQ(authenticator.authenticator_case(), AuthenticatorProto::kDataAccessToken);
  EXPECT_EQ(authenticator.type(), AuthenticatorProto::TESTING);
  EXPECT_FALSE(authenticator.IsInitialized());  // palemoss is required
  authenticator.mutable_data_access_token()->mutable_palemoss();
  EXPECT_TRUE(authenticator.IsInitialized());
  // The empty required submessage is still written, as its tag plus a zero length.
  EXPECT_EQ(authenticator.data_access_token().SerializeAsString(), Bytes({0x0A, 0x00}));

  authenticator.mutable_cap_token();
  // Replacing the member drops the data access token and its requirement. Passing nullptr to
  // set_allocated_quorl_role then clears the oneof entirely.
  EXPECT_TRUE(authenticator.IsInitialized());
  authenticator.mutable_simple_secret();
  authenticator.set_allocated_quorl_role(nullptr);
  EXPECT_EQ(authenticator.authenticator_case(), AuthenticatorProto::AUTHENTICATOR_NOT_SET);

  AuthenticatorProto strings;
  strings.set_opaque_16("");
  // An explicitly set empty string is written. Field 16 needs a two-byte tag.
  EXPECT_EQ(strings.SerializeAsString(), Bytes({0x82, 0x01, 0x00}));
  strings.mutable_cross_universe_data_access_token_placeholder();
  // The output now holds only the placeholder, so it replaced the string: both are members of one
  // oneof.
  EXPECT_EQ(strings.SerializeAsString(), Bytes({0x8A, 0x01, 0x00}));

  // The loggable form has no member 12: it stays unknown.
  const auto loggable = Parsed<LoggableAuthenticatorProto>(Bytes({0x62, 0x00}));
  EXPECT_EQ(loggable.authenticator_case(), LoggableAuthenticatorProto::AUTHENTICATOR_NOT_SET);
  EXPECT_EQ(loggable.SerializeAsString(), Bytes({0x62, 0x00}));
}

TEST(AuthenticatorTest, CookiesAndTokens) {
  VessaServiceCookieProto service;
  service.set_opaque_2("");
  EXPECT_TRUE(service.IsInitialized());
  // An empty string counts as set and is written.
  EXPECT_EQ(service.SerializeAsString(), Bytes({0x12, 0x00}));

  // origin is a closed enum: the value is not accepted, so the field stays unset and the bytes are
  // re-serialised unchanged.
  const auto aux = Parsed<VessaAuxCookiesProto>(Bytes({0x08, 0x02}));
  EXPECT_FALSE(aux.has_origin());
  EXPECT_EQ(aux.SerializeAsString(), Bytes({0x08, 0x02}));

  VessaOsidCookieProto osid;
  EXPECT_TRUE(osid.IsInitialized());
  osid.mutable_sid_cookie();
  // Creating the sid_cookie submessage makes the cookie uninitialised, because the submessage's
  // required fields are unset.
  EXPECT_FALSE(osid.IsInitialized());

  PasquinRequestProto pasquin;
  pasquin.set_opaque_1("1");
  pasquin.set_opaque_2("2");
  // All three fields must be set for the message to be initialised, and an empty string counts.
  EXPECT_FALSE(pasquin.IsInitialized());
  pasquin.set_opaque_3("");
  EXPECT_TRUE(pasquin.IsInitialized());
  PasquinRequestProto list;
  list.add_opaque_6("a");
  list.add_opaque_6("");
  // Each repeated element is written under its own tag, the empty one included. The partial form
  // is used because required fields are unset.
  EXPECT_EQ(list.SerializePartialAsString(), Bytes({0x32, 0x01, 'a', 0x32, 0x00}));

  LoggableServiceControlTokenProto control;
  control.set_opaque_22(UINT64_MAX);
  // The 64-bit maximum takes a ten-byte varint, and field 22 needs a two-byte tag, giving 12
  // bytes.
  EXPECT_EQ(control.SerializeAsString(),
            Bytes({0xB0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));

  const auto placeholder =
      Parsed<TestingAuthenticatorProto::ReplayPlaceholder>(Bytes({0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0x07}));
  // This type field accepts 2147483646 but rejects 17, matching AuthenticatorType_IsValid above.
  EXPECT_EQ(placeholder.type(), AuthenticatorProto::UNRECOGNIZED);
  EXPECT_FALSE(Parsed<TestingAuthenticatorProto::ReplayPlaceholder>(Bytes({0x08, 0x11})).has_type());

  SimpleSecretProto secret;
  secret.mutable_label();
  EXPECT_TRUE(secret.IsInitialized());
  EXPECT_EQ(secret.SerializeAsString(), Bytes({0x0A, 0x00}));

  LoggableInternalSsoTicketProto ticket;
  ticket.add_group_membership();
  // An added group membership carries unset required fields.
  EXPECT_FALSE(ticket.IsInitialized());

  QuorlRoleProto role;
  const std::string any_bytes = Bytes({0x08, 0x01, 0x12, 0x00});
  ASSERT_TRUE(role.ParseFromString(any_bytes));
  // The parsed message measures and re-serialises exactly as the input.
  EXPECT_EQ(role.ByteSizeLong(), any_bytes.size());
  EXPECT_EQ(role.SerializeAsString(), any_bytes);
}

TEST(DataAccessReasonTest, OneMemberAtATime) {
  DataAccessReason reason;
  reason.set_reason_1(5);
  reason.set_reason_3("x");
  // In a oneof the last member set wins. When parsing, the member that appears last on the wire
  // wins.
  EXPECT_EQ(reason.reason_case(), DataAccessReason::kReason3);
  EXPECT_EQ(Parsed<DataAccessReason>(Bytes({0x08, 0x01, 0x28, 0x02})).reason_case(),
            DataAccessReason::kReason5);

  DataAccessReason text;
  text.set_reason_43("x");
  // Field 43 needs a two-byte tag.
  EXPECT_EQ(text.SerializeAsString(), Bytes({0xDA, 0x02, 0x01, 'x'}));
  DataAccessReason number;
  number.set_reason_13(-1);
  // The size is 11 bytes: one tag byte plus the ten-byte sign-extended varint of -1. An empty
  // oneof writes nothing.
  EXPECT_EQ(number.SerializeAsString().size(), 11u);
  EXPECT_EQ(DataAccessReason().SerializeAsString(), "");
}

TEST(DataAccessTokenTest, LoggingParams) {
  DataAccessTokenLoggingParams params;
  params.set_opaque_1(1);
  params.set_opaque_8(true);
  // requester is required, and usage reads as UNSPECIFIED while unset.
  EXPECT_FALSE(params.IsInitialized());
  EXPECT_EQ(params.usage(), DataAccessTokenLoggingParams::UNSPECIFIED);
  params.mutable_requester();
  EXPECT_TRUE(params.IsInitialized());

  DataAccessTokenLoggingParams usage_only;
  usage_only.set_usage(DataAccessTokenLoggingParams::UNSPECIFIED);
  // Setting the default value explicitly still writes it, since the field has presence.
  EXPECT_EQ(usage_only.SerializePartialAsString(), Bytes({0x20, 0x01}));
  for (const uint8_t bad : {0, 9}) {
    // 0 and 9 are both outside the closed enumeration, so they stay unknown and are written back
    // byte for byte.
    const auto parsed = Parsed<DataAccessTokenLoggingParams>(Bytes({0x20, bad}));
    EXPECT_FALSE(parsed.has_usage());
    EXPECT_EQ(parsed.SerializePartialAsString(), Bytes({0x20, bad}));
  }
  DataAccessTokenLoggingParams fixed;
  fixed.set_opaque_9(1);
  fixed.set_opaque_11(2);
  // Each of the two values takes four little-endian bytes, as fixed32 fields.
  EXPECT_EQ(fixed.SerializePartialAsString(),
            Bytes({0x4D, 1, 0, 0, 0, 0x5D, 2, 0, 0, 0}));

  // The credential type accepts 2147483646 and rejects 17.
  EXPECT_TRUE(Parsed<RequesterCredential>(Bytes({0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0x07})).has_type());
  EXPECT_FALSE(Parsed<RequesterCredential>(Bytes({0x08, 0x11})).has_type());
}

TEST(MessageSetItemsTest, RegisteredPayloadsParseIntoTheirTypes) {
  proto2::bridge::MessageSet set;
  set.MutableExtension(EndUserCredentialsProto::message_set_extension)
      ->set_access_assertion(EndUserCredentialsProto::SINGLE_USER);
  set.MutableExtension(IAMRequestExtension::message_set_extension)
      ->mutable_attributes()
      ->set_opaque_1("iam");
  set.MutableExtension(DataAccessTokenLoggingParams::message_set_extension)->mutable_requester();
  set.MutableExtension(DataAccessTokenScope::message_set_extension);
  set.MutableExtension(LoggableEndUserCredentialsProto::message_set_extension);

  proto2::bridge::MessageSet parsed;
  // Each item survives a serialise and parse round trip and comes back under its registered
  // extension, decoded into its own type.
  ASSERT_TRUE(parsed.ParseFromString(set.SerializeAsString()));
  EXPECT_EQ(parsed.GetExtension(EndUserCredentialsProto::message_set_extension).access_assertion(),
            EndUserCredentialsProto::SINGLE_USER);
  EXPECT_EQ(parsed.GetExtension(IAMRequestExtension::message_set_extension).attributes().opaque_1(),
            "iam");
  EXPECT_TRUE(parsed.HasExtension(DataAccessTokenLoggingParams::message_set_extension));
  EXPECT_TRUE(parsed.HasExtension(DataAccessTokenScope::message_set_extension));
  EXPECT_TRUE(parsed.HasExtension(LoggableEndUserCredentialsProto::message_set_extension));
  EXPECT_EQ(EndUserCredentialsProto::kMessageSetExtensionFieldNumber, 17836516);
  EXPECT_EQ(IAMRequestExtension::kMessageSetExtensionFieldNumber, 59329426);
}

TEST(EndUserCredentialsTest, ClosedAssertionAndExtensionRanges) {
  const auto parsed = Parsed<EndUserCredentialsProto>(Bytes({0x18, 0x09}));
  // The assertion enum is closed: 9 stays unknown and is re-serialised unchanged.
  EXPECT_FALSE(parsed.has_access_assertion());
  EXPECT_EQ(parsed.SerializeAsString(), Bytes({0x18, 0x09}));

  // Field 8 lies in the range of the plain form only; unregistered, both keep it.
  const std::string field8 = Bytes({0x40, 0x01});
  EXPECT_EQ(Parsed<EndUserCredentialsProto>(field8).SerializeAsString(), field8);
  EXPECT_EQ(Parsed<LoggableEndUserCredentialsProto>(field8).SerializeAsString(), field8);

  EndUserCredentialsProto credentials;
  credentials.mutable_iam_attributes();
  EXPECT_TRUE(credentials.IsInitialized());
  // The asserted user's user submessage carries unset required fields.
  credentials.mutable_asserted_user()->mutable_user()->mutable_vessa_user();
  EXPECT_FALSE(credentials.IsInitialized());
}

TEST(IamAttributesTest, PresenceDecides) {
  LoggableIAMRequestAttributes loggable;
  loggable.set_opaque_1(false);
  // false is written because the field has presence.
  EXPECT_EQ(loggable.SerializeAsString(), Bytes({0x08, 0x00}));
  // A length-delimited field 1 is unknown to the loggable form.
  const auto parsed = Parsed<LoggableIAMRequestAttributes>(Bytes({0x0A, 0x01, 'x'}));
  EXPECT_FALSE(parsed.has_opaque_1());
  EXPECT_EQ(parsed.SerializeAsString(), Bytes({0x0A, 0x01, 'x'}));
}

TEST(DataAccessScopeTest, ExtensionAndPackedField) {
  data_access::StandardDatScopeProto scope;
  EXPECT_EQ(scope.SerializeAsString(), "");
  scope.add_opaque_5(1);
  scope.add_opaque_5(-1);
  const std::string wire = scope.SerializeAsString();
  // Packed encoding gives one tag (42, field 5, length-delimited), then the length 11 (one byte
  // for 1 and ten for -1), then the payload: 13 bytes in all.
  ASSERT_EQ(wire.size(), 13u);
  EXPECT_EQ(static_cast<uint8_t>(wire[0]), 42);
  EXPECT_EQ(static_cast<uint8_t>(wire[1]), 11);

  DataAccessTokenScope token_scope;
  EXPECT_TRUE(token_scope.IsInitialized());
  token_scope.MutableExtension(data_access::StandardDatScopeProto::dat_scope_extension)
      ->add_user_scope()
      ->mutable_principal_id()
      ->mutable_vessa_group();
  // Within the extension, the user scope's principal carries unset required fields, so the whole
  // token scope becomes uninitialised.
  EXPECT_FALSE(token_scope.IsInitialized());

  // Field 999 and an unregistered field in the extension range are both kept.
  const std::string unknown = Bytes({0xB8, 0x3E, 0x01, 0xC0, 0x3E, 0x02});
  EXPECT_EQ(Parsed<DataAccessTokenScope>(unknown).SerializeAsString(), unknown);

  // 3 is not an accepted user type, so the field stays unknown and is kept.
  const auto user_scope = Parsed<data_access::UserDataScopeProto>(Bytes({0x30, 0x03}));
  EXPECT_FALSE(user_scope.has_user_type());
  EXPECT_EQ(user_scope.SerializeAsString(), Bytes({0x30, 0x03}));
}

TEST(MintingLogTest, ClosedEnumsOfTheLoggableUniverse) {
  using Universe = LoggableOverMossProto::LoggableOverMossUniverse;
  // Platform 9 is accepted and 10 is rejected but kept as unknown. Authority type 6 is rejected as
  // well.
  EXPECT_TRUE(Parsed<Universe>(Bytes({0x08, 0x09})).has_platform());
  const auto rejected = Parsed<Universe>(Bytes({0x08, 0x0A}));
  EXPECT_FALSE(rejected.has_platform());
  EXPECT_EQ(rejected.SerializeAsString(), Bytes({0x08, 0x0A}));
  EXPECT_FALSE(Parsed<LoggableCredentialOrigin>(Bytes({0x08, 0x06})).has_authority_type());

  LoggableVessaMintProto::LoggableDatInfo info;
  // The info's usage defaults to UNSPECIFIED, and an empty info serialises to nothing.
  EXPECT_EQ(info.usage(), DataAccessTokenLoggingParams::UNSPECIFIED);
  EXPECT_EQ(info.SerializeAsString(), "");
  LoggableVessaMintProto mint;
  EXPECT_TRUE(mint.IsInitialized());
  mint.mutable_dat_info()->mutable_requester()->mutable_vessa_user();
  // A requester with a vessa_user has unset required fields, so the mint becomes uninitialised.
  EXPECT_FALSE(mint.IsInitialized());
}

TEST(JustificationTest, ProtoThreeTextsAndOptions) {
  EXPECT_EQ(Justifications_JustificationType_Name(5), "DUSKEN_BREAK_GLASS");
  // 6 has no name, and enumerator parsing is case-sensitive.
  EXPECT_EQ(Justifications_JustificationType_Name(6), "");
  Justifications_JustificationType type = Justifications::JUSTIFICATION_TYPE_UNSPECIFIED;
  EXPECT_TRUE(Justifications_JustificationType_Parse("BUG_ID", &type));
  EXPECT_EQ(type, 2);
  EXPECT_FALSE(Justifications_JustificationType_Parse("bug_id", &type));

  DataAccessReasonFormatValidator validator;
  EXPECT_EQ(validator.SerializeAsString(), "");
  // Creating the message field marks it present, so it is written and read back as present with
  // value 0.
  validator.mutable_min_length();
  EXPECT_EQ(validator.SerializeAsString(), Bytes({0x1A, 0x00}));
  DataAccessReasonFormatValidator parsed;
  ASSERT_TRUE(parsed.ParseFromString(Bytes({0x1A, 0x00})));
  EXPECT_TRUE(parsed.has_min_length());
  EXPECT_EQ(parsed.min_length().value(), 0);
  // The parse fails because the string field holds a byte that is not valid UTF-8.
  EXPECT_FALSE(parsed.ParseFromString(Bytes({0x0A, 0x01, 0xFF})));

  DataAccessReasonFormatValidator::OptionalInt64 seven;
  seven.set_value(7);
  // Merging a default message leaves 7 in place, since a zero scalar without presence is not
  // merged.
  seven.MergeFrom(DataAccessReasonFormatValidator::OptionalInt64());
  EXPECT_EQ(seven.value(), 7);

  google::protobuf::FieldOptions options;
  options.AddExtension(justification_types, Justifications::MANUAL_STRING);
  options.AddExtension(justification_types, Justifications::BUG_ID);
  // The repeated enum extension is packed: one tag, a length of 2, then the two values.
  EXPECT_EQ(options.SerializeAsString(), Bytes({0xAA, 0xFF, 0xFE, 0xF9, 0x04, 0x02, 0x01, 0x02}));
  google::protobuf::FieldOptions with_bad;
  ASSERT_TRUE(
      with_bad.ParseFromString(Bytes({0xAA, 0xFF, 0xFE, 0xF9, 0x04, 0x02, 0x01, 0x09})));
  // The value 9 is not kept in the extension, leaving only MANUAL_STRING.
  ASSERT_EQ(with_bad.ExtensionSize(justification_types), 1);
  EXPECT_EQ(with_bad.GetExtension(justification_types, 0), Justifications::MANUAL_STRING);
}

}  // namespace
}  // namespace credentials
}  // namespace security
