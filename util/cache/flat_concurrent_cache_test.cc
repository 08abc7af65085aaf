#include "util/cache/flat_concurrent_cache.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "util/cache/short_string.h"

namespace util {
namespace cache {

class FlatConcurrentCacheTestPeer {
 public:
  template <typename Cache>
  static int count(const Cache& cache) {
    return cache.buckets_[0].count;
  }
  template <typename Cache>
  static int clock(const Cache& cache) {
    return cache.buckets_[0].clock;
  }
  template <typename Cache>
  static int stamp(const Cache& cache, int slot) {
    return cache.buckets_[0].stamps[slot];
  }
};

namespace {

using Peer = FlatConcurrentCacheTestPeer;
using Key = NUVIOx_strings::ShortString<15u, false>;
// Capacities up to nine give a single bucket, so every key competes for the same slots.
using SmallCache = FlatConcurrentCache<int, int>;

TEST(FlatConcurrentCacheTest, BucketCounts) {
  struct Case {
    uint64_t capacity, buckets;
  };
  for (const Case& c :
       std::vector<Case>{{0, 0}, {1, 1}, {9, 1}, {10, 2}, {18, 2}, {19, 3}, {212, 24}, {424, 48}}) {
    EXPECT_EQ(SmallCache(c.capacity).num_buckets(), c.buckets) << c.capacity;
  }
}

TEST(FlatConcurrentCacheTest, ZeroCapacityHoldsNothing) {
  FlatConcurrentCache<int, int> cache(0);
  cache.Insert(1, 2);
  int value = 7;
  EXPECT_FALSE(cache.Lookup(1, &value));
  EXPECT_EQ(value, 7);
}

TEST(FlatConcurrentCacheTest, LookupAndReplace) {
  SmallCache cache(9);
  int value = -1;
  EXPECT_FALSE(cache.Lookup(1, &value));
  EXPECT_EQ(value, -1);
  cache.Insert(1, 10);
  cache.Insert(2, 20);
  EXPECT_TRUE(cache.Lookup(1, &value));
  EXPECT_EQ(value, 10);
  cache.Insert(1, 11);  // replaces, counts as a use, adds no slot
  EXPECT_EQ(Peer::count(cache), 2);
  EXPECT_TRUE(cache.Lookup(1, &value));
  EXPECT_EQ(value, 11);
}

TEST(FlatConcurrentCacheTest, EvictsLeastRecentlyUsed) {
  SmallCache cache(9);
  for (int key = 0; key < 9; ++key) cache.Insert(key, key);
  int value;
  // All inserted with the same stamp; a found entry gets a newer one.
  ASSERT_TRUE(cache.Lookup(0, &value));
  cache.Insert(9, 9);  // ties among 1..8: the lowest slot (key 1) goes
  EXPECT_TRUE(cache.Lookup(0, &value));
  EXPECT_FALSE(cache.Lookup(1, &value));
  // Keys 2..8 still hold the oldest stamp, and key 9 was stamped with the clock at insertion.
  cache.Insert(10, 10);
  EXPECT_FALSE(cache.Lookup(2, &value));
  for (int key : {0, 3, 4, 5, 6, 7, 8, 9, 10}) EXPECT_TRUE(cache.Lookup(key, &value)) << key;
  EXPECT_EQ(Peer::count(cache), 9);
}

TEST(FlatConcurrentCacheTest, FreshEntryCarriesCurrentClock) {
  SmallCache cache(9);
  int value;
  for (int key = 0; key < 9; ++key) cache.Insert(key, key);
  for (int key = 0; key < 9; ++key) ASSERT_TRUE(cache.Lookup(key, &value));  // stamps 1..9
  cache.Insert(100, 100);  // evicts key 0 (stamp 1) into slot 0, stamped 9 without a tick
  EXPECT_EQ(Peer::stamp(cache, 0), 9);
  EXPECT_EQ(Peer::clock(cache), 9);
  ASSERT_TRUE(cache.Lookup(1, &value));  // stamps: slot 0 = 9, slot 1 = 10
  for (int key = 2; key < 8; ++key) ASSERT_TRUE(cache.Lookup(key, &value));
  // Slot 8 (key 8, stamp 9) and slot 0 (key 100, stamp 9) tie: the lower slot goes.
  cache.Insert(101, 101);
  EXPECT_FALSE(cache.Lookup(100, &value));
  EXPECT_TRUE(cache.Lookup(8, &value));
}

TEST(FlatConcurrentCacheTest, ClockWrapHalvesStamps) {
  SmallCache cache(9);
  int value;
  cache.Insert(0, 0);
  cache.Insert(1, 1);
  while (Peer::clock(cache) < 255) ASSERT_TRUE(cache.Lookup(1, &value));
  EXPECT_EQ(Peer::stamp(cache, 1), 255);
  ASSERT_TRUE(cache.Lookup(0, &value));
  EXPECT_EQ(Peer::clock(cache), 128);
  EXPECT_EQ(Peer::stamp(cache, 0), 128);
  EXPECT_EQ(Peer::stamp(cache, 1), 127);
}

TEST(FlatConcurrentCacheTest, ShortStringKeys) {
  FlatConcurrentCache<Key, std::string> cache(212);
  const std::string long_key = "1zh-Hant-TW-u-ca-buddhist";
  cache.Insert(Key(long_key), "long");
  cache.Insert(Key("1en-US"), "short");
  std::string value;
  EXPECT_TRUE(cache.Lookup(Key(long_key), &value));
  EXPECT_EQ(value, "long");
  EXPECT_FALSE(cache.Lookup(Key(long_key.substr(0, 24)), &value));
  EXPECT_FALSE(cache.Lookup(Key(long_key + "x"), &value));
  EXPECT_TRUE(cache.Lookup(Key("1en-US"), &value));
  EXPECT_EQ(value, "short");
}

TEST(FlatConcurrentCacheTest, ManyThreads) {
  FlatConcurrentCache<int, std::string> cache(424);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      std::string value;
      for (int i = 0; i < 5000; ++i) {
        const int key = (i * 7 + t) % 600;
        if (cache.Lookup(key, &value)) {
          ASSERT_EQ(value, absl::StrCat("v", key));
        } else {
          cache.Insert(key, absl::StrCat("v", key));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(ShortStringTest, InlineAndHeap) {
  Key empty;
  EXPECT_EQ(empty.view(), "");
  EXPECT_EQ(sizeof(Key), 16u);

  Key s("en-US");
  EXPECT_EQ(s.view(), "en-US");
  s.append("-u-ca-gregory", 13);  // 18 bytes: moves to the heap
  EXPECT_EQ(s.view(), "en-US-u-ca-gregory");
  s.assign("abcdefghijklmnopq", 17);  // reuses the heap block
  EXPECT_EQ(s.view(), "abcdefghijklmnopq");
  s.assign("xyz", 3);  // back inline
  EXPECT_EQ(s.view(), "xyz");
  s.append("0123456789ab", 12);  // exactly 15: still inline
  EXPECT_EQ(s.view(), "xyz0123456789ab");

  Key heap(std::string(40, 'a'));
  Key copy = heap;
  Key moved = std::move(heap);
  EXPECT_EQ(copy, moved);
  EXPECT_EQ(copy.view(), std::string(40, 'a'));
  copy = Key("short");
  EXPECT_NE(copy, moved);
  copy.assign(copy.data() + 1, 3);  // from its own bytes
  EXPECT_EQ(copy.view(), "hor");
}

TEST(ShortStringTest, HashMatchesStringView) {
  const std::string text = "zh-Hant-TW-u-nu-hanidec";
  EXPECT_EQ(absl::Hash<Key>()(Key(text)), absl::Hash<absl::string_view>()(text));
  EXPECT_EQ(absl::Hash<Key>()(Key("en")), absl::Hash<absl::string_view>()("en"));
}

}  // namespace
}  // namespace cache
}  // namespace util
