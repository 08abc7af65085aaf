/*
 * Gives every profiling and census hook declared in the header an inert definition. The contention
 * reporters and the profiling-directory setter do nothing, and the census lookups return 0 or a
 * default CensusHandle. GetCensusRootIdentifierSignalSafe still reads the current trace context
 * without allocating and passes its handle down the weak chain to the extern "C" root-identifier
 * function, which answers 0.
 */
#include "base/profiling_hooks.h"

#include "base/context.h"
#include "base/trace_context.h"

namespace base {

void SubmitMutexProfileData(long long) {}
void SubmitMutexLockProfileData(const void*, long long) {}
void SubmitMutexUnlockProfileData(const void*, long long, long long, long long) {}
void SubmitSpinLockProfileData(const void*, long long) {}
void SampledTraceCV(const char*, const void*) {}
void SampledTraceMutex(const char*, const void*, long long) {}

namespace internal {
void SetProfilingDirectories(const std::vector<std::string>&) {}
}  // namespace internal

uint64_t GetCensusRootIdentifierSignalSafe() {
  const TraceContext* context = CurrentTraceContextNoAlloc();
  // A thread with no trace context gets 0 without the census chain being called.
  if (context == nullptr) return 0;
  const CensusHandle handle = context->census_handle();
  return stats_census::weak::GetRootIdentifierSignalSafe(handle);
}

}  // namespace base

extern "C" {
uint64_t stats_census_get_root_identifier() { return 0; }
int stats_census_experimental_export_root_scoped_data_signal_safe() { return 0; }
}

CensusHandle stats_census_get_census_handle_for_memory_stats() { return CensusHandle(); }

namespace stats_census {
namespace weak {

uint64_t GetRootIdentifierSignalSafe(const CensusHandle&) {
  // The handle is ignored; the answer comes only from the C function.
  return stats_census_get_root_identifier();
}

int GetRootInfoSignalSafe(RootInfo*) {
  return stats_census_experimental_export_root_scoped_data_signal_safe();
}

CensusHandle GetCensusHandleForMemoryStats() {
  return stats_census_get_census_handle_for_memory_stats();
}

}  // namespace weak
}  // namespace stats_census
