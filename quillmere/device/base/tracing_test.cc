/*
 * Checks the warning that tracing setup logs when a trace save path is set but trace support is
 * not built in. Each `InitializeTracing` call should give one warning, and an empty path should
 * give no log text at all. Each test restores all flags on exit through `absl::FlagSaver`.
 */
#include "quillmere/device/base/tracing.h"

#include <string>

#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"
#include "tracing/flags.h"

namespace quillmere {
namespace device {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kWarning[] =
    "TAVEL trace save requested but TAVEL is not compiled in. Enable by building with "
    "--define=GLOBAL_TAVEL_ENABLE=1.";

TEST(TracingTest, WarnsOnEveryInitializeWhenASaveIsRequested) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_quillmere_save_tavel, "/tmp/trace.tvl");
  testing_util::ScopedLogCollector log;
  InitializeTracing();
  InitializeTracing();
  FlushTrace();
  // Two calls give two identical warnings, so the warning is not deduplicated across calls.
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), ElementsAre(kWarning, kWarning));
}

TEST(TracingTest, SilentWithoutASavePath) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_quillmere_save_tavel, "");
  testing_util::ScopedLogCollector log;
  InitializeTracing();
  FlushTrace();
  EXPECT_THAT(log.texts(), IsEmpty());
}

}  // namespace
}  // namespace device
}  // namespace quillmere
