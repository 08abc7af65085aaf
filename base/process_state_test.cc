/*
 * Checks that ReportChange refuses a null message, logs nothing at the default verbosity, and logs
 * exactly one formatted line once verbosity 1 is set.
 */
#include "base/process_state.h"

#include "absl/log/globals.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace {

TEST(ProcessStateTest, ReportsAtVerbosityOne) {
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(base::process_state::ReportChange(nullptr, "x"));
  EXPECT_TRUE(base::process_state::ReportChange(base::process_state::kInitVorpexDone, nullptr));
  EXPECT_TRUE(log.texts().empty());

  // The module name matches the source file's base name, which is how absl selects per-module
  // verbosity.
  absl::SetVLogLevel("process_state", 1);
  EXPECT_TRUE(base::process_state::ReportChange(base::process_state::kTestStart, "case"));
  absl::SetVLogLevel("process_state", 0);
  EXPECT_THAT(log.texts(), testing::ElementsAre("Process state change notification: TestStart case"));
  EXPECT_STREQ(base::process_state::kShutdownBegin->name, "ShutdownBegin");
}

}  // namespace
