// `Thread`: one POSIX thread with a name, owned by an object whose `Run` is the thread's body.
//
//   class Worker : public Thread {
//    public:
//     Worker() : Thread(JoinableOptions(), "worker") {}
//     void Run() override { ... }
//   };
//   Worker worker;
//   worker.Start();
//   worker.Join();
//
// A started thread appears in the live-thread list (thread/live_thread.h) as "<prefix>/<tid>"
// while its body runs ("unnamed/<tid>" for an empty prefix); the operating system sees the first
// 15 bytes of that name. Threads are detached unless their options make them joinable; a joinable
// thread must be joined before its object is destroyed. The object must outlive the body unless
// the body deletes it (as detached closure threads do).
//
// Misuse (starting twice, joining a detached or unstarted thread, changing a setting after
// Start) and failures to create the thread stop the process. A name prefix may hold only ASCII
// letters, digits (not first), '-' and '_': the constructor logs a disallowed prefix and keeps
// it, SetNamePrefix stops the process.
//
// Flags: exit_timeout_seconds (how long a dying process may take to exit before it is killed;
// 180 when KELP_TASK_HANDLE is set, else 30), watch_pthread_manager and watch_thread_liveness
// (start the exit and liveness watcher threads; false).
#ifndef THREAD_THREAD_H_
#define THREAD_THREAD_H_

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>

#include "absl/functional/any_invocable.h"
#include "absl/strings/string_view.h"
#include "base/commandlineflags.h"
#include "thread/internal/os_semaphore.h"
#include "thread/live_thread.h"
#include "thread/run_in_thread.h"
#include "thread/thread_options.h"

DECLARE_LEGACY_FLAG(int32_t, exit_timeout_seconds);
DECLARE_LEGACY_FLAG(bool, watch_pthread_manager);
DECLARE_LEGACY_FLAG(bool, watch_thread_liveness);

namespace thread {

// True when every byte is an ASCII letter, '-', '_' or a digit that is not the first byte.
bool IsValidThreadNamePrefix(absl::string_view prefix);

}  // namespace thread

class Thread {
 public:
  // The bytes of stack a thread gets when its options ask for 0.
  static constexpr int64_t kDefaultStackSize = 1998848;
  // The guard bytes a thread gets when its options ask for 0.
  static constexpr int64_t kDefaultStackGuardSize = 1 << 20;

  // Default options, empty prefix.
  Thread();
  Thread(const thread::Options& options, absl::string_view name_prefix);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Logs an ERROR when a joinable thread was started and not joined.
  virtual ~Thread();

  // Settings, before Start.
  void SetJoinable(bool joinable);
  void SetNamePrefix(absl::string_view name_prefix);
  void SetStackSize(size_t bytes);
  void SetFIFOScheduling();
  void set_nice_priority_level(int level);
  void SetInitialCpuSubContainer(thread::CpuSubContainer* subcontainer);

  // Starts the thread, which runs `Run`. Once only.
  void Start();
  // Waits until a started joinable thread's body has returned.
  void Join();

  const thread::Options& options() const { return options_; }
  const std::string& name_prefix() const { return name_prefix_; }

  // Adds a function run, in registration order, when a thread started here ends through
  // pthread_exit or cancellation instead of returning from its body.
  static void RegisterExitHandler(std::function<void()> handler);

 protected:
  // The thread's body.
  virtual void Run() = 0;

 private:
  static constexpr int kMaxCreatorStackDepth = 32;

  static void* ThreadBody(void* arg);
  static void ThreadExitHandler(void* arg);
  void CreatePthread(pthread_attr_t* attributes);

  pthread_t pthread_{};
  thread::internal::OsSemaphore tid_set_sem_;
  bool created_ = false;
  bool still_to_be_joined_ = false;
  int32_t creator_stack_depth_ = 0;
  std::string name_prefix_;
  thread::Options options_;
  thread::CpuSubContainer* subcontainer_ = nullptr;
  void* creator_stack_[kMaxCreatorStackDepth];
};

// Starts a detached thread that runs `body` once, under a copy of the calling thread's
// execution context, and then deletes its `Thread` object.
void StartDetachedThread(absl::string_view name_prefix, absl::AnyInvocable<void() &&> body);
void StartDetachedThread(const thread::Options& options, absl::string_view name_prefix,
                         absl::AnyInvocable<void() &&> body);

// Visits the threads live when the call began. For each one `filter` accepts (null accepts all)
// and when `function` is not null, runs `function` inside that thread through run-in-thread
// (thread/run_in_thread.h), waiting at most `timeout_ms` each. Returns how many runs failed.
int Thread_ForEach(bool (*filter)(void* arg, const LiveThread* thread), void* filter_arg,
                   void (*function)(void* arg, ucontext* context, const LiveThread* thread),
                   void* function_arg, int timeout_ms);

namespace thread {
namespace internal {

// The check the liveness watcher runs every third second (the watchdog installs it).
void SetLivenessCheck(void (*check)());

// The bytes the C library carves from the top of every thread stack (the static thread-local
// storage of the loaded objects and the thread descriptor), which `Thread::Start` adds to the
// asked size so that a thread can use the stack it asked for.
size_t ThreadStackReserve();

}  // namespace internal
}  // namespace thread

#endif  // THREAD_THREAD_H_
