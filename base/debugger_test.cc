/*
 * Tests the debugger hook through its log output: ScopedLogCollector captures lines, and the only
 * line a request can produce when the environment variable applies is kNotSupported. The tests set
 * and unset VORPEX_DEBUG_ON_FAILURE themselves, restore the flag with FlagSaver, and run the
 * allow-list parser over a table of commands.
 */
#include "base/debugger.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace {

using testing_util::ScopedLogCollector;

constexpr char kNotSupported[] =
    "InvokeDebuggerWithCommand called but not supported (fork not available).";

TEST(DebuggerTest, OnlyTheHandlersOwnLabelUsesTheEnvironment) {
  setenv("VORPEX_DEBUG_ON_FAILURE", "/usr/bin/debugger", 1);
  // Same text as kFailureSignalHandlerName but a separate array, so InvokeDebugger treats it as
  // another invoker and logs nothing.
  char copy[] = "FailureSignalHandler";
  {
    ScopedLogCollector log;
    InvokeDebugger(copy);
    InvokeDebugger("InitVorpex");
    EXPECT_TRUE(log.texts().empty());
  }
  {
    ScopedLogCollector log;
    // The handler's own label with a non-empty variable reaches InvokeDebuggerWithCommand, which
    // logs the single not-supported line.
    InvokeDebugger(kFailureSignalHandlerName);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), testing::ElementsAre(kNotSupported));
  }
  // An empty value is treated like an unset one, so nothing is logged.
  setenv("VORPEX_DEBUG_ON_FAILURE", "", 1);
  {
    ScopedLogCollector log;
    InvokeDebugger(kFailureSignalHandlerName);
    EXPECT_TRUE(log.texts().empty());
  }
  unsetenv("VORPEX_DEBUG_ON_FAILURE");
}

TEST(DebuggerTest, NullInvokerIsFatal) {
  EXPECT_DEATH(InvokeDebugger(nullptr), "invoker_name != nullptr");
}

TEST(DebuggerTest, CommandFlagIsRefusedAndNeverStored) {
  absl::FlagSaver saver;
  ScopedLogCollector log;
  // SetFlag runs the OnUpdate callback; when the process is not a verifiable managed task, the
  // only ERROR line is the not-supported one.
  absl::SetFlag(&FLAGS_debugger_command, "gdb -p %p");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              testing::ElementsAre("--debugger_command is not supported on this platform"));
  EXPECT_EQ(base::internal::DebuggerCommandForTesting(), "");
}

TEST(DebuggerTest, AllowedPattern) {
  struct Case {
    std::string command;
    bool want;
  };
  // Empty and all-blank commands pass because they have no pieces; a quoted value holding a space
  // fails because splitting on blanks breaks it into two pieces, neither of them allowed.
  for (const Case& c : std::vector<Case>{
           {"--rollout", true},
           {"", true},
           {"   ", true},
           {"/opt/debugger-agent/bin/agent  --norollout --agent_option_03=a.b:c%_-/", true},
           {"--agent_option_01=\"x\"", true},
           {"--agent_option_01=", true},
           {"--agent_option_01=\"a b\"", false},
           {"--agent_option_01=a=b", false},
           {"--agent_option_02=a;b", false},
           {"--unknown_option=x", false},
           {"gdb", false}}) {
    EXPECT_EQ(base::internal::DebuggerCommandFollowsAllowedPattern(c.command), c.want)
        << "command: " << c.command;
  }
}

}  // namespace
