/*
 * Builds scheduling domains for fibers. CreateCustomDomain resolves a concurrency from the
 * options, the flag or the CPU count, picks a domain kind from the availability checks and flags,
 * and passes a "<kind>-<prefix>" name to that kind's factory. DefaultDomain runs MakeDefaultDomain
 * once: it may first raise the RLIMIT_NPROC soft limit, then builds the domain and gives it a root
 * FIFO scheduler. Every CPU and rlimit query goes through a swappable table of function pointers
 * read by Calls(), so tests can install fakes through SetDomainSystemCallsForTesting.
 */
#include "thread/fiber/init_domain.h"

#include <errno.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "base/vorpex_once.h"
#include "thread/fiber/ordered_scheduler.h"
#include "thread/fiber/pthread_domain.h"

DEFINE_LEGACY_FLAG(bool, fibers_use_cooperative_scheduling, false,
                   "Run fibers as schedulables of scheduling domains instead of on the "
                   "preemptive fiber thread pool.");
DEFINE_LEGACY_FLAG(int32_t, fibers_default_domain_concurrency, -1,
                   "Concurrency of a scheduling domain that asks for the default; negative: the "
                   "number of CPUs plus a tenth of it.");
DEFINE_LEGACY_FLAG(bool, fibers_increase_thread_rlimit, true,
                   "Raise the soft limit on the number of processes before the default "
                   "scheduling domain is made.");
DEFINE_LEGACY_FLAG(bool, fibers_use_pthread_compatibility_mode, false,
                   "Use the pthread scheduling domain.");
ABSL_FLAG(bool, fibers_use_futex_domain, false, "");
ABSL_FLAG(bool, fibers_experimental_use_swg_domain, false, "");

