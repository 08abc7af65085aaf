/*
 * Tests MutableDictionaryAccessor against a keying world whose data manager supplies the user
 * dictionary and whose setting manager supplies the accessor's settings. Each test that needs a
 * dictionary first enrolls an empty dictionary image under one data id. It then builds either an
 * accessor bound to that shared dictionary or one that owns a private dictionary. Entries go in
 * through the accessor and come back out through Export, flattened into rows, so expectations name
 * keys, values, counts and entry types directly. A changed setting reaches an existing accessor
 * only after RefreshData, which several tests call after enrolling again.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/key_generator_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::key_generator_testing::kEngine;
using ::key_generator_testing::KeyingWorld;
using ::key_generator_testing::kLanguage;
using ::key_generator_testing::kUser;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing_util::ScopedLogCollector;

// The id under which the helpers enroll the dictionary and to which Shared binds; ResetUser later
// moves an accessor to other ids.
constexpr char kDataId[] = "user_dictionary";

// (source tokens joined by '-', value, count, entry type) of exported entries.
using Row = std::tuple<std::string, std::string, int, int>;

// Joining the tokens with "-" turns an entry into a tuple gmock can compare; an entry with no
// source tokens yields an empty first field.
std::vector<Row> RowsOf(const std::vector<MutableDictionaryEntry>& entries) {
  std::vector<Row> rows;
  for (const MutableDictionaryEntry& e : entries) {
    rows.emplace_back(absl::StrJoin(e.source_tokens, "-"), e.value, e.count, e.entry_type);
  }
  return rows;
}

// Builds an empty dictionary of the named class and persists it to a chunk, which the data manager
// later loads as the enrolled data.
MemoryChunk EmptyUserDictionaryImage(const std::string& class_name,
                                     const std::string& version = "") {
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(class_name));
  auto* user = dynamic_cast<UserDictionary*>(model.get());
  MemoryChunk image;
  // An empty chunk comes back when the name does not make a UserDictionary or Initialize fails.
  if (user == nullptr || !user->Initialize(proto::LoadOption())) return image;
  // The version is set only when one is given; otherwise the image carries whatever version
  // Initialize leaves.
  if (!version.empty()) user->SetVersion(version);
  MemoryChunkStoragePersister persister(&image);
  user->Persist(&persister);
  return image;
}

class MutableDictionaryAccessorTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.Enroll(); }

  // The defaults enroll a double-trie dictionary as plain user dictionary data; one test passes
  // the single-trie type and class as a matching pair.
  void EnrollUserDictionary(proto::DataType type = proto::USER_DICTIONARY_DATA,
                            const std::string& class_name = "DoubleTrieUserDictionary") {
    ASSERT_TRUE(world_.data_manager.EnrollData(
        kDataId, DataInfo(type, EmptyUserDictionaryImage(class_name))));
  }
  // The setting is enrolled for kEngine and kUser. An accessor built earlier keeps its old setting
  // until RefreshData.
  void UseSetting(const proto::MutableDictionaryAccessorSetting& setting) {
    ASSERT_TRUE(world_.setting_manager.EnrollSetting(
        kEngine, kUser, proto::MUTABLE_DICTIONARY_ACCESSOR_SETTING, setting.SerializeAsString()));
  }
  // This accessor takes its dictionary from the data manager under kDataId, so its edits land in
  // the shared model.
  std::unique_ptr<MutableDictionaryAccessor> Shared() {
    return std::make_unique<MutableDictionaryAccessor>(
        kEngine, kUser, kDataId, &world_.data_manager, &world_.setting_manager);
  }
  // With no data id the accessor builds its own dictionary, whose class comes from the setting, or
  // DoubleTrieUserDictionary when none is set.
  std::unique_ptr<MutableDictionaryAccessor> Own() {
    return std::make_unique<MutableDictionaryAccessor>(kEngine, kUser, &world_.data_manager,
                                                       &world_.setting_manager, "");
  }
  static bool Insert(MutableDictionaryAccessor* accessor, const std::vector<std::string>& tokens,
                     const std::string& value, int count = 10, bool is_modified = true,
                     bool is_exact = true) {
    // One kLanguage per token keeps the language list as long as the token list, which the
    // tokens-and-languages overload takes pair by pair.
    return accessor->InsertOrUpdate(tokens, std::vector<int32_t>(tokens.size(), kLanguage), value,
                                    count, is_modified, is_exact);
  }
  static std::vector<Row> Exported(const MutableDictionaryAccessor& accessor, int flags) {
    std::vector<MutableDictionaryEntry> entries;
    // A failed export is recorded without stopping the test, and the rows of whatever was appended
    // are still returned.
    EXPECT_TRUE(accessor.Export(flags, &entries));
    return RowsOf(entries);
  }

  KeyingWorld world_;
};

TEST_F(MutableDictionaryAccessorTest, InsertKeysTheTypedTokensAndTheirInitials) {
  EnrollUserDictionary();
  auto accessor = Shared();
  ASSERT_TRUE(accessor->available());
  // Two typed tokens give four keys: the typed form plus every mix in which at least one token is
  // cut to its initial.
  ASSERT_TRUE(Insert(accessor.get(), {"ki", "na"}, "キナ", 10));
  // Exact: the typed key (type 0, the full count) and the initial-form keys (type 2, count 1).
  EXPECT_THAT(Exported(*accessor, 0), ::testing::UnorderedElementsAre(
                                          Row{"ki-na", "キナ", 10, 0}, Row{"k-n", "キナ", 1, 2},
                                          Row{"ki-n", "キナ", 1, 2}, Row{"k-na", "キナ", 1, 2}));
  // The count is 10, not 13, so the three initial-form keys with count 1 are not added into the
  // dictionary count.
  EXPECT_EQ(accessor->GetDictionarySize(), 4u);
  EXPECT_EQ(accessor->GetDictionaryCount(), 10);
  // The dictionary the data manager shares is the one edited.
  refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> shared(
      world_.data_manager.RefAndGetDataModel(kDataId));
  // The accessor edits the data manager's model in place, so the size seen through a fresh
  // reference is also 4.
  EXPECT_EQ(static_cast<UserDictionary*>(shared->value())->Size(), 4u);
}

TEST_F(MutableDictionaryAccessorTest, ValuesOfTheMaximumLengthAreRefused) {
  EnrollUserDictionary();
  proto::MutableDictionaryAccessorSetting setting;
  // The limit is in bytes. The test shows that a value exactly at the limit is refused: "キナ" is 6
  // UTF-8 bytes against a limit of 6.
  setting.set_max_target_length(6);
  UseSetting(setting);
  auto accessor = Shared();
  EXPECT_FALSE(Insert(accessor.get(), {"ki", "na"}, "キナ"));  // 6 bytes
  EXPECT_TRUE(Insert(accessor.get(), {"ki"}, "キ"));           // 3 bytes
  EXPECT_FALSE(accessor->AddCount({"ki", "na"}, "キナ", 1));
  // Only "キ" went in, so a removal by the value "キナ" finds nothing and fails.
  EXPECT_FALSE(accessor->Remove("キナ"));
  // A limit of 0 lifts the check. The new setting applies only after RefreshData.
  setting.set_max_target_length(0);
  UseSetting(setting);
  accessor->RefreshData();
  EXPECT_TRUE(Insert(accessor.get(), {"ki", "na"}, "キナ"));
}

TEST_F(MutableDictionaryAccessorTest, CountChanges) {
  EnrollUserDictionary();
  auto accessor = Shared();
  // The entry starts unmodified with count 10, so every later count is measured from 10.
  ASSERT_TRUE(Insert(accessor.get(), {"ki", "na"}, "キナ", 10, false));
  // Adding zero succeeds and leaves the count unchanged.
  EXPECT_TRUE(accessor->AddCount({"ki", "na"}, {kLanguage, kLanguage}, "キナ", 0, true));
  EXPECT_EQ(accessor->GetDictionaryCount(), 10);
  // A negative amount is refused and the count stays at 10.
  EXPECT_FALSE(accessor->AddCount({"ki", "na"}, {kLanguage, kLanguage}, "キナ", -1, true));
  ASSERT_TRUE(accessor->AddCount({"ki", "na"}, {kLanguage, kLanguage}, "キナ", 5, true));
  EXPECT_EQ(accessor->GetDictionaryCount(), 15);
  // Decreasing 15 by 20 stops at 0 and does not go negative.
  ASSERT_TRUE(accessor->DecreaseCount({"ki", "na"}, {kLanguage, kLanguage}, "キナ", 20));
  EXPECT_EQ(accessor->GetDictionaryCount(), 0);
  // Typed tokens that give no keys change nothing and are not a failure.
  EXPECT_TRUE(accessor->DecreaseCount({"zz"}, {kLanguage}, "キナ", 1));
  // A negative count is refused on insert as well.
  EXPECT_FALSE(Insert(accessor.get(), {"ki", "na"}, "キナ", -1));
}

TEST_F(MutableDictionaryAccessorTest, RemoveAndMarkAsUnmodified) {
  EnrollUserDictionary();
  auto accessor = Shared();
  ASSERT_TRUE(Insert(accessor.get(), {"ki", "na"}, "キナ", 10));
  ASSERT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));
  // Removal leaves tombstones with count 0 rather than deleting keys; the loop checks every key of
  // the value.
  ASSERT_TRUE(accessor->Remove({"ki", "na"}, {kLanguage, kLanguage}, "キナ"));
  for (const Row& row : Exported(*accessor, 0)) {
    if (std::get<1>(row) == "キナ") {
      EXPECT_EQ(std::get<2>(row), 0) << std::get<0>(row);
    }
  }
  // A second removal of the same typed tokens fails because only tombstones remain.
  EXPECT_FALSE(accessor->Remove({"ki", "na"}, {kLanguage, kLanguage}, "キナ"));
  // Marking the typed key unmodified deletes its tombstone.
  ASSERT_TRUE(accessor->MarkAsUnmodified({"ki", "na"}, {kLanguage, kLanguage}, "キナ"));
  // Before this call the dictionary holds 4 keys for "キナ" and 2 for "カ" (typed and initial).
  // Deleting the typed tombstone leaves 5.
  EXPECT_EQ(accessor->GetDictionarySize(), 5u);
  ASSERT_TRUE(accessor->MarkAsUnmodified({"ka"}, {kLanguage}, "カ"));
  // With both typed keys marked unmodified, the export with flags 1 | 4 returns nothing.
  EXPECT_THAT(Exported(*accessor, 1 | 4), IsEmpty());
  // Removal by value tombstones every key of the value.
  ASSERT_TRUE(accessor->Remove("カ"));
  // The second removal by value fails because every key of "カ" is already a tombstone.
  EXPECT_FALSE(accessor->Remove("カ"));
  // With no typed tokens the call relies on a target-token key, which this setting does not store,
  // so it fails.
  EXPECT_FALSE(accessor->MarkAsUnmodified({}, {}, "カ"));  // no target-token key
}

TEST_F(MutableDictionaryAccessorTest, ExportFilters) {
  EnrollUserDictionary();
  auto accessor = Shared();
  // Exporting an empty dictionary succeeds and appends nothing.
  EXPECT_THAT(Exported(*accessor, 0), IsEmpty());  // an empty dictionary exports fine
  ASSERT_TRUE(Insert(accessor.get(), {"ki", "na"}, "キナ", 10, /*is_modified=*/true));
  ASSERT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3, /*is_modified=*/false));
  // With flag 4 the export returns only the typed keys (type 0) of both values, modified or not.
  EXPECT_THAT(Exported(*accessor, 4),
              ::testing::UnorderedElementsAre(Row{"ki-na", "キナ", 10, 0}, Row{"ka", "カ", 3, 0}));
  // With flags 3 only the typed key inserted as modified is returned.
  EXPECT_THAT(Exported(*accessor, 3), ElementsAre(Row{"ki-na", "キナ", 10, 0}));
  std::vector<MutableDictionaryEntry> entries(1);
  // The vector already holds one entry; the export appends the two typed-key entries after it
  // instead of replacing it.
  ASSERT_TRUE(accessor->Export(2, &entries));
  EXPECT_EQ(entries.size(), 3u) << "entries are appended";
  // A null output vector makes the export fail.
  EXPECT_FALSE(accessor->Export(0, nullptr));
}

