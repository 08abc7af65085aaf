#include "i18n/input/engine/lib/viterbi/top_n_vector.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace {

using ::testing::UnorderedElementsAreArray;

struct Better {
  bool operator()(float a, float b) const { return a > b; }
};

std::vector<float> Kept(const TopNVector<float, Better>& v) {
  std::vector<float> kept;
  for (size_t i = 0; i < v.size(); ++i) kept.push_back(v[i]);
  return kept;
}

TEST(TopNVectorTest, KeepsTheBest) {
  struct Case {
    std::vector<float> pushed;
    std::vector<float> kept;
  };
  for (const Case& c : std::vector<Case>{{{1, 2, 3, 4}, {3, 4}},
                                         {{1, 2, 3, 4, 3.5}, {4, 3.5}},
                                         {{4, 3, 2}, {4, 3}},
                                         {{3, 4, 3}, {3, 4}},
                                         {{5}, {5}}}) {
    TopNVector<float, Better> v(2);
    for (float x : c.pushed) v.push(x);
    EXPECT_THAT(Kept(v), UnorderedElementsAreArray(c.kept)) << ::testing::PrintToString(c.pushed);
  }
}

// The storage order after the limit is exactly what the standard heap steps leave.
TEST(TopNVectorTest, OrderFollowsTheStandardHeapSteps) {
  const std::vector<float> pushed = {5, 1, 4, 2, 8, 7, 3, 9, 6, 0.5};
  TopNVector<float, Better> v(4);
  std::vector<float> model;
  for (float x : pushed) {
    v.push(x);
    if (model.size() < 5) {
      model.push_back(x);
      if (model.size() == 5) {
        std::make_heap(model.begin(), model.end(), Better());
        std::pop_heap(model.begin(), model.end(), Better());
      }
    } else if (x > model.front()) {
      model.back() = x;
      std::push_heap(model.begin(), model.end(), Better());
      std::pop_heap(model.begin(), model.end(), Better());
    }
  }
  EXPECT_EQ(Kept(v), std::vector<float>(model.begin(), model.begin() + 4));
  EXPECT_EQ(v.back(), 6);
}

TEST(TopNVectorTest, PopRemovesTheWorstAndZeroLimitKeepsNothing) {
  TopNVector<float, Better> v(3);
  for (float x : {2.0f, 9.0f, 4.0f}) v.push(x);
  v.pop();
  EXPECT_THAT(Kept(v), UnorderedElementsAreArray({9.0f, 4.0f}));
  TopNVector<float, Better> none(0);
  none.push(1);
  EXPECT_TRUE(none.empty());
}

// After an element was raised in place, the next push must still drop the true worst.
TEST(TopNVectorTest, RestoreHeapAfterARaise) {
  TopNVector<float, Better> v(2);
  for (float x : {1.0f, 2.0f, 3.0f}) v.push(x);  // full: 2 and 3 kept, 2 the worst
  ASSERT_EQ(v.back(), 2);
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == 2) v[i] = 5;
  }
  v.restore_heap();
  EXPECT_EQ(v.back(), 3);
  v.push(4);
  EXPECT_THAT(Kept(v), UnorderedElementsAreArray({5.0f, 4.0f}));
}

// Limits come from model settings: a huge one reserves no more than a small one and still keeps
// every element pushed.
TEST(TopNVectorTest, HugeLimitsReserveLittleAndKeepEverything) {
  for (size_t limit : {size_t{1} << 40, std::numeric_limits<size_t>::max()}) {
    TopNVector<float, Better> v(limit);
    EXPECT_LE(v.capacity(), (TopNVector<float, Better>::kMaxReserved + 1));
    for (int i = 0; i < 5000; ++i) v.push(static_cast<float>(i));
    EXPECT_EQ(v.size(), 5000u);
    v.pop();
    EXPECT_EQ(v.size(), 4999u);
    EXPECT_EQ(v.back(), 1.0f);
  }
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
