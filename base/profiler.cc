/*
 * Implements the process-wide CPU profiler and its C entry points. Each entry point takes
 * instance_mutex_, creates the single CpuProfiler on first start (registering an exit handler that
 * stops it), then forwards to a member that takes the profiler's spinlock. Starting copies the
 * handler's frequency into the collector's options, starts the collector with or without a file,
 * stores the thread filter and registers prof_handler. Stopping unregisters the callback before
 * draining the collector. prof_handler runs in the signal: it builds the trace in signal_stack_,
 * compacts it and adds it to the collector with count 1.
 */
#include "base/profiler.h"

#include <cstdlib>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/debugging/internal/examine_stack.h"
#include "absl/debugging/stacktrace.h"

absl::Mutex CpuProfiler::instance_mutex_(absl::kConstInit);
CpuProfiler* CpuProfiler::instance_ = nullptr;

namespace {

// Logs at FATAL through the raw logger, which ends the process, printing the check's text and
// message.
void CheckOrDie(bool condition, const char* text, const char* message) {
  if (!condition) ABSL_RAW_LOG(FATAL, "Check %s failed: %s", text, message);
}

}  // namespace

void CpuProfiler::InitInstance() {
  // Callers hold instance_mutex_; a second call keeps the existing instance, so the exit handler
  // is registered once.
  if (instance_ != nullptr) return;
  instance_ = new CpuProfiler;
  // At exit, StopProfilerInstance stops any collection that is still running.
  std::atexit(&CpuProfiler::StopProfilerInstance);
}

void CpuProfiler::StopProfilerInstance() {
  absl::MutexLock lock(&instance_mutex_);
  CheckOrDie(instance_ != nullptr, "instance_ != nullptr",
             "StopProfilerInstance called without InitInstance");
  instance_->Stop();
}

bool CpuProfiler::StartLocked(const char* file, const ProfilerOptions* options) {
  // Only one collection at a time: a second start leaves the first running and returns false.
  if (collector_.enabled()) return false;
  ProfileHandlerState handler_state;
  ProfileHandlerGetState(&handler_state);
  base::ProfileData::Options collector_options;
  // The collector's period comes from this frequency; the tests show frequency 100 giving a period
  // of 10,000 µs.
  collector_options.set_frequency(handler_state.frequency);
  // A null file selects collect-only mode, whose profile is later handed over by StopCollecting.
  const bool started = file != nullptr ? collector_.Start(file, collector_options)
                                       : collector_.StartCollecting(collector_options);
  if (!started) return false;
  // The filter is set or cleared on every start, so a filter from an earlier run never carries
  // over.
  if (options != nullptr && options->filter_in_thread != nullptr) {
    filter_ = options->filter_in_thread;
    filter_arg_ = options->filter_in_thread_arg;
  } else {
    filter_ = nullptr;
    filter_arg_ = nullptr;
  }
  // The callback is registered only after the collector has started, so every sample finds it
  // enabled.
  EnableHandler();
  return true;
}

bool CpuProfiler::Start(const char* file, const ProfilerOptions* options) {
  absl::base_internal::SpinLockHolder hold(&lock_);
  return StartLocked(file, options);
}

bool CpuProfiler::StartCollecting(const ProfilerOptions* options) {
  absl::base_internal::SpinLockHolder hold(&lock_);
  return StartLocked(nullptr, options);
}

void CpuProfiler::Stop() {
  absl::base_internal::SpinLockHolder hold(&lock_);
  if (!collector_.enabled()) return;
  // No sample is in flight once the callback is unregistered, so the table can be drained.
  DisableHandler();
  collector_.Stop();
}

base::ProfileData::CpuProfile* CpuProfiler::StopCollecting() {
  absl::base_internal::SpinLockHolder hold(&lock_);
  if (!collector_.enabled()) return nullptr;
  // As in Stop, the callback is removed before the collector, so no sample is added while the
  // profile is handed over.
  DisableHandler();
  return collector_.StopCollecting();
}

bool CpuProfiler::Enabled() {
  absl::base_internal::SpinLockHolder hold(&lock_);
  return collector_.enabled();
}

void CpuProfiler::GetCurrentState(ProfilerState* state) {
  base::ProfileData::State collector_state;
  {
    // The spinlock is held only for the snapshot; the copy into the caller's struct runs unlocked.
    absl::base_internal::SpinLockHolder hold(&lock_);
    collector_.GetCurrentState(&collector_state);
  }
  state->enabled = collector_state.enabled;
  // The double start time is truncated toward zero when converted to time_t.
  state->start_time = static_cast<time_t>(collector_state.start_time);
  // strncpy leaves no terminator when the name fills the buffer, so the last byte is set to NUL;
  // names of 1,023 characters or more are cut.
  std::strncpy(state->profile_name, collector_state.profile_name, sizeof(state->profile_name) - 1);
  state->profile_name[sizeof(state->profile_name) - 1] = '\0';
  state->samples_gathered = collector_state.samples_gathered;
}