TEST_F(MutableDictionaryAccessorTest, ExportOfUndecodableKeysFailsAndSaysHowMany) {
  EnrollUserDictionary();
  auto accessor = Shared();
  {
    // The keys are written straight into the dictionary, bypassing the accessor's key generation,
    // while holding the dictionary's writer lock.
    UserDictionary* dictionary = accessor->dictionary();
    absl::WriterMutexLock lock(dictionary->mutex());
    ASSERT_TRUE(dictionary->InsertOrUpdate("\x80\x81", "v", 1, false, true, false, 0));
    ASSERT_TRUE(dictionary->InsertOrUpdate("\x80\x82", "w", 1, false, true, false, 0));
  }
  ScopedLogCollector logs;
  std::vector<MutableDictionaryEntry> entries;
  // When every entry fails to convert, the export fails, appends nothing, and logs how many of the
  // total failed.
  EXPECT_FALSE(accessor->Export(0, &entries));
  EXPECT_THAT(entries, IsEmpty());
  bool counted = false;
  for (const auto& line : logs.lines()) {
    counted = counted || absl::StrContains(line.text, "Failed to export 2 of 2");
  }
  EXPECT_TRUE(counted);
  ASSERT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));
  // Once one convertible entry exists, the export succeeds even though the other two still fail.
  EXPECT_TRUE(accessor->Export(0, &entries)) << "a partial export succeeds";
}

