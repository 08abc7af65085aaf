/*
 * Tests SettingManager: enrolling single settings and whole serialized schemes, reading them back
 * as reference-counted values, and withdrawing them. A scheme is split into one stored value per
 * sub-message it carries, and its version setting decides whether values go under the bare engine
 * id, the versioned "engine#version" id, or both. Readers take a reference with RefAndGetSetting
 * and must DecRef it. A value that is replaced or withdrawn gets tag 1 and stays readable by its
 * holders, while one released by the manager's destruction keeps tag 0. Other users fall back to
 * the default user's values on reads only. The first test checks the generated enum helpers and
 * that unknown sub-message fields survive a parse and serialize.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"

#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;

// A scheme carrying a decoder setting whose unknown field 2 holds `marker`, a token expander
// list, and the version setting when `version` is given.
std::string Scheme(const std::string& marker, const std::string* version = nullptr,
                   bool is_default_version = false) {
  proto::SettingScheme scheme;
  scheme.set_engine_id("ignored");
  // Field 2, length-delimited: not a field of DecoderSetting, so it survives as an unknown one.
  const std::string decoder = std::string("\x12") + static_cast<char>(marker.size()) + marker;
  scheme.mutable_decoder_setting()->ParseFromString(decoder);
  // Present in every scheme built here, so TOKEN_EXPANDER_DATA_SETTING is enrolled wherever
  // DECODER_SETTING is.
  scheme.mutable_token_expander_data_setting()->add_data_id("expander");
  // With no version the scheme has no version setting at all, which the manager treats like an
  // empty version.
  if (version != nullptr) {
    scheme.mutable_version_setting()->set_version(*version);
    scheme.mutable_version_setting()->set_is_default_version(is_default_version);
  }
  return scheme.SerializeAsString();
}

std::string Read(const SettingManager& manager, const std::string& engine_id,
                 const std::string& user_id, int type) {
  TaggedRefcountedPtr<std::string>* setting = manager.RefAndGetSetting(engine_id, user_id, type);
  if (setting == nullptr) return "<none>";
  const std::string value = *setting->value();
  setting->DecRef();
  return value;
}

TEST(SettingSchemeMessagesTest, EnumNamesAndUnknownFields) {
  // Name lookup for DIGIT is expected to give "LANGUAGE_EXTENSION_START", while parsing the name
  // "DIGIT" still yields 300.
  EXPECT_EQ(proto::Language_Name(proto::DIGIT), "LANGUAGE_EXTENSION_START");
  proto::Language language;
  ASSERT_TRUE(proto::Language_Parse("DIGIT", &language));
  EXPECT_EQ(language, 300);
  EXPECT_FALSE(proto::Language_IsValid(8));
  // A number with no enum value gets the empty name rather than failing.
  EXPECT_EQ(proto::SettingType_Name(static_cast<proto::SettingType>(19)), "");
  EXPECT_FALSE(proto::SettingType_IsValid(47));

  // Numbers that are not fields of a sub-message keep their bytes.
  const std::string decoder("\x52\x03\x12\x01x", 5);
  proto::SettingScheme scheme;
  ASSERT_TRUE(scheme.ParseFromString(decoder));
  EXPECT_TRUE(scheme.has_decoder_setting());
  // The unknown bytes are written back unchanged, so the round trip is byte for byte.
  EXPECT_EQ(scheme.SerializeAsString(), decoder);
}

TEST(SettingManagerTest, VersionedEngineIds) {
  // An empty version leaves the id bare; any other version is joined with '#'.
  EXPECT_EQ(SettingManagerInterface::GetVersionedEngineID("e", ""), "e");
  EXPECT_EQ(SettingManagerInterface::GetVersionedEngineID("e", "3"), "e#3");
}

TEST(SettingManagerTest, VersionSettingChoosesTheEngineIds) {
  const std::string three = "3";
  const std::string empty;
  struct Case {
    std::string scheme;
    bool bare;
    bool versioned;
  };
  // A scheme without a version setting enrolls bare only; a non-default version enrolls versioned
  // only; a default version enrolls under both ids; an empty version counts as no version.
  for (const Case& c : std::vector<Case>{{Scheme("x"), true, false},
                                         {Scheme("x", &three, false), false, true},
                                         {Scheme("x", &three, true), true, true},
                                         {Scheme("x", &empty, false), true, false}}) {
    SettingManager manager;
    ASSERT_TRUE(manager.EnrollSettingScheme("e", kDefaultUserId, c.scheme));
    EXPECT_EQ(manager.IsSettingEnrolled("e", kDefaultUserId, proto::DECODER_SETTING), c.bare);
    EXPECT_EQ(manager.IsSettingVersionEnrolled("e", kDefaultUserId, "3", proto::DECODER_SETTING),
              c.versioned);
    EXPECT_EQ(manager.IsSettingEnrolled("e", kDefaultUserId, proto::TOKEN_EXPANDER_DATA_SETTING),
              c.bare);
  }
}

TEST(SettingManagerTest, SchemeStoresEachSubMessageAndWithdrawsAbsentTypes) {
  SettingManager manager;
  ASSERT_TRUE(manager.EnrollSettingScheme("e", "u", Scheme("old")));
  proto::DataIdList expanders;
  ASSERT_TRUE(
      expanders.ParseFromString(Read(manager, "e", "u", proto::TOKEN_EXPANDER_DATA_SETTING)));
  EXPECT_THAT(expanders.data_id(), ElementsAre("expander"));
  // The decoder sub-message is stored serialized, so the unknown field 2 written by Scheme comes
  // back as its three raw bytes.
  EXPECT_EQ(Read(manager, "e", "u", proto::DECODER_SETTING), "\x12\x03old");

  TaggedRefcountedPtr<std::string>* held =
      manager.RefAndGetSetting("e", "u", proto::DECODER_SETTING);
  ASSERT_NE(held, nullptr);
  // A value still current in the manager carries tag 0.
  EXPECT_EQ(held->tag(), 0);

  proto::SettingScheme without_decoder;
  without_decoder.mutable_token_expander_data_setting();
  // Re-enrolling a scheme replaces the whole set: the decoder type, absent from this scheme, is
  // withdrawn, and the held value is tagged.
  ASSERT_TRUE(manager.EnrollSettingScheme("e", "u", without_decoder.SerializeAsString()));
  EXPECT_FALSE(manager.IsSettingEnrolled("e", "u", proto::DECODER_SETTING));
  EXPECT_EQ(Read(manager, "e", "u", proto::TOKEN_EXPANDER_DATA_SETTING), "")
      << "a present empty sub-message counts";
  EXPECT_EQ(held->tag(), 1);
  EXPECT_EQ(*held->value(), "\x12\x03old") << "the held value stays readable";
  EXPECT_TRUE(held->DecRef()) << "the holder's reference was the last";
}

// Only a read falls back to kDefaultUserId; ref_count 2 is the manager's reference plus the one
// just taken for "alice".
TEST(SettingManagerTest, OtherUsersFallBackToTheDefaultUser) {
  SettingManager manager;
  ASSERT_TRUE(manager.EnrollSetting("e", kDefaultUserId, proto::DECODER_SETTING, "shared"));
  TaggedRefcountedPtr<std::string>* setting =
      manager.RefAndGetSetting("e", "alice", proto::DECODER_SETTING);
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(*setting->value(), "shared");
  EXPECT_EQ(setting->ref_count(), 2);
  // Enrollment checks see only the user's own entries, with no fallback.
  EXPECT_FALSE(manager.IsSettingEnrolled("e", "alice", proto::DECODER_SETTING));
  // False because the manager still holds its own reference.
  EXPECT_FALSE(setting->DecRef());
  EXPECT_EQ(manager.RefAndGetSetting("e", "alice", proto::KEYBOARD_LAYOUT_SETTING), nullptr);
  EXPECT_EQ(manager.RefAndGetSetting("e", "alice", proto::UNKNOWN_SETTING_TYPE), nullptr);
}

TEST(SettingManagerTest, TypeZeroIsRefusedAndWithdrawingIsIdempotent) {
  SettingManager manager;
  // UNKNOWN_SETTING_TYPE (zero) is refused for enrolling, checking and withdrawing alike.
  EXPECT_FALSE(manager.EnrollSetting("e", "u", proto::UNKNOWN_SETTING_TYPE, "x"));
  EXPECT_FALSE(manager.IsSettingEnrolled("e", "u", proto::UNKNOWN_SETTING_TYPE));
  EXPECT_FALSE(manager.WithdrawSetting("e", "u", proto::UNKNOWN_SETTING_TYPE));
  // Withdrawing a type that was never enrolled still succeeds and creates nothing.
  EXPECT_TRUE(manager.WithdrawSetting("e", "u", proto::DECODER_SETTING));
  EXPECT_TRUE(manager.GetEnrolledEngineIds().empty());

  ASSERT_TRUE(manager.EnrollSetting("e#2", "u", proto::DECODER_SETTING, "x"));
  // The versioned withdraw composes "e#2" from the engine id and version, so it removes the value
  // enrolled directly under that id.
  EXPECT_TRUE(manager.WithdrawSettingVersion("e", "u", "2", proto::DECODER_SETTING));
  EXPECT_FALSE(manager.IsSettingEnrolled("e#2", "u", proto::DECODER_SETTING));
}

// Re-enrolling the same type swaps in a new value and tags the old one instead of freeing it while
// it is held.
TEST(SettingManagerTest, ReenrollingReplacesTheValueAndTagsTheOldOne) {
  SettingManager manager;
  ASSERT_TRUE(manager.EnrollSetting("e", "u", proto::DECODER_SETTING, "first"));
  TaggedRefcountedPtr<std::string>* first =
      manager.RefAndGetSettingVersion("e", "u", "", proto::DECODER_SETTING);
  ASSERT_TRUE(manager.EnrollSetting("e", "u", proto::DECODER_SETTING, "second"));
  EXPECT_EQ(first->tag(), 1);
  EXPECT_EQ(first->ref_count(), 1) << "the manager dropped its reference";
  EXPECT_EQ(Read(manager, "e", "u", proto::DECODER_SETTING), "second");
  // The engine id is listed once even after two enrollments.
  EXPECT_THAT(manager.GetEnrolledEngineIds(), ElementsAre("e"));
  EXPECT_TRUE(first->DecRef());
}

// The manager's destructor drops its references, but the caller's reference keeps the string
// alive.
TEST(SettingManagerTest, ValuesOutliveTheManagerWhileHeld) {
  TaggedRefcountedPtr<std::string>* held = nullptr;
  {
    SettingManager manager;
    ASSERT_TRUE(manager.EnrollSetting("e", "u", proto::DECODER_SETTING, "kept"));
    held = manager.RefAndGetSetting("e", "u", proto::DECODER_SETTING);
  }
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held->value(), "kept");
  EXPECT_EQ(held->tag(), 0) << "the manager's end does not tag";
  EXPECT_TRUE(held->DecRef());
}

TEST(SettingManagerTest, EnrolledEngineIdsAreSorted) {
  SettingManager manager;
  const std::string two = "2";
  ASSERT_TRUE(manager.EnrollSettingScheme("b", "u", Scheme("x")));
  ASSERT_TRUE(manager.EnrollSettingScheme("a", "u", Scheme("x")));
  ASSERT_TRUE(manager.EnrollSettingScheme("a", "v", Scheme("x", &two, false)));
  // Ids from every user are merged, sorted and listed once: "a" from user u, "a#2" from user v's
  // versioned scheme.
  EXPECT_THAT(manager.GetEnrolledEngineIds(), ElementsAre("a", "a#2", "b"));
}

TEST(SettingManagerTest, UnparsableSchemeChangesNothing) {
  SettingManager manager;
  ASSERT_TRUE(manager.EnrollSetting("e", "u", proto::DECODER_SETTING, "kept"));
  testing_util::ScopedLogCollector log;
  // A failed parse returns false, logs exactly one error and leaves earlier enrollments in place.
  EXPECT_FALSE(manager.EnrollSettingScheme("e", "u", "\x0a\xff"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Parsing from setting scheme failed."));
  EXPECT_EQ(Read(manager, "e", "u", proto::DECODER_SETTING), "kept");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
