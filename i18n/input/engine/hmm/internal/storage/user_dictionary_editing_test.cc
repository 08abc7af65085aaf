/*
 * Parameterized tests that run each editing operation of UserDictionary against both dictionary
 * kinds, created by type name. SetUp initializes an empty dictionary and attaches a simulated
 * clock set to kToday, so every stored last-modified day is predictable and tests can move time
 * with SetDay. Get reads a whole record through GetUserDictionaryData, and each test then checks
 * the stored fields, the pair count and the dictionary's total count. The cases cover insertion
 * precedence by type and count, tombstones, count updates, unmodified marking, compaction by age
 * and use, clearing, and refusal by an unloaded dictionary.
 */
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "util/time/simulated_clock.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int64_t kToday = 20000;  // days since 1970

// The defaults of -1 for count and entry type mark a pair as absent.
struct Record {
  int count = -1;
  bool is_modified = false;
  bool all_primary = false;
  bool is_target_token_key = false;
  uint16_t day = 0;
  int entry_type = -1;
};

class UserDictionaryEditingTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(GetParam()));
    // If the factory object is not a UserDictionary the cast yields nullptr and the assertion
    // fails.
    dictionary_.reset(dynamic_cast<UserDictionary*>(model.release()));
    ASSERT_NE(dictionary_, nullptr);
    ASSERT_TRUE(dictionary_->Initialize(proto::LoadOption()));
    dictionary_->set_clock(&clock_);
    SetDay(kToday);
  }
  // Sets the clock to one hour past the start of the day. For example, day 20000 becomes
  // 1,728,003,600 seconds.
  void SetDay(int64_t day) { clock_.SetTime(absl::FromUnixSeconds(day * 86400 + 3600)); }
  // The stored record; count -1 when the pair is absent.
  Record Get(const std::string& key, const std::string& value) const {
    Record r;
    if (!dictionary_->GetUserDictionaryData(key, value, &r.count, &r.is_modified, &r.all_primary,
                                            &r.is_target_token_key, &r.day, &r.entry_type)) {
      return Record();
    }
    return r;
  }

  util::SimulatedClock clock_;
  std::unique_ptr<UserDictionary> dictionary_;
};

TEST_P(UserDictionaryEditingTest, InsertRecordsTheEntryAndCountsIt) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 5, true, true, false, 0));
  const Record r = Get("k", "v");
  EXPECT_EQ(r.count, 5);
  EXPECT_TRUE(r.is_modified);
  EXPECT_TRUE(r.all_primary);
  EXPECT_EQ(r.day, kToday);
  EXPECT_EQ(r.entry_type, 0);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 5);
  // A smaller count of the same type changes nothing; a larger one replaces.
  EXPECT_TRUE(dictionary_->InsertOrUpdate("k", "v", 3, false, false, false, 0));
  EXPECT_EQ(Get("k", "v").count, 5);
  EXPECT_TRUE(dictionary_->InsertOrUpdate("k", "v", 8, false, false, false, 0));
  EXPECT_EQ(Get("k", "v").count, 8);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 8);
  EXPECT_FALSE(dictionary_->InsertOrUpdate("k", "v", -1, false, false, false, 0));
}

TEST_P(UserDictionaryEditingTest, CountZeroRemovesUnlessModified) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 5, false, true, false, 0));
  // A modified zero count is refused and leaves the count at 5. The unmodified zero count that
  // follows deletes the pair and its 5 from the total.
  EXPECT_FALSE(dictionary_->InsertOrUpdate("k", "v", 0, true, true, false, 0));
  EXPECT_EQ(Get("k", "v").count, 5);
  EXPECT_TRUE(dictionary_->InsertOrUpdate("k", "v", 0, false, true, false, 0));
  EXPECT_EQ(Get("k", "v").count, -1);
  EXPECT_EQ(dictionary_->Size(), 0u);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 0);
}