TEST_F(MutableDictionaryAccessorTest, DuplicateDictionaryEditsOnlyTheCopy) {
  EnrollUserDictionary();
  auto accessor = Shared();
  ASSERT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));
  // After duplication the accessor holds a private copy; the shared model keeps the 3 counts
  // inserted before.
  ASSERT_TRUE(accessor->DuplicateDictionary());
  ASSERT_TRUE(Insert(accessor.get(), {"ki", "na"}, "キナ", 10));
  // 3 from before the copy plus 10 after gives 13 in the copy, while the shared model stays at 3.
  EXPECT_EQ(accessor->GetDictionaryCount(), 13);
  refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> shared(
      world_.data_manager.RefAndGetDataModel(kDataId));
  auto* original = static_cast<UserDictionary*>(shared->value());
  EXPECT_EQ(original->GetDictionaryCount(), 3);
  EXPECT_NE(original, accessor->dictionary());
  // A refresh keeps the private copy.
  accessor->RefreshData();
  EXPECT_EQ(accessor->GetDictionaryCount(), 13);
}

TEST_F(MutableDictionaryAccessorTest, NewEmptyDictionaryTakesTheHeldClass) {
  EnrollUserDictionary(proto::SINGLE_TRIE_USER_DICTIONARY_DATA, "SingleTrieUserDictionary");
  auto accessor = Shared();
  ASSERT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));
  // The fresh dictionary has the class of the one the accessor held, not the default double trie.
  ASSERT_TRUE(accessor->NewEmptyDictionary());
  EXPECT_EQ(accessor->dictionary()->GetClassName(), "SingleTrieUserDictionary");
  EXPECT_EQ(accessor->GetDictionarySize(), 0u);
  EXPECT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));
}

