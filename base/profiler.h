// The CPU profiler: samples call stacks at the profile handler's timer signal, counts identical
// stacks and writes them, with the memory map, to a file in the legacy CPU-profile layout.
//
//   ProfilerStart("/tmp/prof.out");
//   ...
//   ProfilerStop();
//
// In this library the profile handler installs no signal handler, so a started profile records no
// samples: its file holds only the header, the trailer and the memory map. Thread-safe: control
// calls are serialised; the signal callback touches only the profiler's table and buffer.
#ifndef BASE_PROFILER_H_
#define BASE_PROFILER_H_

#include <signal.h>

#include <ctime>

#include "absl/base/internal/spinlock.h"
#include "absl/synchronization/mutex.h"
#include "base/profile_handler.h"
#include "base/profiledata.h"

extern "C" {

struct ProfilerOptions {
  // A thread filter: samples are taken only where it returns non-zero (may be null).
  int (*filter_in_thread)(void* arg);
  void* filter_in_thread_arg;
};

struct ProfilerState {
  int enabled;
  time_t start_time;
  char profile_name[1024];
  int samples_gathered;
};

// Starts profiling into `file` (an existing file of that name is deleted). False when a profile is
// already being collected; the first collection is kept.
int ProfilerStart(const char* file);
int ProfilerStartWithOptions(const char* file, const ProfilerOptions* options);
// Starts collecting without a file; `ProfilerStopCollecting` hands the profile over.
int ProfilerStartCollecting(const ProfilerOptions* options);
// Stops and writes the file; before any start, only warns.
void ProfilerStop();
// Stops and returns the collected profile (owned by the caller); null before any start.
base::ProfileData::CpuProfile* ProfilerStopCollecting();
void ProfilerGetCurrentState(ProfilerState* state);
int ProfilingIsEnabledForAllThreads();
void ProfilerRegisterThread();

}  // extern "C"

class CpuProfiler {
 public:
  CpuProfiler() = default;
  CpuProfiler(const CpuProfiler&) = delete;
  CpuProfiler& operator=(const CpuProfiler&) = delete;

  bool Start(const char* file, const ProfilerOptions* options);
  bool StartCollecting(const ProfilerOptions* options);
  void Stop();
  base::ProfileData::CpuProfile* StopCollecting();
  bool Enabled();
  void GetCurrentState(ProfilerState* state);

  // Creates the process-wide instance and registers its exit handler.
  static void InitInstance() ABSL_EXCLUSIVE_LOCKS_REQUIRED(instance_mutex_);
  static void StopProfilerInstance();
  // The profiling signal's callback.
  static void prof_handler(int signal, siginfo_t* info, void* ucontext, void* cpu_profiler);

  static absl::Mutex instance_mutex_;
  static CpuProfiler* instance_ ABSL_GUARDED_BY(instance_mutex_);

 private:
  bool StartLocked(const char* file, const ProfilerOptions* options)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void EnableHandler() ABSL_EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void DisableHandler() ABSL_EXCLUSIVE_LOCKS_REQUIRED(lock_);

  absl::base_internal::SpinLock lock_;
  base::ProfileData collector_;  // control calls hold lock_; the signal callback adds to it
  int (*filter_)(void*) = nullptr;
  void* filter_arg_ = nullptr;
  ProfileHandlerToken* prof_handler_token_ = nullptr;
  void* signal_stack_[1000];
};

#endif  // BASE_PROFILER_H_