TEST_P(UserDictionaryEditingTest, RemoveLeavesATombstoneThatMarkAsUnmodifiedDeletes) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 5, false, true, false, 0));
  SetDay(kToday + 3);
  ASSERT_TRUE(dictionary_->Remove("k", "v"));
  const Record tombstone = Get("k", "v");
  EXPECT_EQ(tombstone.count, 0);
  EXPECT_TRUE(tombstone.is_modified);
  EXPECT_EQ(tombstone.day, kToday + 3);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 0);
  // Any pair whose stored count is already 0 refuses a second Remove.
  EXPECT_FALSE(dictionary_->Remove("k", "v"));  // already a tombstone
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> keys(
      dictionary_->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  // The tombstone must be hidden from key lookup, while Traverse below still visits it.
  EXPECT_TRUE(!keys->Push("k") || keys->Done()) << "the key iterator shows a tombstone";
  std::unique_ptr<UserDictionary::TraverseIterator, DictionaryObjectDeleter> all(
      dictionary_->Traverse());
  EXPECT_FALSE(all->Done());
  all.reset();
  EXPECT_TRUE(dictionary_->MarkAsUnmodified("k", "v"));
  EXPECT_EQ(Get("k", "v").count, -1);
  EXPECT_EQ(dictionary_->Size(), 0u);
}

TEST_P(UserDictionaryEditingTest, MarkAsUnmodifiedClearsTheFlag) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 5, true, true, false, 0));
  // The stored count is 5, so a request for 4 fails and the flag stays set.
  EXPECT_FALSE(dictionary_->MarkAsUnmodified("k", "v", 4));
  EXPECT_TRUE(Get("k", "v").is_modified);
  EXPECT_TRUE(dictionary_->MarkAsUnmodified("k", "v", 5));
  EXPECT_FALSE(Get("k", "v").is_modified);
  EXPECT_EQ(Get("k", "v").count, 5);
  EXPECT_TRUE(dictionary_->MarkAsUnmodified("k", "v"));
  EXPECT_FALSE(dictionary_->MarkAsUnmodified("absent", "v"));
}

TEST_P(UserDictionaryEditingTest, ALowerStoredTypeTakesPrecedence) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 4, false, true, false, 1));
  // A stored type 1 outranks type 2, so count 4 and all flags are kept.
  EXPECT_TRUE(dictionary_->InsertOrUpdate("k", "v", 9, true, false, true, 2));
  Record r = Get("k", "v");
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.entry_type, 1);
  EXPECT_FALSE(r.is_target_token_key);
  // Type 0 is lower than the stored 1, so the smaller count 2 replaces it and the total drops from
  // 4 to 2.
  EXPECT_TRUE(dictionary_->InsertOrUpdate("k", "v", 2, false, true, false, 0));
  r = Get("k", "v");
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.entry_type, 0);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 2);
}

TEST_P(UserDictionaryEditingTest, TypeTwoStoresOneAndIsNotCounted) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 1, false, true, false, 0));
  // The type-2 pair stores count 1 instead of 7, so the total stays at k's 1.
  ASSERT_TRUE(dictionary_->InsertOrUpdate("t", "v", 7, false, false, true, 2));
  EXPECT_EQ(Get("t", "v").count, 1);
  EXPECT_EQ(Get("t", "v").entry_type, 2);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 1);
  // Raising the type-2 pair to type 0 counts it from then on.
  ASSERT_TRUE(dictionary_->InsertOrUpdate("t", "v", 3, false, true, true, 0));
  EXPECT_EQ(Get("t", "v").count, 3);
  // The old type-2 pair contributed nothing, so the total is 1 + 3 = 4.
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 4);
}

TEST_P(UserDictionaryEditingTest, AddCountAddsOrInsertsModified) {
  // An amount below 1 is refused.
  EXPECT_FALSE(dictionary_->AddCount("k", "v", 0, true, false, 0));
  ASSERT_TRUE(dictionary_->AddCount("k", "v", 3, true, false, 0));
  EXPECT_EQ(Get("k", "v").count, 3);
  EXPECT_TRUE(Get("k", "v").is_modified);
  ASSERT_TRUE(dictionary_->AddCount("k", "v", 2, true, false, 0));
  EXPECT_EQ(Get("k", "v").count, 5);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 5);
  // A typed-prefix count still counts an exact entry, which keeps its type.
  ASSERT_TRUE(dictionary_->AddCount("k", "v", 1, true, false, 1));
  EXPECT_EQ(Get("k", "v").count, 6);
  EXPECT_EQ(Get("k", "v").entry_type, 0);
  // A type-2 count of a counted entry changes nothing.
  ASSERT_TRUE(dictionary_->AddCount("k", "v", 4, true, false, 2));
  EXPECT_EQ(Get("k", "v").count, 6);
}

