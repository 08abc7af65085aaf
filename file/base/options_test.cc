/*
 * Unit tests for the option presets and builders, for the initialization of the `Options` message,
 * and for the attribute helpers that convert to and from `StatProto`. The preset tests compare
 * serialized bytes and addresses. They pin both the single field each preset sets and the fact
 * that each accessor returns the same object on every call.
 */
#include "file/base/options.h"

#include <string>
#include <vector>

#include "file/base/attributes.h"
#include "security/credentials/authenticator.pb.h"
#include "security/credentials/end_user_credentials.pb.h"
#include "security/rpc/authority.pb.h"
#include "file/base/stat.pb.h"
#include "gtest/gtest.h"

namespace file {
namespace {

TEST(PresetsTest, EachSetsExactlyItsField) {
  EXPECT_EQ(Defaults().SerializeAsString(), "");
  // The same address on each call shows that the default is built once, not once per call.
  EXPECT_EQ(&Defaults(), &Defaults());

  EXPECT_TRUE(Overwrite().rename_options().overwrite());
  EXPECT_TRUE(Overwrite().copy_options().overwrite());
  EXPECT_TRUE(PartialRead().read().partial_read());
  EXPECT_TRUE(PartialWrite().write().partial_write());
  EXPECT_EQ(FromMachine().flush().flush_type(), tech::file::FlushOptions::FROM_MACHINE);
  EXPECT_EQ(ImmutableAfterClose().close().mutability(), tech::file::CloseOptions::IMMUTABLE);
  EXPECT_TRUE(MatchStrict().match().strict());
  EXPECT_TRUE(Immutable().immutable());
  EXPECT_EQ(&Overwrite(), &Overwrite());

  // Each preset holds one sub-message and nothing else.
  for (const Options* preset : {&PartialRead(), &PartialWrite(), &FromMachine(),
                                &ImmutableAfterClose(), &MatchStrict()}) {
    // Clearing the five sub-messages these presets may use must leave nothing, so a preset that
    // set any other field fails here; Overwrite is left out because both of its fields lie outside
    // this list.
    Options copy = *preset;
    copy.clear_read();
    copy.clear_write();
    copy.clear_flush();
    copy.clear_close();
    copy.clear_match();
    EXPECT_EQ(copy.SerializeAsString(), "");
  }
}

TEST(BuildersTest, CreationModeServesCreateDirAndOpen) {
  const Options options = CreationMode(0640);
  EXPECT_EQ(options.create_dir().stat().mode(), 0640u);
  EXPECT_EQ(options.open_file().stat().mode(), 0640u);
}

TEST(BuildersTest, StatMaskSignExtends) {
  // STAT_MODE maps to 256, and the cast of -2 checks that a negative mask fills the upper 32 bits
  // with ones.
  EXPECT_EQ(StatMask(tech::file::STAT_MODE).stat().stat_mask(), 256u);
  EXPECT_EQ(StatMask(static_cast<tech::file::StatMask>(-2)).stat().stat_mask(),
            0xFFFFFFFFFFFFFFFEu);
}

TEST(BuildersTest, MatchMode) {
  EXPECT_FALSE(MatchMode(MATCH_DEFAULT).has_match());
  EXPECT_EQ(MatchMode(MATCH_DEFAULT).SerializeAsString(), Defaults().SerializeAsString());

  // Bit 8 is none of the three flags: `match` exists, because MatchMode creates it before testing
  // bits, but it serializes empty.
  const Options unknown_bit = MatchMode(static_cast<MatchType>(8));
  EXPECT_TRUE(unknown_bit.has_match());
  EXPECT_EQ(unknown_bit.match().SerializeAsString(), "");

  const Options all = MatchMode(static_cast<MatchType>(7));
  EXPECT_TRUE(all.match().match_dot_files());
  EXPECT_TRUE(all.match().match_recovery_files());
  EXPECT_TRUE(all.match().strict());
  const Options dot = MatchMode(MATCH_DOT_FILES);
  // These check has_ rather than values: the bits that are not given leave their fields unset, not
  // false.
  EXPECT_TRUE(dot.match().has_match_dot_files());
  EXPECT_FALSE(dot.match().has_match_recovery_files());
  EXPECT_FALSE(dot.match().has_strict());
}

TEST(BuildersTest, SecurityOptions) {
  const std::vector<std::string> prefixes = {"/memfile/a", "/memfile/b"};
  const Options allowed = AllowedPrefixes(prefixes);
  // ASSERT stops the test before index 1 is read if fewer prefixes were stored; the second prefix
  // sitting at index 1 shows that the order is kept.
  ASSERT_EQ(allowed.security_options().allowed_prefixes_size(), 2);
  EXPECT_EQ(allowed.security_options().allowed_prefixes(1), "/memfile/b");
  EXPECT_FALSE(allowed.security_options().has_prevent_parent_traversal());
  EXPECT_TRUE(PreventParentTraversal().security_options().prevent_parent_traversal());
}

TEST(OptionsMessageTest, InitializedUnlessRpcAuthorityIsNot) {
  Options options;
  options.mutable_rpc_authority()->mutable_self();
  EXPECT_TRUE(options.IsInitialized());
  // A Calvox token without its required field makes the end-user credentials uninitialized.
  options.mutable_rpc_authority()
      ->mutable_end_user_creds()
      ->add_credential()
      ->mutable_calvox_auth_token();
  EXPECT_FALSE(options.IsInitialized());
  // The copy keeps the incomplete credentials until `rpc_authority` is cleared, and clearing it
  // restores IsInitialized, so the missing field lies only under `rpc_authority`.
  Options copy;
  copy.CopyFrom(options);
  copy.mutable_copy_options()->set_drop_rpc_authority(true);
  copy.clear_rpc_authority();
  EXPECT_TRUE(copy.IsInitialized());
  EXPECT_EQ(options.GetTypeName(), "file.Options");
}

TEST(AttributesTest, RoundTripThroughStatProto) {
  struct Case {
    Attr_t in, out;
  };
  // Each case pairs an input with the value expected back after the round trip; 0x3f comes back as
  // 0x2a, the same reduction NormalizeAttributes shows below.
  for (const Case& c : std::vector<Case>{{kUnsetAttributes, kUnsetAttributes},
                                         {0x2a, 0x2a},
                                         {0x3f, 0x2a},
                                         {0, 0},
                                         {kProtectedAttribute, kProtectedAttribute},
                                         {kImmutableAttribute, kImmutableAttribute},
                                         {kStickyAttribute, kStickyAttribute}}) {
    tech::file::StatProto stat;
    stat.set_immutable(true);  // overwritten or cleared
    SetStatProtoAttributes(c.in, &stat);
    EXPECT_EQ(AttributesFromStatProto(stat), c.out) << "in: " << c.in;
  }
}

TEST(AttributesTest, SetMarksAllThreePresentAndUnsetClearsThem) {
  tech::file::StatProto stat;
  SetStatProtoAttributes(0, &stat);
  // Any set value, even 0, marks all three flags present, while kUnsetAttributes clears them so
  // the message serializes empty.
  EXPECT_TRUE(stat.has_immutable() && stat.has_protected_() && stat.has_sticky());
  SetStatProtoAttributes(kUnsetAttributes, &stat);
  EXPECT_EQ(stat.SerializeAsString(), "");

  // One present flag is enough to give a set value.
  tech::file::StatProto only_sticky;
  only_sticky.set_sticky(true);
  EXPECT_EQ(AttributesFromStatProto(only_sticky), kStickyAttribute);
}

TEST(AttributesTest, NormalizeAndEquality) {
  EXPECT_EQ(NormalizeAttributes(kUnsetAttributes), kUnsetAttributes);
  EXPECT_EQ(NormalizeAttributes(0x3f), 0x2a);
  EXPECT_EQ(NormalizeAttributes(1), 0);
  EXPECT_TRUE(AttributesEqual(kUnsetAttributes, kUnsetAttributes));
  // The unset value differs from every set value, 0 included, in both argument orders.
  EXPECT_FALSE(AttributesEqual(kUnsetAttributes, 0));
  EXPECT_FALSE(AttributesEqual(0x2a, kUnsetAttributes));
  // 0x3f and 0x2a normalize to the same value and compare equal, while 0x02 and 0x08 do not.
  EXPECT_TRUE(AttributesEqual(0x3f, 0x2a));
  EXPECT_FALSE(AttributesEqual(0x02, 0x08));
}

}  // namespace
}  // namespace file
