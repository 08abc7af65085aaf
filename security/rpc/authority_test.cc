/*
 * Tests for RpcAuthorityProto. They cover the authority oneof: only the last form set is kept,
 * parsing keeps the last form on the wire, and releasing it clears the case. They also check that
 * IsInitialized follows the chosen form, that self merges recursively, and how the
 * AuthorityFromEnvironment EnvVars enum handles validity, names and parsing.
 */
#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "security/credentials/authenticator.pb.h"
#include "security/credentials/end_user_credentials.pb.h"
#include "security/rpc/authority.pb.h"

namespace rpc {
namespace {

// Builds the string from byte values with an explicit range, so expected wire bytes may contain
// 0x00 without being cut short.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(RpcAuthorityTest, OneFormAtATime) {
  RpcAuthorityProto authority;
  authority.mutable_from_context();
  // The oneof case number equals the member's field number. from_context is field 2, written as
  // 0x12 with an empty body.
  EXPECT_EQ(authority.authority_case(), 2);
  EXPECT_EQ(authority.SerializeAsString(), Bytes({0x12, 0x00}));

  authority.mutable_self()->add_reason()->set_reason_3("r");
  // mutable_legacy switches the oneof, which discards the self form and the reason just added to
  // it.
  authority.mutable_legacy();
  EXPECT_EQ(authority.authority_case(), RpcAuthorityProto::kLegacy);
  EXPECT_FALSE(authority.has_self());

  RpcAuthorityProto parsed;
  // Two oneof members appear on the wire: 0x0A (field 1) and then 0x22 (field 4). The last one
  // wins, and the first is neither kept nor written back.
  ASSERT_TRUE(parsed.ParseFromString(Bytes({0x0A, 0x00, 0x22, 0x00})));
  EXPECT_EQ(parsed.authority_case(), RpcAuthorityProto::kLegacy);
  EXPECT_EQ(parsed.SerializeAsString(), Bytes({0x22, 0x00}));

  // Passing null to set_allocated clears the oneof entirely.
  authority.set_allocated_legacy_brannock4(nullptr);
  EXPECT_EQ(authority.authority_case(), RpcAuthorityProto::AUTHORITY_NOT_SET);
}

TEST(RpcAuthorityTest, InitialisationLooksOnlyAtEndUserCredentials) {
  RpcAuthorityProto authority;
  authority.mutable_end_user_creds()->add_credential()->mutable_calvox_auth_token();
  // The empty token is missing a required field, so the whole authority counts as uninitialized.
  EXPECT_FALSE(authority.IsInitialized());
  authority.mutable_self()->add_reason();
  // mutable_self switches the oneof and drops the end-user credentials, and a self with an empty
  // reason passes the check.
  EXPECT_TRUE(authority.IsInitialized());
}

TEST(RpcAuthorityTest, MergeAndLegacyStrings) {
  RpcAuthorityProto::Legacy legacy;
  EXPECT_EQ(legacy.SerializeAsString(), "");
  legacy.set_opaque_1("");
  // An explicitly set empty string is still written: field 1, length 0.
  EXPECT_EQ(legacy.SerializeAsString(), Bytes({0x0A, 0x00}));

  RpcAuthorityProto to;
  to.mutable_self()->add_reason()->set_reason_1(1);
  RpcAuthorityProto from;
  from.mutable_self()->add_reason()->set_reason_2(2);
  from.mutable_self()->mutable_iam_attributes();
  // Both messages hold self, so the merge recurses: reasons are appended, and iam_attributes
  // becomes set.
  to.MergeFrom(from);
  EXPECT_EQ(to.self().reason_size(), 2);
  EXPECT_TRUE(to.self().has_iam_attributes());
  // The set but empty iam_attributes comes last in self's serialization, as 0x12 0x00.
  EXPECT_EQ(to.self().SerializeAsString().substr(to.self().SerializeAsString().size() - 2),
            Bytes({0x12, 0x00}));
}

TEST(AuthorityFromEnvironmentTest, EnvVars) {
  // The enum has no 0 value, 5 is valid, and 6 has no name.
  EXPECT_FALSE(AuthorityFromEnvironment_EnvVars_IsValid(0));
  EXPECT_TRUE(AuthorityFromEnvironment_EnvVars_IsValid(5));
  EXPECT_EQ(AuthorityFromEnvironment_EnvVars_Name(6), "");
  AuthorityFromEnvironment_EnvVars var = AuthorityFromEnvironment::END_USER_CREDS_FILE;
  // Parse matches value names exactly and, on success, writes the number (4 here). The lowercase
  // spelling below fails.
  ASSERT_TRUE(AuthorityFromEnvironment_EnvVars_Parse("DATA_ACCESS_REASONS_FILE", &var));
  EXPECT_EQ(var, 4);
  EXPECT_FALSE(AuthorityFromEnvironment_EnvVars_Parse("data_access_reasons_file", &var));
}

}  // namespace
}  // namespace rpc
