/*
 * Tests `Singleton`: eight threads racing on the first `get` must construct one `Counted` and all
 * see its pointer, and a type with `Init` must see `Init` run after construction.
 */
#include "base/singleton.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Counts constructions across every thread; a count of 1 proves creation ran once.
std::atomic<int> constructions{0};

struct Counted {
  Counted() { constructions.fetch_add(1); }
  int value = 7;
};

struct WithInit {
  // This overwrites the member default of 0, so reading 42 proves `Init` ran after the
  // constructor.
  void Init() { value = 42; }
  int value = 0;
};

TEST(SingletonTest, ConcurrentFirstCallsShareOneInstance) {
  std::vector<std::thread> threads;
  std::vector<Counted*> seen(8, nullptr);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&seen, i] { seen[i] = Singleton<Counted>::get(); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(constructions.load(), 1);
  for (Counted* instance : seen) EXPECT_EQ(instance, Singleton<Counted>::get());
  EXPECT_EQ(Singleton<Counted>::get()->value, 7);
}

TEST(SingletonTest, InitRunsAfterConstruction) {
  EXPECT_EQ(Singleton<WithInit>::get()->value, 42);
}

}  // namespace
