/*
 * Tests CommonFiberDomain and CommonFiberDomainThread through TestDomain, a small concrete domain
 * whose threads run each pending schedulable's entry, go idle in the pool, and then block on an
 * unbuffered bool channel until they are woken or ended. The fixture builds a FIFO scheduler on
 * the domain and makes executables that bump a shared atomic counter. On teardown it calls
 * WaitForThreads before deleting the scheduler, so no domain thread outlives it. The tests cover
 * pool naming, executable creation, one-time donation, picking through the eligible cell and idle
 * reuse, stack sizing, and the three fatal checks.
 */
#include "thread/fiber/internal/fiber_domain_support.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "base/scheduling/test_domain.h"
#include "gtest/gtest.h"
#include "thread/fiber/channel.h"
#include "thread/fiber/fiber.h"

namespace thread {
namespace {

using base::scheduling::Schedulable;

class TestDomainThread;

// A domain whose threads run each pending schedulable's function, then go idle and wait to be
// woken (true) or ended (false).
class TestDomain : public CommonFiberDomain {
 public:
  // A concurrency of 2 is what DomainOwnsANamedPoolAndCounters expects.
  explicit TestDomain(absl::string_view name) : CommonFiberDomain(name, 2) {}

  // These scheduling hooks do nothing; the tests drive threads only through picking and Wake.
  void ResumeAdditionalSchedulable(Schedulable*) override {}
  bool BlockCurrent(Schedulable*, base::scheduling::KernelTimeout) override { return true; }
  bool SwapCurrent(Schedulable*, Schedulable*, base::scheduling::KernelTimeout) override {
    return true;
  }

  // CreateThreadForSchedulable may run on any thread, so the count is read under the mutex.
  int threads_created() {
    absl::MutexLock hold(&mu_);
    return threads_created_;
  }

 protected:
  void CreateThreadForSchedulable(Schedulable* schedulable) override;
  void ExitThread(CommonFiberDomainThread* thread) override;

 private:
  absl::Mutex mu_;
  int threads_created_ = 0;
};

class TestDomainThread : public CommonFiberDomainThread {
 public:
  TestDomainThread(TestDomain* domain, Schedulable* first)
      : CommonFiberDomainThread(domain, "test-domain", first) {}

  // Wakes an idle thread that was given a schedulable (true) or ends it (false).
  void Wake(bool run) { wake_.writer()->Write(run); }

 protected:
  // The order is: run the pending schedulable, then go idle, then wait. When TryAddIdleThread
  // fails because the pool is shutting down, returning lets Run unlist the thread and delete it.
  void RunLoop() override {
    while (true) {
      if (Schedulable* next = TakeNextSchedulable()) next->entry(next->argument);
      if (!domain()->pool()->TryAddIdleThread(this)) return;
      bool run = false;
      // A failed read or a false value ends the loop, which is how ExitThread stops an idle
      // thread.
      if (!wake_.reader()->Read(&run) || !run) return;
    }
  }

 private:
  // With capacity 0, Wake returns only once the thread has read the value.
  Channel<bool> wake_{0};
};

void TestDomain::CreateThreadForSchedulable(Schedulable* schedulable) {
  {
    absl::MutexLock hold(&mu_);
    // The count is taken before Start so that a test reading it right after picking sees the new
    // thread.
    ++threads_created_;
  }
  (new TestDomainThread(this, schedulable))->Start();
}

// The pool calls this on a thread it has just made active. Wake(false) makes that thread's RunLoop
// return.
void TestDomain::ExitThread(CommonFiberDomainThread* thread) {
  static_cast<TestDomainThread*>(thread)->Wake(false);
}

template <typename Condition>
bool Eventually(Condition condition) {
  // This polls up to 20000 times with 1 ms sleeps, about 20 seconds, then makes one last check.
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    absl::SleepFor(absl::Milliseconds(1));
  }
  return condition();
}

class FiberDomainSupportTest : public ::testing::Test {
 protected:
  FiberDomainSupportTest() { scheduler_ = new base::scheduling::FifoScheduler(&domain_); }
  ~FiberDomainSupportTest() override {
    // This ends the idle TestDomainThreads and waits for all of them to go before the scheduler is
    // freed.
    domain_.WaitForThreads();
    delete scheduler_;
  }

  static void Increment(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }

  Schedulable* NewIncrement() {
    return domain_.CreateExecutableSchedulable(scheduler_, &Increment, &runs_);
  }

  TestDomain domain_{"support-test"};
  base::scheduling::FifoScheduler* scheduler_;
  std::atomic<int> runs_{0};
  std::vector<Schedulable*> schedulables_;
};

TEST_F(FiberDomainSupportTest, DomainOwnsANamedPoolAndCounters) {
  std::vector<struct CommonFiberThreadPool::Stats> all = CommonFiberThreadPool::GetStats();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const struct CommonFiberThreadPool::Stats& s) {
                            // The pool name is the domain name with "-thread_pool" appended, and
                            // exactly one pool has it.
                            return s.name == "support-test-thread_pool";
                          }),
            1);
  EXPECT_NE(domain_.MutableCounters(), nullptr);
  EXPECT_EQ(domain_.name(), "support-test");
  EXPECT_EQ(domain_.concurrency(), 2);
}

TEST_F(FiberDomainSupportTest, ExecutableSchedulablesCarryTheirFunction) {
  Schedulable* schedulable = NewIncrement();
  EXPECT_EQ(schedulable->type, Schedulable::kExecutable);
  EXPECT_EQ(schedulable->argument, &runs_);
  // The fiber flag was cleared on creation, so no fiber is seen.
  EXPECT_EQ(internal::FiberHelpers::FiberFromSchedulable(schedulable), nullptr);
  schedulable->entry(schedulable->argument);
  EXPECT_EQ(runs_.load(), 1);
  base::scheduling::DeleteSchedulable(schedulable);
}