TEST_F(MutableDictionaryAccessorTest, OwnDictionaryTakesTheSettingClass) {
  // With no setting enrolled, the owned dictionary defaults to the double-trie class.
  auto plain = Own();
  ASSERT_TRUE(plain->available());
  EXPECT_EQ(plain->dictionary()->GetClassName(), "DoubleTrieUserDictionary");
  proto::MutableDictionaryAccessorSetting setting;
  setting.set_user_dictionary_class_name("SingleTrieUserDictionary");
  UseSetting(setting);
  // An accessor built after the setting is enrolled creates a dictionary of the class the setting
  // names.
  auto accessor = Own();
  ASSERT_TRUE(accessor->available());
  EXPECT_EQ(accessor->dictionary()->GetClassName(), "SingleTrieUserDictionary");
  EXPECT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));
}

TEST_F(MutableDictionaryAccessorTest, OnlyTheSharedAccessorStripsByDefault) {
  EnrollUserDictionary();
  auto shared = Shared();
  auto own = Own();
  // The shared accessor accepts a value containing a space and the owning accessor refuses it;
  // without the space the owning one accepts.
  EXPECT_TRUE(shared->InsertOrUpdate("カ ナ", 2, true));
  EXPECT_FALSE(own->InsertOrUpdate("カ ナ", 2, true));
  EXPECT_TRUE(own->InsertOrUpdate("カナ", 2, true));
}

