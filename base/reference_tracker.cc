/*
 * Keeps one stack trace per referrer in a map guarded by a spin lock. Ref records the caller's
 * stack and inserts it, Unref erases it, and GetReferenceTraces copies whatever remains.
 */
#include "base/reference_tracker.h"

#include <utility>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/debugging/stacktrace.h"

namespace base {

void ReferenceTracker::Ref(const void* referrer) {
  void* frames[kMaxFrames];
  // The trace is taken before the lock so the spin lock covers only the map update. Skip count 1
  // drops Ref's own frame, so the trace starts at the caller.
  const int depth = absl::GetStackTrace(frames, kMaxFrames, 1);
  std::vector<const void*> trace(frames, frames + depth);
  absl::base_internal::SpinLockHolder hold(&lock_);
  if (!traces_.emplace(referrer, std::move(trace)).second) {
    ABSL_RAW_LOG(FATAL, "Already have a ref from %p", referrer);
  }
}

void ReferenceTracker::Unref(const void* referrer) {
  absl::base_internal::SpinLockHolder hold(&lock_);
  if (traces_.erase(referrer) == 0) ABSL_RAW_LOG(FATAL, "No ref from %p", referrer);
}

void ReferenceTracker::GetReferenceTraces(std::vector<std::vector<const void*>>* out) const {
  absl::base_internal::SpinLockHolder hold(&lock_);
  for (const auto& entry : traces_) out->push_back(entry.second);
}

}  // namespace base
