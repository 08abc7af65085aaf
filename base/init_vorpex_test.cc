// Start-up runs once per process, so every test that starts the process does it in a freshly
// started child ("threadsafe" death tests re-run this binary, whose main does not start up).
#include "base/init_vorpex.h"

#include <stdlib.h>

#include <string>

#include "absl/base/attributes.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/globals.h"
#include "absl/strings/match.h"
#include "base/mlock.h"
#include "base/startup_flags.h"
#include "base/vorpex_initializer.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// Bumped by the init_vorpex_test_counter module, so it counts how often start-up ran the module
// initialisers.
int module_runs = 0;
// How many early checks the legacy_flag_files module makes each time it runs.
int early_checks_per_run = 0;

// Starts the process with a one-element argument vector.
void StartUp() {
  // Static so the name and the argument array outlive this call.
  static char program[] = "init_vorpex_test";
  static char* args[] = {program, nullptr};
  int argc = 1;
  char** argv = args;
  InitVorpex(program, &argc, &argv, true);
}

// Each non-zero return names the check that failed. 1 means state was already present before
// start-up. 2 means the module counter, start time or done state is wrong afterwards. 3 means
// silent_init was not cleared.
int StartUpOnceChild() {
  if (!GetStartTime().empty() || base::InitVorpexState::IsDone() || module_runs != 0) return 1;
  StartUp();
  if (module_runs != 1 || GetStartTime().empty() || !base::InitVorpexState::IsDone()) return 2;
  if (absl::GetFlag(FLAGS_silent_init)) return 3;
  // Returns at once, because start-up has already notified.
  base::InitVorpexState::Wait();
  return 0;
}

}  // namespace

// Defined by the REGISTER_MODULE_INITIALIZER uses in init_vorpex.cc, so the tests can call Require
// on them directly.
extern VorpexInitializer vorpex_initializer_module_command_line_flags_parsing;
extern VorpexInitializer vorpex_initializer_module_command_line_flags_parsed;

REGISTER_MODULE_INITIALIZER(init_vorpex_test_counter, { ++module_runs; });

// An allow-listed module that uses files before start-up has finished.
REGISTER_MODULE_INITIALIZER(legacy_flag_files, {
  for (int i = 0; i < early_checks_per_run; ++i) CheckInitVorpexIsDone("File");
});

namespace {

TEST(InitVorpexDeathTest, RunsTheInitializersOnce) {
  // The threadsafe style re-runs this binary, so each child starts with start-up not yet run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EQ(GetStartTime(), "");
  EXPECT_EXIT(std::exit(StartUpOnceChild()), ExitedWithCode(0), "");
}

TEST(InitVorpexDeathTest, SecondCallStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second call finds the state no longer BEFORE, and the CHECK_EQ text names the comparison.
  EXPECT_DEATH(
      {
        StartUp();
        StartUp();
      },
      "previous_init_vorpex_state == BEFORE_INIT_VORPEX");
}

TEST(InitVorpexDeathTest, SilentByDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartUp();
        std::exit(0);
      },
      ExitedWithCode(0), AllOf(Not(HasSubstr("Process id")), Not(HasSubstr("argv[0]"))));
  // Clearing silent_init before start-up turns the process information on.
  EXPECT_EXIT(
      {
        absl::SetFlag(&FLAGS_silent_init, false);
        StartUp();
        std::exit(0);
      },
      ExitedWithCode(0),
      AllOf(HasSubstr("Process id "), HasSubstr("Current working directory "),
            HasSubstr("Current timezone is "), HasSubstr("argv[0]: 'init_vorpex_test'")));
}

TEST(InitVorpexDeathTest, GroupAndUserAreOnlyLogged) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "=uid" with an empty uid leaves gid empty, so neither a group nor a user line is logged.
  EXPECT_EXIT(
      {
        absl::SetGlobalVLogLevel(1);
        absl::SetFlag(&FLAGS_silent_init, false);
        FLAGS_gid = "=uid";
        FLAGS_uid = "";
        StartUp();
        std::exit(0);
      },
      ExitedWithCode(0), AllOf(Not(HasSubstr("change to group")), Not(HasSubstr("setuid"))));
  // The child exits 0 only if gid took the uid's value; both steps are then logged at VLOG(1)
  // without changing anything.
  EXPECT_EXIT(
      {
        absl::SetGlobalVLogLevel(1);
        absl::SetFlag(&FLAGS_silent_init, false);
        FLAGS_gid = "=uid";
        FLAGS_uid = "bob";
        StartUp();
        std::exit(FLAGS_gid == "bob" ? 0 : 1);
      },
      ExitedWithCode(0),
      AllOf(HasSubstr("Running on Linux.  No attempt to change to group bob"),
            HasSubstr("Running on Linux.  No attempt to setuid to user bob")));
}

TEST(InitVorpexDeathTest, MlockStyleAndHint) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VORPEX_MLOCK_HINT", "bogus", 1);
        StartUp();
        std::exit(absl::GetFlag(FLAGS_mlock_style).empty() ? 0 : 1);
      },
      ExitedWithCode(0),
      HasSubstr("invalid mlock_style value: must be '', 'none', 'startup', 'all', 'executable', "
                "'executable-all', or 'executable-hot',  not: 'bogus'"));
  // A non-empty flag wins, so the bogus hint is never read or reported.
  EXPECT_EXIT(
      {
        setenv("VORPEX_MLOCK_HINT", "bogus", 1);
        absl::SetFlag(&FLAGS_mlock_style, "none");
        StartUp();
        std::exit(absl::GetFlag(FLAGS_mlock_style) == "none" ? 0 : 1);
      },
      ExitedWithCode(0), Not(HasSubstr("invalid mlock_style")));
}

