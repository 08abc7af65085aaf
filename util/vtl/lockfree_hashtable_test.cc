/*
 * Tests `vtl::LockFreeHashMap` with string keys. The tests cover the 0.7 growth threshold and
 * entries that keep their address across growth. They also check that `try_emplace` never
 * overwrites, that `FindAndErase` erases and iteration skips erased entries, and that reader
 * threads always find an entry while a writer grows the table. A final test checks that erasing
 * with an iterator from a replaced bucket array stops the process.
 */
#include "util/vtl/lockfree_hashtable.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "absl/container/internal/hash_function_defaults.h"
#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"

namespace {

using Map = vtl::LockFreeHashMap<std::string, int, absl::container_internal::StringHash,
                                 absl::container_internal::StringEq>;

// Growth is checked before each insert, when `count * 0.7 <= size`. With 4 buckets, 2.8 <= 3
// triggers on the 4th insert. With 8 buckets, 5.6 <= 6 triggers on the 7th, and with 16 buckets,
// 11.2 <= 12 triggers on the 13th.
TEST(LockFreeHashTableTest, GrowsAtSeventyPercentAndKeepsReferences) {
  Map map(4);
  EXPECT_EQ(map.bucket_count(), 4u);
  std::vector<const int*> addresses;
  std::vector<size_t> bucket_counts;
  for (int i = 0; i < 13; ++i) {
    auto [it, inserted] = map.try_emplace(absl::StrCat("key", i), i);
    ASSERT_TRUE(inserted);
    // Addresses are recorded at insertion so that moves during later growth can be detected.
    addresses.push_back(&it->second);
    bucket_counts.push_back(map.bucket_count());
  }
  // Grows to 8 on the 4th entry, to 16 on the 7th and to 32 on the 13th.
  EXPECT_EQ(bucket_counts[2], 4u);
  EXPECT_EQ(bucket_counts[3], 8u);
  EXPECT_EQ(bucket_counts[5], 8u);
  EXPECT_EQ(bucket_counts[6], 16u);
  EXPECT_EQ(bucket_counts[11], 16u);
  EXPECT_EQ(bucket_counts[12], 32u);
  for (int i = 0; i < 13; ++i) {
    auto it = map.find(absl::string_view(absl::StrCat("key", i)));
    ASSERT_NE(it, map.end()) << i;
    EXPECT_EQ(&it->second, addresses[i]) << "entry " << i << " moved";
    EXPECT_EQ(it->second, i);
  }
  EXPECT_EQ(map.size(), 13u);
}

TEST(LockFreeHashTableTest, TryEmplaceKeepsTheFirstValue) {
  // Size 0 gives one bucket. The first insert does not grow, since 0.7 <= 0 is false.
  Map map(0);
  EXPECT_EQ(map.bucket_count(), 1u);
  EXPECT_TRUE(map.try_emplace(std::string("a"), 1).second);
  auto [it, inserted] = map.try_emplace(std::string("a"), 2);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(it->second, 1);
}

TEST(LockFreeHashTableTest, EraseRetiresTheEntryAndIterationSeesTheRest) {
  Map map(4);
  for (int i = 0; i < 20; ++i) map.try_emplace(absl::StrCat(i), i);
  // The pointer is taken before the erase, which must not move or free other entries.
  const int* kept = &map.find(std::string("7"))->second;
  EXPECT_NE(map.FindAndErase(std::string("3")), nullptr);
  // A second erase of the same key finds nothing and returns null.
  EXPECT_EQ(map.FindAndErase(std::string("3")), nullptr);
  EXPECT_EQ(map.find(std::string("3")), map.end());
  EXPECT_EQ(*kept, 7);
  int seen = 0;
  for (auto it = map.begin(); it != map.end(); ++it) ++seen;
  EXPECT_EQ(seen, 19);
  EXPECT_EQ(map.size(), 19u);
}

// Four readers look up `anchor` while 5000 inserts force repeated growth. Any failed or wrong
// lookup counts as a miss.
TEST(LockFreeHashTableTest, ReadersRunWhileAWriterGrowsTheTable) {
  Map map(4);
  map.try_emplace(std::string("anchor"), -1);
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto it = map.find(absl::string_view("anchor"));
        if (it == map.end() || it->second != -1) misses.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 5000; ++i) map.try_emplace(absl::StrCat("k", i), i);
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(map.size(), 5001u);
}

TEST(LockFreeHashTableDeathTest, EraseWithAStaleIteratorDies) {
  Map map(4);
  map.try_emplace(std::string("a"), 1);
  auto stale = map.find(std::string("a"));
  // These inserts grow the table, so `stale` still points into the old bucket array, which erase
  // rejects.
  for (int i = 0; i < 10; ++i) map.try_emplace(absl::StrCat(i), i);
  EXPECT_DEATH(map.erase(stale), "Invalid iterator");
}

}  // namespace
