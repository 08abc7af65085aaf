// Support for scheduling domains whose hosting threads come from a fiber thread pool
// (thread/fiber/internal/fiber_thread_pool.h): `CommonFiberDomain` and its threads,
// `CommonFiberDomainThread`. Both are abstract: a concrete domain supplies how a thread is made
// for a schedulable, the threads' loop, and resuming, blocking, swapping and ending threads.
//
// A schedulable goes to a thread of its stack-size class: the thread the calling thread named as
// eligible for its next schedulable, else the pool's most recently idled thread of the class,
// else a new thread.
//
// Errors (the process stops): an executable schedulable asked for a scheduler of another domain
// ("scheduler from remote domain"), a thread given a schedulable that is already bound
// ("already bound") or a second pending one ("next_schedulable_ != nullptr").
//
// Thread-safety: the domain's operations may be called from any thread; a domain thread's
// pending schedulable is set by whoever picked the thread, before it runs.
#ifndef THREAD_FIBER_INTERNAL_FIBER_DOMAIN_SUPPORT_H_
#define THREAD_FIBER_INTERNAL_FIBER_DOMAIN_SUPPORT_H_

#include <atomic>

#include "absl/strings/string_view.h"
#include "base/scheduling/domain.h"
#include "thread/fiber/internal/fiber_thread_pool.h"
#include "thread/thread_options.h"

namespace thread {
namespace internal {

// The stack-size class of `schedulable`: from the stack size of the fiber it carries, else
// `default_size`, else kDefaultRequiredStackSize. A null schedulable has the default class.
int StackSizeClassOfSchedulable(const base::scheduling::Schedulable* schedulable,
                                int default_size);
// Default thread options with the stack size of the schedulable's class.
Options ThreadOptionsForSchedulable(const base::scheduling::Schedulable* schedulable,
                                    int default_size);

}  // namespace internal

class CommonFiberDomainThread;

class CommonFiberDomain : public base::scheduling::Domain {
 public:
  // A domain whose threads live in a pool named `name` + "-thread_pool".
  CommonFiberDomain(absl::string_view name, int concurrency);
  ~CommonFiberDomain() override;

  // A new executable of `scheduler`, which must belong to this domain, that runs
  // `function(argument)`.
  base::scheduling::Schedulable* CreateExecutableSchedulable(base::scheduling::Scheduler* scheduler,
                                                             void (*function)(void*),
                                                             void* argument) override;
  // Binds `target` to the calling thread and hands its function to `functor`; false when
  // `target` is already bound.
  bool DonateHostingThread(base::scheduling::Schedulable* current,
                           base::scheduling::Schedulable* target,
                           base::scheduling::DomainFunctor* functor) override;

  // Gives `schedulable` a thread: the calling thread's eligible thread (returns null), an idle
  // pool thread (returned, with the schedulable pending on it), or a new one made by
  // CreateThreadForSchedulable (returns null).
  CommonFiberDomainThread* PickThreadForSchedulable(base::scheduling::Schedulable* schedulable);
  // Ends the pool's idle threads and waits until every domain thread has gone.
  void WaitForThreads();

  // Whether `schedulable` is bound to a hosting thread.
  bool IsBoundToThread(const base::scheduling::Schedulable* schedulable) const;

  CommonFiberThreadPool* pool() { return &pool_; }
  int default_stack_size() const { return default_stack_size_; }

 protected:
  // Starts a new domain thread for `schedulable`.
  virtual void CreateThreadForSchedulable(base::scheduling::Schedulable* schedulable) = 0;
  // Ends `thread`, which the caller has just made active.
  virtual void ExitThread(CommonFiberDomainThread* thread) = 0;

 private:
  friend class CommonFiberDomainThread;

  CommonFiberThreadPool pool_;
  // One for the domain itself, plus one per domain thread alive.
  std::atomic<int> thread_count_{1};
  const int default_stack_size_;
};

class CommonFiberDomainThread : public CommonFiberThread {
 public:
  // A thread sized for `first`, which becomes its pending schedulable (may be null).
  CommonFiberDomainThread(CommonFiberDomain* domain, absl::string_view name_prefix,
                          base::scheduling::Schedulable* first);
  // Unlists the thread from the domain's pool.
  ~CommonFiberDomainThread() override;

  // Lists the thread as active, runs the loop, then deletes the thread object.
  void Run() override;
  // Hands the thread to the domain's ExitThread.
  void Exit() override;
  // Makes `schedulable` the next one this thread runs.
  void SetNextSchedulable(base::scheduling::Schedulable* schedulable);

  // The calling thread's cell naming a domain thread that may take the next schedulable this
  // thread schedules (null: none). Made on first use, freed at thread exit.
  static CommonFiberDomainThread** EligibleLocalPtr();

  CommonFiberDomain* domain() const { return domain_; }
  // Whether the thread's stack is larger than fiber stacks can be.
  bool oversized_stack() const { return oversized_stack_; }

 protected:
  // The thread's loop.
  virtual void RunLoop() = 0;
  // Takes the pending schedulable, leaving none.
  base::scheduling::Schedulable* TakeNextSchedulable();

 private:
  CommonFiberDomain* const domain_;
  const bool oversized_stack_;
  base::scheduling::Schedulable* next_schedulable_;
};

}  // namespace thread

#endif  // THREAD_FIBER_INTERNAL_FIBER_DOMAIN_SUPPORT_H_