TEST_F(FiberDomainSupportTest, DonationBindsOnce) {
  Schedulable* schedulable = NewIncrement();
  base::scheduling::DomainFunctor functor;
  // The first donation binds the executable and copies its entry and argument into the functor;
  // the second finds the bit already set and returns false.
  EXPECT_TRUE(domain_.DonateHostingThread(nullptr, schedulable, &functor));
  EXPECT_TRUE(domain_.IsBoundToThread(schedulable));
  functor.Run();
  EXPECT_EQ(runs_.load(), 1);
  EXPECT_FALSE(domain_.DonateHostingThread(nullptr, schedulable, &functor));
  base::scheduling::DeleteSchedulable(schedulable);
}

TEST_F(FiberDomainSupportTest, PickReusesIdleThreadsAndTheEligibleOne) {
  Schedulable* first = NewIncrement();
  // The pool has no idle thread yet, so one is created and null is returned. The thread runs
  // `first` and then parks idle.
  EXPECT_EQ(domain_.PickThreadForSchedulable(first), nullptr);
  EXPECT_EQ(domain_.threads_created(), 1);
  ASSERT_TRUE(Eventually([&] { return domain_.pool()->Stats().idle_threads == 1; }));
  EXPECT_EQ(runs_.load(), 1);

  Schedulable* second = NewIncrement();
  // The thread that ran `first` is idle, so it is reused and returned with `second` pending. The
  // creation count stays at 1.
  CommonFiberDomainThread* thread = domain_.PickThreadForSchedulable(second);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(domain_.threads_created(), 1);
  static_cast<TestDomainThread*>(thread)->Wake(true);
  ASSERT_TRUE(Eventually([&] { return domain_.pool()->Stats().idle_threads == 1; }));
  EXPECT_EQ(runs_.load(), 2);

  // A thread named eligible by the calling thread takes the next schedulable of its class.
  CommonFiberThread* idle = domain_.pool()->TryGetIdleThread(thread->stack_class());
  ASSERT_EQ(idle, thread);
  *CommonFiberDomainThread::EligibleLocalPtr() = thread;
  Schedulable* third = NewIncrement();
  // The classes match, so the eligible thread takes `third`; the result is null and the cell is
  // cleared.
  EXPECT_EQ(domain_.PickThreadForSchedulable(third), nullptr);
  EXPECT_EQ(*CommonFiberDomainThread::EligibleLocalPtr(), nullptr);
  static_cast<TestDomainThread*>(thread)->Wake(true);
  ASSERT_TRUE(Eventually([&] { return domain_.pool()->Stats().idle_threads == 1; }));
  EXPECT_EQ(runs_.load(), 3);
  EXPECT_EQ(domain_.threads_created(), 1);
  for (Schedulable* s : {first, second, third}) base::scheduling::DeleteSchedulable(s);
}

TEST_F(FiberDomainSupportTest, ThreadsAreSizedForTheFiberTheyCarry) {
  FiberOptions options;
  options.SetStackSize(8192);
  Fiber fiber(DynamicFiberType(), options);
  Schedulable* schedulable = domain_.CreateExecutableSchedulable(scheduler_, &Fiber::InvokeFiberBody,
                                                                 &fiber);
  // Before the flag is set, the fiber is not seen: the default 65536 gives class 4. With the flag
  // set, the 8192-byte fiber gives CeilLog2 13 minus 12, which is class 1.
  EXPECT_EQ(internal::StackSizeClassOfSchedulable(schedulable, 65536), 4);
  schedulable->flags.fetch_or(Schedulable::kFlagCarriesFiber);
  EXPECT_EQ(internal::FiberHelpers::FiberFromSchedulable(schedulable), &fiber);
  EXPECT_EQ(internal::StackSizeClassOfSchedulable(schedulable, 65536), 1);
  EXPECT_EQ(internal::ThreadOptionsForSchedulable(schedulable, 65536).stack_size(), 8192);
  // A null schedulable takes the default: 16384 is class 2, which maps back to 16384 bytes.
  EXPECT_EQ(internal::ThreadOptionsForSchedulable(nullptr, 16384).stack_size(), 16384);
  base::scheduling::DeleteSchedulable(schedulable);
}

TEST_F(FiberDomainSupportTest, ExecutableForARemoteSchedulerDies) {
  TestDomain other("support-test-other");
  base::scheduling::FifoScheduler other_scheduler(&other);
  // The scheduler belongs to `other`, so the domain check aborts.
  EXPECT_DEATH(domain_.CreateExecutableSchedulable(&other_scheduler, &Increment, &runs_),
               "scheduler from remote domain");
}

TEST_F(FiberDomainSupportTest, SecondPendingSchedulableDies) {
  EXPECT_DEATH(
      {
        Schedulable* first = NewIncrement();
        Schedulable* second = NewIncrement();
        TestDomainThread thread(&domain_, first);
        thread.SetNextSchedulable(second);
      },
      "next_schedulable_ != nullptr");
}

TEST_F(FiberDomainSupportTest, BoundSchedulableDies) {
  EXPECT_DEATH(
      {
        Schedulable* bound = NewIncrement();
        base::scheduling::DomainFunctor functor;
        domain_.DonateHostingThread(nullptr, bound, &functor);
        TestDomainThread thread(&domain_, nullptr);
        thread.SetNextSchedulable(bound);
      },
      "already bound");
}

}  // namespace
}  // namespace thread
