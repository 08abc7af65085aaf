/*
 * Tests for `Thread`. Each case runs a small body on a `FunctionThread`, usually through
 * `RunOnJoinedThread`, and checks either what the body saw from inside the thread or what was
 * logged after it finished. Inside the thread it can see its `LiveThread` name, its kernel name,
 * its stack attributes and its context. Death tests check that calling start, join and the setters
 * in the wrong order stops the process with a given message. Stack sizes are read in a child
 * process that re-runs this binary with a glibc tunable set in its environment from the start.
 */
#include "thread/thread.h"

#include <pthread.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/log/scoped_mock_log.h"
#include "absl/synchronization/notification.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/allocator.h"
#include "thread/live_thread.h"
#include "thread/thread_options.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Default options are not joinable, as `DetachedThreadCannotBeJoined` checks, so tests that call
// `Join` themselves start from these options.
thread::Options JoinableOptions() {
  thread::Options options;
  options.set_joinable(true);
  return options;
}

// A thread whose body runs a function object.
class FunctionThread : public Thread {
 public:
  FunctionThread(const thread::Options& options, absl::string_view prefix,
                 std::function<void()> body)
      : Thread(options, prefix), body_(std::move(body)) {}

 private:
  // Runs on the new thread after `Start`. Whatever `body_` captures by reference must outlive the
  // thread, which the helpers below ensure by joining before they return.
  void Run() override { body_(); }
  std::function<void()> body_;
};

// Runs `body` on a new joinable thread and joins it.
void RunOnJoinedThread(const thread::Options& options, absl::string_view prefix,
                       std::function<void()> body) {
  // The copy is made joinable whatever the caller passed, so the `Join` below is allowed and the
  // locals the body captured stay valid until it returns.
  thread::Options joinable = options;
  joinable.set_joinable(true);
  FunctionThread thread(joinable, prefix, std::move(body));
  thread.Start();
  thread.Join();
}

// An empty prefix is accepted. A leading digit, a space or a slash is refused, while letters,
// digits, '-' and '_' after the first character are allowed.
TEST(ThreadNamePrefixTest, Validity) {
  struct Case {
    absl::string_view prefix;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"pool", true},
                                         {"a-b_C9", true},
                                         {"9ab", false},
                                         {"a b", false},
                                         {"a/b", false},
                                         {"caf\xc3\xa9", false}}) {
    EXPECT_EQ(thread::IsValidThreadNamePrefix(c.prefix), c.valid) << "prefix: " << c.prefix;
  }
}

TEST(ThreadTest, NamesTheThreadFromPrefixAndTid) {
  std::string name;
  std::string prefix;
  std::string os_name;
  int32_t tid = 0;
  // An empty prefix becomes "unnamed", and the full name appends the kernel thread id: tid 4321
  // gives "unnamed/4321".
  RunOnJoinedThread(thread::Options(), "", [&] {
    const LiveThread* self = Thread_GetMyLiveThread();
    ASSERT_NE(self, nullptr);
    name = LiveThread_Name(self);
    prefix = LiveThread_NamePrefix(self);
    tid = LiveThread_OS_TID(self);
    char buffer[64];
    ASSERT_EQ(pthread_getname_np(pthread_self(), buffer, sizeof(buffer)), 0);
    os_name = buffer;
  });
  EXPECT_EQ(prefix, "unnamed");
  EXPECT_EQ(name, "unnamed/" + std::to_string(tid));
  // pthread names hold at most 16 bytes including the terminator. So "unnamed/1234567" (15 bytes)
  // fits whole, while a longer name is cut to its first 15 bytes.
  EXPECT_EQ(os_name, name.substr(0, 15)) << "the kernel keeps 15 bytes of a thread name";
}

TEST(ThreadTest, DisallowedPrefixIsLoggedAndTheThreadStillRuns) {
  std::string prefix;
  testing::internal::CaptureStderr();
  // A bad prefix passed to the constructor is only logged to stderr. The thread still runs and
  // keeps the prefix as given, unlike `SetNamePrefix` below, which stops the process.
  RunOnJoinedThread(thread::Options(), "9ab", [&] {
    prefix = LiveThread_NamePrefix(Thread_GetMyLiveThread());
  });
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_THAT(logged, HasSubstr("Thread name prefix \"9ab\" contains a disallowed character: "
                                "names may contain only A-Z, a-z, 0-9, - and _ and may not "
                                "start with a digit."));
  EXPECT_EQ(prefix, "9ab");
}

TEST(ThreadDeathTest, SetNamePrefixRefusesADisallowedCharacter) {
  FunctionThread thread(thread::Options(), "ok", [] {});
  EXPECT_DEATH(thread.SetNamePrefix("9ab"),
               "Thread name prefix \"9ab\" contains a disallowed character\\.");
}

TEST(ThreadDeathTest, DetachedThreadCannotBeJoined) {
  absl::Notification ran;
  FunctionThread thread(thread::Options(), "detached", [&] { ran.Notify(); });
  EXPECT_FALSE(thread.options().joinable());
  thread.Start();
  // Waiting makes sure the body has run before `EXPECT_DEATH` makes the failing `Join` call.
  ran.WaitForNotification();
  EXPECT_DEATH(thread.Join(), "options_.joinable\\(\\)");
}

