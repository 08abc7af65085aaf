/*
 * Keeps the failure callback lists and the crash-data callback behind atomic pointers, so that a
 * signal handler can run them without a lock. Registration and cancellation are serialized by
 * failure_mutex: each takes a list out of its atomic slot, edits it and stores it back.
 * ExecuteFailureCallbacks takes a list out for good, pushes it onto ran_lists and calls its
 * entries in order. The crash-data callback is likewise taken before it is called, so each of them
 * runs at most once.
 */
#include "base/failure_handling.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/flags/flag.h"
#include "absl/synchronization/mutex.h"
#include "platform/allocator.h"

ABSL_FLAG(bool, infinite_loop_on_signal, false,
          "Loop forever in the failure signal handler instead of ending the process.");
ABSL_FLAG(bool, suppress_failure_output, false, "Write nothing from failure callbacks.");
ABSL_FLAG(int, stacktrace_timeout, 300, "Seconds the failure handler may spend on stack traces.");
ABSL_FLAG(bool, test_indicate_sighandler_done, false,
          "Tell the test harness when the failure signal handler has finished.");
ABSL_FLAG(bool, install_signal_handlers, false, "Install the failure signal handlers.");
ABSL_FLAG(std::string, install_named_signal_handlers, "failure,profiling,stackdump",
          "Which signal handlers to install.");
ABSL_FLAG(bool, use_alternate_stack_for_signal_handlers, true,
          "Run signal handlers on an alternate stack.");
ABSL_FLAG(bool, alarm_on_failure, true, "Set an alarm so a stuck failure handler still ends.");

namespace {

// One registration. The ticket is how a cancel finds it again.
struct FailureCallback {
  void (*fn)(FailureContext);
  void* arg;
  int ticket;
};

struct FailureCallbackList {
  std::vector<FailureCallback> callbacks;
  // The list run before this one (see `ran_lists`).
  FailureCallbackList* previous_run = nullptr;
};

// Null until the first registration, and null again after ExecuteFailureCallbacks takes the list,
// so the next registration starts a fresh list.
std::atomic<FailureCallbackList*> failure_functions{nullptr};
std::atomic<FailureCallbackList*> safe_failure_functions{nullptr};
// Lists that have run, newest first. They are never freed (a failure handler may free nothing, and
// another thread's handler may still be walking one) but stay reachable, so they are no leak.
std::atomic<FailureCallbackList*> ran_lists{nullptr};
std::atomic<void (*)(const base::CrashData*)> crash_data_callback{nullptr};
std::atomic<bool> process_is_dying{false};

// Constant-initialized, so registration works even from other static initializers.
absl::Mutex failure_mutex(absl::kConstInit);
// A single counter for both lists, so tickets are numbered in one sequence across them. The first
// ticket is 1.
int ticket_number ABSL_GUARDED_BY(failure_mutex) = 0;

std::atomic<FailureCallbackList*>& ListOf(base::internal::IsSafeType kind) {
  return kind == base::internal::kSafe ? safe_failure_functions : failure_functions;
}

int AddFailureCallback(base::internal::IsSafeType kind, void (*fn)(FailureContext), void* arg) {
  absl::MutexLock lock(&failure_mutex);
  // Taken out while it changes, so that a failure handler running now finds no list rather than
  // a list being changed.
  FailureCallbackList* list = ListOf(kind).exchange(nullptr, std::memory_order_acq_rel);
  // Null means either nothing was registered yet or the list has already run. In both cases a new
  // list starts, so callbacks added after a run can still run on a later call.
  if (list == nullptr) list = new FailureCallbackList();
  const int ticket = ++ticket_number;
  list->callbacks.push_back({fn, arg, ticket});
  // The release store pairs with the acquire exchange in ExecuteFailureCallbacks, so a handler
  // that takes the list sees the new entry.
  ListOf(kind).store(list, std::memory_order_release);
  return ticket;
}

bool CancelFailureCallback(base::internal::IsSafeType kind, int ticket) {
  absl::MutexLock lock(&failure_mutex);
  // A list that has already run is null here: nothing is found and null is stored back.
  FailureCallbackList* list = ListOf(kind).exchange(nullptr, std::memory_order_acq_rel);
  bool found = false;
  if (list != nullptr) {
    std::vector<FailureCallback>& callbacks = list->callbacks;
    const size_t before = callbacks.size();
    callbacks.erase(
        std::remove_if(callbacks.begin(), callbacks.end(),
                       [ticket](const FailureCallback& c) { return c.ticket == ticket; }),
        callbacks.end());
    // Any removed entry, judged by the change in size, counts as found.
    found = callbacks.size() != before;
  }
  ListOf(kind).store(list, std::memory_order_release);
  return found;
}

}  // namespace

