/*
 * Implements reference counting with optional owner tracking. ReferenceCounted keeps an atomic
 * count and, when created with a non-zero type, a RefTracker that RefFor and UnrefFor update
 * alongside the count. RefTracker maps each owner to its reference count and the stack captured at
 * its first reference, under a mutex. ListOwners compares the tracked total with the atomic count
 * to report references taken without an owner.
 */
#include "util/refcount/reference_counted.h"

#include <vector>

#include "absl/debugging/stacktrace.h"
#include "absl/strings/str_format.h"
#include "base/debug_writers.h"
#include "base/stack_trace.h"

namespace util {

void RefTracker::Add(const void* owner) {
  // Captured before the lock: unwinding can be slow and must not hold up other owners.
  StackTrace trace;
  // A new entry stands for the owner's first reference.
  trace.count = 1;
  // Skips one frame, leaving Add itself out of the recorded stack.
  trace.depth = absl::GetStackTrace(trace.frames, kMaxFrames, 1);
  absl::MutexLock lock(&mu_);
  // emplace keeps an existing entry and its first stack, so a repeat owner is marked ambiguous and
  // counted instead.
  auto [it, inserted] = owners_.emplace(owner, trace);
  if (!inserted) {
    it->second.ambiguous = true;
    ++it->second.count;
  }
}

void RefTracker::Remove(const void* owner) {
  absl::MutexLock lock(&mu_);
  auto it = owners_.find(owner);
  if (it == owners_.end()) return;
  // Dropping the last reference erases the owner, so it leaves the report.
  if (it->second.count <= 1) {
    owners_.erase(it);
  } else {
    --it->second.count;
  }
}

std::string RefTracker::ListOwners(int* total) const {
  std::vector<std::pair<const void*, StackTrace>> owners;
  {
    absl::ReaderMutexLock lock(&mu_);
    // The entries are copied under a reader lock and formatted after it is released, so formatting
    // does not block Add or Remove.
    owners.assign(owners_.begin(), owners_.end());
  }
  std::string report;
  int sum = 0;
  // The map keeps owners in address order.
  for (const auto& [owner, trace] : owners) {
    absl::StrAppendFormat(&report, "===== owner %p =====\n", owner);
    if (trace.ambiguous) report += "reported stack trace may be incorrect (ambiguous owner)\n";
    if (trace.count != 1) {
      absl::StrAppendFormat(&report, "currently held %d times by owner\n", trace.count);
    }
    base::DumpPCAndStackTrace(nullptr, trace.frames, trace.depth, base::DebugWriteToString,
                              &report);
    sum += trace.count;
  }
  *total = sum;
  return report;
}

ReferenceCounted::ReferenceCounted() = default;

ReferenceCounted::ReferenceCounted(ReferenceCountedType type, const void* owner)
    : tracking_(type == kUntrackedReferences ? nullptr : new Tracking{type, {}}) {
  if (tracking_ != nullptr) tracking_->tracker.Add(owner);
}

ReferenceCounted::~ReferenceCounted() = default;

// Relaxed suffices: the caller already holds a reference, so the object cannot be deleted
// concurrently.
void ReferenceCounted::Ref() const { count_.fetch_add(1, std::memory_order_relaxed); }

bool ReferenceCounted::Unref() const {
  // At count 1 no other thread can hold a reference, so the object can go without a decrement.
  if (count_.load(std::memory_order_acquire) == 1 ||
      count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The object must have been created with new.
    delete this;
    return true;
  }
  return false;
}

void ReferenceCounted::RefFor(const void* owner) const {
  Ref();
  if (tracking_ != nullptr) tracking_->tracker.Add(owner);
}

bool ReferenceCounted::UnrefFor(const void* owner) const {
  // The owner is removed before Unref because Unref may delete the object and its tracker.
  if (tracking_ != nullptr) tracking_->tracker.Remove(owner);
  return Unref();
}

bool ReferenceCounted::RefIsUnique() const {
  return count_.load(std::memory_order_acquire) == 1;
}

std::string ReferenceCounted::ListOwners() const {
  std::string report;
  int tracked = 0;
  if (tracking_ != nullptr) report = tracking_->tracker.ListOwners(&tracked);
  const int count = count_.load(std::memory_order_acquire);
  // Untracked references are the difference: a count of 3 with one tracked owner reports "held 2
  // times by untracked owners".
  if (count != tracked) {
    absl::StrAppendFormat(&report, "held %d times by untracked owners", count - tracked);
  }
  return report;
}

}  // namespace util
