/*
 * Checks how MemoryEstimator counts memory. With deterministic mode on, dynamic sizes are expected
 * to round up to a power of two; without it they count as requested. Each node address is expected
 * to count once, totals to stop at the size_t maximum instead of wrapping, unknown types to come
 * back deduplicated and sorted, and a moved-from estimator to behave like a new one.
 */
#include "skarnel/base/memory_estimator.h"

#include <limits>
#include <string>
#include <typeindex>
#include <vector>

#include "gtest/gtest.h"

namespace skarnel {
namespace {

TEST(MemoryEstimatorTest, DeterministicSizesRoundUpToPowersOfTwo) {
  MemoryEstimator estimator;
  estimator.set_deterministic_for_testing(true);
  struct Case {
    size_t requested, counted;
  };
  // Each case traces one rounding: 33 goes to 64, 32 stays, 3 goes to 4, and both 0 and 1 count as
  // 1.
  for (const Case& c : std::vector<Case>{{33, 64}, {32, 32}, {0, 1}, {1, 1}, {3, 4}}) {
    EXPECT_EQ(estimator.RegisterDynamicMemory(c.requested), c.counted) << c.requested;
  }
  // The total is the sum of the counted sizes, 102, not of the requested 69.
  EXPECT_EQ(estimator.TotalMemory(), 64u + 32 + 1 + 1 + 4);
}

TEST(MemoryEstimatorTest, PlainAllocatorCountsTheRequestedSize) {
  MemoryEstimator estimator;
  int object = 0;
  EXPECT_EQ(estimator.RegisterDynamicMemory(&object, 33), 33u);
  EXPECT_EQ(estimator.RegisterDynamicMemory(17), 17u);
  EXPECT_EQ(estimator.TotalMemory(), 50u);
}

TEST(MemoryEstimatorTest, NodesCountOnce) {
  MemoryEstimator estimator;
  int node = 0;
  EXPECT_TRUE(estimator.RegisterNode(&node));
  // A repeat of the same address and a null address are both expected to return false.
  EXPECT_FALSE(estimator.RegisterNode(&node));
  EXPECT_FALSE(estimator.RegisterNode(nullptr));
}

TEST(MemoryEstimatorTest, TotalsSaturate) {
  MemoryEstimator estimator;
  estimator.RegisterMemory(std::numeric_limits<size_t>::max() - 10);
  // (max - 10) + 100 would wrap around, so the total is expected to stay at the maximum.
  estimator.RegisterDynamicMemory(100);
  EXPECT_EQ(estimator.TotalMemory(), std::numeric_limits<size_t>::max());
  MemoryEstimator deterministic;
  deterministic.set_deterministic_for_testing(true);
  // max - 1 rounds up to a power of two above the size_t range, which must also saturate.
  deterministic.RegisterDynamicMemory(std::numeric_limits<size_t>::max() - 1);
  EXPECT_EQ(deterministic.TotalMemory(), std::numeric_limits<size_t>::max());
}

TEST(MemoryEstimatorTest, UnknownTypesAreDemangledAndSorted) {
  MemoryEstimator estimator;
  EXPECT_TRUE(estimator.UnknownTypes().empty());
  estimator.RegisterUnknownTypeImpl(std::type_index(typeid(std::vector<int>)));
  estimator.RegisterUnknownTypeImpl(std::type_index(typeid(int)));
  estimator.RegisterUnknownTypeImpl(std::type_index(typeid(int)));
  estimator.RegisterUnknownTypeWithoutRtti();
  const std::vector<std::string> types = estimator.UnknownTypes();
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0], "<no rtti>");
  EXPECT_EQ(types[1], "int");
  EXPECT_EQ(types[2].rfind("std::vector<int", 0), 0u) << types[2];
}

TEST(MemoryEstimatorTest, MovingLeavesAFreshEstimator) {
  MemoryEstimator estimator;
  estimator.set_deterministic_for_testing(true);
  int node = 0;
  estimator.RegisterNode(&node);
  estimator.RegisterDynamicMemory(10);
  MemoryEstimator copy = estimator;
  EXPECT_FALSE(copy.RegisterNode(&node));
  MemoryEstimator moved = std::move(estimator);
  EXPECT_EQ(moved.TotalMemory(), 16u);
  EXPECT_TRUE(moved.deterministic_for_testing());
  EXPECT_EQ(estimator.TotalMemory(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(estimator.deterministic_for_testing());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(estimator.RegisterNode(&node));  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace skarnel