int RunOnFailure(void (*fn)(FailureContext), void* arg) {
  return AddFailureCallback(base::internal::kUnsafe, fn, arg);
}

int RunSignalSafeOnFailure(void (*fn)(FailureContext), void* arg) {
  return AddFailureCallback(base::internal::kSafe, fn, arg);
}

bool CancelRunOnFailure(int ticket) { return CancelFailureCallback(base::internal::kUnsafe, ticket); }

bool CancelRunSignalSafeOnFailure(int ticket) {
  return CancelFailureCallback(base::internal::kSafe, ticket);
}

bool InFailureSignalHandler() {
  // failed_tid is -1 while no handler runs, and no real thread id equals -1.
  return static_cast<int>(absl::base_internal::GetTID()) ==
         base::internal::failed_tid.load(std::memory_order_acquire);
}

bool IsFailureSignalHandlerRunning() {
  return base::internal::failed_tid.load(std::memory_order_acquire) != -1;
}

int GetRequiredAlternateSignalStackSize() {
  // The property is asked for once, on the first call. Without the property the multiplier is 1.
  static const int stack_multiplier = [] {
    const absl::optional<size_t> value =
        NUVIOx_tcmalloc::MallocExtension::GetNumericProperty("dynamic_tool.stack_size_multiplier");
    return value.has_value() ? static_cast<int>(*value) : 1;
  }();
  const int page = getpagesize();
  // Rounds 128 KiB up to whole pages: with 4096-byte pages, (131072 + 4095) / 4096 * 4096 stays
  // 131072.
  const int base_size = (128 * 1024 + page - 1) / page * page;
  return base_size * stack_multiplier;
}

bool UseAlternateSignalHandlerStack() { return false; }
bool UseAlternateStackForSignal(int /*signo*/) { return false; }
bool ShouldInstallDefaultSignalHandler(absl::string_view /*name*/, int /*signo*/) { return false; }

pid_t GetMainThreadPid() { return getpid(); }
void SetStackContentsNumWordsInFailureHandlerForTesting(int /*words*/) {}
void DefaultStackDumper(void* /*arg*/) {}
// A plain pointer that can be replaced by assignment. It starts at the dumper that does nothing.
void (*thread_stack_dumper)(void* context) = &DefaultStackDumper;

namespace base {

void CrashData::SetCallback(void (*callback)(const CrashData*)) {
  // A callback set after ExecuteCrashDataCallback has taken the previous one becomes runnable
  // again.
  crash_data_callback.store(callback, std::memory_order_release);
}

void SignalThatProcessIsDying() { process_is_dying.store(true, std::memory_order_release); }
bool ProcessIsDying() { return process_is_dying.load(std::memory_order_acquire); }

namespace internal {

std::atomic<int> failed_tid{-1};

void ExecuteFailureCallbacks(int signo, siginfo_t* siginfo, void* ucontext, IsSafeType kind) {
  ABSL_RAW_LOG(INFO, "ExecuteFailureCallbacks() %s", kind == kSafe ? "safe" : "unsafe");
  // Not put back: each list runs at most once.
  FailureCallbackList* list = ListOf(kind).exchange(nullptr, std::memory_order_acq_rel);
  if (list == nullptr) return;
  // Pushes the list onto ran_lists. A failed compare_exchange_weak reloads the current head into
  // previous_run, and the loop retries, including after a spurious failure.
  list->previous_run = ran_lists.load(std::memory_order_relaxed);
  while (!ran_lists.compare_exchange_weak(list->previous_run, list, std::memory_order_release,
                                          std::memory_order_relaxed)) {
  }
  // Entries registered while these callbacks run go into a new list and are not called here.
  for (const FailureCallback& callback : list->callbacks) {
    callback.fn(FailureContext{signo, siginfo, ucontext, callback.arg});
  }
}

void ExecuteCrashDataCallback(int signo, siginfo_t* siginfo, void* ucontext, int value) {
  // Taken rather than read, so a second call or a second handler finds null and returns.
  void (*callback)(const CrashData*) =
      crash_data_callback.exchange(nullptr, std::memory_order_acq_rel);
  if (callback == nullptr) return;
  // data lives only for the duration of this call, so the callback must not keep the pointer.
  const CrashData data{siginfo, ucontext, signo, value};
  callback(&data);
}

}  // namespace internal
}  // namespace base