TEST_F(MutableDictionaryAccessorTest, TargetTokenKeyIsWrittenButDecidesNothingForAValue) {
  EnrollUserDictionary();
  proto::MutableDictionaryAccessorSetting setting;
  setting.set_store_target_token_key(true);
  UseSetting(setting);
  auto accessor = Shared();
  // Inserting by value alone writes, besides the reconverted keys, exactly one entry with no
  // source tokens and entry type 2.
  ASSERT_TRUE(accessor->InsertOrUpdate("カ", 2, true));
  std::vector<MutableDictionaryEntry> entries;
  ASSERT_TRUE(accessor->Export(0, &entries));
  int target_entries = 0;
  for (const MutableDictionaryEntry& e : entries) {
    if (!e.source_tokens.empty()) continue;
    ++target_entries;
    EXPECT_EQ(e.entry_type, 2);
    EXPECT_EQ(e.value, "カ");
  }
  EXPECT_EQ(target_entries, 1);
  // With no typed tokens the target-token entry decides.
  EXPECT_TRUE(accessor->MarkAsUnmodified({}, {}, "カ"));
  EXPECT_TRUE(Insert(accessor.get(), {}, "ナ", 2));
  // "ン" has no reconversion: no keys, only the target-token entry.
  EXPECT_FALSE(accessor->InsertOrUpdate("ン", 2, true));
}

TEST_F(MutableDictionaryAccessorTest, MigrationKeepsEveryEntry) {
  EnrollUserDictionary();
  auto old_accessor = Shared();
  const std::vector<std::vector<std::string>> words = {{"ki", "na"}, {"ka"}, {"ta", "ki", "na"}};
  const std::vector<std::string> values = {"キナ", "カ", "タキナ"};
  for (size_t i = 0; i < words.size(); ++i) {
    // The counts are 5, 6 and 7, so the old dictionary count is 18.
    ASSERT_TRUE(Insert(old_accessor.get(), words[i], values[i], static_cast<int>(5 + i)));
  }
  auto new_accessor = Own();
  std::vector<MutableDictionaryEntry> entries;
  // The size counts every key, so reserving by it is more than the three typed entries need.
  entries.reserve(old_accessor->GetDictionarySize());
  // Flag 2 yields one entry per inserted value, each carrying its tokens, languages, count and
  // modified state for the new accessor.
  ASSERT_TRUE(old_accessor->Export(2, &entries));
  ASSERT_EQ(entries.size(), 3u);
  for (const MutableDictionaryEntry& e : entries) {
    ASSERT_TRUE(new_accessor->InsertOrUpdate(e.source_tokens, e.language_ids, e.value, e.count,
                                             e.is_modified, true));
  }
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  // The new dictionary is persisted and reloaded as a separate model, which checks that the
  // written image holds the same total count.
  ASSERT_TRUE(new_accessor->Persist(&persister));
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("DoubleTrieUserDictionary"));
  auto* reloaded = dynamic_cast<UserDictionary*>(model.get());
  ASSERT_TRUE(reloaded->LoadFromMemoryChunk(image, "").ok());
  EXPECT_EQ(reloaded->GetDictionaryCount(), old_accessor->GetDictionaryCount());
  std::vector<Row> migrated = Exported(*new_accessor, 2);
  EXPECT_THAT(migrated, ::testing::UnorderedElementsAreArray(RowsOf(entries)));
}

TEST_F(MutableDictionaryAccessorTest, ClearEmptiesAndKeepsTheVersion) {
  EnrollUserDictionary();
  auto accessor = Shared();
  ASSERT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));
  // The sync time is stored and read back unchanged before Clear.
  accessor->SetLastSyncTime(9);
  EXPECT_EQ(accessor->GetLastSyncTime(), 9u);
  ASSERT_TRUE(accessor->Clear());
  EXPECT_EQ(accessor->GetDictionarySize(), 0u);
  // Clear empties the entries but the dictionary keeps version "3.1", and with no version setting
  // enrolled the accessor reports an empty setting version.
  EXPECT_EQ(accessor->dictionary()->GetVersion(), "3.1");
  EXPECT_EQ(accessor->GetSettingVersion(), "");
}

