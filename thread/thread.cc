/*
 * Starts and manages the pthreads behind Thread objects, and the process's helper threads. Start
 * turns the options into pthread attributes: the stack size is scaled by a dynamic-tool
 * multiplier, floored and padded with a thread-local reserve, and a guard size and FIFO scheduling
 * may also be set. It then records the creator's backtrace and calls CreatePthread, which retries
 * on EPERM and EAGAIN and then posts tid_set_sem_. ThreadBody, on the new thread, builds a
 * LiveThread record, waits for that post, names the OS thread, makes the record live, applies nice
 * and calls Run. Flags decide whether Start also launches watchers that end a hung exit or
 * periodically walk the thread list and run a liveness check.
 */
#include "thread/thread.h"

#include <errno.h>
#include <link.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/debugging/leak_check.h"
#include "absl/functional/any_invocable.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/commandlineflags.h"
#include "base/failure_handling.h"
#include "base/scheduling/absl_sync_internal.h"
#include "base/scheduling/hooks.h"
#include "base/stack_trace.h"
#include "base/vorpex_initializer.h"
#include "platform/allocator.h"
#include "platform/build_data.h"
#include "thread/internal/os_semaphore.h"
#include "thread/live_thread.h"
#include "thread/run_in_thread.h"
#include "thread/thread_control.h"
#include "thread/thread_stacks.h"
#include "util/functional/callback_functors.h"

namespace {

// The default exit timeout is 180 seconds when KELP_TASK_HANDLE is set and 30 seconds otherwise.
int32_t ExitTimeoutFromEnvironment() {
  return getenv("KELP_TASK_HANDLE") != nullptr ? 180 : 30;
}

}  // namespace

// Set, value and default alike, when the library loads.
DEFINE_LEGACY_FLAG(int32_t, exit_timeout_seconds, ExitTimeoutFromEnvironment(),
                   "Seconds a dying process may take to exit before it is killed (with "
                   "watch_pthread_manager).");
DEFINE_LEGACY_FLAG(bool, watch_pthread_manager, false,
                   "Start a watcher thread that kills a process whose exit hangs.");
DEFINE_LEGACY_FLAG(bool, watch_thread_liveness, false,
                   "Start a watcher thread that ticks every live thread and runs the watchdog.");

namespace thread {

// Allows only letters, '-', '_' and digits after the first character; for example "worker-1"
// passes, while "1worker" and "a.b" fail. An empty prefix passes.
bool IsValidThreadNamePrefix(absl::string_view prefix) {
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = prefix[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!(letter || c == '-' || c == '_' || (digit && i > 0))) return false;
  }
  return true;
}

namespace internal {
namespace {

// Atomic because SetLivenessCheck may store while the liveness watcher loads.
std::atomic<void (*)()> liveness_check{nullptr};

}  // namespace

void SetLivenessCheck(void (*check)()) { liveness_check.store(check); }

// Worked out once: each loaded object's PT_TLS size is rounded up to its alignment and summed, so
// a 100-byte block aligned to 64 adds 128.
size_t ThreadStackReserve() {
  static const size_t reserve = [] {
    // The initial objects' thread-local blocks: what glibc places below the descriptor.
    size_t tls = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* sum) {
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& header = info->dlpi_phdr[i];
            if (header.p_type != PT_TLS) continue;
            // An alignment of 0 is treated as 1 so the rounding never divides by zero.
            const size_t align = header.p_align > 0 ? header.p_align : 1;
            *static_cast<size_t*>(sum) += (header.p_memsz + align - 1) / align * align;
          }
          // Returning 0 makes dl_iterate_phdr go on to the next object, so every object is
          // counted.
          return 0;
        },
        &tls);
    // The thread descriptor and the static TLS surplus glibc keeps for later dlopen calls take
    // under two pages on x86-64.
    constexpr size_t kDescriptorAndSurplus = 8192;
    return tls + kDescriptorAndSurplus;
  }();
  return reserve;
}

}  // namespace internal
}  // namespace thread