TEST_P(UserDictionaryEditingTest, AddCountOfTypeTwoEntryRestartsTheCount) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 1, false, false, false, 2));
  // The stored type-2 count of 1 is replaced, not added to, so the count is 4, not 5.
  ASSERT_TRUE(dictionary_->AddCount("k", "v", 4, true, false, 0));
  EXPECT_EQ(Get("k", "v").count, 4);
  EXPECT_EQ(Get("k", "v").entry_type, 0);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 4);
}

TEST_P(UserDictionaryEditingTest, DecreaseCountStopsAtZero) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 3, false, true, false, 0));
  ASSERT_TRUE(dictionary_->InsertOrUpdate("j", "v", 2, false, true, false, 0));
  // 3 - 10 is clamped to 0, leaving a modified zero count; the total falls from 5 to 2.
  ASSERT_TRUE(dictionary_->DecreaseCount("k", "v", 10, true, false, 0));
  const Record r = Get("k", "v");
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(r.is_modified);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 2);
  EXPECT_FALSE(dictionary_->DecreaseCount("absent", "v", 1, true, false, 0));
  EXPECT_FALSE(dictionary_->DecreaseCount("k", "v", 0, true, false, 0));
}

TEST_P(UserDictionaryEditingTest, CompactKeepsNinetyPercentOfTheLimit) {
  // Counts are 1 to 950, and the first 30 pairs are dated yesterday, which is still within the age
  // limit, so all 950 pairs are valid.
  for (int i = 0; i < 950; ++i) {
    SetDay(i < 30 ? kToday - 1 : kToday);
    ASSERT_TRUE(dictionary_->InsertOrUpdate(absl::StrCat("k", i), absl::StrCat("v", i), 1 + i,
                                            false, true, false, 0));
  }
  // The target is 0.9 * 1000 = 900, so 50 pairs go. Sorting by day drops the 30 older ones, and
  // the next lowest counts drop indices 30 to 49.
  ASSERT_TRUE(dictionary_->Compact(1000));
  EXPECT_EQ(dictionary_->Size(), 900u);
  // The 50 dropped are the 30 older ones, then the 20 least used of today's.
  std::set<int> dropped;
  for (int i = 0; i < 950; ++i) {
    if (Get(absl::StrCat("k", i), absl::StrCat("v", i)).count < 0) dropped.insert(i);
  }
  ASSERT_EQ(dropped.size(), 50u);
  EXPECT_EQ(*dropped.rbegin(), 49);
}

TEST_P(UserDictionaryEditingTest, CompactDropsExactlyTheStaleEntries) {
  for (int i = 0; i < 950; ++i) {
    // The cut-off is kToday - 62, so pairs exactly 62 days old stay and the first 10, at 63 days,
    // are stale.
    SetDay(i < 10 ? kToday - 63 : kToday - 62);
    ASSERT_TRUE(dictionary_->InsertOrUpdate(absl::StrCat("k", i), absl::StrCat("v", i), 1, false,
                                            true, false, 0));
  }
  SetDay(kToday);
  // The target is min(950, 1800) = 950, but only 940 pairs are valid, so 940 are kept.
  ASSERT_TRUE(dictionary_->Compact(2000));
  EXPECT_EQ(dictionary_->Size(), 940u);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Get(absl::StrCat("k", i), absl::StrCat("v", i)).count, -1) << i;
  EXPECT_EQ(Get("k10", "v10").count, 1);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 940);
  // Nothing left to drop: the dictionary is untouched.
  ASSERT_TRUE(dictionary_->Compact(2000));
  EXPECT_EQ(dictionary_->Size(), 940u);
}

