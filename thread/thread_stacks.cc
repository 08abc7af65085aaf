/*
 * Prints a text section for each live thread and hands captured traces to callers. Each dump entry
 * point builds a `DumpSettings` and calls `DumpAllThreads`, which sets `PrintStackTrace` as the
 * per-thread callback and runs `ProcessWithContext`. A `Processor` then visits the live threads:
 * it reads the calling thread's stack directly, reads other threads' stacks through run-in-thread,
 * and passes the trace, or null when none was gathered, to the callbacks. The signal-safe entry
 * points must win `TryTakeSharedBuffer` before they format into `shared_print_buf`;
 * `DumpAllThreads` releases the buffer once processing ends. The GIL lookup pointer is shared
 * between `Register` and the dumps under its own mutex.
 */
#include "thread/thread_stacks.h"

#include <execinfo.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "base/context.h"
#include "base/debug_writers.h"
#include "base/raw_printer.h"
#include "base/stack_trace.h"
#include "thread/fiber_name.h"
#include "thread/run_in_thread.h"
#include "thread/thread_notes.h"

namespace {

// A raw-address section (header, notes, address lines and creator line) is formatted into one
// buffer of this size and then written with a single `Write`.
constexpr int kPrintBufferSize = 2048;
// Address lines break before an item would reach this column, so every line stays below 80
// characters.
constexpr int kLineLimit = 80;
// Each dump waits this long for each other thread to capture its own stack.
constexpr int kDumpTimeoutMs = 10;
// Printed when the generation stored in the trace differs from the thread's current notes
// generation; the notes printed are always the current ones.
constexpr char kStaleNotesWarning[] =
    "(WARNING: Thread notes may be out of date with stack trace. Notes are read when the dump "
    "is printed, the stack when it was taken; see thread/thread_notes.h.)\n";

// The first backtrace() loads the unwinder, which allocates: do it before any signal handler may
// need it.
[[maybe_unused]] const bool backtrace_primed = [] {
  void* frame;
  backtrace(&frame, 1);
  return true;
}();

// Taken by the signal-safe dumps, which give up while another holds it.
std::atomic<bool> shared_print_busy{false};
// Used only while `shared_print_busy` holds true, so a signal-safe dump needs no stack or heap
// buffer of its own.
char shared_print_buf[kPrintBufferSize];

// The mutex is never deleted, so no destructor runs for it at program exit.
absl::Mutex& GilLookupLock() {
  static absl::Mutex* const mu = new absl::Mutex;
  return *mu;
}
// Written by `Register` and read by `DumpGilHolder`, both under `GilLookupLock`; while it is null,
// dumps print no GIL line.
int64_t (*python_gil_holder_thread_id)() = nullptr;

// Copies at most `size - 1` bytes and always NUL-terminates, so `size` must be at least 1. For
// example, a 1500-byte status copied into `kStatusSize` (1000) keeps its first 999 bytes.
void CopyTruncated(absl::string_view text, char* out, int size) {
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  if (n != 0) memcpy(out, text.data(), n);  // an empty view may hold no pointer
  out[n] = '\0';
}

// What the dump entry points hand to PrintStackTrace.
struct PrintHolder {
  // Every section of one dump reuses `buffer`, which must hold `kPrintBufferSize` bytes.
  ThreadStackWriter* writer;
  bool raw_addresses;
  char* buffer;
};

// The length comes from `strlen`, so `text` must be NUL-terminated.
void WriteText(ThreadStackWriter* writer, const char* text) {
  writer->Write(text, static_cast<int>(strlen(text)));
}

// Matches the (text, void*) callback shape taken by `base::DumpPCAndStackTrace` and
// `base::DumpAddressMap`; `writer` must point to a `ThreadStackWriter`.
void WriteToStackWriter(const char* text, void* writer) {
  WriteText(static_cast<ThreadStackWriter*>(writer), text);
}

// The note view need not be NUL-terminated, so it is printed with an explicit length through
// `%.*s`.
void PrintNote(void* printer, absl::string_view text) {
  static_cast<base::RawPrinter*>(printer)->Printf("note: %.*s\n", static_cast<int>(text.size()),
                                                   text.data());
}

// The header, fiber name, status, stale warning and notes of one section.
void PrintSectionHead(base::RawPrinter* printer, const LiveThread* thread,
                      const StackTrace* trace) {
  // Thread ids print in hex without a prefix; the test builds the same header with `StrFormat`, so
  // the two must change together.
  printer->Printf("--- Thread %lx (name: %s) stack: ---\n",
                  static_cast<unsigned long>(LiveThread_Pthread_TID(thread)),
                  LiveThread_Name(thread));
  if (trace->fiber_name[0] != '\0') printer->Printf("fiber_name: %s\n", trace->fiber_name);
  if (trace->status[0] != '\0') printer->Printf("status: %s\n", trace->status);
  // The trace records the generation at capture time, while the notes below are read now; a
  // mismatch means the notes may not match the stack.
  if (trace->notes_generation != LiveThread_GetNotesGeneration(thread)) {
    printer->Printf("%s", kStaleNotesWarning);
  }
  // Notes are visited with the signal-safe iterator, so this also works inside signal-safe dumps.
  LiveThread_ForEachNoteAsyncSignalSafe(thread, &PrintNote, printer);
}

// " %p" items after `indent`, starting a new line before an item would reach 80 columns.
void PrintAddressLines(base::RawPrinter* printer, const char* indent, void* const* pcs,
                       int depth) {
  printer->Printf("%s", indent);
  int column = static_cast<int>(strlen(indent));
  for (int i = 0; i < depth; ++i) {
    char item[32];
    // Each item is formatted into a small buffer first, so its width is known before deciding
    // whether to wrap.
    base::RawPrinter item_printer(item, sizeof(item));
    item_printer.Printf(" %p", pcs[i]);
    // With the 5-space indent and 15-character items such as " 0x7f1234560000", four items bring
    // the column to 65; the fifth would reach 80, so it starts a new line.
    if (column + item_printer.length() >= kLineLimit) {
      printer->Printf("\n%s", indent);
      column = static_cast<int>(strlen(indent));
    }
    printer->Printf("%s", item);
    column += item_printer.length();
  }
  printer->Printf("\n");
}

void PrintCreatorStack(base::RawPrinter* printer, const LiveThread* thread) {
  const void* creator[LiveThread::kMaxCreatorStackDepth];
  const int depth = LiveThread_CreatorStack(thread, LiveThread::kMaxCreatorStackDepth, creator);
  // Nothing is printed when the live-thread record holds no creator stack.
  if (depth <= 0) return;
  printer->Printf("      creator:");
  for (int i = 0; i < depth; ++i) printer->Printf(" %p", creator[i]);
  printer->Printf("\n");
}

// The per-thread callback of every dump.
void PrintStackTrace(void* arg, const LiveThread* thread, const StackTrace* trace) {
  // A thread whose trace could not be gathered prints nothing here; the `Processor` counts it as a
  // failure instead.
  if (trace == nullptr) return;
  const PrintHolder* holder = static_cast<const PrintHolder*>(arg);
  // The printer starts at the front of the shared holder buffer, so each section must be written
  // out before the next thread's begins.
  base::RawPrinter printer(holder->buffer, kPrintBufferSize);
  PrintSectionHead(&printer, thread, trace);
  if (holder->raw_addresses) {
    PrintAddressLines(&printer, "     ", trace->pcs, trace->depth);
    PrintCreatorStack(&printer, thread);
    holder->writer->Write(printer.data(), printer.length());
    return;
  }
  // In symbolised form, the head is written first, then `DumpPCAndStackTrace` writes the frame
  // lines itself through the writer.
  holder->writer->Write(printer.data(), printer.length());
  base::DumpPCAndStackTrace(nullptr, trace->pcs, trace->depth, &WriteToStackWriter,
                            holder->writer);
  // The buffer can be reused because the head has already been written; the creator line is
  // written only when it is non-empty.
  base::RawPrinter creator_printer(holder->buffer, kPrintBufferSize);
  PrintCreatorStack(&creator_printer, thread);
  if (creator_printer.length() > 0) {
    holder->writer->Write(creator_printer.data(), creator_printer.length());
  }
}

// Runs inside another thread through run-in-thread.
void GatherStackTrace(void* arg, ucontext* context, const LiveThread* /*thread*/) {
  // A skip of 0 drops only `FillStackTrace`'s own frame.
  StackTrace* trace = static_cast<StackTrace*>(arg);
  FillStackTrace(trace, context, 0);
  FillCurrentRequestInfo(trace);
}

// One `Processor` serves one processing run and reuses `trace_` and `creator_` for every thread,
// so trace pointers passed to callbacks are valid only during the call.
class Processor {
 public:
  Processor(const Thread_ProcessStackTracesArg& arg, const ucontext_t* context)
      : arg_(arg),
        context_(context),
        run_in_thread_(RunInThread::Instance()),
        self_(Thread_GetMyLiveThread()) {}