namespace {

constexpr int64_t kMinimumStackSize = 16384;
constexpr size_t kWatcherStackSize = 28 * 1024;

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// With 4,096-byte pages, 28,672 stays 28,672 and 28,673 becomes 32,768.
size_t RoundUpToPages(size_t bytes) {
  const size_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

// The smallest stack a thread may have here: the larger of 16384 and the system's minimum.
size_t StackFloor() {
  const long system_minimum = sysconf(_SC_THREAD_STACK_MIN);
  // sysconf returns -1 when it has no limit to report, and then max picks 16,384.
  return static_cast<size_t>(std::max<long>(kMinimumStackSize, system_minimum));
}

// Exit handlers, guarded by a spin lock that is also held while they run.
std::atomic_flag exit_handler_list_lock = ATOMIC_FLAG_INIT;
// Created on the first registration and never freed; null means no handler was ever registered.
std::vector<std::function<void()>>* exit_handlers = nullptr;

// Yields while spinning because the holder may be running exit handlers of any length.
void LockExitHandlers() {
  while (exit_handler_list_lock.test_and_set(std::memory_order_acquire)) sched_yield();
}
void UnlockExitHandlers() { exit_handler_list_lock.clear(std::memory_order_release); }

// Sets up run-in-thread and points the base runtime's stack-dumper hook at the all-threads
// dumper. Without a run-in-thread handler (none is installed here) a dump holds the crashing
// thread's stack and counts the others.
void Thread_InitStacksIfNecessary() {
  // call_once sets up the service and the dumper hook once, even when the first Starts run at the
  // same time.
  static std::once_flag once;
  std::call_once(once, [] {
    RunInThread::Instance();
    thread_stack_dumper = &ThreadStackDumper;
  });
}

// _exit ends the process at once, without atexit handlers or static destructors.
[[noreturn]] void ShutdownTimedOutExit() { _exit(2); }

void SleepSeconds(int64_t seconds) { absl::SleepFor(absl::Seconds(seconds)); }

// Starts a raw detached helper thread with a small stack.
void StartHelperThread(void* (*body)(void*), void* arg) {
  pthread_attr_t attributes;
  int err = pthread_attr_init(&attributes);
  CHECK(err == 0) << ": pthread_attr_init " << strerror(err);
  err = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  CHECK(err == 0) << ": pthread_attr_setdetachstate " << strerror(err);
  // The helper's stack is the larger of 28 KiB rounded to whole pages and the floor.
  err = pthread_attr_setstacksize(&attributes, std::max(RoundUpToPages(kWatcherStackSize),
                                                        StackFloor()));
  CHECK(err == 0) << ": pthread_attr_setstacksize " << strerror(err);
  pthread_t thread;
  err = pthread_create(&thread, &attributes, body, arg);
  CHECK(err == 0) << ": can't start helper thread: " << strerror(err);
  pthread_attr_destroy(&attributes);
}

void WriteToStderr(absl::string_view text) {
  // A raw write to descriptor 2, with no formatting or locking; a short or failed write is
  // ignored.
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(ignored);
}

// The argument is a number of seconds carried through intptr_t, not a pointer.
void* SleepAndDie(void* arg) {
  SleepSeconds(reinterpret_cast<intptr_t>(arg));
  ShutdownTimedOutExit();
}

// Polls once a second until the process is marked dying, then escalates. Example with the
// 30-second default and no coverage build (factor 1): SIGTRAP at 30 seconds, _exit(2) at 45, and
// the backup thread's own _exit at 30 + 15 + 5 = 50 seconds.
void* ExitTimeoutWatcher(void*) {
  Thread_RegisterExternalThread("ExitTimeoutWatcher");
  NUVIOx_tcmalloc::MallocExtension::MarkThreadIdle();
  while (!base::ProcessIsDying()) SleepSeconds(1);
  NUVIOx_tcmalloc::MallocExtension::MarkThreadBusy();
  const int64_t factor = NUVIOx_BuildData::IsCoverageEnabled() ? 5 : 1;
  const int64_t timeout = int64_t{FLAGS_exit_timeout_seconds} * factor;
  pthread_attr_t attributes;
  pthread_t backup;
  // If the backup thread cannot be started, the process exits at once.
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) != 0 ||
      pthread_create(&backup, &attributes, &SleepAndDie,
                     reinterpret_cast<void*>(static_cast<intptr_t>(timeout + 15 * factor + 5))) !=
          0) {
    ShutdownTimedOutExit();
  }
  pthread_attr_destroy(&attributes);
  // The count is read before the sleep; if it has changed afterwards, the SIGTRAP is put off by 15
  // more seconds.
  const int64_t migrations = thread::internal::GetProcessMigrationCount();
  SleepSeconds(timeout);
  if (thread::internal::GetProcessMigrationCount() != migrations) {
    WriteToStderr("exit() hanging: SIGTRAP delayed due to task migration\n");
    SleepSeconds(15);
  }
  WriteToStderr("exit() hanging: killing process with SIGTRAP\n");
  // Signals the whole process; if it is still running after 15×factor seconds, _exit follows.
  kill(getpid(), SIGTRAP);
  SleepSeconds(15 * factor);
  WriteToStderr("exit() hanging: exiting process with _exit()\n");
  ShutdownTimedOutExit();
}