TEST(InitVorpexTest, ValidMlockStyles) {
  for (const char* style :
       {"", "none", "startup", "all", "executable", "executable-hot", "executable-all"}) {
    EXPECT_TRUE(base::internal::IsValidMlockStyle(style)) << style;
  }
  for (const char* style : {"None", "executable-", "al", " all"}) {
    EXPECT_FALSE(base::internal::IsValidMlockStyle(style)) << style;
  }
}

TEST(InitVorpexDeathTest, StartUpModulesOnlyRunInsideStartUp) {
  // Outside start-up, both window flags are false, so each module body's CHECK fails.
  EXPECT_DEATH(vorpex_initializer_module_command_line_flags_parsing.Require(),
               "Can't call REQUIRE_MODULE_INITIALIZED\\(command_line_flags_parsing\\): "
               "InitVorpex does it for you.");
  EXPECT_DEATH(vorpex_initializer_module_command_line_flags_parsed.Require(),
               "Can't call REQUIRE_MODULE_INITIALIZED\\(command_line_flags_parsed\\)");
}

TEST(EarlyCallDeathTest, FatalByDefault) {
  // Here the default flag makes an unlisted caller FATAL. No initialiser is running, so the braces
  // hold two spaces.
  EXPECT_DEATH(CheckInitVorpexIsDone("File"),
               "File: InitVorpex\\(\\) has not finished yet.  Initializers running: \\{  \\}");
}

// Counts only ERROR lines, so lines at other severities do not affect the counts.
int CountLines(const testing_util::ScopedLogCollector& log, absl::string_view text) {
  int count = 0;
  for (const auto& line : log.lines()) {
    if (line.severity == absl::LogSeverity::kError && absl::StrContains(line.text, text)) ++count;
  }
  return count;
}

// Unlisted callers have no warned field, so each call logs. With both actions set to 0, the third
// call returns early and adds no line.
TEST(EarlyCallTest, ErrorEveryTimeWithAction2) {
  absl::FlagSaver saver;
  FLAGS_temp_bad_calls_before_init_vorpex_returns_action = 2;
  testing_util::ScopedLogCollector log;
  CheckInitVorpexIsDone("File");
  CheckInitVorpexIsDone("Path: /a/b");
  EXPECT_EQ(CountLines(log, "File: InitVorpex() has not finished yet."), 1);
  EXPECT_EQ(CountLines(log, "Path: /a/b: InitVorpex() has not finished yet."), 1);
  FLAGS_temp_bad_calls_before_init_vorpex_returns_action = 0;
  FLAGS_temp_grandfathered_bad_calls_before_init_vorpex_returns_action = 0;
  CheckInitVorpexIsDone("File");
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(EarlyCallTest, AllowListedModuleIsReportedOnce) {
  EXPECT_EQ(base::internal::InitVorpexFindAllowlistEntryForTest("File", "legacy_flag_files"), 2);
  EXPECT_EQ(base::internal::InitVorpexFindAllowlistEntryForTest("File", "datadir_probe"), 0);
  EXPECT_EQ(base::internal::InitVorpexFindAllowlistEntryForTest("File", "unknown"), -1);
  testing_util::ScopedLogCollector log;
  early_checks_per_run = 3;
  // All three checks run while legacy_flag_files is in the running set. The entry's warned flag
  // lets only the first one log.
  vorpex_initializer_module_legacy_flag_files.Require();
  EXPECT_EQ(CountLines(log, "File: InitVorpex() has not finished yet.  Initializers running: { "
                            "legacy_flag_files }   grandfathered: legacy_flag_files  "),
            1);
  EXPECT_EQ(log.lines().size(), 1u);
}

// Kept out of line, and without a tail call, so its frame and name stay on the stack. The name
// contains the funcAllowlist entry that the stack search looks for.
ABSL_ATTRIBUTE_NOINLINE int ExcusedEarlyFileUseLookup(const char* caller) {
  const int action = base::internal::InitVorpexFindAllowlistEntryForTest(caller, "unknown");
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return action;
}

TEST(EarlyCallTest, RpcIsNotExcusedByTheFunctionTable) {
  // "File" falls back to the stack search and gets that entry's action 2. RPC and Quolla skip the
  // search and get -1.
  EXPECT_EQ(ExcusedEarlyFileUseLookup("File"), 2);
  EXPECT_EQ(ExcusedEarlyFileUseLookup("RPC"), -1);
  EXPECT_EQ(ExcusedEarlyFileUseLookup("Quolla"), -1);
}

TEST(GetCurrentWorkingDirectoryTest, ReadsIt) {
  std::string cwd = "unchanged";
  ASSERT_TRUE(base::GetCurrentWorkingDirectory(&cwd));
  EXPECT_EQ(cwd[0], '/');
}

TEST(PhantomHookDeathTest, RunsOnceAfterStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KelpletLibPhantomDetectionInit::Set([] { std::exit(base::InitVorpexState::IsDone() ? 9 : 8); });
        StartUp();
      },
      ExitedWithCode(8), "");
  EXPECT_DEATH(
      {
        KelpletLibPhantomDetectionInit::Set([] {});
        KelpletLibPhantomDetectionInit::Set([] {});
      },
      "KelpletLibPhantomDetectionInit::Set\\(\\) called twice.");
}

}  // namespace
