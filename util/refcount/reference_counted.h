// `util::ReferenceCounted`: a base class for objects shared by several owners. The object starts
// with one reference held by its creator and deletes itself when the last one is dropped.
//
//   class Model : public util::ReferenceCounted { ... };
//   Model* m = new Model;   // count 1
//   m->Ref();               // count 2
//   m->Unref();             // count 1
//   m->Unref();             // deleted; returns true
//
// An object created with a non-zero `ReferenceCountedType` also records its owners: every
// reference taken through `RefFor(owner)` is kept with the stack of the call that took it, and
// `ListOwners()` reports who still holds references, which finds leaked ones.
//
// Thread-safety: `Ref`, `Unref`, `RefFor`, `UnrefFor` and `ListOwners` may run on any thread.
// Dropping a reference that was never taken is a programming error; the tracker ignores owners it
// does not know.
#ifndef UTIL_REFCOUNT_REFERENCE_COUNTED_H_
#define UTIL_REFCOUNT_REFERENCE_COUNTED_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"

namespace util {

// Whether, and why, an object records its owners. 0 means no tracking; every other value tracks.
enum ReferenceCountedType : int32_t {
  kUntrackedReferences = 0,
  kTrackedReferences = 1,
};

// Records which owners hold references, each with the stack of the call that took its first one.
class RefTracker {
 public:
  static constexpr int kMaxFrames = 30;

  struct StackTrace {
    int32_t count = 0;       // references this owner holds
    bool ambiguous = false;  // a second reference was taken; `frames` are those of the first
    int32_t depth = 0;
    void* frames[kMaxFrames];
  };

  RefTracker() = default;
  RefTracker(const RefTracker&) = delete;
  RefTracker& operator=(const RefTracker&) = delete;

  // Records one more reference held by `owner`, with the caller's stack when it is the first.
  void Add(const void* owner);
  // Forgets one reference held by `owner`; an unknown owner is ignored.
  void Remove(const void* owner);
  // A report of every owner in address order; `*total` receives the sum of their references.
  std::string ListOwners(int* total) const;

 private:
  mutable absl::Mutex mu_;
  std::map<const void*, StackTrace> owners_ ABSL_GUARDED_BY(mu_);
};

class ReferenceCounted {
 public:
  // Count 1, owners not tracked.
  ReferenceCounted();
  // Count 1; when `type` is not 0, tracks owners and records `owner` as holding the first one.
  ReferenceCounted(ReferenceCountedType type, const void* owner);
  ReferenceCounted(const ReferenceCounted&) = delete;
  ReferenceCounted& operator=(const ReferenceCounted&) = delete;

  // Takes one reference.
  void Ref() const;
  // Drops one reference; returns true when that deleted the object.
  bool Unref() const;
  // The same, recording or forgetting `owner` when the object tracks owners.
  void RefFor(const void* owner) const;
  bool UnrefFor(const void* owner) const;

  // True when exactly one reference is held.
  bool RefIsUnique() const;

  // The tracked owners with their stacks, then "held N times by untracked owners" when the count
  // exceeds the tracked references. Empty when every reference is tracked (or the count is 0).
  std::string ListOwners() const;

 protected:
  virtual ~ReferenceCounted();

 private:
  struct Tracking {
    ReferenceCountedType type;
    RefTracker tracker;
  };

  const std::unique_ptr<Tracking> tracking_;
  mutable std::atomic<int32_t> count_{1};
};

}  // namespace util

#endif  // UTIL_REFCOUNT_REFERENCE_COUNTED_H_