TEST(ThreadDeathTest, JoinBeforeStartDies) {
  FunctionThread thread(JoinableOptions(), "early", [] {});
  EXPECT_DEATH(thread.Join(), "Thread was not started before attempting to join");
}

TEST(ThreadDeathTest, SecondStartDies) {
  FunctionThread thread(JoinableOptions(), "twice", [] {});
  thread.Start();
  thread.Join();
  // Even after a completed `Join`, a second `Start` dies: a `Thread` object runs at most once.
  EXPECT_DEATH(thread.Start(), "Thread is not restartable! Do not call Start\\(\\) more than once.");
}

TEST(ThreadDeathTest, SettersAfterStartDie) {
  FunctionThread thread(JoinableOptions(), "late", [] {});
  thread.Start();
  thread.Join();
  // The setters check only that `Start` was called, not that the thread is still running, so they
  // die even after it has been joined.
  EXPECT_DEATH(thread.SetJoinable(false), "Only call SetJoinable\\(\\) \\*before\\* Start!");
  EXPECT_DEATH(thread.SetNamePrefix("x"), "Only call SetNamePrefix\\(\\) \\*before\\* Start!");
}

TEST(ThreadTest, UnjoinedJoinableThreadIsLogged) {
  absl::Notification ran;
  auto* thread = new FunctionThread(JoinableOptions(), "unjoined", [&] { ran.Notify(); });
  thread->Start();
  ran.WaitForNotification();
  // The mock log starts only after the body has run, so the error from the destructor is the one
  // line it must see. kIgnoreUnexpected lets other lines pass.
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, testing::_,
                       "Joinable thread was not joined.  This will likely leak resources "
                       "associated with the thread."));
  log.StartCapturingLogs();
  delete thread;  // the body has returned; only the POSIX thread stays unjoined
}

TEST(ThreadTest, NiceLevelChangeIsLogged) {
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, testing::_,
                       "Changed the nice priority level by 1"));
  log.StartCapturingLogs();
  thread::Options options;
  options.set_nice_priority_level(1);
  RunOnJoinedThread(options, "nice", [] {});
}

TEST(ThreadTest, JoinedThreadIsNotLogged) {
  // kDisallowUnexpected fails on any log line, so a joined thread with default options must log
  // nothing.
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  log.StartCapturingLogs();
  RunOnJoinedThread(thread::Options(), "joined", [] {});
}

