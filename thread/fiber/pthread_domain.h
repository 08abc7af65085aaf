// The pthread scheduling domain: every running schedulable is bound to a thread of its own,
// named "<domain name>-PDomainT", and blocks on that thread's semaphore.
//
// A thread starts for a schedulable that has none, takes over further unbound schedulables the
// scheduler hands it when its own one stops, and ends (deleting itself) when there is none left.
// A schedulable blocked on its thread is woken by a signal on that thread's semaphore. A thread
// that blocks in a system call inside a potentially blocking region gives its slot to another
// schedulable meanwhile (base/scheduling/domain.h).
//
// Errors (the process stops): an executable schedulable asked for a scheduler of another domain
// ("scheduler from remote domain"), binding a schedulable that is already bound ("schedulable
// already bound"), a semaphore wait that ends other than by a signal or a time-out ("unexpected
// wait exit"). Failures to create or signal a semaphore set errno to EINVAL.
//
// Thread-safety: the domain's operations may be called from any thread; BlockCurrent and
// SwapCurrent only on the thread bound to the current schedulable. Destroying the domain waits
// until its threads have ended.
#ifndef THREAD_FIBER_PTHREAD_DOMAIN_H_
#define THREAD_FIBER_PTHREAD_DOMAIN_H_

#include <atomic>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "base/scheduling/domain.h"
#include "thread/internal/os_semaphore.h"
#include "thread/thread.h"

namespace thread {

class PthreadDomain : public base::scheduling::Domain {
 public:
  using Schedulable = base::scheduling::Schedulable;

  static constexpr uint32_t kSchedulableManagedFlagBound = Schedulable::kFlagBoundToThread;

  // Use NewPthreadDomain (thread/fiber/init_domain.h), which also lists the domain.
  PthreadDomain(absl::string_view name, int concurrency);
  // Waits until every thread of the domain has ended.
  ~PthreadDomain() override;

  Schedulable* CreateExecutableSchedulable(base::scheduling::Scheduler* scheduler,
                                           void (*function)(void*), void* argument) override;
  // Wakes the thread `schedulable` is bound to, or starts a thread for it.
  void ResumeAdditionalSchedulable(Schedulable* schedulable) override;
  bool BlockCurrent(Schedulable* current, base::scheduling::KernelTimeout timeout) override;
  bool SwapCurrent(Schedulable* current, Schedulable* next,
                   base::scheduling::KernelTimeout timeout) override;
  // Binds `target` to `current`'s thread and hands its function to `functor`; false when
  // `target` is already bound.
  bool DonateHostingThread(Schedulable* current, Schedulable* target,
                           base::scheduling::DomainFunctor* functor) override;

  int default_stack_size() const { return default_stack_size_; }
  // Threads started and not yet ended.
  int64_t live_threads() const { return live_threads_.load(std::memory_order_acquire); }

 private:
  friend class PthreadDomainThread;

  const int default_stack_size_;
  std::atomic<int64_t> live_threads_{0};
};

// A thread of a pthread domain. Made by the domain; public for tests.
class PthreadDomainThread : public Thread {
 public:
  using Schedulable = base::scheduling::Schedulable;

  // A detached thread sized for `first`, the schedulable it runs first.
  PthreadDomainThread(PthreadDomain* domain, Schedulable* first);
  ~PthreadDomainThread() override;

  // Binds `schedulable` to this thread: its function runs here and it is woken through this
  // thread's semaphore.
  void BindSchedulable(Schedulable* schedulable);

 protected:
  // Runs the bound schedulable and those handed over after it; then deletes the thread.
  void Run() override;

 private:
  friend class PthreadDomain;

  PthreadDomain* const domain_;
  Schedulable* const first_;
  Schedulable* bound_ = nullptr;
  void (*entry_)(void*) = nullptr;
  void* argument_ = nullptr;
  internal::OsSemaphore semaphore_;
  bool semaphore_ok_ = false;
};

}  // namespace thread

#endif  // THREAD_FIBER_PTHREAD_DOMAIN_H_