  static void Visit(void* processor, const LiveThread* thread) {
    static_cast<Processor*>(processor)->ProcessThread(thread);
  }

  int failures() const { return failures_; }

 private:
  void ProcessThread(const LiveThread* thread) {
    // A filtered-out thread is neither gathered nor counted as a failure.
    if (arg_.filter != nullptr && !arg_.filter(arg_.filter_arg, thread)) return;
    // With no callback to receive a trace, gathering is skipped and no failure is counted.
    if (arg_.callback == nullptr && arg_.summary_callback == nullptr) return;
    bool gathered = true;
    if (thread == self_) {
      // `context_` is the signal context when `ThreadStackDumper` passes one, so that counter
      // leads the caller's own trace.
      FillStackTrace(&trace_, context_, 2);
      FillCurrentRequestInfo(&trace_);
    } else {
      // Signal-safe runs use `TryRun`, others `Run`, both bounded by `timeout_ms`; a false result
      // counts as a failure and the callbacks receive a null trace.
      gathered = arg_.signal_safe ? run_in_thread_->TryRun(thread, &GatherStackTrace, &trace_,
                                                           arg_.timeout_ms)
                                  : run_in_thread_->Run(thread, &GatherStackTrace, &trace_,
                                                        arg_.timeout_ms);
      if (!gathered) ++failures_;
    }
    const StackTrace* trace = gathered ? &trace_ : nullptr;
    if (arg_.callback != nullptr) arg_.callback(arg_.callback_arg, thread, trace);
    if (arg_.summary_callback != nullptr) Summarise(thread, trace);
  }

