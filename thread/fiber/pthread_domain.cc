/*
 * Runs each schedulable of a PthreadDomain on a thread of its own, which blocks on a semaphore
 * stored in the schedulable's `host`. Resuming a schedulable either signals its bound thread's
 * semaphore or starts a new PthreadDomainThread. That thread counts in live_threads_ until its Run
 * loop ends and deletes it. An atomic bound flag on each schedulable decides whether it already
 * has a thread; BindSchedulable and DonateHostingThread both claim it through MarkBound.
 */
#include "thread/fiber/pthread_domain.h"

#include <errno.h>
#include <sched.h>

#include <memory>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "absl/time/time.h"
#include "base/scheduling/downcalls.h"
#include "thread/fiber/internal/fiber_domain_support.h"
#include "thread/fiber/internal/fiber_thread_pool.h"
#include "thread/internal/per_domain_counters.h"

namespace thread {
namespace {

using base::scheduling::Downcalls;
using base::scheduling::KernelTimeout;
using base::scheduling::Schedulable;

// Sets the bound bit; false when it was set already.
bool MarkBound(Schedulable* schedulable) {
  // compare_exchange_weak reloads `flags` on failure, so the loop ends when this call sets the bit
  // or once the bit is seen set; only one caller gets true.
  uint32_t flags = schedulable->flags.load(std::memory_order_relaxed);
  while ((flags & PthreadDomain::kSchedulableManagedFlagBound) == 0) {
    if (schedulable->flags.compare_exchange_weak(flags,
                                                 flags | PthreadDomain::kSchedulableManagedFlagBound,
                                                 std::memory_order_acq_rel)) {
      return true;
    }
  }
  return false;
}

bool IsBound(const Schedulable* schedulable) {
  return (schedulable->flags.load(std::memory_order_acquire) &
          PthreadDomain::kSchedulableManagedFlagBound) != 0;
}

// `host` points at the owning thread's semaphore, set by BindSchedulable or copied by
// DonateHostingThread.
internal::OsSemaphore* SemaphoreOf(const Schedulable* schedulable) {
  return static_cast<internal::OsSemaphore*>(schedulable->host);
}

}  // namespace

// The domain.

PthreadDomain::PthreadDomain(absl::string_view name, int concurrency)
    : Domain(name, concurrency),
      default_stack_size_(absl::GetFlag(FLAGS_fibers_default_thread_stack_size)) {
  set_counters(std::make_shared<internal::PerDomainCounters>());
}

// Spins with sched_yield until each thread has run the decrement at the end of Run.
PthreadDomain::~PthreadDomain() {
  while (live_threads_.load(std::memory_order_acquire) != 0) sched_yield();
}

Schedulable* PthreadDomain::CreateExecutableSchedulable(base::scheduling::Scheduler* scheduler,
                                                        void (*function)(void*), void* argument) {
  if (scheduler->domain() != this) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "scheduler->domain() == this",
                 "scheduler from remote domain");
  }
  Schedulable* schedulable = scheduler->NewManagedSchedulable(Schedulable::kExecutable);
  schedulable->entry = function;
  schedulable->argument = argument;
  // This schedulable runs a plain function, not a fiber.
  schedulable->flags.fetch_and(~Schedulable::kFlagCarriesFiber, std::memory_order_acq_rel);
  return schedulable;
}

void PthreadDomain::ResumeAdditionalSchedulable(Schedulable* schedulable) {
  if (IsBound(schedulable)) {
    // A bound schedulable already has a waiting thread, so it is only signalled; a failed signal
    // shows up only as errno.
    if (internal::OsSemaphoreSignal(SemaphoreOf(schedulable)) != 0) errno = EINVAL;
    return;
  }
  auto* thread = new PthreadDomainThread(this, schedulable);
  // Counted before Start, so the destructor cannot see zero while the thread is starting.
  live_threads_.fetch_add(1, std::memory_order_acq_rel);
  thread->Start();
}

