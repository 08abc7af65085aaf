// Applies arbitrary bytes as a flag text. Each input starts from the same flag values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/flags/reflection.h"
#include "absl/log/globals.h"
#include "absl/strings/match.h"
#include "base/argv.h"
#include "base/flags_parsing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = [] {
    const char* argv[] = {"/usr/bin/flags_parsing_fuzzer"};
    base::ResetArgv(1, argv);
    absl::SetMinLogLevel(absl::LogSeverityAtLeast::kFatal);
    return true;
  }();
  static_cast<void>(initialised);
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Flag files are opened by name; a name like /dev/stdin would wait for input, which is the
  // caller's choice to make, not the fuzzer's.
  if (absl::StrContains(text, "flagfile")) return 0;
  absl::FlagSaver saver;
  ReadFlagsFromString(text, nullptr, /*errors_are_fatal=*/false);
  return 0;
}
