// Linked into every fuzz target, in the fuzz build and in the corpus replay of the ordinary build.
// Readers log what they reject; at millions of inputs that would be all the fuzzer does, so only
// fatal lines are kept. The process is started up once, as an application's would be, before the
// first input: files and other start-up checked services refuse to work before it.
#include "absl/base/log_severity.h"
#include "absl/log/globals.h"
#include "base/init_vorpex.h"

namespace {

const bool kLoggingQuieted = [] {
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kFatal);
  return true;
}();

}  // namespace

// The fuzzer's own arguments are not the library's flags, so start-up sees the program name only.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char* program[] = {(*argc > 0 ? (*argv)[0] : const_cast<char*>("fuzzer")), nullptr};
  int program_argc = 1;
  char** program_argv = program;
  InitVorpex(program[0], &program_argc, &program_argv, /*remove_flags=*/false);
  return 0;
}
