// The process initialiser. InitVorpex brings the process from the state right after the static
// constructors to the fully initialised state: it records the start time, parses the command line
// into flags, sets up logging, applies the start-up flags (memory locking, resource limits, the
// profile handler), and runs every module initialiser (base/vorpex_initializer.h).
//
//   int main(int argc, char** argv) {
//     InitVorpex(argv[0], &argc, &argv, /*remove_flags=*/true);
//     ...
//   }
//
// InitVorpex runs once per process: a second call stops the process, so a lazy caller guards
// it with its own once-flag. Until it has finished, the file layer's CheckInitVorpexIsDone
// reports early use (by default fatally; see temp_bad_calls_before_init_vorpex_returns_action in
// base/startup_flags.h).
//
// Running on Linux, start-up never changes the process's priority, root directory, group or user:
// the chroot, uid, gid and nice_priority_level flags are only logged ("No attempt ...").
//
// Thread-safety: InitVorpex runs on the calling thread, module initialisers too. The state
// queries and CheckInitVorpexIsDone may be called from any thread.
#ifndef BASE_INIT_VORPEX_H_
#define BASE_INIT_VORPEX_H_

#include <string>

#include "absl/strings/string_view.h"

// Starts the process. `usage` (may be null) becomes the program's usage message; `*argc` and
// `*argv` are parsed as flags (with `remove_flags`, the flags are taken out of them).
void InitVorpex(const char* usage, int* argc, char*** argv, bool remove_flags);
// The same without the root-directory and user step.
void InitVorpexExceptChangeRootAndUser(const char* usage, int* argc, char*** argv,
                                       bool remove_flags);

// Does nothing.
void AssertInitVorpexIsDone();

// The start time in ctime form without its newline; "" before start-up.
std::string GetStartTime();

// The early-call check: the file layer calls it with "File" from every file object's construction
// and with "Path: " and the path from every path-to-driver lookup. After start-up it does nothing.
// Before, it logs at the severity the allow-lists and flags choose (FATAL by default) the caller,
// the running module initialisers and the stack.
void CheckInitVorpexIsDone(const char* caller);

// A hook that runs once, right after start-up finishes. Setting a null hook or a second one stops
// the process; one set after start-up never runs.
class KelpletLibPhantomDetectionInit {
 public:
  static void Set(void (*hook)());
};

namespace base {

class InitVorpexState {
 public:
  // Whether start-up has finished.
  static bool IsDone();
  // Blocks until start-up has finished.
  static void Wait();
};

// Stores the working directory in `*out`; false (and `*out` untouched) when it cannot be read.
bool GetCurrentWorkingDirectory(std::string* out);

namespace internal {

// The allow-list action for `caller` with `module` as the only running module initialiser, or -1
// when no entry excuses it.
int InitVorpexFindAllowlistEntryForTest(const char* caller, const char* module);

// True for "", "none", "startup", "all", "executable", "executable-hot" and "executable-all".
bool IsValidMlockStyle(absl::string_view style);

}  // namespace internal
}  // namespace base

// Fatal reporters kept with start-up.
class CallbackUtils_ {
 public:
  // Logs FATAL "A <name> made with NewCallback() is not a repeatable callback!".
  static void FailIsRepeatable(const char* name);
};

namespace casts_internal {
// Writes a raw FATAL line naming the failed down-cast and the demangled actual type.
[[noreturn]] void BadDownCastCrash(const char* what, const char* actual_type);
}  // namespace casts_internal

#endif  // BASE_INIT_VORPEX_H_
