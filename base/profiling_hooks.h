// Hooks through which locking code reports contention samples and through which stack dumps and
// memory statistics ask a request-accounting (census) library for the current request. No such
// profiler or census library is part of this library, so every hook has a fixed, inert answer; a
// build that links one replaces them, keeping the signatures. None allocates or locks, so all may
// run in signal handlers.
#ifndef BASE_PROFILING_HOOKS_H_
#define BASE_PROFILING_HOOKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/census_handle.h"

namespace base {

void SubmitMutexProfileData(long long wait_cycles);
void SubmitMutexLockProfileData(const void* mu, long long wait_cycles);
void SubmitMutexUnlockProfileData(const void* mu, long long held_cycles, long long wait_cycles,
                                  long long wakeup_cycles);
void SubmitSpinLockProfileData(const void* lock, long long wait_cycles);
void SampledTraceCV(const char* name, const void* cv);
void SampledTraceMutex(const char* name, const void* mu, long long wait_cycles);

namespace internal {
void SetProfilingDirectories(const std::vector<std::string>& directories);
}  // namespace internal

// The root identifier of the calling thread's current request: 0 when the thread has no trace
// context (none is created) and, in this library, always 0.
uint64_t GetCensusRootIdentifierSignalSafe();

}  // namespace base

extern "C" {
uint64_t stats_census_get_root_identifier();
int stats_census_experimental_export_root_scoped_data_signal_safe();
}

CensusHandle stats_census_get_census_handle_for_memory_stats();

namespace stats_census {
namespace weak {

// What a census library exports about the current request's root; never filled here.
struct RootInfo {
  uint64_t root_id = 0;
  uint64_t data[4] = {};
};

uint64_t GetRootIdentifierSignalSafe(const CensusHandle& handle);
// Returns 0 and leaves `*info` unchanged.
int GetRootInfoSignalSafe(RootInfo* info);
CensusHandle GetCensusHandleForMemoryStats();

}  // namespace weak
}  // namespace stats_census

#endif  // BASE_PROFILING_HOOKS_H_