void* ThreadLivenessWatcher(void*) {
  Thread_RegisterExternalThread("ThreadLivenessWatcher");
  NUVIOx_tcmalloc::MallocExtension::MarkThreadIdle();
  // The synchronisation library here needs no ticks to notice idle waiters, so each round only
  // walks the list (keeping it absorbed) and runs the watchdog's check.
  for (int64_t ticks = 0;; ++ticks) {
    SleepSeconds(1);
    thread::internal::ForEachLiveThread([](const LiveThread*) {});
    void (*check)() = thread::internal::liveness_check.load();
    // The check runs on rounds 0, 3, 6 and so on, which is about every three seconds.
    if (check != nullptr && ticks % 3 == 0) check();
  }
  return nullptr;
}

void SignalProcessIsDyingAtExit() { base::SignalThatProcessIsDying(); }

// Each watcher starts at most once per process, on the first Start that finds its flag set; a flag
// turned on later is picked up by a later Start.
void Thread_EnsureWatchersRunIfNeeded() {
  if (FLAGS_watch_pthread_manager) {
    static std::once_flag once;
    std::call_once(once, [] {
      StartHelperThread(&ExitTimeoutWatcher, nullptr);
      // The atexit handler marks the process dying, which ends the exit watcher's polling.
      atexit(&SignalProcessIsDyingAtExit);
    });
  }
  if (FLAGS_watch_thread_liveness) {
    static std::once_flag once;
    std::call_once(once, [] { StartHelperThread(&ThreadLivenessWatcher, nullptr); });
  }
}

// Thread whose body is one move-only callable; deletes itself when the body returns.
class DetachedThread : public Thread {
 public:
  DetachedThread(const thread::Options& options, absl::string_view name_prefix,
                 absl::AnyInvocable<void() &&> body)
      : Thread(options, name_prefix), body_(std::move(body)) {}

 private:
  // The body is moved out and called once; delete this comes last because the object is gone after
  // it, so a DetachedThread must be heap-allocated.
  void Run() override {
    std::move(body_)();
    delete this;
  }

  absl::AnyInvocable<void() &&> body_;
};

}  // namespace

Thread::Thread() : Thread(thread::Options(), "") {}

Thread::Thread(const thread::Options& options, absl::string_view name_prefix)
    : name_prefix_(name_prefix), options_(options) {
  // The constructor only logs a bad prefix and keeps it, while SetNamePrefix dies on one.
  if (!thread::IsValidThreadNamePrefix(name_prefix)) {
    ABSL_RAW_LOG(ERROR,
                 "Thread name prefix \"%s\" contains a disallowed character: names may contain "
                 "only A-Z, a-z, 0-9, - and _ and may not start with a digit.",
                 absl::CEscape(name_prefix).c_str());
  }
  // CreatePthread posts this semaphore after storing pthread_, and ThreadBody waits on it.
  CHECK(0 == thread::internal::OsSemaphoreInit(&tid_set_sem_)) << ": " << strerror(errno);
}

Thread::~Thread() {
  // Destroying a started joinable Thread that was never joined only logs an error.
  if (still_to_be_joined_) {
    LOG(ERROR) << "Joinable thread was not joined.  This will likely leak resources associated "
                  "with the thread.";
  }
  thread::internal::OsSemaphoreDestroy(&tid_set_sem_);
}

