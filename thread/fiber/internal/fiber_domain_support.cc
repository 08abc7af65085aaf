/*
 * Chooses a hosting thread for each schedulable of a fiber domain by its stack-size class, binds
 * schedulables to threads, and counts the domain threads that are alive. PickThreadForSchedulable
 * tries three places in order: the thread the caller left in its per-thread eligible cell, then an
 * idle thread from the domain's pool, then the subclass's CreateThreadForSchedulable. A picked
 * thread receives the schedulable through SetNextSchedulable, and the subclass's RunLoop drains it
 * with TakeNextSchedulable. Each domain thread lists itself in the pool when Run starts and
 * deletes itself when the loop returns. Its constructor and destructor move the domain's
 * thread_count_, which WaitForThreads polls down to one.
 */
#include "thread/fiber/internal/fiber_domain_support.h"

#include <memory>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "base/per_thread.h"
#include "thread/fiber/fiber.h"

namespace thread {
namespace {

using base::scheduling::Schedulable;

// Each thread's eligible cell; null means no thread is named.
struct EligibleCell {
  CommonFiberDomainThread* thread = nullptr;
};

PER_THREAD_VARIABLE(EligibleCell, eligible_domain_thread);

// 64 KiB, the size of the largest stack class; a domain thread with a larger stack is marked
// oversized.
constexpr size_t kMaxFiberStackSize = size_t{1} << 16;

}  // namespace

namespace internal {

// Only a schedulable that yields a fiber supplies a size. Null and plain executables request 0 and
// so get the default class. For example, a fiber asking for 8192 bytes gets class 1, and an
// executable with a default of 65536 gets class 4.
int StackSizeClassOfSchedulable(const Schedulable* schedulable, int default_size) {
  size_t requested = 0;
  if (schedulable != nullptr) {
    if (const Fiber* fiber = FiberHelpers::FiberFromSchedulable(schedulable)) {
      requested = FiberHelpers::GetFiberOptions(fiber).GetStackSize();
    }
  }
  return InternalRequestedStackSizeToStackSizeClass(requested, default_size);
}

Options ThreadOptionsForSchedulable(const Schedulable* schedulable, int default_size) {
  Options options;
  options.set_stack_size(static_cast<int64_t>(
      StackSizeClassToStackSize(StackSizeClassOfSchedulable(schedulable, default_size))));
  return options;
}

}  // namespace internal

// The domain.

CommonFiberDomain::CommonFiberDomain(absl::string_view name, int concurrency)
    : Domain(name, concurrency),
      pool_(std::string(name) + "-thread_pool"),
      default_stack_size_(absl::GetFlag(FLAGS_fibers_default_thread_stack_size)) {
  set_counters(std::make_shared<internal::PerDomainCounters>());
}

CommonFiberDomain::~CommonFiberDomain() { thread_count_.fetch_sub(1, std::memory_order_acq_rel); }

Schedulable* CommonFiberDomain::CreateExecutableSchedulable(base::scheduling::Scheduler* scheduler,
                                                            void (*function)(void*),
                                                            void* argument) {
  ABSL_RAW_CHECK(scheduler->domain() == this, "scheduler from remote domain");
  Schedulable* schedulable = scheduler->NewManagedSchedulable(Schedulable::kExecutable);
  schedulable->entry = function;
  schedulable->argument = argument;
  // Clearing the fiber flag makes StackSizeClassOfSchedulable treat the executable as carrying no
  // fiber, so it always gets the default class.
  schedulable->flags.fetch_and(~Schedulable::kFlagCarriesFiber, std::memory_order_acq_rel);
  return schedulable;
}

bool CommonFiberDomain::DonateHostingThread(Schedulable* /*current*/, Schedulable* target,
                                            base::scheduling::DomainFunctor* functor) {
  // fetch_or sets the bit and returns the earlier flags in one step. Of any number of concurrent
  // donors, only the first sees the bit clear; the rest get false and leave `functor` untouched.
  const uint32_t before =
      target->flags.fetch_or(Schedulable::kFlagBoundToThread, std::memory_order_acq_rel);
  if ((before & Schedulable::kFlagBoundToThread) != 0) return false;
  functor->function = target->entry;
  functor->argument = target->argument;
  return true;
}

bool CommonFiberDomain::IsBoundToThread(const Schedulable* schedulable) const {
  return (schedulable->flags.load(std::memory_order_acquire) & Schedulable::kFlagBoundToThread) !=
         0;
}

CommonFiberDomainThread* CommonFiberDomain::PickThreadForSchedulable(Schedulable* schedulable) {
  const int stack_class = internal::StackSizeClassOfSchedulable(schedulable, default_stack_size_);
  CommonFiberDomainThread** eligible = CommonFiberDomainThread::EligibleLocalPtr();
  // The eligible thread is used only for a schedulable of its own class; otherwise it stays in the
  // cell.
  if (*eligible != nullptr && (*eligible)->stack_class() == stack_class) {
    CommonFiberDomainThread* thread = *eligible;
    *eligible = nullptr;
    thread->SetNextSchedulable(schedulable);
    return nullptr;
  }
  // TryGetIdleThread has already moved the thread to the active list.
  if (CommonFiberThread* idle = pool_.TryGetIdleThread(stack_class)) {
    auto* thread = static_cast<CommonFiberDomainThread*>(idle);
    thread->SetNextSchedulable(schedulable);
    return thread;
  }
  CreateThreadForSchedulable(schedulable);
  return nullptr;
}

void CommonFiberDomain::WaitForThreads() {
  pool_.WaitForThreads();
  // The pool's WaitForThreads only ends idle threads. Busy threads leave later, so this polls
  // until just the domain's own count of one remains.
  while (thread_count_.load(std::memory_order_acquire) != 1) {
    absl::SleepFor(absl::Milliseconds(1));
  }
}

// Domain threads.

CommonFiberDomainThread::CommonFiberDomainThread(CommonFiberDomain* domain,
                                                 absl::string_view name_prefix,
                                                 Schedulable* first)
    : CommonFiberThread(internal::ThreadOptionsForSchedulable(first, domain->default_stack_size()),
                        name_prefix),
      domain_(domain),
      oversized_stack_(options().stack_size() > static_cast<int64_t>(kMaxFiberStackSize)),
      next_schedulable_(first) {
  // The thread is counted from construction, before it is started, so WaitForThreads also waits
  // for threads that have not yet run.
  domain_->thread_count_.fetch_add(1, std::memory_order_acq_rel);
}

CommonFiberDomainThread::~CommonFiberDomainThread() {
  // This requires that Run has listed the thread as active.
  domain_->pool()->RemoveActiveThread(this);
  domain_->thread_count_.fetch_sub(1, std::memory_order_acq_rel);
}

void CommonFiberDomainThread::Run() {
  domain_->pool()->AddNewActiveThread(this);
  RunLoop();
  // The object must be heap-allocated, and nothing may touch it after RunLoop returns.
  delete this;
}

void CommonFiberDomainThread::Exit() { domain_->ExitThread(this); }

void CommonFiberDomainThread::SetNextSchedulable(Schedulable* schedulable) {
  if (domain_->IsBoundToThread(schedulable)) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "!domain_->IsBoundToThread(schedulable)",
                 "already bound");
  }
  if (next_schedulable_ != nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "next_schedulable_ == nullptr",
                 "next_schedulable_ != nullptr");
  }
  next_schedulable_ = schedulable;
}

// Leaving null behind lets SetNextSchedulable accept the next one without tripping its check.
Schedulable* CommonFiberDomainThread::TakeNextSchedulable() {
  Schedulable* next = next_schedulable_;
  next_schedulable_ = nullptr;
  return next;
}

CommonFiberDomainThread** CommonFiberDomainThread::EligibleLocalPtr() {
  return &ThreadLocal_eligible_domain_thread::pointer()->thread;
}

}  // namespace thread