TEST_F(MutableDictionaryAccessorTest, WithoutADictionaryNothingWorks) {
  auto accessor = Shared();  // nothing enrolled under the data id
  // Nothing is enrolled under kDataId, so every operation below fails or reports zero instead of
  // touching a dictionary.
  EXPECT_FALSE(accessor->available());
  EXPECT_FALSE(Insert(accessor.get(), {"ka"}, "カ"));
  EXPECT_FALSE(accessor->InsertOrUpdate("カ", 1, true));
  EXPECT_FALSE(accessor->Compact(10));
  EXPECT_EQ(accessor->GetDictionarySize(), 0u);
  std::vector<MutableDictionaryEntry> entries;
  EXPECT_FALSE(accessor->Export(0, &entries));
  EXPECT_FALSE(accessor->DuplicateDictionary());
  // Once enrolled, a refresh finds it.
  EnrollUserDictionary();
  // RefreshData looks the data id up again, so enrolling afterwards is enough.
  accessor->RefreshData();
  EXPECT_TRUE(accessor->available());
}

TEST_F(MutableDictionaryAccessorTest, SettingsAreReadUnderAnEnrolledDictionaryVersionOnly) {
  ASSERT_TRUE(world_.data_manager.EnrollData(
      kDataId, DataInfo(proto::USER_DICTIONARY_DATA,
                        EmptyUserDictionaryImage("DoubleTrieUserDictionary", "3.7"))));
  proto::MutableDictionaryAccessorSetting plain;
  plain.set_max_target_length(4);
  // The plain setting allows 4 bytes, so a 6-byte value is refused while it applies.
  UseSetting(plain);
  auto unversioned = Shared();
  EXPECT_EQ(unversioned->GetSettingVersion(), "");
  EXPECT_FALSE(unversioned->InsertOrUpdate("カナ", 1, true)) << "the plain setting applies";

  // Once an engine id carrying the dictionary's version is enrolled, a new accessor reports that
  // version and no longer uses the plain setting enrolled under kEngine.
  world_.Enroll("engine#3.7");
  proto::VersionSetting version;
  version.set_version("3.7");
  ASSERT_TRUE(world_.setting_manager.EnrollSetting("engine#3.7", kUser, proto::VERSION_SETTING,
                                                   version.SerializeAsString()));
  auto versioned = Shared();
  EXPECT_EQ(versioned->GetSettingVersion(), "3.7");
  EXPECT_TRUE(versioned->InsertOrUpdate("カナ", 1, true)) << "no length limit under 3.7";
}

TEST_F(MutableDictionaryAccessorTest, ADictionaryWithoutVersionGetsTheEngineVersion) {
  // An empty file gives a new dictionary, which has no version.
  ASSERT_TRUE(world_.data_manager.EnrollData(kDataId,
                                             DataInfo(proto::USER_DICTIONARY_DATA, MemoryChunk())));
  proto::VersionSetting version;
  version.set_version("3.2");
  ASSERT_TRUE(world_.setting_manager.EnrollSetting(kEngine, kUser, proto::VERSION_SETTING,
                                                   version.SerializeAsString()));
  world_.Enroll("engine#3.2");
  auto accessor = Shared();
  EXPECT_EQ(accessor->GetSettingVersion(), "3.2");
  // The dictionary takes the version from the setting, so both report "3.2".
  EXPECT_EQ(accessor->dictionary()->GetVersion(), "3.2");
  EXPECT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));

  // This payload does not parse as a VersionSetting. The owning accessor logs the failure and
  // reports no setting version.
  ASSERT_TRUE(world_.setting_manager.EnrollSetting(kEngine, kUser, proto::VERSION_SETTING, "\xff"));
  ScopedLogCollector logs;
  auto own = Own();
  EXPECT_EQ(own->GetSettingVersion(), "");
  bool logged = false;
  for (const auto& line : logs.lines()) {
    logged = logged || line.text == "Failed to parse version setting for accessor: engine";
  }
  EXPECT_TRUE(logged);
}

TEST_F(MutableDictionaryAccessorTest, ResetUserMovesToAnotherDictionary) {
  EnrollUserDictionary();
  ASSERT_TRUE(world_.data_manager.EnrollData(
      "other",
      DataInfo(proto::USER_DICTIONARY_DATA, EmptyUserDictionaryImage("DoubleTrieUserDictionary"))));
  auto accessor = Shared();
  ASSERT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3));
  // The accessor drops its dictionary and binds to the one enrolled as "other", which is empty.
  accessor->ResetUser(kUser, "other");
  ASSERT_TRUE(accessor->available());
  EXPECT_EQ(accessor->GetDictionarySize(), 0u);
  ASSERT_TRUE(Insert(accessor.get(), {"ki"}, "キ", 2));
  EXPECT_EQ(accessor->GetDictionaryCount(), 2);
  // An id with nothing enrolled leaves the accessor unavailable.
  accessor->ResetUser(kUser, "missing");
  EXPECT_FALSE(accessor->available());
}