  // Copies the creator addresses into `creator_` as a trace capped at `kMaxDepth`; the memset
  // zeroes the context and every other field.
  void Summarise(const LiveThread* thread, const StackTrace* trace) {
    const void* creator[LiveThread::kMaxCreatorStackDepth];
    const int depth =
        LiveThread_CreatorStack(thread, LiveThread::kMaxCreatorStackDepth, creator);
    memset(&creator_, 0, sizeof(creator_));
    for (int i = 0; i < depth && i < StackTrace::kMaxDepth; ++i) {
      creator_.pcs[i] = const_cast<void*>(creator[i]);
    }
    creator_.depth = std::min(depth, StackTrace::kMaxDepth);
    Thread_StackTraceSummary summary{thread, trace ? trace->fiber_name : nullptr,
                                     trace ? trace->status : nullptr, trace,
                                     depth > 0 ? &creator_ : nullptr};
    arg_.summary_callback(arg_.summary_callback_arg, &summary);
  }

  const Thread_ProcessStackTracesArg& arg_;
  const ucontext_t* context_;
  RunInThread* run_in_thread_;
  const LiveThread* self_;
  int failures_ = 0;
  StackTrace trace_;
  StackTrace creator_;
};

int ProcessWithContext(const Thread_ProcessStackTracesArg& arg, const ucontext_t* context) {
  Processor processor(arg, context);
  if (arg.signal_safe) {
    // -1 is returned before any failure count when the signal-safe iteration reports the
    // live-thread list busy.
    if (!thread::internal::ForEachLiveThreadSignalSafe(&Processor::Visit, &processor)) return -1;
  } else {
    thread::internal::ForEachLiveThread(
        [&processor](const LiveThread* thread) { Processor::Visit(&processor, thread); });
  }
  return processor.failures();
}

// Prints nothing when no lookup is registered or when the lookup returns -1.
void DumpGilHolder(ThreadStackWriter* writer) {
  absl::MutexLock lock(&GilLookupLock());
  if (python_gil_holder_thread_id == nullptr) return;
  const int64_t holder = python_gil_holder_thread_id();
  if (holder == -1) return;
  char line[100];
  base::RawPrinter printer(line, sizeof(line));
  printer.Printf("--- Python GIL held by thread %llx ---\n",
                 static_cast<unsigned long long>(holder));
  writer->Write(printer.data(), printer.length());
}

// Where `DumpAllThreads` writes the address map after the thread sections.
enum class AddressMap { kToStderr, kToWriter, kNone };

// The entry points fill this by position, so the brace initialisers must follow this field order.
struct DumpSettings {
  ThreadStackWriter* writer;
  bool raw_addresses;
  char* buffer;
  const ucontext_t* context;
  bool signal_safe;
  AddressMap address_map;
};

// The common body of the dump entry points. A signal-safe dump releases the shared buffer right
// after processing and stops when the list was busy.
void DumpAllThreads(const DumpSettings& settings) {
  PrintHolder holder{settings.writer, settings.raw_addresses, settings.buffer};
  Thread_ProcessStackTracesArg arg;
  arg.callback = &PrintStackTrace;
  arg.callback_arg = &holder;
  arg.timeout_ms = kDumpTimeoutMs;
  arg.signal_safe = settings.signal_safe;
  const int failures = ProcessWithContext(arg, settings.context);
  // The buffer is released as soon as processing ends, even on -1, because nothing printed after
  // this point uses it. The release pairs with the acquire in `TryTakeSharedBuffer`.
  if (settings.signal_safe) shared_print_busy.store(false, std::memory_order_release);
  // When the list was busy, neither the count line, the address map nor the GIL line is printed.
  if (failures < 0) return;
  if (failures > 0) {
    char line[100];
    base::RawPrinter printer(line, sizeof(line));
    printer.Printf("---- no stack trace for %d threads ----\n", failures);
    settings.writer->Write(printer.data(), printer.length());
  }
  switch (settings.address_map) {
    case AddressMap::kToStderr:
      base::DumpAddressMap(&base::DebugWriteToStderr, nullptr);
      break;
    case AddressMap::kToWriter:
      base::DumpAddressMap(&WriteToStackWriter, settings.writer);
      break;
    case AddressMap::kNone:
      break;
  }
  DumpGilHolder(settings.writer);
}

// Swaps false for true; returns false while another signal-safe dump holds the buffer, so a nested
// or concurrent dump returns without output.
bool TryTakeSharedBuffer() {
  bool expected = false;
  return shared_print_busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

}  // namespace

void FillStackTrace(StackTrace* trace, const ucontext_t* context, int skip) {
  if (context != nullptr) {
    memcpy(&trace->context, context, sizeof(trace->context));
  } else {
    memset(&trace->context, 0, sizeof(trace->context));
  }
  void* program_counter = nullptr;
#if defined(__x86_64__)
  if (context != nullptr) {
    program_counter = reinterpret_cast<void*>(context->uc_mcontext.gregs[REG_RIP]);
  }
#endif
  int depth = 0;
  if (program_counter != nullptr) trace->pcs[depth++] = program_counter;
  // This function's own frame and `skip` callers are dropped.
  void* frames[StackTrace::kMaxDepth + 32];
  // Capping at 32 keeps `wanted` within `frames`. For example, with no context and skip 0,
  // `dropped` is 1 and `wanted` is 65; the largest possible request is 64 + 32 = 96, the array
  // size.
  const int dropped = std::min(skip + 1, 32);
  const int wanted = StackTrace::kMaxDepth - depth + dropped;
  const int got = backtrace(frames, wanted);
  for (int i = dropped; i < got && depth < StackTrace::kMaxDepth; ++i) trace->pcs[depth++] = frames[i];
  // When the first unwound frame equals the context's program counter, the duplicate is removed
  // and the rest shift down; for example, depth 5 becomes 4.
  if (depth >= 2 && trace->pcs[1] == trace->pcs[0]) {
    memmove(&trace->pcs[1], &trace->pcs[2], sizeof(void*) * (depth - 2));
    --depth;
  }
  trace->depth = depth;
  trace->stack_size = 0;
  trace->stack_usage = 0;
  const char* status = base::CurrentThreadStatus();
  // A null status is stored as an empty string, which `PrintSectionHead` skips.
  CopyTruncated(status == nullptr ? absl::string_view() : absl::string_view(status),
                trace->status, StackTrace::kStatusSize);
  CopyTruncated(thread::InternalGetCurrentFiberName(), trace->fiber_name,
                StackTrace::kFiberNameSize);
  const LiveThread* self = Thread_GetMyLiveThread();
  // Without a live-thread record, the generation is stored as 0.
  trace->notes_generation = self == nullptr ? 0 : LiveThread_GetNotesGeneration(self);
}

void FillCurrentRequestInfo(StackTrace* trace) {
  trace->census_root_id = nullptr;
  trace->request_start_nanos = 0;
  trace->request_reserved = 0;
}

// For example, depth 20 with max 10 copies and returns 10 addresses.
int StackTrace_GetPCs(const StackTrace* trace, int max, const void** out) {
  if (max <= 0 || trace->depth <= 0) return 0;
  const int count = std::min(max, static_cast<int>(trace->depth));
  for (int i = 0; i < count; ++i) out[i] = trace->pcs[i];
  return count;
}

// Points into `trace`, so it is valid only while the trace lives.
const ucontext_t* StackTrace_GetUContext(const StackTrace* trace) { return &trace->context; }
void* StackTrace_GetCensusRootId(const StackTrace* trace) { return trace->census_root_id; }
absl::Time StackTrace_GetRequestStartTime(const StackTrace* trace) {
  // A value of 0, which `FillCurrentRequestInfo` always stores, yields the Unix epoch.
  return absl::FromUnixNanos(trace->request_start_nanos);
}
int64_t StackTrace_GetStackSize(const StackTrace* trace) { return trace->stack_size; }
int64_t StackTrace_GetStackUsage(const StackTrace* trace) { return trace->stack_usage; }

int Thread_ProcessStackTraces(const Thread_ProcessStackTracesArg& arg) {
  // Without a signal context, the caller's trace starts at unwound frames.
  return ProcessWithContext(arg, nullptr);
}

void StderrThreadStackWriter::Write(const char* text, int length) {
  // Loops over partial writes; a zero or negative result stops the loop and the rest of the text
  // is not written.
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, static_cast<size_t>(length));
    if (written <= 0) return;
    text += written;
    length -= static_cast<int>(written);
  }
}

