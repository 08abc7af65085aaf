/*
 * Checks the default of each start-up flag, silent_init included, and that a legacy flag can be
 * looked up by name with its value, type text and defining file.
 */
#include "base/startup_flags.h"

#include <string>

#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "base/vorpex_initializer.h"
#include "gtest/gtest.h"

namespace {

TEST(StartupFlagsTest, Defaults) {
  EXPECT_TRUE(absl::GetFlag(FLAGS_silent_init));
  EXPECT_EQ(absl::GetFlag(FLAGS_chroot), "");
  EXPECT_EQ(absl::GetFlag(FLAGS_coredump_timeout), 300);
  EXPECT_EQ(FLAGS_uid, "");
  EXPECT_EQ(FLAGS_gid, "=uid");
  EXPECT_EQ(FLAGS_data_version, "");
  EXPECT_EQ(FLAGS_nice_priority_level, 0);
  EXPECT_TRUE(FLAGS_syslog_on_start);
  EXPECT_EQ(FLAGS_temp_bad_calls_before_init_vorpex_returns_action, 3);
  EXPECT_EQ(FLAGS_temp_grandfathered_bad_calls_before_init_vorpex_returns_action, -1);
}

TEST(StartupFlagsTest, LegacyFlagsAreFoundByName) {
  std::string value;
  ASSERT_TRUE(GetCommandLineOption("gid", &value));
  EXPECT_EQ(value, "=uid");
  CommandLineFlagInfo info = GetCommandLineFlagInfoOrDie("nice_priority_level");
  EXPECT_EQ(info.type, "int32");
  // Only the tail of the recorded path is compared, so any leading directories are accepted.
  EXPECT_TRUE(absl::EndsWith(info.filename, "base/startup_flags.cc")) << info.filename;
}

}  // namespace