void Thread::SetJoinable(bool joinable) {
  // Start reads the options, so SetJoinable and SetNamePrefix are rejected once Start has run.
  CHECK(!created_) << "Only call SetJoinable() *before* Start!";
  options_.set_joinable(joinable);
}

void Thread::SetNamePrefix(absl::string_view name_prefix) {
  CHECK(!created_) << "Only call SetNamePrefix() *before* Start!";
  if (!thread::IsValidThreadNamePrefix(name_prefix)) {
    LOG(FATAL) << "Thread name prefix \"" << absl::CEscape(name_prefix)
               << "\" contains a disallowed character.";
  }
  name_prefix_ = std::string(name_prefix);
}

void Thread::SetStackSize(size_t bytes) { options_.set_stack_size(static_cast<int64_t>(bytes)); }
void Thread::SetFIFOScheduling() { options_.set_scheduling_policy(thread::Options::kFifo); }
void Thread::set_nice_priority_level(int level) { options_.set_nice_priority_level(level); }
void Thread::SetInitialCpuSubContainer(thread::CpuSubContainer* subcontainer) {
  subcontainer_ = subcontainer;
}

// Handlers run in registration order on threads whose cleanup handler fires, while the list lock
// is held, so a handler must not register another.
void Thread::RegisterExitHandler(std::function<void()> handler) {
  LockExitHandlers();
  if (exit_handlers == nullptr) {
    exit_handlers = absl::IgnoreLeak(new std::vector<std::function<void()>>);
  }
  exit_handlers->push_back(std::move(handler));
  UnlockExitHandlers();
}

