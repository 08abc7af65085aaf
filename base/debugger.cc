/*
 * Holds the debugger hook: a flag whose update callback vets and refuses any command, a
 * mutex-guarded stored command, and InvokeDebugger, which falls back on an environment variable
 * for the failure signal handler. UpdateDebuggerCommand runs once during static initialisation and
 * again on every flag change; a non-empty value is logged at ERROR and returns before the store is
 * touched, so only the empty value is ever written. InvokeDebugger copies the stored command under
 * the lock, and each path that would run a command ends in InvokeDebuggerWithCommand, which only
 * logs.
 */
#include "base/debugger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"
#include "platform/build_data.h"

namespace {

// Declared ahead so the flag definition below can name it as its OnUpdate callback.
void UpdateDebuggerCommand();

}  // namespace

ABSL_FLAG(std::string, debugger_command, "",
          "Command that attaches a debugger on failure; not supported here.")
    .OnUpdate(UpdateDebuggerCommand);

const char kFailureSignalHandlerName[] = "FailureSignalHandler";

namespace {

// Size of the stored command and of InvokeDebugger's stack copy, terminator included.
constexpr size_t kDebuggerCommandSize = 1024;

absl::Mutex debugger_lock(absl::kConstInit);
char debugger_command[kDebuggerCommandSize] ABSL_GUARDED_BY(debugger_lock) = "";

// The sanctioned debugger agent and its options. Placeholders: no agent exists on this platform.
constexpr absl::string_view kDebuggerAgentPath = "/opt/debugger-agent/bin/agent";
// Pieces accepted verbatim; the agent's path is one of them, so it may stand anywhere in the
// command.
constexpr absl::string_view kAllowedWords[] = {
    "--rollout", "--norollout", "--justification_required", "--nojustification_required",
    "INVOKE_DEBUGGER_WAIT_FOR_ATTACH=0", kDebuggerAgentPath};
// Option names accepted only in the form option=value, checked by IsAllowedPiece.
constexpr absl::string_view kAllowedOptions[] = {
    "--agent_option_01", "--agent_option_02", "--agent_option_03", "--agent_option_04",
    "--agent_option_05", "--agent_option_06", "--agent_option_07", "--agent_option_08",
    "--agent_option_09", "--agent_option_10", "--agent_option_11", "--agent_option_12",
    "--agent_option_13", "--agent_option_14", "--agent_option_15"};

bool IsVerifiableManagedTask() {
  // Both must hold; outside a verifiable build, or without KELP_TASK_HANDLE set, the
  // allowed-pattern check is skipped.
  return NUVIOx_BuildData::IsVerifiable() && std::getenv("KELP_TASK_HANDLE") != nullptr;
}

bool IsAllowedValue(absl::string_view value) {
  // Strips one pair of surrounding quotes; a lone quote, as in the value "\"", is kept and then
  // fails the character check. An empty value passes.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  for (char c : value) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c)) &&
        std::strchr("%_-./:", c) == nullptr) {
      return false;
    }
  }
  return true;
}

bool IsAllowedPiece(absl::string_view piece) {
  for (absl::string_view word : kAllowedWords) {
    if (piece == word) return true;
  }
  // Exactly one '=' is required: "--agent_option_01=a=b" splits into three parts and is refused,
  // while "--agent_option_01=" gives an empty value that passes.
  const std::vector<absl::string_view> parts = absl::StrSplit(piece, '=');
  if (parts.size() != 2) return false;
  for (absl::string_view option : kAllowedOptions) {
    if (parts[0] == option) return IsAllowedValue(parts[1]);
  }
  return false;
}

// Runs at load and on every change of the flag. The command is outside data: a refused one is
// reported and leaves the stored command empty rather than stopping the process.
void UpdateDebuggerCommand() {
  const std::string cmd = absl::GetFlag(FLAGS_debugger_command);
  // A command refused by the policy logs only the policy line and returns; one that passes, or any
  // command outside a verifiable managed task, logs the not-supported line below. Neither path
  // writes the store.
  if (!cmd.empty() && IsVerifiableManagedTask() &&
      !base::internal::DebuggerCommandFollowsAllowedPattern(cmd)) {
    LOG(ERROR) << "--debugger_command is not allowed when running verifiable binaries on kelp, "
                  "except for the sanctioned debugger agent with its allowed options";
    return;
  }
  if (!cmd.empty()) {
    LOG(ERROR) << "--debugger_command is not supported on this platform";
    return;
  }
  // Only the empty flag value reaches here, so the stored command can only be reset to empty.
  absl::MutexLock lock(&debugger_lock);
  debugger_command[0] = '\0';
}

// Runs the update once during static initialisation so the stored command is settled before any
// flag change.
ABSL_ATTRIBUTE_UNUSED const bool debugger_command_applied = [] {
  UpdateDebuggerCommand();
  return true;
}();

}  // namespace

extern "C" void InvokeDebugger(const char* invoker_name) {
  CHECK(invoker_name != nullptr);
  char command[kDebuggerCommandSize];
  {
    absl::MutexLock lock(&debugger_lock);
    // The copy is what is used afterwards, so the lock is held only for the memcpy.
    std::memcpy(command, debugger_command, sizeof(command));
  }
  if (command[0] != '\0') {
    InvokeDebuggerWithCommand(command, invoker_name);
    return;
  }
  const char* on_failure = std::getenv("VORPEX_DEBUG_ON_FAILURE");
  // The address, not the text: only the failure signal handler's own label qualifies.
  if (on_failure == nullptr || invoker_name != kFailureSignalHandlerName || *on_failure == '\0') {
    // An unset or empty variable, or any other invoker, means no debugger is asked for.
    return;
  }
  if (IsVerifiableManagedTask()) {
    ABSL_RAW_LOG(ERROR,
                 "Not invoking debugger command because we are running as a verifiable build "
                 "in kelp.");
    return;
  }
  // The variable's text becomes the command with " %f %p" appended, the doubled percent signs
  // printing literally: "/usr/bin/debugger" gives "/usr/bin/debugger %f %p", cut to 1023
  // characters if longer.
  std::snprintf(command, sizeof(command), "%s %%f %%p", on_failure);
  InvokeDebuggerWithCommand(command, invoker_name);
}

void InvokeDebuggerWithCommand(const char* /*command*/, const char* /*invoker_name*/) {
  LOG(ERROR) << "InvokeDebuggerWithCommand" << " called but not supported (fork not available).";
}

namespace base {
namespace internal {

bool DebuggerCommandFollowsAllowedPattern(absl::string_view command) {
  // Blank pieces are skipped, so an empty or all-blank command has no pieces and is allowed.
  for (absl::string_view piece : absl::StrSplit(command, ' ', absl::SkipEmpty())) {
    if (!IsAllowedPiece(piece)) return false;
  }
  return true;
}

std::string DebuggerCommandForTesting() {
  absl::MutexLock lock(&debugger_lock);
  // Returns a copy made while the lock is held.
  return debugger_command;
}

}  // namespace internal
}  // namespace base
