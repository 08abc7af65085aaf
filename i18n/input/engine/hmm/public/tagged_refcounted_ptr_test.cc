/*
 * Checks TaggedRefcountedPtr's reference counting: a handle made with one reference and given a
 * second one survives the first DecRef, keeps its tag, and deletes its value on the last DecRef;
 * references dropped on several threads at once delete the value exactly once.
 */
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Counts its destructions.
struct Tracked {
  // Writes its count into an int owned by the test, which outlives both the value and the handle.
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  ~Tracked() { ++*destroyed; }
  int* destroyed;
};

TEST(TaggedRefcountedPtrTest, LastDecRefDeletesTheValue) {
  int destroyed = 0;
  auto* handle = new TaggedRefcountedPtr<Tracked>(new Tracked(&destroyed));
  EXPECT_EQ(handle->ref_count(), 1);
  EXPECT_EQ(handle->tag(), 0);
  handle->IncRef();
  handle->set_tag(1);
  EXPECT_FALSE(handle->DecRef());
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(handle->tag(), 1);
  EXPECT_TRUE(handle->DecRef());
  EXPECT_EQ(destroyed, 1);
}

TEST(TaggedRefcountedPtrTest, ReferencesMayBeDroppedOnManyThreads) {
  int destroyed = 0;
  auto* handle = new TaggedRefcountedPtr<Tracked>(new Tracked(&destroyed));
  constexpr int kThreads = 8;
  for (int i = 1; i < kThreads; ++i) handle->IncRef();
  std::vector<std::thread> threads;
  std::vector<int> last(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own slot of last, and the joins below order these writes and the
    // one deletion before the test reads them.
    threads.emplace_back([handle, &last, i] { last[i] = handle->DecRef() ? 1 : 0; });
  }
  for (std::thread& thread : threads) thread.join();
  int lasts = 0;
  for (int l : last) lasts += l;
  EXPECT_EQ(lasts, 1);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
