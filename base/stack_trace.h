// Stack traces as text.
//
// Every dump writes through a writer callback (debug_writers.h). A frame line is four spaces,
// "@ ", the program counter right-aligned in 18 columns and, when symbolised, two spaces and the
// symbol ("(unknown)" when none is found):
//
//       @     0x55d0c3a1b2c4  Decoder::Decode()
//
//   LOG(ERROR) << "unexpected state\n" << base::CurrentStackTrace();
//
// Capture and symbolisation are Abseil's. The dumps other than `CurrentStackTrace` allocate
// nothing and take no lock, so with `DebugWriteToStderr` or `DebugWriteToFD` they may run inside
// a signal handler.
//
// Flags (Abseil flags):
//   symbolize_stacktrace (bool, true): symbolise frame lines.
//   dump_stack_frames_limit (int, 128): the most frames a dump captures.
//   skip_address_map (bool, false), dump_all_maps_on_failure (bool, false): read by the thread
//     library's stack dumper and the failure handler.

#ifndef BASE_STACK_TRACE_H_
#define BASE_STACK_TRACE_H_

#include <string>

#include "absl/flags/declare.h"
#include "base/debug_writers.h"

ABSL_DECLARE_FLAG(bool, symbolize_stacktrace);
ABSL_DECLARE_FLAG(int, dump_stack_frames_limit);
ABSL_DECLARE_FLAG(bool, skip_address_map);
ABSL_DECLARE_FLAG(bool, dump_all_maps_on_failure);

namespace base {

// Writes the calling thread's stack, dropping this function and `skip` of its callers, at most
// `dump_stack_frames_limit` frames. The debug stack-trace hook, if set, then gets the frames.
void DumpStackTrace(int skip, DebugWriter* writer, void* arg);

// Writes the frame line of `pc` (unless null), then one line per frame of `frames[0..depth)`.
void DumpPCAndStackTrace(void* pc, void* const* frames, int depth, DebugWriter* writer, void* arg);

// "Stack trace:\n" followed by the frame lines of the caller's stack, the caller first.
std::string CurrentStackTrace();

// A stack captured now and printed later.
struct SavedStackTrace {
  static constexpr int kMaxFrames = 32;

  // Fills the object with the caller's stack, dropping `skip` of the caller's callers.
  void CreateCurrent(int skip);

  int depth = 0;
  void* frames[kMaxFrames];
};

// For a signal handler: writes the interrupted context's program counter ("PC: ...") and stack
// with frame sizes, then hands the frames to the debug stack-trace hook, if set.
void DumpPCAndStackTraceForSignalHandler(void* ucontext, DebugWriter* writer, void* arg);

// Writes the general registers of a signal handler's context, or a notice on processors this
// build does not know.
void DumpRegisterContext(void* ucontext, DebugWriter* writer, void* arg);

// Writes the process's address map (the lines of /proc/self/maps).
void DumpAddressMap(DebugWriter* writer, void* arg);

// The stack pointer of a signal handler's context; null when unknown.
void* GetSP(void* ucontext);

namespace internal {
// Hands the interrupted context's stack to the debug stack-trace hook, writing to standard
// error. Does nothing when no hook is set.
void EmitSymbolizerURL(void* ucontext);
}  // namespace internal

}  // namespace base

#endif  // BASE_STACK_TRACE_H_
