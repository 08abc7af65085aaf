// `base::ReferenceTracker`: records, per referrer, the stack trace of the call that took a
// reference, to find who holds the references of a leaked reference count.
//
//   tracker.Ref(this);     // in the holder's constructor
//   tracker.Unref(this);   // in its destructor
//
// Each referrer holds at most one reference: a second `Ref` from the same referrer, and an `Unref`
// from a referrer without one, stop the process. Thread-safe: a spin lock guards the map, so it
// may be used from code that must not block on a mutex.
#ifndef BASE_REFERENCE_TRACKER_H_
#define BASE_REFERENCE_TRACKER_H_

#include <vector>

#include "absl/base/internal/spinlock.h"
#include "absl/container/flat_hash_map.h"

namespace base {

class ReferenceTracker {
 public:
  ReferenceTracker() = default;
  ReferenceTracker(const ReferenceTracker&) = delete;
  ReferenceTracker& operator=(const ReferenceTracker&) = delete;

  // Records the caller's stack (up to 30 frames) as `referrer`'s reference.
  void Ref(const void* referrer);
  // Forgets `referrer`'s reference.
  void Unref(const void* referrer);
  // Appends a copy of every recorded stack trace to `*out`.
  void GetReferenceTraces(std::vector<std::vector<const void*>>* out) const;

 private:
  static constexpr int kMaxFrames = 30;

  mutable absl::base_internal::SpinLock lock_;
  absl::flat_hash_map<const void*, std::vector<const void*>> traces_;
};

}  // namespace base

#endif  // BASE_REFERENCE_TRACKER_H_