namespace thread {
namespace {

constexpr rlim_t kWantedProcessLimit = 131072;

int RealNumCpus() { return absl::base_internal::NumCPUs(); }
int RealGetrlimit(int resource, struct rlimit* limit) {
  return ::getrlimit(resource, limit);
}
int RealSetrlimit(int resource, const struct rlimit* limit) {
  return ::setrlimit(resource, limit);
}

constexpr internal::DomainSystemCalls kRealCalls = {&RealNumCpus, &RealGetrlimit, &RealSetrlimit};

// Points at kRealCalls or test_calls; the release store in SetDomainSystemCallsForTesting pairs
// with the acquire load in Calls(), so a reader sees a fully written table.
std::atomic<const internal::DomainSystemCalls*> system_calls{&kRealCalls};
// Holds a copy of the installed table, so the caller's struct may go out of scope afterwards, as
// the test fixture's local one does.
internal::DomainSystemCalls test_calls;

const internal::DomainSystemCalls& Calls() {
  return *system_calls.load(std::memory_order_acquire);
}

base::scheduling::Domain* default_domain = nullptr;
VorpexOnceControlWord default_domain_once{0};

// The limit is raised before the domain is created, and the root scheduler is made only after
// default_domain holds the new domain.
void MakeDefaultDomain() {
  if (FLAGS_fibers_increase_thread_rlimit) internal::IncreaseThreadLimit();
  default_domain = CreateCustomDomain(CreateCustomDomainOptions());
  NewRootFIFOScheduler(default_domain);
}

}  // namespace

namespace internal {

rlim_t RaisedProcessSoftLimit(rlim_t soft, rlim_t hard) {
  // A soft limit at or above 131072 is left alone, and one equal to the hard limit cannot go
  // higher. Otherwise soft 2048 with hard 4096 gives 4096, and soft 2048 with an unlimited hard
  // limit gives 131072.
  if (soft >= kWantedProcessLimit || soft == hard) return soft;
  return std::min(hard, kWantedProcessLimit);
}

// Integer division rounds the tenth down: 8 CPUs give 8 + 0 = 8, and 20 CPUs give 20 + 2 = 22.
int DefaultConcurrencyForCpus(int num_cpus) { return num_cpus + num_cpus / 10; }

void IncreaseThreadLimit() {
  struct rlimit limit;
  if (Calls().getrlimit(RLIMIT_NPROC, &limit) != 0) {
    LOG(ERROR) << "Unexpected getrlimit() failure: " << strerror(errno);
    return;
  }
  const rlim_t raised = RaisedProcessSoftLimit(limit.rlim_cur, limit.rlim_max);
  // Skips setrlimit when nothing would change, for example when soft already equals hard; the hard
  // limit read back is written unchanged.
  if (raised == limit.rlim_cur) return;
  limit.rlim_cur = raised;
  if (Calls().setrlimit(RLIMIT_NPROC, &limit) != 0) {
    LOG(ERROR) << "Unexpected setrlimit() failure: " << strerror(errno);
  }
}

DomainSystemCalls SetDomainSystemCallsForTesting(const DomainSystemCalls* calls) {
  // Copied by value before the store, so the returned set stays valid even after test_calls is
  // overwritten.
  const DomainSystemCalls previous = Calls();
  if (calls == nullptr) {
    system_calls.store(&kRealCalls, std::memory_order_release);
  } else {
    test_calls = *calls;
    system_calls.store(&test_calls, std::memory_order_release);
  }
  return previous;
}

}  // namespace internal

base::scheduling::Domain* DefaultDomain() {
  // The once control word makes MakeDefaultDomain run a single time; every later call returns the
  // same pointer.
  VorpexOnceInternalInitSchedCoopAndKernel(&default_domain_once, &MakeDefaultDomain);
  return default_domain;
}

base::scheduling::Domain* CreateCustomDomain(const CreateCustomDomainOptions& options) {
  int concurrency = options.concurrency;
  // Only a negative value falls through to the flag, and only a still-negative flag falls through
  // to the CPU count, so an explicit 0 stays 0.
  if (concurrency < 0) concurrency = FLAGS_fibers_default_domain_concurrency;
  if (concurrency < 0) concurrency = internal::DefaultConcurrencyForCpus(Calls().num_cpus());

  const bool use_futex = absl::GetFlag(FLAGS_fibers_use_futex_domain);
  const bool use_swg = absl::GetFlag(FLAGS_fibers_experimental_use_swg_domain);
  const bool use_pthread = FLAGS_fibers_use_pthread_compatibility_mode;
  // More than one kind flag is only logged; the chain below still decides by its own fixed order.
  if (int{use_futex} + int{use_swg} + int{use_pthread} > 1) {
    ABSL_RAW_LOG(ERROR, "More than one fiber domain flag set.");
  }

  const char* kind;
  base::scheduling::Domain* (*factory)(absl::string_view, int);
  // The first matching branch wins. All four availability checks here return false, so every flag
  // combination reaches the pthread branch.
  if (UseUmcgDomain()) {
    kind = "umcg";
    factory = &NewUmcgDomain;
  } else if (FutexDomainAvailable() && use_futex) {
    kind = "futex";
    factory = &NewFutexDomain;
  } else if (SwgDomainAvailable() && use_swg) {
    kind = "swg";
    factory = &NewSwgDomain;
  } else if (SwitchToDomainAvailable() && !use_pthread) {
    kind = "switchto";
    factory = &NewSwitchToDomain;
  } else if (!FutexDomainAvailable() || use_pthread) {
    kind = "pthread";
    factory = &NewPthreadDomain;
  } else {
    kind = "futex";
    factory = &NewFutexDomain;
  }
  const std::string name =
      absl::StrCat(kind, "-", options.prefix.empty() ? "default" : options.prefix);
  LOG(INFO) << "Fiber init: default domain = " << kind << ", concurrency = " << concurrency
            << ", prefix = " << name;
  return factory(name, concurrency);
}

base::scheduling::Domain* NewPthreadDomain(absl::string_view name, int concurrency) {
  // The caller owns the returned domain. MarkFullyConstructed runs only after the constructor has
  // finished.
  auto* domain = new PthreadDomain(name, concurrency);
  domain->MarkFullyConstructed();
  return domain;
}

base::scheduling::Domain* NewFutexDomain(absl::string_view, int) { return nullptr; }
base::scheduling::Domain* NewSwgDomain(absl::string_view, int) { return nullptr; }
base::scheduling::Domain* NewSwitchToDomain(absl::string_view, int) { return nullptr; }

base::scheduling::Domain* NewUmcgDomain(absl::string_view, int) {
  ABSL_RAW_LOG(FATAL, "UMCG domain unavailable.");
  return nullptr;
}

bool FutexDomainAvailable() { return false; }
bool SwgDomainAvailable() { return false; }
bool SwitchToDomainAvailable() { return false; }
bool UseUmcgDomain() { return false; }

}  // namespace thread
