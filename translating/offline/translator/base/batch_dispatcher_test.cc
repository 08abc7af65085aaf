/*
 * Checks `BatchDispatcher`: how effective bounds follow from the requested bounds and `length_ub`,
 * which bucket a length falls into, the order of batches out of `DispatchAll`, reuse after
 * dispatching, moving of move-only items, and the fatal checks on broken settings. Most tests use
 * each item's own length as the item, so a batch's contents show which bucket each item went to.
 */
#include "translating/offline/translator/base/batch_dispatcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The bounds the translator requests.
const std::vector<int32_t> kTranslatorBounds = {10, 14, 19, 26, 36, 50, 70, 98, 137};

BatchDispatcherSpec Spec(std::vector<int32_t> bounds, int32_t length_ub, int32_t batch_size_ub) {
  BatchDispatcherSpec spec;
  spec.bucket_length_ub = std::move(bounds);
  spec.length_ub = length_ub;
  spec.batch_size_ub = batch_size_ub;
  return spec;
}

// Adds each length as its own item (the item is the length) and dispatches.
std::vector<std::vector<int>> DispatchLengths(const BatchDispatcherSpec& spec,
                                              const std::vector<int>& lengths) {
  // The items are ints equal to their lengths, so the returned batches can be compared to the
  // input lengths directly.
  BatchDispatcher<int> dispatcher(spec);
  for (int length : lengths) dispatcher.AddElement(length, length);
  return dispatcher.DispatchAll();
}

TEST(BatchDispatcherTest, EffectiveBounds) {
  struct Case {
    std::vector<int32_t> requested;
    int32_t length_ub;
    std::vector<int32_t> want;
  };
  // Trace for {10, 14, 19} with bound 14: 10 is kept, 14 is not below 14 and stops the loop, and
  // 14 is appended, giving {10, 14}. With bound 200, every requested bound is kept and 200 is
  // added after them.
  const std::vector<Case> cases = {
      {{}, 7, {7}},
      {{10, 14, 19}, 14, {10, 14}},
      {{10, 14, 19}, 15, {10, 14, 15}},
      {{10, 14, 19}, 5, {5}},
      {kTranslatorBounds, 128, {10, 14, 19, 26, 36, 50, 70, 98, 128}},
      {kTranslatorBounds, 137, {10, 14, 19, 26, 36, 50, 70, 98, 137}},
      {kTranslatorBounds, 200, {10, 14, 19, 26, 36, 50, 70, 98, 137, 200}},
      {kTranslatorBounds, 12, {10, 12}},
      // A bound not below the length bound ends the list, so what follows it is never checked.
      {{10, 20, 3}, 15, {10, 15}},
  };
  for (const Case& c : cases) {
    // The batch size of 4 only has to be positive; it does not affect the bounds.
    BatchDispatcher<int> dispatcher(Spec(c.requested, c.length_ub, 4));
    EXPECT_EQ(dispatcher.bucket_length_ub(), c.want) << "length_ub " << c.length_ub;
  }
}

TEST(BatchDispatcherTest, BucketIndexOfLength) {
  BatchDispatcher<int> dispatcher(Spec({10, 14}, 20, 4));
  struct Case {
    int length;
    int want;
  };
  // The effective bounds are {10, 14, 20}. For 15, lower_bound finds 20, giving index 2. 1000 is
  // clamped to 20, also giving 2. -3 is at or below 10, giving 0.
  for (const Case& c : std::vector<Case>{
           {-3, 0}, {0, 0}, {10, 0}, {11, 1}, {14, 1}, {15, 2}, {20, 2}, {1000, 2}}) {
    EXPECT_EQ(dispatcher.CalculateBucketIdx(c.length), c.want) << "length " << c.length;
  }
}

TEST(BatchDispatcherTest, BatchSizeOneKeepsCallOrder) {
  // With batch size one, every `AddElement` closes a batch at once. Call order therefore wins over
  // bucket order, and 30 lands in the last bucket.
  EXPECT_THAT(DispatchLengths(Spec({10, 14}, 20, 1), {18, 3, 12, 3, 30}),
              ElementsAre(ElementsAre(18), ElementsAre(3), ElementsAre(12), ElementsAre(3),
                          ElementsAre(30)));
}

TEST(BatchDispatcherTest, FullBatchesFirstThenPartialOnesShortestFirst) {
  // Trace with batch size 2: 5 and 7 fill bucket 0 and are queued first. 30 (clamped) and 18 fill
  // bucket 2 next. 12 is left in bucket 1 for `DispatchAll`. With batch size 3 no bucket fills, so
  // the batches come out in bucket order: (1, 2), (12), (20).
  EXPECT_THAT(DispatchLengths(Spec({10, 14}, 20, 2), {5, 12, 7, 30, 18}),
              ElementsAre(ElementsAre(5, 7), ElementsAre(30, 18), ElementsAre(12)));
  EXPECT_THAT(DispatchLengths(Spec({10, 14}, 20, 3), {20, 12, 1, 2}),
              ElementsAre(ElementsAre(1, 2), ElementsAre(12), ElementsAre(20)));
}

TEST(BatchDispatcherTest, DispatchAllEmptiesTheDispatcher) {
  // Dispatching leaves every bucket empty, so the same dispatcher can be filled again afterwards.
  BatchDispatcher<int> dispatcher(Spec({10}, 20, 2));
  EXPECT_THAT(dispatcher.DispatchAll(), IsEmpty());
  dispatcher.AddElement(3, 1);
  dispatcher.AddElement(3, 2);
  dispatcher.AddElement(15, 3);
  EXPECT_THAT(dispatcher.DispatchAll(), ElementsAre(ElementsAre(1, 2), ElementsAre(3)));
  EXPECT_THAT(dispatcher.DispatchAll(), IsEmpty());
  dispatcher.AddElement(3, 4);
  EXPECT_THAT(dispatcher.DispatchAll(), ElementsAre(ElementsAre(4)));
}

TEST(BatchDispatcherTest, MovesMoveOnlyItems) {
  BatchDispatcher<std::unique_ptr<std::string>> dispatcher(Spec({}, 8, 2));
  dispatcher.AddElement(1, std::make_unique<std::string>("a"));
  // Length 9 exceeds the only bound, 8, and is clamped into that bucket. It becomes the second
  // item and closes the batch.
  dispatcher.AddElement(9, std::make_unique<std::string>("b"));
  std::vector<std::vector<std::unique_ptr<std::string>>> batches = dispatcher.DispatchAll();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 2u);
  EXPECT_EQ(*batches[0][1], "b");
}

TEST(BatchDispatcherDeathTest, RefusesBrokenSettings) {
  // Each death message matches the text of the failing CHECK expression. For {10, 10}, the second
  // 10 fails the strictly-ascending check.
  EXPECT_DEATH(BatchDispatcher<int>(Spec({10}, 20, 0)), "batch_size_ub_ > 0");
  EXPECT_DEATH(BatchDispatcher<int>(Spec({10}, 0, 2)), "batch_spec.length_ub > 0");
  EXPECT_DEATH(BatchDispatcher<int>(Spec({10, 10}, 20, 2)),
               "bucket_length_ub_.back\\(\\) < length");
}

}  // namespace
}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating
