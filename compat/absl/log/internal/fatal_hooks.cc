#include "absl/log/internal/fatal_hooks.h"

#include <execinfo.h>

#include <cstdio>
#include <cstring>

#include <atomic>

#include "absl/base/attributes.h"
#include "absl/debugging/symbolize.h"
#include "absl/log/internal/globals.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

constexpr int kMaxStackFrames = 128;
constexpr int kMaxSkippedFrames = 16;

ABSL_CONST_INIT std::atomic<StackTraceDumper> stack_trace_dumper(nullptr);
ABSL_CONST_INIT std::atomic<PreAbortHook> pre_abort_hook(nullptr);

// backtrace() loads the unwinder library on its first call, which must not happen on the way to
// abort (perhaps in a signal handler): make that first call at load.
ABSL_ATTRIBUTE_UNUSED const bool unwinder_loaded = [] {
  void* frame;
  return backtrace(&frame, 1) >= 0;
}();

}  // namespace

void SetStackTraceDumper(StackTraceDumper dumper) {
  stack_trace_dumper.store(dumper, std::memory_order_release);
}

StackTraceDumper GetStackTraceDumper() {
  StackTraceDumper dumper = stack_trace_dumper.load(std::memory_order_acquire);
  return dumper != nullptr ? dumper : &DefaultStackTraceDumper;
}

// The stack is captured with glibc's backtrace(), which follows the unwind tables: Debian's
// libraries are built without frame pointers, and a frame-pointer walk (absl::GetStackTrace)
// stops at their first frame. Not inlined, so that "the dumper's own frame" is always there.
ABSL_ATTRIBUTE_NOINLINE void DefaultStackTraceDumper(int skip_frames, StackTraceWriter writer,
                                                     void* arg) {
  int skipped = skip_frames < 0 ? 0 : skip_frames;
  if (skipped > kMaxSkippedFrames) skipped = kMaxSkippedFrames;
  int max_frames = MaxFramesInLogStackTrace();
  if (max_frames > kMaxStackFrames) max_frames = kMaxStackFrames;
  if (max_frames < 0) max_frames = 0;
  // Before this function's own frame, backtrace() lists its own (and, under a sanitizer, that
  // of its interceptor): find this frame by its return address rather than by counting.
  constexpr int kLeadingFrames = 4;
  void* frames[kLeadingFrames + kMaxSkippedFrames + kMaxStackFrames];
  const int captured = backtrace(frames, kLeadingFrames + skipped + max_frames);
  const void* const own_return_address = __builtin_return_address(0);
  int first = 0;
  while (first < captured && first < kLeadingFrames && frames[first] != own_return_address) {
    ++first;
  }
  if (first == captured || first == kLeadingFrames) first = 1;  // not found: assume the usual
  first += 1 + skipped;
  const int end = first + max_frames < captured ? first + max_frames : captured;
  const bool symbolize = ShouldSymbolizeLogStackTrace();
  constexpr int kAddressWidth = 2 + 2 * static_cast<int>(sizeof(void*));
  for (int i = first; i < end; ++i) {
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
