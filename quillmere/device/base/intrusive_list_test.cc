/*
 * Tests `IntrusiveList` through `Item`, which carries two links and can count its own
 * destructions. Each test builds lists over stack or heap Items, then checks their order with
 * `Values`, which walks the list with its iterator. They also check size, the null links an
 * unlinked element is left with, and which elements get deleted. Plain lists leave Items alive,
 * the `unique_ptr` flavour deletes them, and `RecordingList` checks the order in which hooks run.
 */
#include "quillmere/device/base/intrusive_list.h"

#include <cstddef>
#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quillmere {
namespace device {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An element on two lists at once; counts its destructions.
struct Item {
  explicit Item(int value, int* destroyed = nullptr) : value(value), destroyed(destroyed) {}
  ~Item() {
    if (destroyed != nullptr) ++*destroyed;
  }
  IntrusiveListLink first_link;
  IntrusiveListLink second_link;
  int value;
  int* destroyed;
};

// `first_link` is the first member of this standard-layout struct, so it sits at offset 0 and the
// default `kOffset` reaches it; lists built with this offset reach `Item` through `second_link`
// instead.
constexpr size_t kSecondLink = offsetof(Item, second_link);

template <typename List>
std::vector<int> Values(const List& list) {
  std::vector<int> values;
  for (Item* item : list) values.push_back(item->value);
  return values;
}

TEST(IntrusiveListTest, InsertEraseAndIterate) {
  Item a(1), b(2), c(3), d(4);
  IntrusiveList<Item> list;
  list.push_back(&b);
  list.push_front(&a);
  list.insert(nullptr, &d);  // null position appends
  // Inserting before d takes d's `prev` (b) as the new `prev`, so the order becomes 1, 2, 3, 4.
  list.insert(&d, &c);
  EXPECT_THAT(Values(list), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(list.front(), &a);
  EXPECT_EQ(list.back(), &d);
  EXPECT_EQ(list.next(&b), &c);
  EXPECT_EQ(list.previous(&a), nullptr);
  // `end()` holds a null link, so decrementing it jumps to the tail captured when `end()` was
  // called, which is d.
  EXPECT_EQ(*--list.end(), &d);

  EXPECT_EQ(list.erase(&b), &c);
  EXPECT_EQ(b.first_link.prev, nullptr);
  EXPECT_EQ(b.first_link.next, nullptr);
  // d is the tail, so no element follows it and `erase` returns null.
  EXPECT_EQ(list.erase(&d), nullptr);
  EXPECT_EQ(list.erase(nullptr), nullptr);
  list.pop_front();
  EXPECT_THAT(Values(list), ElementsAre(3));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front(), list.back());
  EXPECT_FALSE(list.contains(&a));
  EXPECT_TRUE(list.contains(&c));
}

TEST(IntrusiveListTest, OneElementInTwoListsThroughTwoLinks) {
  Item a(1), b(2);
  IntrusiveList<Item> first;
  IntrusiveList<Item, kSecondLink> second;
  first.push_back(&a);
  first.push_back(&b);
  second.push_back(&b);
  // The second list links through `second_link`, so its order (2, 1) is independent of the first
  // list's order.
  second.push_back(&a);
  EXPECT_THAT(Values(first), ElementsAre(1, 2));
  EXPECT_THAT(Values(second), ElementsAre(2, 1));
  second.erase(&b);
  EXPECT_THAT(Values(first), ElementsAre(1, 2));
  EXPECT_THAT(Values(second), ElementsAre(1));
}

TEST(IntrusiveListTest, SpliceMovesEverythingToTheEnd) {
  Item a(1), b(2), c(3);
  IntrusiveList<Item> list;
  IntrusiveList<Item> other;
  IntrusiveList<Item> empty;
  list.push_back(&a);
  other.push_back(&b);
  other.push_back(&c);
  // Splicing an empty list returns early and leaves this list unchanged.
  list.splice_end(&empty);
  EXPECT_THAT(Values(list), ElementsAre(1));
  list.splice_end(&other);
  EXPECT_THAT(Values(list), ElementsAre(1, 2, 3));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_THAT(Values(other), IsEmpty());
  EXPECT_EQ(other.size(), 0u);
  // The target's tail is null, so it takes the source's head directly and ends up with the
  // source's tail.
  empty.splice_end(&list);
  EXPECT_THAT(Values(empty), ElementsAre(1, 2, 3));
  EXPECT_EQ(empty.back(), &c);
}

TEST(IntrusiveListTest, PlainListOwnsNothing) {
  int destroyed = 0;
  Item a(1, &destroyed);
  {
    IntrusiveList<Item> list;
    list.push_back(&a);
  }
  EXPECT_EQ(destroyed, 0);
  // The list's destructor cleared `a`'s links without deleting `a`.
  EXPECT_EQ(a.first_link.next, nullptr);
}

TEST(IntrusiveListTest, UniquePtrListOwnsItsElements) {
  int destroyed = 0;
  {
    IntrusiveList<std::unique_ptr<Item>> list;
    list.push_back(std::make_unique<Item>(1, &destroyed));
    list.push_back(std::make_unique<Item>(2, &destroyed));
    list.push_front(std::make_unique<Item>(0, &destroyed));
    EXPECT_THAT(Values(list), ElementsAre(0, 1, 2));
    // Erasing the front hands element 0 to `OnDeallocate`, which deletes it.
    list.erase(list.front());
    EXPECT_EQ(destroyed, 1);
    // `take` unlinks element 1 without deleting it; it is destroyed when `taken` leaves scope, and
    // element 2 is deleted by the list's destructor, which makes three destructions.
    std::unique_ptr<Item> taken = list.take(list.front());
    EXPECT_EQ(taken->value, 1);
    EXPECT_THAT(Values(list), ElementsAre(2));
  }
  EXPECT_EQ(destroyed, 3);
}

// Hooks see every element added and handed back.
class RecordingList : public IntrusiveListBase<Item, 0> {
 public:
  // `clear` runs here so that the `OnDeallocate` override still receives the remaining elements.
  ~RecordingList() override { clear(); }
  std::vector<int> added, deallocated;

 protected:
  void OnAdd(Item* item) override { added.push_back(item->value); }
  void OnDeallocate(Item* item) override { deallocated.push_back(item->value); }
};

TEST(IntrusiveListTest, HooksRunOnAddEraseAndClear) {
  Item a(1), b(2), c(3);
  RecordingList list;
  list.push_back(&a);
  list.push_back(&b);
  // Inserting c before a gives the order 3, 1, 2; `erase` then deallocates 2, and `clear` works
  // from the front, deallocating 3 and then 1.
  list.insert(&a, &c);
  list.erase(&b);
  list.clear();
  EXPECT_THAT(list.added, ElementsAre(1, 2, 3));
  EXPECT_THAT(list.deallocated, ElementsAre(2, 3, 1));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace device
}  // namespace quillmere
