/*
 * Produces text stack dumps on top of Abseil capture and symbolisation. Update hooks copy
 * `symbolize_stacktrace` into an atomic and into the log library and pass
 * `dump_stack_frames_limit` to it; they also run once at static initialisation. Dumps capture
 * frames in their own frame, correct the skip count by `ExtraSkippedFrames`, write each frame
 * through `WriteFrameLine` and then pass the frames to the debug stack-trace hook. The
 * signal-handler variants read the program counter, stack pointer and registers from the
 * `ucontext`.
 */
#include "base/stack_trace.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "absl/base/attributes.h"
#include "absl/base/optimization.h"
#include "absl/debugging/internal/examine_stack.h"
#include "absl/debugging/stacktrace.h"
#include "absl/debugging/symbolize.h"
#include "absl/flags/flag.h"
#include "absl/log/internal/globals.h"

namespace {

// A copy of `symbolize_stacktrace` that dumps read without going through the flag.
std::atomic<bool> g_symbolize_stacktrace{true};

// Flag update hooks; they also run once at load, so the log library starts from the defaults.
void UpdateSymbolizeStacktrace() {
  const bool symbolize = absl::GetFlag(FLAGS_symbolize_stacktrace);
  // Relaxed, because readers need only the flag's value and no ordering with other data.
  g_symbolize_stacktrace.store(symbolize, std::memory_order_relaxed);
  absl::log_internal::EnableSymbolizeLogStackTrace(symbolize);
}

void UpdateDumpStackFramesLimit() {
  absl::log_internal::SetMaxFramesInLogStackTrace(absl::GetFlag(FLAGS_dump_stack_frames_limit));
}

}  // namespace

ABSL_FLAG(bool, symbolize_stacktrace, true, "Symbolize the frames of stack traces.")
    .OnUpdate(UpdateSymbolizeStacktrace);
ABSL_FLAG(int, dump_stack_frames_limit, 128, "The most frames a stack dump captures.")
    .OnUpdate(UpdateDumpStackFramesLimit);
ABSL_FLAG(bool, skip_address_map, false, "Leave the address map out of thread stack dumps.");
ABSL_FLAG(bool, dump_all_maps_on_failure, false, "Dump every address map on a failure signal.");

namespace {
// Nothing reads this variable; only the lambda's side effects at static initialisation matter.
ABSL_ATTRIBUTE_UNUSED const bool flag_hooks_applied = [] {
  UpdateSymbolizeStacktrace();
  UpdateDumpStackFramesLimit();
  return true;
}();
}  // namespace

