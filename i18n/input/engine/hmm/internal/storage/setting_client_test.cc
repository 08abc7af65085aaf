/*
 * Exercises SettingClient against a real SettingManager, using a delegate that records every
 * callback in order, and also checks two setting_utils helpers. Each fixture test enrolls values
 * in the manager, builds a client and then checks two things: which OnSettingChanged calls and
 * closing AfterSettingsChanged markers a refresh or user reset produces, and which handles the
 * client holds afterwards.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Stores each callback as a (type, text) pair, with AfterSettingsChanged as (kAfter, "after"), so
// the order of changes and the closing marker can be matched in one list.
class RecordingDelegate : public SettingDelegate {
 public:
  void OnSettingChanged(proto::SettingType type, const std::string& value) override {
    events.emplace_back(type, value);
  }
  void AfterSettingsChanged() override { events.emplace_back(proto::UNKNOWN_SETTING_TYPE, "after"); }
  // Returns the recorded events and leaves the list empty, so each later check sees only what
  // happened since this call.
  std::vector<std::pair<int, std::string>> Take() { return std::exchange(events, {}); }
  std::vector<std::pair<int, std::string>> events;
};

constexpr proto::SettingType kTypes[] = {proto::DECODER_SETTING,
                                         proto::LANGUAGE_MODEL_DATA_SETTING,
                                         proto::BLACKLIST_DATA_SETTING};
// UNKNOWN_SETTING_TYPE is never subscribed in these tests, so the marker cannot be mistaken for a
// real change event.
constexpr int kAfter = proto::UNKNOWN_SETTING_TYPE;

class SettingClientTest : public ::testing::Test {
 protected:
  SettingManager manager_;
  RecordingDelegate delegate_;
};

TEST_F(SettingClientTest, NothingIsHeldBeforeTheFirstRefresh) {
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "decoder"));
  SettingClient client(&manager_, "e", "u", kTypes, 3, &delegate_);
  // The constructor fetches nothing, so even an enrolled setting reads as null until the first
  // refresh.
  EXPECT_EQ(client.GetSetting(proto::DECODER_SETTING), nullptr);
  EXPECT_EQ(client.FindSettingPtr(proto::DECODER_SETTING), nullptr);
  EXPECT_THAT(delegate_.events, IsEmpty());
}

TEST_F(SettingClientTest, FirstRefreshReportsNonEmptySettingsThenAfterOnce) {
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "decoder"));
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::BLACKLIST_DATA_SETTING, "blacklist"));
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::LANGUAGE_MODEL_DATA_SETTING, ""));
  SettingClient client(&manager_, "e", "u", kTypes, 3, &delegate_);
  EXPECT_TRUE(client.RefreshSetting());
  // The enrolled empty language model text equals the empty text of a null handle, so it is not
  // reported; decoder and blacklist are reported in kTypes order.
  EXPECT_THAT(delegate_.Take(), ElementsAre(Pair(proto::DECODER_SETTING, "decoder"),
                                            Pair(proto::BLACKLIST_DATA_SETTING, "blacklist"),
                                            Pair(kAfter, "after")));
  ASSERT_NE(client.GetSetting(proto::DECODER_SETTING), nullptr);
  EXPECT_EQ(*client.GetSetting(proto::DECODER_SETTING), "decoder");
  // Although it was not reported, the empty value is now held, so GetSetting gives an empty string
  // rather than null.
  EXPECT_EQ(*client.GetSetting(proto::LANGUAGE_MODEL_DATA_SETTING), "");
  EXPECT_EQ(client.GetSetting(proto::GESTURE_DECODER_SETTING), nullptr);  // not subscribed

  // Nothing new: nothing fetched, nothing reported.
  TaggedRefcountedPtr<std::string>* held = client.FindSettingPtr(proto::DECODER_SETTING);
  // All three subscriptions hold handles with a tag other than 1, so this refresh skips every
  // entry and keeps the same pointers.
  EXPECT_FALSE(client.RefreshSetting());
  EXPECT_EQ(client.FindSettingPtr(proto::DECODER_SETTING), held);
  EXPECT_THAT(delegate_.events, IsEmpty());
}

TEST_F(SettingClientTest, RefreshWithoutSettingsReportsNothing) {
  SettingClient client(&manager_, "e", "u", kTypes, 3, &delegate_);
  // Every fetch returns null, whose empty text matches the held null's empty text, so nothing is
  // reported, and the null entries will be fetched again next time.
  EXPECT_FALSE(client.RefreshSetting());
  EXPECT_THAT(delegate_.events, IsEmpty());
  // A setting enrolled later is picked up by the next refresh.
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::BLACKLIST_DATA_SETTING, "b"));
  EXPECT_TRUE(client.RefreshSetting());
  EXPECT_THAT(delegate_.Take(),
              ElementsAre(Pair(proto::BLACKLIST_DATA_SETTING, "b"), Pair(kAfter, "after")));
}

TEST_F(SettingClientTest, ReEnrolledAndWithdrawnSettingsAreReadAgain) {
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "decoder"));
  SettingClient client(&manager_, "e", "u", kTypes, 3, &delegate_);
  ASSERT_TRUE(client.RefreshSetting());
  delegate_.Take();

  // The same text again: a new handle, but no change to report.
  TaggedRefcountedPtr<std::string>* old_handle = client.FindSettingPtr(proto::DECODER_SETTING);
  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "decoder"));
  // Re-enrolling retired the old handle, so its tag is 1; it is still readable because the
  // client's reference keeps it alive.
  EXPECT_EQ(old_handle->tag(), 1);
  EXPECT_FALSE(client.RefreshSetting());
  // The refresh swapped in the new handle even though the text did not change.
  EXPECT_NE(client.FindSettingPtr(proto::DECODER_SETTING), old_handle);
  EXPECT_THAT(delegate_.events, IsEmpty());

  ASSERT_TRUE(manager_.EnrollSetting("e", "u", proto::DECODER_SETTING, "changed"));
  EXPECT_TRUE(client.RefreshSetting());
  EXPECT_THAT(delegate_.Take(),
              ElementsAre(Pair(proto::DECODER_SETTING, "changed"), Pair(kAfter, "after")));

  ASSERT_TRUE(manager_.WithdrawSetting("e", "u", proto::DECODER_SETTING));
  // A withdrawn setting is reported with the empty text, and the client then holds null for that
  // type.
  EXPECT_TRUE(client.RefreshSetting());
  EXPECT_THAT(delegate_.Take(),
              ElementsAre(Pair(proto::DECODER_SETTING, ""), Pair(kAfter, "after")));
  EXPECT_EQ(client.GetSetting(proto::DECODER_SETTING), nullptr);
}

TEST_F(SettingClientTest, ResetUserIdReReadsAllAndFallsBackToTheDefaultUser) {
  ASSERT_TRUE(manager_.EnrollSetting("e", kDefaultUserId, proto::DECODER_SETTING, "default"));
  ASSERT_TRUE(manager_.EnrollSetting("e", "alice", proto::DECODER_SETTING, "alice's"));
  SettingClient client(&manager_, "e", "bob", kTypes, 3, &delegate_);
  // Bob has no decoder value of his own, so the manager falls back to the default user's handle.
  ASSERT_TRUE(client.RefreshSetting());
  EXPECT_THAT(delegate_.Take(),
              ElementsAre(Pair(proto::DECODER_SETTING, "default"), Pair(kAfter, "after")));

  // Bob has no values of his own, so "default_user" gives the same texts.
  TaggedRefcountedPtr<std::string>* held = client.FindSettingPtr(proto::DECODER_SETTING);
  EXPECT_FALSE(client.ResetUserId(kDefaultUserId));
  EXPECT_THAT(delegate_.events, IsEmpty());
  // Reading the default user directly returns the same stored handle, so the pointer is unchanged
  // after the forced re-read.
  EXPECT_EQ(client.FindSettingPtr(proto::DECODER_SETTING), held);

  EXPECT_TRUE(client.ResetUserId("alice"));
  EXPECT_THAT(delegate_.Take(),
              ElementsAre(Pair(proto::DECODER_SETTING, "alice's"), Pair(kAfter, "after")));
}

TEST_F(SettingClientTest, ResetUserIdWithTheSameUserReReadsCurrentEntries) {
  ASSERT_TRUE(manager_.EnrollSetting("e", kDefaultUserId, proto::DECODER_SETTING, "default"));
  SettingClient client(&manager_, "e", "bob", kTypes, 3, &delegate_);
  ASSERT_TRUE(client.RefreshSetting());
  delegate_.Take();
  // Bob's own value leaves the default user's handle current, so a refresh does not see it ...
  ASSERT_TRUE(manager_.EnrollSetting("e", "bob", proto::DECODER_SETTING, "bob's"));
  // Bob's key is a different key from the default user's, so enrolling it retires nothing; the
  // held handle's tag is unchanged and the refresh skips it.
  EXPECT_FALSE(client.RefreshSetting());
  EXPECT_EQ(*client.GetSetting(proto::DECODER_SETTING), "default");
  // ... but resetting to the same user reads every entry again.
  EXPECT_TRUE(client.ResetUserId("bob"));
  EXPECT_THAT(delegate_.Take(),
              ElementsAre(Pair(proto::DECODER_SETTING, "bob's"), Pair(kAfter, "after")));
}

TEST_F(SettingClientTest, VersionedEngineIdsAndRepeatedTypes) {
  ASSERT_TRUE(manager_.EnrollSetting("e#v2", "u", proto::DECODER_SETTING, "v2"));
  const proto::SettingType kTwice[] = {proto::DECODER_SETTING, proto::DECODER_SETTING};
  // The constructor that takes a version joins "e" and "v2" into "e#v2", the key enrolled above.
  SettingClient client(&manager_, "e", "u", "v2", kTwice, 2, &delegate_);
  EXPECT_TRUE(client.RefreshSetting());
  // A type subscribed twice is fetched and reported once per entry, followed by a single
  // AfterSettingsChanged.
  EXPECT_THAT(delegate_.Take(),
              ElementsAre(Pair(proto::DECODER_SETTING, "v2"), Pair(proto::DECODER_SETTING, "v2"),
                          Pair(kAfter, "after")));
  // Three references: the manager's own, plus one for each of the two subscription entries.
  EXPECT_EQ(client.FindSettingPtr(proto::DECODER_SETTING)->ref_count(), 3);
}

TEST(SettingUtilsTest, ParseDataIds) {
  std::vector<std::string> ids = {"stale"};
  // Empty input parses as an empty list and clears the earlier contents.
  EXPECT_TRUE(setting_utils::ParseDataIds("", &ids));
  EXPECT_THAT(ids, IsEmpty());

  proto::DataIdList list;
  list.add_data_id("b");
  list.add_data_id("a");
  EXPECT_TRUE(setting_utils::ParseDataIds(list.SerializeAsString(), &ids));
  // Ids keep their serialized order.
  EXPECT_THAT(ids, ElementsAre("b", "a"));

  // Bytes that do not parse answer false and still leave the list empty.
  EXPECT_FALSE(setting_utils::ParseDataIds("\xff\xff\xff", &ids));
  EXPECT_THAT(ids, IsEmpty());
}

TEST(SettingUtilsTest, InsertDictionaryDataSettingItem) {
  proto::DictionaryDataSetting setting;
  EXPECT_TRUE(setting_utils::InsertDictionaryDataSettingItem(
      proto::DictionaryDataSetting::SYSTEM_DICTIONARY, "d", &setting));
  // The same dictionary type with the same data id is refused.
  EXPECT_FALSE(setting_utils::InsertDictionaryDataSettingItem(
      proto::DictionaryDataSetting::SYSTEM_DICTIONARY, "d", &setting));
  // The same data id under another dictionary type is a separate item; it is appended second and
  // has no data source.
  EXPECT_TRUE(setting_utils::InsertDictionaryDataSettingItem(
      proto::DictionaryDataSetting::USER_DICTIONARY, "d", &setting));
  ASSERT_EQ(setting.item_size(), 2);
  EXPECT_EQ(setting.item(1).dictionary_type(), proto::DictionaryDataSetting::USER_DICTIONARY);
  EXPECT_EQ(setting.item(1).data_id(), "d");
  EXPECT_FALSE(setting.item(1).has_data_source());
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