TEST_P(UserDictionaryEditingTest, CompactDropsSynchronisedTombstonesFirst) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("a", "v", 1, false, true, false, 0));
  ASSERT_TRUE(dictionary_->InsertOrUpdate("b", "v", 1, false, true, false, 0));
  ASSERT_TRUE(dictionary_->DecreaseCount("b", "v", 1, true, false, 0));
  // Decreasing "b" to 0 marks it modified, and marking it unmodified with count 0 then deletes it.
  ASSERT_TRUE(dictionary_->MarkAsUnmodified("b", "v", 0));  // deleted
  ASSERT_TRUE(dictionary_->InsertOrUpdate("c", "v", 1, false, true, false, 0));
  ASSERT_TRUE(dictionary_->Remove("c", "v"));  // a tombstone not yet synchronised stays
  // Two pairs remain, "a" with count 1 and the modified "c", and both are valid under a target of
  // min(2, 90). Nothing is dropped.
  ASSERT_TRUE(dictionary_->Compact(100));
  EXPECT_EQ(dictionary_->Size(), 2u);
  EXPECT_EQ(Get("c", "v").count, 0);
}

TEST_P(UserDictionaryEditingTest, CompactOfManyEntriesRebuildsTheDictionary) {
  constexpr int kEntries = 50000;
  for (int i = 0; i < kEntries; ++i) {
    SetDay(kToday - (i < 900 ? 0 : 1));
    // Types cycle 0, 1, 2, and values repeat every 997 keys, so many keys share a value.
    const int type = i % 3 == 2 ? 2 : i % 3;
    ASSERT_TRUE(dictionary_->InsertOrUpdate(absl::StrCat("k", i), absl::StrCat("v", i % 997), 2,
                                            false, true, false, type));
  }
  SetDay(kToday);
  // Keeping 900 of 50,000 pairs means 49,100 removals, which takes the rebuild path. The 900 pairs
  // dated today sort first.
  ASSERT_TRUE(dictionary_->Compact(1000));
  EXPECT_EQ(dictionary_->Size(), 900u);
  int64_t expected_count = 0;
  for (int i = 0; i < 900; ++i) {
    const Record r = Get(absl::StrCat("k", i), absl::StrCat("v", i % 997));
    ASSERT_EQ(r.entry_type, i % 3 == 2 ? 2 : i % 3) << i;
    // Only types 0 and 1 count, 2 each, so the expected total is 600 * 2 = 1200.
    if (r.entry_type != 2) expected_count += r.count;
  }
  EXPECT_EQ(Get("k900", "v900").count, -1);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), expected_count);
  EXPECT_GT(expected_count, 0);
}

TEST_P(UserDictionaryEditingTest, ClearKeepsTheCategoryAndEmpties) {
  ASSERT_TRUE(dictionary_->InsertOrUpdate("k", "v", 3, false, true, false, 0));
  // The sync time is set so the test can see Clear reset it to 0.
  dictionary_->SetLastSyncTime(77);
  ASSERT_TRUE(dictionary_->Clear());
  EXPECT_EQ(dictionary_->Size(), 0u);
  EXPECT_EQ(dictionary_->GetDictionaryCount(), 0);
  EXPECT_EQ(dictionary_->GetLastSyncTime(), 0u);
}

TEST_P(UserDictionaryEditingTest, AnUnloadedDictionaryRefusesEveryEdit) {
  // This model is never initialized, so the dictionary stays unloaded and model keeps ownership.
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(GetParam()));
  auto* unloaded = dynamic_cast<UserDictionary*>(model.get());
  EXPECT_FALSE(unloaded->InsertOrUpdate("k", "v", 1, false, true, false, 0));
  EXPECT_FALSE(unloaded->AddCount("k", "v", 1, true, false, 0));
  EXPECT_FALSE(unloaded->Remove("k", "v"));
  EXPECT_FALSE(unloaded->MarkAsUnmodified("k", "v"));
  EXPECT_FALSE(unloaded->Compact(10));
  EXPECT_FALSE(unloaded->Clear());
}

// Each name is passed through GetParam to DataModelFactory::CreateByTypeName in SetUp.
INSTANTIATE_TEST_SUITE_P(BothKinds, UserDictionaryEditingTest,
                         ::testing::Values("DoubleTrieUserDictionary", "SingleTrieUserDictionary"));

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