void LogErrorThreadStackWriter::Write(const char* text, int length) {
  // Each `Write` becomes its own log message, so one symbolised section spans several messages.
  LOG(ERROR) << absl::string_view(text, static_cast<size_t>(length));
}

void LogWarningThreadStackWriter::Write(const char* text, int length) {
  LOG(WARNING) << absl::string_view(text, static_cast<size_t>(length));
}

// Formats in raw-address form into its own stack buffer, leaving the shared buffer untouched.
void StackTrace_Print(void* writer, const LiveThread* thread, const StackTrace* trace) {
  char buffer[kPrintBufferSize];
  PrintHolder holder{static_cast<ThreadStackWriter*>(writer), true, buffer};
  PrintStackTrace(&holder, thread, trace);
}

std::vector<std::string> LiveThread_GetNotesForTrace(const LiveThread* thread,
                                                     const StackTrace* trace, bool* stale) {
  // The notes are read before the generation is compared; `*stale` is true when the generation
  // changed after the trace was taken.
  std::vector<std::string> notes = LiveThread_GetNotes(thread);
  *stale = trace->notes_generation != LiveThread_GetNotesGeneration(thread);
  return notes;
}

void Thread_DumpStacks() {
  StderrThreadStackWriter writer;
  char buffer[kPrintBufferSize] = {};
  // Not signal-safe; the address map goes straight to standard error, not through `writer`.
  DumpAllThreads({&writer, true, buffer, nullptr, false, AddressMap::kToStderr});
}

