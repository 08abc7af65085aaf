/*
 * Checks that the fiber name is kept per thread and is stored as the caller's own view.
 */
#include "thread/fiber_name.h"

#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace thread {
namespace {

TEST(FiberNameTest, ViewIsKeptPerThreadWithoutCopying) {
  static const char kName[] = "worker-7";
  InternalSetCurrentFiberName(kName);
  // Comparing data pointers rather than contents proves that the view itself was stored.
  EXPECT_EQ(InternalGetCurrentFiberName().data(), kName);
  std::string other_seen = "unset";
  std::thread([&] { other_seen = std::string(InternalGetCurrentFiberName()); }).join();
  // A new thread has never set its slot, so it sees the empty name.
  EXPECT_EQ(other_seen, "");
  InternalSetCurrentFiberName(absl::string_view());
  EXPECT_TRUE(InternalGetCurrentFiberName().empty());
}

}  // namespace
}  // namespace thread
