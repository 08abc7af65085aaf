#include "absl/log/internal/fatal_hooks.h"

#include <cstdio>
#include <cstring>

#include <atomic>

#include "absl/base/attributes.h"
#include "absl/debugging/stacktrace.h"
#include "absl/debugging/symbolize.h"
#include "absl/log/internal/globals.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

constexpr int kMaxStackFrames = 128;

ABSL_CONST_INIT std::atomic<StackTraceDumper> stack_trace_dumper(nullptr);
ABSL_CONST_INIT std::atomic<PreAbortHook> pre_abort_hook(nullptr);

}  // namespace

void SetStackTraceDumper(StackTraceDumper dumper) {
  stack_trace_dumper.store(dumper, std::memory_order_release);
}

StackTraceDumper GetStackTraceDumper() {
  StackTraceDumper dumper = stack_trace_dumper.load(std::memory_order_acquire);
  return dumper != nullptr ? dumper : &DefaultStackTraceDumper;
}

// Not inlined, so that "this frame" in skip_frames is always there.
ABSL_ATTRIBUTE_NOINLINE void DefaultStackTraceDumper(int skip_frames, StackTraceWriter writer,
                                                     void* arg) {
  void* frames[kMaxStackFrames];
  int max_frames = MaxFramesInLogStackTrace();
  if (max_frames > kMaxStackFrames) max_frames = kMaxStackFrames;
  if (max_frames < 0) max_frames = 0;
  const int depth = absl::GetStackTrace(frames, max_frames, skip_frames + 1);
  const bool symbolize = ShouldSymbolizeLogStackTrace();
  constexpr int kAddressWidth = 2 + 2 * static_cast<int>(sizeof(void*));
  for (int i = 0; i < depth; ++i) {
    char line[1024 + 64];
    if (symbolize) {
      char symbol[1024];
      // A return address may already lie in the next function: look one byte back first.
      if (!absl::Symbolize(static_cast<char*>(frames[i]) - 1, symbol, sizeof(symbol)) &&
          !absl::Symbolize(frames[i], symbol, sizeof(symbol))) {
        std::strcpy(symbol, "(unknown)");
      }
      std::snprintf(line, sizeof(line), "    @ %*p  %s\n", kAddressWidth, frames[i], symbol);
    } else {
      std::snprintf(line, sizeof(line), "    @ %*p\n", kAddressWidth, frames[i]);
    }
    writer(line, arg);
  }
}

void WriteToStderrWriter(const char* text, void* /*arg*/) {
  WriteToStderr(text, absl::LogSeverity::kFatal);
}

void SetPreAbortHook(PreAbortHook hook) { pre_abort_hook.store(hook, std::memory_order_release); }

void RunPreAbortHook() {
  PreAbortHook hook = pre_abort_hook.load(std::memory_order_acquire);
  if (hook != nullptr) hook();
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

extern "C" ABSL_ATTRIBUTE_WEAK void AbslInternalOnFatalLogMessage(const absl::LogEntry&) {}