void Thread::Start() {
  if (created_) LOG(FATAL) << "Thread is not restartable! Do not call Start() more than once.";
  created_ = true;
  // Set before the thread can run and cleared by Join; the destructor checks it.
  still_to_be_joined_ = options_.joinable();
  Thread_InitStacksIfNecessary();
  Thread_EnsureWatchersRunIfNeeded();

  pthread_attr_t attr;
  CHECK(pthread_attr_init(&attr) == 0);
  int err;
  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  const int detach = options_.joinable() ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED;
  err = pthread_attr_setdetachstate(&attr, detach);
  CHECK(err == 0) << "pthread_attr_setdetachstate(&attr, detach) == 0: " << strerror(err);

  // A stack size of 0 in the options means kDefaultStackSize.
  int64_t stack_size = options_.stack_size() != 0 ? options_.stack_size() : kDefaultStackSize;
  // Under a dynamic tool both the asked size and the floor grow: instrumented frames, and the
  // loader's lazy symbol binding that can run on any thread, need several times the plain stack.
  const size_t multiplier =
      NUVIOx_tcmalloc::MallocExtension::GetNumericProperty("dynamic_tool.stack_size_multiplier")
          .value_or(1);
  stack_size *= static_cast<int64_t>(multiplier);
  if (VLOG_IS_ON(2)) ABSL_RAW_LOG(INFO, "Thread stack size: %ld", static_cast<long>(stack_size));
  // A negative size counts as 0 and then meets the floor. Example with 4,096-byte pages,
  // multiplier 1 and a 200-byte TLS sum: max(65,536, 16,384) + 8,392 = 73,928 bytes, rounded up to
  // 77,824.
  const size_t required_stack = RoundUpToPages(
      std::max(static_cast<size_t>(std::max<int64_t>(stack_size, 0)), StackFloor() * multiplier) +
      thread::internal::ThreadStackReserve());
  err = pthread_attr_setstacksize(&attr, required_stack);
  if (err != 0) {
    ABSL_RAW_LOG(FATAL, "pthread_attr_setstacksize: (%s) required_stack = %zu, PTHREAD_STACK_MIN= %zu",
                 strerror(err), required_stack, StackFloor());
  }

  // A guard size of 0 means kDefaultStackGuardSize; either way it is rounded up to whole pages.
  const int64_t guard =
      options_.stack_guard_size() != 0 ? options_.stack_guard_size() : kDefaultStackGuardSize;
  err = pthread_attr_setguardsize(&attr, RoundUpToPages(static_cast<size_t>(guard)));
  if (err != 0) ABSL_RAW_LOG(FATAL, "pthread_attr_setguardsize: (%s)", strerror(err));

  if (options_.scheduling_policy() == thread::Options::kFifo) {
    CHECK(subcontainer_ == nullptr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    struct sched_param param;
    memset(&param, 0, sizeof(param));
    // A negative realtime priority picks one below the maximum FIFO priority.
    param.sched_priority = options_.realtime_priority() >= 0
                               ? options_.realtime_priority()
                               : sched_get_priority_max(SCHED_FIFO) - 1;
    pthread_attr_setschedparam(&attr, &param);
  }

  // The creator's backtrace is copied into the LiveThread record by the new thread.
  creator_stack_depth_ = backtrace(creator_stack_, kMaxCreatorStackDepth);
  CreatePthread(&attr);
  CHECK(pthread_attr_destroy(&attr) == 0) << "pthread_attr_destroy failed";
}

void Thread::CreatePthread(pthread_attr_t* attributes) {
  int err = pthread_create(&pthread_, attributes, &Thread::ThreadBody, this);
  // EPERM under FIFO scheduling is fatal for root; for other users the thread is created again
  // with inherited, normal scheduling.
  if (err == EPERM && options_.scheduling_policy() == thread::Options::kFifo) {
    if (geteuid() == 0) ABSL_RAW_LOG(FATAL, "pthread_create: %s", strerror(err));
    ABSL_RAW_LOG(INFO, "###### Warning: not running as root -- can't use high-priority threads");
    pthread_attr_setinheritsched(attributes, PTHREAD_INHERIT_SCHED);
    pthread_attr_setschedpolicy(attributes, SCHED_OTHER);
    err = pthread_create(&pthread_, attributes, &Thread::ThreadBody, this);
  }
  // Each retry after EAGAIN sleeps attempt seconds plus 100 ms; after 20 retries (about 192
  // seconds of sleep in all) the process dies.
  for (int attempt = 0; err == EAGAIN; ++attempt) {
    if (attempt == 20) {
      ABSL_RAW_LOG(FATAL,
                   "pthread_create failed due to being unable to allocate resources (e.g. "
                   "memory, tid) to construct the thread. This generally indicates that you are "
                   "trying to create too many threads; either by implementation error (leaking "
                   "threads, unbounded thread creation) or specification error (memory or "
                   "address space limits).");
    }
    err = pthread_create(&pthread_, attributes, &Thread::ThreadBody, this);
    if (err == EAGAIN) {
      ABSL_RAW_LOG(INFO, "pthread_create returned EAGAIN, trying again.");
      absl::SleepFor(absl::Seconds(attempt) + absl::Milliseconds(100));
    }
  }
  if (err != 0) ABSL_RAW_LOG(FATAL, "pthread_create: %s", strerror(err));
  // Posted only once pthread_ is stored, which releases the waiting ThreadBody.
  thread::internal::OsSemaphoreSignal(&tid_set_sem_);
}

void* Thread::ThreadBody(void* arg) {
  Thread* self = static_cast<Thread*>(arg);
  // The cleanup is popped with 0 on a normal return, so ThreadExitHandler runs only if the thread
  // is cancelled or calls pthread_exit inside Run.
  pthread_cleanup_push(&Thread::ThreadExitHandler, self);
  // Leak checking ignores this record, which this function never frees.
  LiveThread* live_thread = absl::IgnoreLeak(new LiveThread(self->name_prefix_));
  live_thread->SetCreatorStack(self->creator_stack_, self->creator_stack_depth_);
  // The handle is stored only once the creator signals; the wait resumes after interruptions.
  CHECK_EQ(0, thread::internal::OsSemaphoreWait(&self->tid_set_sem_));
  char os_name[16];
  // Linux thread names hold at most 15 characters plus the terminator, so longer names are cut and
  // always terminated.
  strncpy(os_name, LiveThread_Name(live_thread), sizeof(os_name) - 1);
  os_name[sizeof(os_name) - 1] = '\0';
  pthread_setname_np(pthread_self(), os_name);
  // MakeLive dies if this thread already has a live record.
  live_thread->MakeLive();
  const int level = self->options_.nice_priority_level();
  if (level != 0) {
    // nice may return -1 as a valid result, so errno is cleared first and a failure is recognised
    // only when errno is then set.
    errno = 0;
    if (nice(level) == -1 && errno != 0) {
      LOG(ERROR) << "Error : " << strerror(errno) << "\n"
                 << "Could not change the nice priority level by " << level;
    } else {
      LOG(INFO) << "Changed the nice priority level by " << level;
    }
  }
  self->Run();
  pthread_cleanup_pop(0);
  return nullptr;
}

// Runs on the exiting thread: dumps its stack and address map, logs the trace, then calls every
// registered exit handler under the list lock.
void Thread::ThreadExitHandler(void* /*arg*/) {
  base::DumpStackTrace(1, &base::DebugWriteToStderr, nullptr);
  base::DumpAddressMap(&base::DebugWriteToStderr, nullptr);
  LOG(ERROR) << base::CurrentStackTrace();
  LockExitHandlers();
  if (exit_handlers != nullptr) {
    for (const std::function<void()>& handler : *exit_handlers) handler();
  }
  UnlockExitHandlers();
}

void Thread::Join() {
  CHECK(options_.joinable());
  CHECK(created_) << "Thread was not started before attempting to join";
  // While pthread_join blocks, the scheduling hooks see the thread as blocked through the counter
  // and the blocking region.
  std::atomic<int>* blocked = base::scheduling::ThreadBlockedCounter();
  if (blocked != nullptr) blocked->fetch_add(1, std::memory_order_relaxed);
  base::scheduling::StartPotentiallyBlockingRegion();
  const int result = pthread_join(pthread_, nullptr);
  base::scheduling::FinishPotentiallyBlockingRegion();
  if (blocked != nullptr) blocked->fetch_sub(1, std::memory_order_relaxed);
  CHECK(0 == result) << ": Error code returned was " << result << ". "
                     << (result == EDEADLK ? "(Maybe thread tries to join itself?) " : "")
                     << "See the pthread_join man page for error codes.";
  // Cleared only after a successful join, so the destructor no longer logs.
  still_to_be_joined_ = false;
}

void StartDetachedThread(absl::string_view name_prefix, absl::AnyInvocable<void() &&> body) {
  StartDetachedThread(thread::Options(), name_prefix, std::move(body));
}

void StartDetachedThread(const thread::Options& options, absl::string_view name_prefix,
                         absl::AnyInvocable<void() &&> body) {
  // Leak checking ignores the allocation, which DetachedThread::Run deletes after the body,
  // wrapped with the thread context, returns.
  auto* thread = absl::IgnoreLeak(new DetachedThread(
      options, name_prefix,
      util::functional::internal::WithContextFunctorImpl(std::move(body), base::Context::kThread)));
  thread->Start();
}

// Returns how many threads passed the filter but had a failed run; a null filter accepts every
// thread, and a null function runs nothing and gives 0.
int Thread_ForEach(bool (*filter)(void* arg, const LiveThread* thread), void* filter_arg,
                   void (*function)(void* arg, ucontext* context, const LiveThread* thread),
                   void* function_arg, int timeout_ms) {
  int failures = 0;
  thread::internal::ForEachLiveThread([&](const LiveThread* thread) {
    if (filter != nullptr && !filter(filter_arg, thread)) return;
    if (function == nullptr) return;
    // Each Run holds the service's run mutex, so threads are handled one at a time and an
    // unresponsive target costs up to timeout_ms.
    if (!RunInThread::Instance()->Run(thread, function, function_arg, timeout_ms)) ++failures;
  });
  return failures;
}

// The allocator's background thread, when it wants one and background threads are allowed.
REGISTER_MODULE_INITIALIZER(malloc_memory_release_thread, {
  if (!thread::DeprecatedThreadControl::BackgroundThreadsAllowed()) return;
  if (!NUVIOx_tcmalloc::MallocExtension::NeedsProcessBackgroundActions()) return;
  StartDetachedThread("MemoryReleaser",
                      [] { NUVIOx_tcmalloc::MallocExtension::ProcessBackgroundActions(); });
});