void Thread_ExtractStacks(ThreadStackWriter* writer) {
  char buffer[kPrintBufferSize] = {};
  DumpAllThreads({writer, true, buffer, nullptr, false, AddressMap::kToWriter});
}

void Thread_SignalSafe_DumpStacksTo(ThreadStackWriter* writer) {
  // Returns without output while another signal-safe dump holds the shared buffer.
  if (!TryTakeSharedBuffer()) return;
  DumpAllThreads({writer, true, shared_print_buf, nullptr, true, AddressMap::kToWriter});
}

void Thread_SignalSafe_DumpStacks() {
  StderrThreadStackWriter writer;
  Thread_SignalSafe_DumpStacksTo(&writer);
}

void ThreadStackDumper(void* context) {
  if (!TryTakeSharedBuffer()) return;
  LogWarningThreadStackWriter writer;
  // Raw addresses are used only when symbolisation is turned off. Passing the signal context puts
  // the crashing program counter first in the caller's section.
  DumpAllThreads({&writer, !absl::GetFlag(FLAGS_symbolize_stacktrace), shared_print_buf,
                  static_cast<const ucontext_t*>(context), true,
                  absl::GetFlag(FLAGS_skip_address_map) ? AddressMap::kNone
                                                        : AddressMap::kToWriter});
}

void PythonGilHolderLookup::Register(int64_t (*lookup)()) {
  absl::MutexLock lock(&GilLookupLock());
  // Replaces any earlier lookup; registering null stops the GIL line.
  python_gil_holder_thread_id = lookup;
}