bool PthreadDomain::BlockCurrent(Schedulable* current, KernelTimeout timeout) {
  internal::OsSemaphore* semaphore = SemaphoreOf(current);
  int error;
  if (!timeout.has_timeout()) {
    error = internal::OsSemaphoreWait(semaphore) == 0 ? 0 : EINVAL;
  } else {
    // Waits resume after interruptions with the same deadline.
    const absl::Time deadline = absl::TimeFromTimespec(timeout.MakeAbsTimespec());
    error = internal::OsSemaphoreWaitUntil(semaphore, deadline);
    // Any failure other than a time-out becomes EINVAL and stops the process below.
    if (error != 0 && error != ETIMEDOUT) error = EINVAL;
  }
  if (error == 0) return true;
  errno = error;
  if (error != ETIMEDOUT) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "errno == ETIMEDOUT", "unexpected wait exit");
  }
  // After a time-out the scheduling layer decides what happens. Null keeps waiting with no
  // deadline, another schedulable is resumed while this one blocks untimed, and `current` itself
  // returns at once. The result is false in each case.
  Schedulable* next = Downcalls::DomainObservedTimeout(current);
  if (next == nullptr) {
    BlockCurrent(current, KernelTimeout::Never());
  } else if (next != current) {
    SwapCurrent(current, next, KernelTimeout::Never());
  }
  return false;
}

bool PthreadDomain::SwapCurrent(Schedulable* current, Schedulable* next, KernelTimeout timeout) {
  // `next` is resumed before `current` blocks, so `current` never waits with nothing set to run.
  ResumeAdditionalSchedulable(next);
  return BlockCurrent(current, timeout);
}

bool PthreadDomain::DonateHostingThread(Schedulable* current, Schedulable* target,
                                        base::scheduling::DomainFunctor* functor) {
  if (!MarkBound(target)) return false;
  functor->function = target->entry;
  functor->argument = target->argument;
  // Sharing the semaphore means wake-ups for `target` reach the donating thread.
  target->host = current->host;
  return true;
}

// Its threads.

PthreadDomainThread::PthreadDomainThread(PthreadDomain* domain, Schedulable* first)
    : Thread(internal::ThreadOptionsForSchedulable(first, domain->default_stack_size()),
             domain->name() + "-PDomainT"),
      domain_(domain),
      first_(first) {
  // The destructor destroys the semaphore only if this init succeeded.
  semaphore_ok_ = internal::OsSemaphoreInit(&semaphore_) == 0;
  if (!semaphore_ok_) errno = EINVAL;
}

PthreadDomainThread::~PthreadDomainThread() {
  if (semaphore_ok_) internal::OsSemaphoreDestroy(&semaphore_);
}

void PthreadDomainThread::BindSchedulable(Schedulable* schedulable) {
  if (!MarkBound(schedulable)) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s",
                 "schedulable->set_managed_flag( PthreadDomain::kSchedulableManagedFlagBound)",
                 "schedulable already bound");
  }
  bound_ = schedulable;
  entry_ = schedulable->entry;
  argument_ = schedulable->argument;
  schedulable->host = &semaphore_;
}

void PthreadDomainThread::Run() {
  BindSchedulable(first_);
  while (bound_ != nullptr) {
    Schedulable* const current = bound_;
    base::scheduling::Domain::SetCurrentThreadSchedulable(current);
    // The schedulable is visible as current only while its function runs.
    entry_(argument_);
    base::scheduling::Domain::SetCurrentThreadSchedulable(nullptr);
    bound_ = nullptr;
    // The next schedulable is chosen before `current` is deleted. A bound one is signalled on its
    // own thread, and an unbound one is taken over by this thread.
    Schedulable* next = Downcalls::DomainObservedBlocking(current);
    base::scheduling::DeleteSchedulable(current);
    if (next == nullptr) break;
    if (IsBound(next)) {
      domain_->ResumeAdditionalSchedulable(next);
    } else {
      BindSchedulable(next);
    }
  }
  // The domain is copied out before `delete this`. The count drops last, so the domain's
  // destructor cannot return while this thread still uses the object.
  PthreadDomain* const domain = domain_;
  delete this;
  domain->live_threads_.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace thread
