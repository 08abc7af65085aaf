// Stack dumps of every live thread (thread/live_thread.h) in a fixed text format.
//
//   Thread_DumpStacks();                        // all threads to standard error
//   Thread_ExtractStacks(&my_writer);           // all threads to any ThreadStackWriter
//
// The calling thread's stack is read directly; every other thread's is read inside that thread
// through run-in-thread (thread/run_in_thread.h). This library installs no handler for that, so
// other threads yield no trace: a dump prints the caller's section and then
// "---- no stack trace for N threads ----". One thread's section:
//
//   --- Thread 7f2c4a1fe700 (name: worker/4711) stack: ---
//   fiber_name: ...                 (when the thread runs a named fiber)
//   status: ...                     (the thread status of its execution context, when set)
//   (WARNING: Thread notes may be out of date with stack trace. ...)   (when notes changed since)
//   note: ...                       (one line per note, oldest first; thread/thread_notes.h)
//        0x55d0c3a1b2c4 0x55d0c3a1b0f0 ...           (raw addresses, lines below 80 columns)
//         creator: 0x... 0x...      (the stack that started the thread, when known)
//
// or, symbolised, the frame lines of base::DumpPCAndStackTrace in place of the address lines.
// Traces are taken with glibc's backtrace() and symbolised with Abseil's symboliser.
//
// The signal-safe entry points and `ThreadStackDumper` (the base runtime's crash-time hook) only
// try their locks, format into a shared fixed buffer and never allocate; a dump started while one
// of them runs returns without output. The others may allocate.
#ifndef THREAD_THREAD_STACKS_H_
#define THREAD_THREAD_STACKS_H_

#include <ucontext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "thread/live_thread.h"

// One thread's stack, captured in that thread.
struct StackTrace {
  static constexpr int kMaxDepth = 64;
  static constexpr int kStatusSize = 1000;
  static constexpr int kFiberNameSize = 64;

  void* pcs[kMaxDepth];
  int32_t depth;
  // Never measured here: always 0.
  int64_t stack_size;
  int64_t stack_usage;
  // The signal's machine context, or zeros.
  ucontext_t context;
  // The thread status of the thread's execution context, NUL-terminated; empty when none.
  char status[kStatusSize];
  char fiber_name[kFiberNameSize];
  // The thread's notes generation when the trace was taken (0 without a live-thread record).
  int64_t notes_generation;
  // Request information; always cleared here.
  void* census_root_id;
  int64_t request_start_nanos;
  int64_t request_reserved;
};

// Fills `trace` with the calling thread's stack, dropping this function and `skip` callers. With
// a signal `context` whose program counter is set, that counter comes first.
void FillStackTrace(StackTrace* trace, const ucontext_t* context, int skip);
// Clears the request information (the base runtime reports none).
void FillCurrentRequestInfo(StackTrace* trace);

// Copies min(depth, max) addresses to `out` and returns that count (0 when either is not positive).
int StackTrace_GetPCs(const StackTrace* trace, int max, const void** out);
const ucontext_t* StackTrace_GetUContext(const StackTrace* trace);
void* StackTrace_GetCensusRootId(const StackTrace* trace);
absl::Time StackTrace_GetRequestStartTime(const StackTrace* trace);
int64_t StackTrace_GetStackSize(const StackTrace* trace);
int64_t StackTrace_GetStackUsage(const StackTrace* trace);

// What the summary callback of a processing run receives for each thread.
struct Thread_StackTraceSummary {
  const LiveThread* thread;
  // Null when no trace was gathered.
  const char* fiber_name;
  const char* status;
  const StackTrace* trace;
  // The creator addresses as a trace (context part zeroed), or null when the record has none.
  const StackTrace* creator_stack;
};

struct Thread_ProcessStackTracesArg {
  // Called per thread with its trace, or null when none could be gathered.
  void (*callback)(void* arg, const LiveThread* thread, const StackTrace* trace) = nullptr;
  void* callback_arg = nullptr;
  void (*summary_callback)(void* arg, const Thread_StackTraceSummary* summary) = nullptr;
  void* summary_callback_arg = nullptr;
  // Null accepts every thread.
  bool (*filter)(void* arg, const LiveThread* thread) = nullptr;
  void* filter_arg = nullptr;
  // How long to wait for each other thread to capture its own stack.
  int32_t timeout_ms = 10;
  // Only try locks and run-in-thread; allocate nothing.
  bool signal_safe = false;
};

// Gathers and hands over the traces of the live threads. Returns the number of threads whose
// trace was not gathered, or -1 when signal-safe processing found the live-thread list busy.
int Thread_ProcessStackTraces(const Thread_ProcessStackTracesArg& arg);

// Where dumps write. Implementations decide how a piece of text reaches its destination.
class ThreadStackWriter {
 public:
  virtual ~ThreadStackWriter() = default;
  virtual void Write(const char* text, int length) = 0;
};

// Writes to file descriptor 2 with plain write(); signal-safe.
class StderrThreadStackWriter : public ThreadStackWriter {
 public:
  void Write(const char* text, int length) override;
};
// One ERROR or WARNING log message per piece of text.
class LogErrorThreadStackWriter : public ThreadStackWriter {
 public:
  void Write(const char* text, int length) override;
};
class LogWarningThreadStackWriter : public ThreadStackWriter {
 public:
  void Write(const char* text, int length) override;
};

// Prints one thread's section in raw-address form through `writer` (a ThreadStackWriter*).
void StackTrace_Print(void* writer, const LiveThread* thread, const StackTrace* trace);

// The notes of `thread` and whether they changed after `trace` was taken.
std::vector<std::string> LiveThread_GetNotesForTrace(const LiveThread* thread,
                                                     const StackTrace* trace, bool* stale);

// All live threads, raw addresses, to standard error / to `writer`.
void Thread_DumpStacks();
void Thread_ExtractStacks(ThreadStackWriter* writer);
// The signal-safe variants; return at once while another signal-safe dump runs.
void Thread_SignalSafe_DumpStacks();
void Thread_SignalSafe_DumpStacksTo(ThreadStackWriter* writer);
// The crash-time dumper: all threads as log warnings, symbolised unless
// --nosymbolize_stacktrace; `context` is the crashing thread's signal context or null.
void ThreadStackDumper(void* context);

// Registers the function that names the thread holding an embedded interpreter's global lock (or
// returns -1); dumps then print "--- Python GIL held by thread <id> ---".
class PythonGilHolderLookup {
 public:
  static void Register(int64_t (*lookup)());
};

#endif  // THREAD_THREAD_STACKS_H_
