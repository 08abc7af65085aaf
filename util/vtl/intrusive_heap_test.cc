/*
 * Tests `vtl::IntrusiveHeap` with items whose `index` field receives their heap position through
 * `ItemLink`. One test mixes pushes, removals from the middle and key changes, then pops
 * everything and checks the keys come out sorted. Another checks that misuse stops the process.
 */
#include "util/vtl/intrusive_heap.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

struct Item {
  int key;
  int64_t index = -1;
};
struct ItemLess {
  bool operator()(const Item* a, const Item* b) const { return a->key < b->key; }
};
struct ItemLink {
  void Set(Item* item, int64_t i) const { item->index = i; }
  int64_t Get(const Item* item) const { return item->index; }
};
using Heap = vtl::IntrusiveHeap<Item, ItemLess, ItemLink>;

TEST(IntrusiveHeapTest, RandomPushRemoveAdjustKeepsOrder) {
  std::mt19937 random(7);
  std::vector<Item> items(200);
  Heap heap;
  for (Item& item : items) {
    item.key = static_cast<int>(random() % 50);
    heap.Push(&item);
  }
  // Remove every third element from the middle and re-key every fifth.
  for (size_t i = 0; i < items.size(); i += 3) heap.Remove(&items[i]);
  for (size_t i = 1; i < items.size(); i += 5) {
    // Skips removed items, since `Adjust` stops the process for an element outside the heap.
    if (!heap.Contains(&items[i])) continue;
    // New keys range from -25 to 74, so adjusted items move both up and down.
    items[i].key = static_cast<int>(random() % 100) - 25;
    heap.Adjust(&items[i]);
  }
  // Removal must reset the stored index to -1.
  for (size_t i = 0; i < items.size(); i += 3) EXPECT_EQ(items[i].index, -1);
  std::vector<int> popped;
  while (!heap.empty()) {
    Item* top = heap.top();
    popped.push_back(top->key);
    heap.Remove(top);
  }
  EXPECT_TRUE(std::is_sorted(popped.begin(), popped.end()));
  // Indices 0, 3, …, 198 remove 67 items, which is (200+2)/3, leaving 133.
  EXPECT_EQ(popped.size(), items.size() - (items.size() + 2) / 3);
}

TEST(IntrusiveHeapDeathTest, MisuseStops) {
  Heap heap;
  Item outside{1};
  EXPECT_DEATH(heap.top(), "!empty\\(\\)");
  EXPECT_DEATH(heap.Remove(&outside), "Contains\\(t\\)");
}

}  // namespace