// Runs the test `test` of this binary in a child process with `environment`; returns its exit
// status (-1 when it did not exit).
int RunChild(std::vector<std::string> environment, const std::string& test) {
  std::vector<char*> env;
  // The child gets only these entries, not this process's environment. `environment` is taken by
  // value so the strings outlive `posix_spawn`.
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  // /proc/self/exe re-runs this same test binary, and the gtest filter limits the run to one test.
  std::string binary = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {binary.data(), filter.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1; a child whose test fails exits with a nonzero status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The stack and guard sizes the running thread reports.
struct StackReport {
  size_t stack_size = 0;
  size_t guard_size = 0;
};

StackReport ReportFromThread(const thread::Options& options) {
  StackReport report;
  RunOnJoinedThread(options, "stack", [&] {
    pthread_attr_t attr;
    // `pthread_getattr_np` reports the running thread's actual attributes, so the sizes are the
    // ones it was created with after any adjustment made by `Thread`.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &report.stack_size);
    pthread_attr_getguardsize(&attr, &report.guard_size);
    pthread_attr_destroy(&attr);
  });
  return report;
}

// glibc hands a new thread any cached stack up to four times larger than asked for, so the sizes
// are read in a child process without a stack cache.
constexpr char kNoStackCache[] = "GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0";

TEST(ThreadStackTest, StackAndGuardSizes) {
  const char* tunables = getenv("GLIBC_TUNABLES");
  // Outside the child, the test re-runs itself with the tunable and checks only the child's exit
  // status. Inside the child, `GLIBC_TUNABLES` holds exactly that setting and the checks below
  // run.
  if (tunables == nullptr || std::string("GLIBC_TUNABLES=") + tunables != kNoStackCache) {
    EXPECT_EQ(RunChild({kNoStackCache}, "ThreadStackTest.StackAndGuardSizes"), 0);
    return;
  }
  // A smaller request is raised to this floor: the larger of 16384 bytes and the system's minimum
  // thread stack.
  const size_t floor = std::max<long>(16384, sysconf(_SC_THREAD_STACK_MIN));
  // A sanitizer build enlarges every stack, and the floor, by the allocator's multiplier.
  const size_t times = NUVIOx_tcmalloc::MallocExtension::GetNumericProperty(
                           "dynamic_tool.stack_size_multiplier")
                           .value_or(1);
  struct Case {
    int64_t stack_size, guard_size;
    size_t want_stack, want_guard;
  };
  // A request of 0 is expected to yield 1998848 bytes, and a guard of 0 a 1 MiB guard. A request
  // of 1000 bytes is raised to the floor. An explicit 3 MiB stack and an 8192-byte guard are kept.
  for (const Case& c : std::vector<Case>{{0, 0, 1998848 * times, 1 << 20},
                                         {1000, 0, floor * times, 1 << 20},
                                         {3 << 20, 8192, (3 << 20) * times, 8192}}) {
    thread::Options options;
    options.set_stack_size(c.stack_size);
    options.set_stack_guard_size(c.guard_size);
    const StackReport report = ReportFromThread(options);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The thread reports its request plus `ThreadStackReserve()`, rounded up to whole pages. With
    // 4096-byte pages, a request plus reserve of 16500 bytes becomes 20480.
    const size_t want_stack =
        (c.want_stack + thread::internal::ThreadStackReserve() + page - 1) / page * page;
    EXPECT_EQ(report.stack_size, want_stack) << "asked for " << c.stack_size;
    EXPECT_EQ(report.guard_size, c.want_guard) << "asked for guard " << c.guard_size;
  }
}

// Fills `bytes` of stack, a page at a time, below the caller's frame.
ABSL_ATTRIBUTE_NOINLINE void UseStack(size_t bytes) {
  // Each call holds a 1024-byte volatile array, touches every 64th byte and recurses until `bytes`
  // is covered, so 14 * 1024 bytes take 14 nested calls. The access after the recursive call keeps
  // each frame live during the deeper calls, so the frames really pile up.
  constexpr size_t kChunk = 1024;
  volatile char chunk[kChunk];
  for (size_t i = 0; i < kChunk; i += 64) chunk[i] = static_cast<char>(i);
  if (bytes > kChunk) UseStack(bytes - kChunk);
  chunk[0] = chunk[kChunk - 1];
}

// The C library takes its thread-local blocks and descriptor from the top of the stack; a thread
// that asks for the smallest stack still gets the whole of it to use.
TEST(ThreadStackTest, AThreadCanUseTheStackItAskedFor) {
  thread::Options options;
  options.set_stack_size(16384);
  bool ran = false;
  RunOnJoinedThread(options, "stack-use", [&] {
    // Uses 14 KiB of the 16 KiB requested, leaving 2 KiB for the rest of the call chain.
    UseStack(14 * 1024);
    ran = true;
  });
  EXPECT_TRUE(ran);
}

TEST(ThreadTest, DetachedThreadRunsUnderTheStartersContext) {
  const absl::Time deadline = absl::FromUnixSeconds(4000000000);
  absl::Notification done;
  absl::Time seen;
  {
    base::WithDeadline scope(deadline);
    // The deadline scope ends as soon as `StartDetachedThread` returns, possibly before the body
    // runs. A body that still sees the deadline shows the context was captured at start.
    StartDetachedThread("detached", [&] {
      seen = base::CurrentContext()->deadline();
      done.Notify();
    });
  }
  done.WaitForNotification();
  EXPECT_EQ(seen, deadline);
}

TEST(ThreadTest, CreatorStackIsRecorded) {
  int depth = 0;
  RunOnJoinedThread(thread::Options(), "creator", [&] {
    const void* frames[8];
    // At most 8 frames are copied, and the number copied is returned.
    depth = LiveThread_CreatorStack(Thread_GetMyLiveThread(), 8, frames);
  });
  EXPECT_GT(depth, 0);
  EXPECT_LE(depth, 8);
}

TEST(ThreadTest, ExitHandlersRunWhenABodyLeavesThroughPthreadExit) {
  static std::atomic<int> handled{0};
  // Handlers are registered for the whole process and stay registered. That is why the counter is
  // a static atomic that the lambda without captures can reach, and why the second thread below is
  // still watched by the same handler.
  Thread::RegisterExitHandler([] { handled.fetch_add(1); });
  testing::internal::CaptureStderr();  // the handler writes the exiting thread's stack
  // `pthread_exit` leaves the body without returning, and this kind of exit must run the handlers
  // once.
  RunOnJoinedThread(thread::Options(), "exiting", [] { pthread_exit(nullptr); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(handled.load(), 1);
  RunOnJoinedThread(thread::Options(), "returning", [] {});
  EXPECT_EQ(handled.load(), 1) << "a body that returned ran the exit handlers";
}

TEST(ExitTimeoutTest, FollowsTheEnvironment) {
  // The default depends only on whether `KELP_TASK_HANDLE` is present: present (even when empty)
  // gives 180 seconds, absent gives 30.
  EXPECT_EQ(FLAGS_exit_timeout_seconds, getenv("KELP_TASK_HANDLE") != nullptr ? 180 : 30);
}

TEST(ExitTimeoutTest, EmptyTaskHandleGivesTheLongTimeout) {
  // Both children re-run the test above against their own environment. The first has the variable
  // present but empty, so it must see 180; the second has no variables, so it must see 30.
  EXPECT_EQ(RunChild({"KELP_TASK_HANDLE="}, "ExitTimeoutTest.FollowsTheEnvironment"), 0);
  EXPECT_EQ(RunChild({}, "ExitTimeoutTest.FollowsTheEnvironment"), 0);
}

}  // namespace