namespace base {
namespace {

// "0x" plus two hex digits per byte: with 8-byte pointers, 2 + 16 = 18 columns.
constexpr int kPointerFieldWidth = 2 + 2 * static_cast<int>(sizeof(void*));
constexpr int kMaxSignalFrames = 127;
// The most frames an ordinary dump captures, whatever `dump_stack_frames_limit` says, so that the
// frames fit on the stack of a signal handler.
constexpr int kMaxDumpFrames = 256;

void WriteFrameLine(void* pc, bool symbolize, DebugWriter* writer, void* arg) {
  if (!symbolize) {
    char line[100];
    // Example of an unsymbolised line: four spaces, "@ " and the pointer padded to 18 columns.
    std::snprintf(line, sizeof(line), "    @ %*p\n", kPointerFieldWidth, pc);
    writer(line, arg);
    return;
  }
  char symbol[1024];
  const char* name = "(unknown)";
  // A return address may already lie in the next function, so try the byte before it first.
  if (absl::Symbolize(static_cast<char*>(pc) - 1, symbol, sizeof(symbol)) ||
      absl::Symbolize(pc, symbol, sizeof(symbol))) {
    name = symbol;
  }
  char line[1024];
  // `snprintf` cuts a line longer than 1023 characters, and the newline is lost with the cut.
  std::snprintf(line, sizeof(line), "    @ %*p  %s\n", kPointerFieldWidth, pc, name);
  writer(line, arg);
}

// How many frames beyond those asked for `absl::GetStackTrace` drops. A library built without
// frame pointers in its own frames drops one more than it should; measured once, lock-free.
ABSL_ATTRIBUTE_NOINLINE int MeasureExtraSkippedFrames() {
  void* frames[3];
  // Asks for up to 3 frames with no skip, so `frames[0]` shows whether the library dropped this
  // function's own frame.
  const int depth = absl::GetStackTrace(frames, 3, 0);
  // frames[0] should lie in this function; finding our caller there means one frame too many.
  const int extra = depth > 0 && frames[0] == __builtin_return_address(0) ? 1 : 0;
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return extra;
}

int ExtraSkippedFrames() {
  // -1 means not yet measured, and a measurement is only ever 0 or 1. Racing threads may each
  // measure, but they store the same value.
  static std::atomic<int> extra{-1};
  int value = extra.load(std::memory_order_relaxed);
  if (value < 0) {
    value = MeasureExtraSkippedFrames();
    extra.store(value, std::memory_order_relaxed);
  }
  return value;
}

// The `absl::GetStackTrace` skip count that drops exactly `frames_to_drop` frames above the
// caller of `absl::GetStackTrace`.
int SkipCount(int frames_to_drop) { return std::max(frames_to_drop - ExtraSkippedFrames(), 0); }

// Puts `pc` (when known) in front of `frames` for the debug stack-trace hook.
int PrependProgramCounter(void* pc, void* const* frames, int depth, void** out) {
  // `out` must hold `depth + 1` entries, which is why callers size `with_pc` as their frame array
  // plus one.
  int count = 0;
  if (pc != nullptr) out[count++] = pc;
  for (int i = 0; i < depth; ++i) out[count++] = frames[i];
  return count;
}

}  // namespace

ABSL_ATTRIBUTE_NOINLINE void DumpStackTrace(int skip, DebugWriter* writer, void* arg) {
  // Captured here rather than inside the debugging library, whose own frames may lack frame
  // pointers and so cut the unwinding short.
  void* frames[kMaxDumpFrames];
  // Negative flag values give 0 frames, and values above 256 give 256; the default of 128 is used
  // as is.
  const int limit = std::clamp(absl::GetFlag(FLAGS_dump_stack_frames_limit), 0, kMaxDumpFrames);
  // `skip + 1` also drops this function. `CurrentStackTrace` passes 1, so `SkipCount(2)` asks for
  // 2, or 1 when the library drops an extra frame, and its caller's frame comes first.
  const int depth = absl::GetStackTrace(frames, limit, SkipCount(skip + 1));
  const bool symbolize = g_symbolize_stacktrace.load(std::memory_order_relaxed);
  for (int i = 0; i < depth; ++i) WriteFrameLine(frames[i], symbolize, writer, arg);
  // The hook gets the same frames only after every line has been written.
  if (auto hook = absl::debugging_internal::GetDebugStackTraceHook()) {
    hook(frames, depth, writer, arg);
  }
  // Keeps the preceding calls from becoming tail calls, so this frame stays where the skip count
  // expects it.
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

void DumpPCAndStackTrace(void* pc, void* const* frames, int depth, DebugWriter* writer, void* arg) {
  // The program counter gets a line of its own ahead of the frames, which are printed without it.
  if (pc != nullptr) WriteFrameLine(pc, absl::GetFlag(FLAGS_symbolize_stacktrace), writer, arg);
  for (int i = 0; i < depth; ++i) {
    WriteFrameLine(frames[i], absl::GetFlag(FLAGS_symbolize_stacktrace), writer, arg);
  }
}

ABSL_ATTRIBUTE_NOINLINE std::string CurrentStackTrace() {
  std::string trace = "Stack trace:\n";
  DumpStackTrace(1, DebugWriteToString, &trace);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return trace;
}

ABSL_ATTRIBUTE_NOINLINE void SavedStackTrace::CreateCurrent(int skip) {
  // Capped at `kMaxFrames` (32) whatever the flag says; `skip + 1` also drops `CreateCurrent`.
  depth = absl::GetStackTrace(frames, kMaxFrames, SkipCount(skip + 1));
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

void DumpPCAndStackTraceForSignalHandler(void* ucontext, DebugWriter* writer, void* arg) {
  void* const pc = absl::debugging_internal::GetProgramCounter(ucontext);
  const int limit = absl::GetFlag(FLAGS_dump_stack_frames_limit);
  // Limit 10 gives 9 frames, 1 or less gives 0, and 129 or more gives 127. The depth never exceeds
  // the `frames` array.
  const int max_depth = limit < kMaxSignalFrames + 2 ? std::max(limit - 1, 0) : kMaxSignalFrames;
  void* frames[kMaxSignalFrames];
  int frame_sizes[kMaxSignalFrames];
  int min_dropped_frames = 0;
  const int depth = absl::GetStackFramesWithContext(frames, frame_sizes, max_depth, 1, ucontext,
                                                    &min_dropped_frames);
  absl::debugging_internal::DumpPCAndFrameSizesAndStackTrace(
      pc, frames, frame_sizes, depth, min_dropped_frames, absl::GetFlag(FLAGS_symbolize_stacktrace),
      writer, arg);
  if (auto hook = absl::debugging_internal::GetDebugStackTraceHook()) {
    // One entry larger than `frames`, to fit the program counter in front.
    void* with_pc[kMaxSignalFrames + 1];
    hook(with_pc, PrependProgramCounter(pc, frames, depth, with_pc), writer, arg);
  }
}

namespace internal {

void EmitSymbolizerURL(void* ucontext) {
  auto hook = absl::debugging_internal::GetDebugStackTraceHook();
  // Returns before capturing anything when no hook is set.
  if (hook == nullptr) return;
  void* const pc = absl::debugging_internal::GetProgramCounter(ucontext);
  void* frames[SavedStackTrace::kMaxFrames];
  const int depth =
      absl::GetStackTraceWithContext(frames, SavedStackTrace::kMaxFrames, 1, ucontext, nullptr);
  void* with_pc[SavedStackTrace::kMaxFrames + 1];
  hook(with_pc, PrependProgramCounter(pc, frames, depth, with_pc), DebugWriteToStderr, nullptr);
}

}  // namespace internal

void DumpRegisterContext(void* ucontext, DebugWriter* writer, void* arg) {
#if defined(__x86_64__)
  if (ucontext == nullptr) return;
  // `gregs` is indexed by the `REG_*` constants from `<ucontext.h>`.
  const auto& registers = static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs;
  static constexpr struct {
    const char* name;
    int index;
  } kRegisters[] = {
      {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rsi", REG_RSI},
      {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},    {"r8", REG_R8},   {"r9", REG_R9},
      {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
      {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL},
  };
  for (const auto& entry : kRegisters) {
    char line[64];
    // The name is padded to 6 columns and the value printed as 16 zero-filled hex digits.
    std::snprintf(line, sizeof(line), "%-6s 0x%016llx\n", entry.name,
                  static_cast<unsigned long long>(registers[entry.index]));
    writer(line, arg);
  }
#elif defined(__aarch64__)
  if (ucontext == nullptr) return;
  const auto& context = static_cast<const ucontext_t*>(ucontext)->uc_mcontext;
  // x0 to x30; `sp` and `pc` are written separately after them.
  for (int i = 0; i < 31; ++i) {
    char line[64];
    std::snprintf(line, sizeof(line), "x%-5d 0x%016llx\n", i,
                  static_cast<unsigned long long>(context.regs[i]));
    writer(line, arg);
  }
  char line[64];
  std::snprintf(line, sizeof(line), "sp     0x%016llx\n",
                static_cast<unsigned long long>(context.sp));
  writer(line, arg);
  std::snprintf(line, sizeof(line), "pc     0x%016llx\n",
                static_cast<unsigned long long>(context.pc));
  writer(line, arg);
#else
  static_cast<void>(ucontext);
  writer("Register dump on this platform in not yet supported\n", arg);
#endif
}

void DumpAddressMap(DebugWriter* writer, void* arg) {
  // `O_CLOEXEC` keeps the descriptor out of programs started by `exec`. The file is read with
  // plain `read` and no stdio buffering.
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char chunk[1024];
  while (true) {
    // Reads one byte short of the buffer so the NUL at `chunk[count]` fits. EINTR retries, 0 or an
    // error ends the loop, and a map line may be split across two writer calls.
    const ssize_t count = read(fd, chunk, sizeof(chunk) - 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    chunk[count] = '\0';
    writer(chunk, arg);
  }
  close(fd);
}

void* GetSP(void* ucontext) {
  // A null context gives null on every platform.
  if (ucontext == nullptr) return nullptr;
#if defined(__x86_64__)
  return reinterpret_cast<void*>(
      static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(static_cast<const ucontext_t*>(ucontext)->uc_mcontext.sp);
#else
  return nullptr;
#endif
}

}  // namespace base