void CpuProfiler::EnableHandler() {
  // Registering twice is fatal; StartLocked gets here only when the collector was not enabled, and
  // both stop paths unregister.
  CheckOrDie(prof_handler_token_ == nullptr, "prof_handler_token_ == nullptr",
             "SIGPROF handler already registered");
  prof_handler_token_ = ProfileHandlerRegisterCallback(&CpuProfiler::prof_handler, this);
  CheckOrDie(prof_handler_token_ != nullptr, "prof_handler_token_ != nullptr",
             "Failed to set up SIGPROF handler");
}

void CpuProfiler::DisableHandler() {
  // Unregistering without a registration is fatal; Stop and StopCollecting call this only while
  // the collector is enabled.
  CheckOrDie(prof_handler_token_ != nullptr, "prof_handler_token_ != nullptr",
             "SIGPROF handler is not registered");
  ProfileHandlerUnregisterCallback(prof_handler_token_);
  prof_handler_token_ = nullptr;
}

void CpuProfiler::prof_handler(int, siginfo_t*, void* ucontext, void* cpu_profiler) {
  auto* profiler = static_cast<CpuProfiler*>(cpu_profiler);
  // A filter returning 0 drops the sample for this thread before any unwinding.
  if (profiler->filter_ != nullptr && profiler->filter_(profiler->filter_arg_) == 0) return;
  void** buffer = profiler->signal_stack_;
  // Slot 0 holds the interrupted program counter from the signal context; the unwinder fills up to
  // 999 slots after it, skipping its 3 innermost frames.
  buffer[0] = absl::debugging_internal::GetProgramCounter(ucontext);
  const int unwound = absl::GetStackTrace(buffer + 1, 999, 3);
  void** trace = buffer;
  int depth = unwound + 1;
  // If the first unwound frame equals the signal PC, that PC would be counted twice, so the trace
  // starts at slot 1. Example: 5 unwound frames with buffer[1] == buffer[0] give a depth of 5
  // rather than 6.
  if (unwound > 0 && buffer[1] == buffer[0]) {
    trace = buffer + 1;
    depth = unwound;
  }
  // Traces of 65 frames or more are cut in place to 64, the most a collector entry holds.
  depth = base::ProfileData::CompactStackTrace(trace, depth);
  profiler->collector_.Add(depth, trace, 1);
}

extern "C" {

int ProfilerStart(const char* file) { return ProfilerStartWithOptions(file, nullptr); }

int ProfilerStartWithOptions(const char* file, const ProfilerOptions* options) {
  // instance_mutex_ serialises every entry point and guards creation; the profiler's spinlock is
  // taken inside Start.
  absl::MutexLock lock(&CpuProfiler::instance_mutex_);
  CpuProfiler::InitInstance();
  return CpuProfiler::instance_->Start(file, options);
}

int ProfilerStartCollecting(const ProfilerOptions* options) {
  absl::MutexLock lock(&CpuProfiler::instance_mutex_);
  CpuProfiler::InitInstance();
  return CpuProfiler::instance_->StartCollecting(options);
}

void ProfilerStop() {
  absl::MutexLock lock(&CpuProfiler::instance_mutex_);
  // Before any start there is no instance, so this only warns and returns.
  if (CpuProfiler::instance_ == nullptr) {
    ABSL_RAW_LOG(WARNING, "ProfilerStop called before ProfilerStart");
    return;
  }
  CpuProfiler::instance_->Stop();
}

base::ProfileData::CpuProfile* ProfilerStopCollecting() {
  absl::MutexLock lock(&CpuProfiler::instance_mutex_);
  if (CpuProfiler::instance_ == nullptr) {
    ABSL_RAW_LOG(WARNING, "ProfilerStop called before ProfilerStart");
    return nullptr;
  }
  return CpuProfiler::instance_->StopCollecting();
}

void ProfilerGetCurrentState(ProfilerState* state) {
  absl::MutexLock lock(&CpuProfiler::instance_mutex_);
  if (CpuProfiler::instance_ == nullptr) {
    // With no instance the caller's state is zeroed, which reads as disabled, no samples and an
    // empty name.
    std::memset(state, 0, sizeof(*state));
    return;
  }
  CpuProfiler::instance_->GetCurrentState(state);
}

int ProfilingIsEnabledForAllThreads() {
  absl::MutexLock lock(&CpuProfiler::instance_mutex_);
  // Without an instance, profiling is reported as off.
  return CpuProfiler::instance_ != nullptr && CpuProfiler::instance_->Enabled();
}

// Forwards to the profile handler without touching the profiler instance or its locks.
void ProfilerRegisterThread() { ProfileHandlerRegisterThread(); }

}  // extern "C"
