/*
 * Checks the service where no handler is installed: Instance exists but its handler is not in
 * place, Run and TryRun fail without calling the function, Thread_ForEach counts each visited
 * thread as a failure, and the stack-size hook keeps sizes unchanged.
 */
#include "thread/run_in_thread.h"

#include "gtest/gtest.h"
#include "thread/live_thread.h"
#include "thread/python_stack_size.h"
#include "thread/thread.h"

namespace {

// Counts calls through arg; every test here expects the count to stay 0.
void Unreachable(void* arg, ucontext*, const LiveThread*) { ++*static_cast<int*>(arg); }

TEST(RunInThreadTest, WithoutAHandlerEveryRunFails) {
  RunInThread* service = RunInThread::Instance();
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(RunInThread::IsRegistered());
  int runs = 0;
  EXPECT_FALSE(service->Run(Thread_GetMyLiveThread(), &Unreachable, &runs, 1000));
  EXPECT_FALSE(service->TryRun(Thread_GetMyLiveThread(), &Unreachable, &runs, 1000));
  EXPECT_EQ(runs, 0);
}

TEST(RunInThreadTest, ThreadForEachCountsEveryVisitedThreadAsFailed) {
  int visited = 0;
  int runs = 0;
  const int failures = Thread_ForEach(
      [](void* arg, const LiveThread*) {
        ++*static_cast<int*>(arg);
        return true;
      },
      &visited, &Unreachable, &runs, 100);
  EXPECT_GE(visited, 1);
  // Every thread that passed the filter had a failed run, so failures equals visited.
  EXPECT_EQ(failures, visited);
  EXPECT_EQ(runs, 0);

  // A filter that rejects every thread, or a null function, means no run is tried and no failure
  // is counted.
  EXPECT_EQ(Thread_ForEach([](void*, const LiveThread*) { return false; }, nullptr, &Unreachable,
                           &runs, 100),
            0);
  EXPECT_EQ(Thread_ForEach(nullptr, nullptr, nullptr, nullptr, 100), 0);
}

TEST(MaybeAdjustStackSizeTest, SizesStayWithoutAnInterpreter) {
  // Covers zero, a size below the threshold, one byte under it, and a size above it.
  for (size_t size : {size_t{0}, size_t{65536}, size_t{245759}, size_t{1 << 20}}) {
    EXPECT_EQ(thread::python::MaybeAdjustStackSize(size, "pool"), size);
  }
}

}  // namespace
