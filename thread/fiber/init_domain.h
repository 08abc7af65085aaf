// How fibers get threads under cooperative scheduling: the process-wide default scheduling
// domain, custom domains, and the factories of the domain kinds.
//
//   base::scheduling::Domain* io = thread::CreateCustomDomain({"io", 3});   // "pthread-io"
//
// With `fibers_use_cooperative_scheduling` off (the default, and what this library keeps) nothing
// here runs: fibers start on the preemptive fiber thread pool. With it on, every fiber tree has a
// scheduler under a domain, and the default domain (made on first use) supplies the threads.
//
// Of the five domain kinds only "pthread" exists on this platform (thread/fiber/pthread_domain.h):
// every running schedulable has a thread of its own. The futex, swg and switch-to factories
// return null; asking for the UMCG kind stops the process ("UMCG domain unavailable.").
//
// Flags: fibers_use_cooperative_scheduling (false), fibers_default_domain_concurrency (-1: the
// number of CPUs n plus n / 10), fibers_increase_thread_rlimit (true: raise the soft limit on the
// number of processes to at most 131072 before the default domain is made),
// fibers_use_pthread_compatibility_mode, fibers_use_futex_domain and
// fibers_experimental_use_swg_domain (false; choose the kind). More than one kind flag set logs
// "More than one fiber domain flag set." and goes on.
//
// Thread-safety: every function may be called from any thread.
#ifndef THREAD_FIBER_INIT_DOMAIN_H_
#define THREAD_FIBER_INIT_DOMAIN_H_

#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "base/commandlineflags.h"
#include "base/scheduling/domain.h"

DECLARE_LEGACY_FLAG(bool, fibers_use_cooperative_scheduling);
DECLARE_LEGACY_FLAG(int32_t, fibers_default_domain_concurrency);
DECLARE_LEGACY_FLAG(bool, fibers_increase_thread_rlimit);
DECLARE_LEGACY_FLAG(bool, fibers_use_pthread_compatibility_mode);
ABSL_DECLARE_FLAG(bool, fibers_use_futex_domain);
ABSL_DECLARE_FLAG(bool, fibers_experimental_use_swg_domain);

namespace thread {

struct CreateCustomDomainOptions {
  // The domain is named "<kind>-<prefix>"; an empty prefix stands for "default".
  std::string prefix;
  // Negative: fibers_default_domain_concurrency, or when that is negative too, n + n / 10 for n
  // CPUs.
  int concurrency = -1;
};

// The process-wide default domain ("pthread-default") with its root FIFO scheduler, made on the
// first call.
base::scheduling::Domain* DefaultDomain();
// A new domain of the kind the flags choose.
base::scheduling::Domain* CreateCustomDomain(const CreateCustomDomainOptions& options);

// Factories of the domain kinds, each taking the domain's name and concurrency.
base::scheduling::Domain* NewPthreadDomain(absl::string_view name, int concurrency);
base::scheduling::Domain* NewFutexDomain(absl::string_view name, int concurrency);
base::scheduling::Domain* NewSwgDomain(absl::string_view name, int concurrency);
base::scheduling::Domain* NewSwitchToDomain(absl::string_view name, int concurrency);
base::scheduling::Domain* NewUmcgDomain(absl::string_view name, int concurrency);

// Whether the kinds exist here: all false.
bool FutexDomainAvailable();
bool SwgDomainAvailable();
bool SwitchToDomainAvailable();
bool UseUmcgDomain();

namespace internal {

// The soft process-count limit to set for (soft, hard): min(hard, 131072) when soft is below
// 131072 and differs from hard, else soft unchanged.
rlim_t RaisedProcessSoftLimit(rlim_t soft, rlim_t hard);
// The default concurrency for `num_cpus` CPUs: num_cpus + num_cpus / 10.
int DefaultConcurrencyForCpus(int num_cpus);
// Raises the process-count soft limit by the rule above; failures are logged at ERROR.
void IncreaseThreadLimit();

// The system calls the domain set-up makes, replaceable by tests.
struct DomainSystemCalls {
  int (*num_cpus)();
  int (*getrlimit)(int resource, struct rlimit* limit);
  int (*setrlimit)(int resource, const struct rlimit* limit);
};
// Installs `calls` (the real ones when null) and returns the previous set.
DomainSystemCalls SetDomainSystemCallsForTesting(const DomainSystemCalls* calls);

}  // namespace internal
}  // namespace thread

#endif  // THREAD_FIBER_INIT_DOMAIN_H_
