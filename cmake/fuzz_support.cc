// Linked into every fuzz target, in the fuzz build and in the corpus replay of the ordinary build.
// Readers log what they reject; at millions of inputs that would be all the fuzzer does, so only
// fatal lines are kept.
#include "absl/base/log_severity.h"
#include "absl/log/globals.h"

namespace {

const bool kLoggingQuieted = [] {
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kFatal);
  return true;
}();

}  // namespace
