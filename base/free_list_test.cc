/*
 * Exercises FreeList and ThreadSafeFreeList with Counted, whose static live count rises in each
 * constructor and falls in each destructor, so a test can tell whether a Delete cached an object
 * or destroyed it. The tests check that a pool caches at most its length, hands back the last
 * cached object first, destroys what does not fit and skips null pointers. They also check that
 * turning off use_freelists makes every Delete destroy, and that the thread-safe pool copes with
 * four threads at once.
 */
#include "base/free_list.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gtest/gtest.h"

namespace {

// Counts live objects.
struct Counted {
  Counted() { ++live; }
  ~Counted() { --live; }
  // Shared by every test in this file.
  static int live;
};
int Counted::live = 0;

TEST(FreeListTest, CachesUpToItsLengthAndHandsOutLastCachedFirst) {
  FreeList<Counted> pool(2);
  Counted* a = pool.New();
  Counted* b = pool.New();
  Counted* c = pool.New();
  EXPECT_EQ(Counted::live, 3);
  // a and b fill the two-slot cache, so deleting c below finds no room and destroys c, and live
  // drops from 3 to 2.
  pool.Delete(a);
  pool.Delete(b);
  EXPECT_EQ(pool.DebugString(), "size: 2, max_length: 2\n");
  // The test expects CanDelete to be false for a pointer already in the cache and true for c, even
  // though the cache is full.
  EXPECT_FALSE(pool.CanDelete(a));
  EXPECT_TRUE(pool.CanDelete(c));
  pool.Delete(c);
  EXPECT_EQ(pool.size(), 2);
  EXPECT_EQ(Counted::live, 2) << "the third delete destroys";
  // Last in, first out: b was cached after a, so b comes back first.
  EXPECT_EQ(pool.New(), b);
  EXPECT_EQ(pool.New(), a);
  Counted* fresh = pool.New();
  EXPECT_EQ(Counted::live, 3);
  Counted* objects[3] = {a, b, fresh};
  // Into an empty two-slot cache: a and b are kept and fresh is destroyed. Clear then destroys the
  // two cached objects, leaving 0 alive.
  pool.DeleteMany(objects, 3);
  pool.Clear();
  EXPECT_EQ(Counted::live, 0);
  {
    FreeList<Counted>::UniquePtr held = pool.NewUniquePtr();
    EXPECT_EQ(Counted::live, 1);
  }
  EXPECT_EQ(pool.size(), 1) << "the unique pointer gives its object back to the pool";
}

TEST(FreeListTest, WithoutFreeListsEveryDeleteDestroys) {
  // Restores use_freelists when the test ends, so the false set below stays inside this test.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_use_freelists, false);
  FreeList<Counted> pool(2);
  pool.Delete(pool.New());
  EXPECT_EQ(pool.size(), 0);
  EXPECT_EQ(Counted::live, 0);
}

TEST(ThreadSafeFreeListTest, CachesUpToItsLengthAndSkipsNulls) {
  ThreadSafeFreeList<Counted> pool(2);
  // The null in slot 1 is passed on purpose. Of the three real objects, two fill the cache and one
  // is destroyed, leaving live at 2.
  Counted* objects[4] = {pool.New(), nullptr, pool.New(), pool.New()};
  EXPECT_EQ(Counted::live, 3);
  pool.DeleteMany(objects, 4);
  EXPECT_EQ(pool.size(), 2);
  EXPECT_EQ(Counted::live, 2);
  EXPECT_EQ(pool.DebugString(), "size: 2, max_length: 2\n");
  Counted* taken[3];
  // Takes the two cached objects and builds one fresh one, so the cache empties and live goes back
  // to 3.
  pool.NewMany(taken, 3);
  EXPECT_EQ(pool.size(), 0);
  EXPECT_EQ(Counted::live, 3);
  // Three deletes into a two-slot cache keep two and destroy one, and Clear destroys the two that
  // were kept.
  for (Counted* object : taken) pool.Delete(object);
  pool.Clear();
  EXPECT_EQ(Counted::live, 0);
}

TEST(ThreadSafeFreeListTest, ObjectsMayBeReturnedOnOtherThreads) {
  ThreadSafeFreeList<int> pool(8);
  std::vector<std::thread> threads;
  std::atomic<int> handed_out{0};
  for (int t = 0; t < 4; ++t) {
    // Each thread takes and returns an object 1000 times, so objects move in and out of the shared
    // cache while other threads are using it.
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        int* object = pool.New();
        ++handed_out;
        pool.Delete(object);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(handed_out, 4000);
  EXPECT_LE(pool.size(), 8);
}

}  // namespace