TEST_F(MutableDictionaryAccessorTest, DefaultLanguageFailsWithSeveralLanguages) {
  EnrollUserDictionary();
  ASSERT_TRUE(token_dictionary_testing::EnrollTrieTokenDictionary(&world_.data_manager, "other",
                                                                  {{"ab", 11}}, 0, 7));
  proto::TokenDictionaryDataSetting setting;
  setting.add_data_id("tokens");
  setting.add_data_id("other");
  ASSERT_TRUE(world_.setting_manager.EnrollSetting(
      kEngine, kUser, proto::TOKEN_DICTIONARY_DATA_SETTING, setting.SerializeAsString()));
  auto accessor = Shared();
  ScopedLogCollector logs;
  // Two token dictionaries are configured, so the overloads that take no language ids cannot
  // choose one; both fail and log the reason.
  EXPECT_FALSE(accessor->InsertOrUpdate({"ka"}, "カ", 3, true));
  EXPECT_FALSE(accessor->AddCount({"ka"}, "カ", 3));
  bool logged = false;
  for (const auto& line : logs.lines()) {
    logged = logged || line.text ==
                           "Token dictionary manager contains multi dictionaries but the source "
                           "token language id is: UNKNOWN_LANGUAGE.";
  }
  EXPECT_TRUE(logged);
  // The helper passes kLanguage for each token, which picks a dictionary, so the insert succeeds.
  EXPECT_TRUE(Insert(accessor.get(), {"ka"}, "カ", 3)) << "explicit language ids still work";
}

TEST_F(MutableDictionaryAccessorTest, CompactKeepsNinetyPercent) {
  EnrollUserDictionary();
  auto accessor = Shared();
  const std::vector<std::string> syllables = {"ka", "ki", "ku", "na", "ta"};
  const std::vector<std::string> characters = {"カ", "キ", "ク", "ナ", "タ"};
  for (size_t a = 0; a < 5; ++a) {
    for (size_t b = 0; b < 5; ++b) {
      // The 25 two-syllable values each give several keys, so the dictionary ends with more than
      // 20 entries.
      ASSERT_TRUE(accessor->InsertOrUpdate({syllables[a], syllables[b]}, {kLanguage, kLanguage},
                                           characters[a] + characters[b], 2, true, true));
    }
  }
  ASSERT_GT(accessor->GetDictionarySize(), 20u);
  // Compacting to 20 leaves 18 keys, 90 percent of the target.
  ASSERT_TRUE(accessor->Compact(20));
  EXPECT_EQ(accessor->GetDictionarySize(), 18u);
}

TEST_F(MutableDictionaryAccessorTest, ExportRunsAgainstInsertOnAnotherThread) {
  EnrollUserDictionary();
  auto accessor = Shared();
  // The writer walks 25 key pairs eight times over with rising counts, so later passes update
  // existing keys instead of adding new ones.
  std::thread writer([&accessor] {
    const std::vector<std::string> syllables = {"ka", "ki", "ku", "na", "ta"};
    const std::vector<std::string> characters = {"カ", "キ", "ク", "ナ", "タ"};
    for (int i = 0; i < 200; ++i) {
      const size_t a = i % 5;
      const size_t b = (i / 5) % 5;
      accessor->InsertOrUpdate({syllables[a], syllables[b]}, {kLanguage, kLanguage},
                               characters[a] + characters[b], 1 + i, true, true);
    }
  });
  size_t exported = 0;
  for (int i = 0; i < 100; ++i) {
    std::vector<MutableDictionaryEntry> entries;
    // Each export while the writer runs must still succeed; the largest result seen is kept for
    // the final check.
    ASSERT_TRUE(accessor->Export(0, &entries));
    exported = std::max(exported, entries.size());
  }
  writer.join();
  std::vector<MutableDictionaryEntry> entries;
  ASSERT_TRUE(accessor->Export(0, &entries));
  // Once the writer has finished, an export returns exactly one entry per key.
  EXPECT_EQ(entries.size(), accessor->GetDictionarySize());
  // Entries are only added or updated, never removed, so the final export cannot be smaller than
  // any taken during the run.
  EXPECT_GE(entries.size(), exported);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
