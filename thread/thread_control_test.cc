/*
 * Checks that asking for background threads fixes the answer, so turning them off afterwards dies,
 * and that SetFlagIfDefault changes only a flag still at its default and ignores null arguments.
 */
#include "thread/thread_control.h"

#include <cstdint>

#include "base/commandlineflags.h"
#include "gtest/gtest.h"

DEFINE_LEGACY_FLAG(int32_t, thread_control_test_value, 7, "Test flag.");

namespace {

TEST(DeprecatedThreadControlDeathTest, AvoidingThreadsAfterTheyWereAllowedDies) {
  EXPECT_TRUE(thread::DeprecatedThreadControl::BackgroundThreadsAllowed());
  EXPECT_DEATH(thread::DeprecatedThreadControl::AvoidBackgroundThreads(),
               "Error: Attempt to make single threaded after threads started");
}

TEST(SetFlagIfDefaultTest, SetsOnlyAFlagStillAtItsDefault) {
  // This first call moves the flag off its default of 7, so every later call leaves it at 8.
  thread::SetFlagIfDefault("thread_control_test_value", "8");
  EXPECT_EQ(FLAGS_thread_control_test_value, 8);
  thread::SetFlagIfDefault("thread_control_test_value", "9");
  EXPECT_EQ(FLAGS_thread_control_test_value, 8);
  thread::SetFlagIfDefault(nullptr, "9");
  thread::SetFlagIfDefault("thread_control_test_value", nullptr);
  EXPECT_EQ(FLAGS_thread_control_test_value, 8);
}

}  // namespace
