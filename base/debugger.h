// The debugger hook: a failing process, or start-up, may ask for a debugger to be attached.
//
// Starting a debugger needs a new process, which this library never starts: a request is
// logged at ERROR and nothing else happens. The `debugger_command` flag (string, empty) names
// the command; a non-empty value is refused with an ERROR line (and the policy line first when
// a verifiable build runs as a managed task), so the stored command stays empty.
// "VORPEX_DEBUG_ON_FAILURE" asks for a debugger on failure signals only.
//
// Thread-safe.
#ifndef BASE_DEBUGGER_H_
#define BASE_DEBUGGER_H_

#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

ABSL_DECLARE_FLAG(std::string, debugger_command);

// The label the failure signal handler passes to InvokeDebugger; compared by address.
extern const char kFailureSignalHandlerName[];

// Runs the configured debugger command, if any, for `invoker_name` (not null). Without one, and
// only when `invoker_name` is kFailureSignalHandlerName itself, uses "VORPEX_DEBUG_ON_FAILURE".
extern "C" void InvokeDebugger(const char* invoker_name);

// Logs at ERROR that debuggers are not supported.
void InvokeDebuggerWithCommand(const char* command, const char* invoker_name);

namespace base {
namespace internal {

// Whether `command` only uses the debugger agent and the options a verifiable build allows:
// blank-separated pieces, each a fixed word, the agent's path or "<option>=<value>" with a known
// option and a value of letters, digits and "%_-./:" (optionally in double quotes).
bool DebuggerCommandFollowsAllowedPattern(absl::string_view command);

// The stored debugger command (empty unless set through the flag).
std::string DebuggerCommandForTesting();

}  // namespace internal
}  // namespace base

#endif  // BASE_DEBUGGER_H_
