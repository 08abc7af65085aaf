// Select: wait until one of several cases is ready, or a deadline passes, and complete exactly
// one case.
//
// A `thread::Case` points at a selectable: a channel's read or write side (channel.h), a
// `PermanentEvent` (a one-way latch), or one of two constant selectables that are never or always
// ready. The caller blocks on a private selector that the first ready case claims; when several
// cases are ready at once, the winner is drawn in a random order.
//
//   thread::PermanentEvent done;
//   ... another thread: done.Notify();
//   int i = thread::SelectUntil(nullptr, absl::Now() + absl::Seconds(1), {done.AsCase()});
//   // i == 0 once notified, -1 when the second passed first.
//
// Thread-safety: every selectable may be used by any number of selects and notifiers at once. A
// selectable must outlive every select that uses one of its cases.
//
// Lock order: a selectable's own lock, then selector mutexes (two selectors in address order).
// A select holds no selectable lock while it waits.
#ifndef THREAD_FIBER_SELECT_H_
#define THREAD_FIBER_SELECT_H_

#include <atomic>
#include <cstdint>

#include "absl/container/inlined_vector.h"
#include "absl/log/check.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "thread/fiber/absl_internal.h"
#include "util/time/clock.h"

namespace thread {
namespace internal {
class Selectable;
}  // namespace internal

// One case of a select: a selectable and two argument words whose meaning the selectable gives
// (events and the constant cases use none).
struct Case {
  internal::Selectable* selectable = nullptr;
  void* first = nullptr;
  void* second = nullptr;
};

namespace internal {

// The state of one select call, on the caller's stack. `picked` is -1 while undecided, then the
// index of the completed case in the caller's list, or the case count when the deadline passed.
// A case may be completed only with `mu` held and `picked` still -1.
struct Selector {
  absl::Mutex mu;
  int picked = -1;
  absl::CondVar cv;

  // Marks case `index` chosen and wakes the waiting select. Requires `mu` held, undecided.
  void Pick(int index) {
    picked = index;
    cv.Signal();
  }
};

// One case of one select call. Linked into its selectable's circular waiting list through
// `prev`/`next` while it waits there; both are null while unlinked.
struct CaseState {
  const Case* c = nullptr;
  int index = 0;
  Selector* sel = nullptr;
  CaseState* prev = nullptr;
  CaseState* next = nullptr;

  bool linked() const { return next != nullptr; }
};

// Appends `state` to the circular list whose head is `*list`.
void LinkAtEnd(CaseState** list, CaseState* state);
// Removes a linked `state` from the list (a removed head is replaced by its successor, or null
// when it was alone) and clears its links.
void Unlink(CaseState** list, CaseState* state);

// Something a case can wait on.
class Selectable {
 public:
  virtual ~Selectable() = default;
  // Tries to complete `state`. Returns true when its selector has been decided (by this case or
  // already by another party); false when the case is not ready, after linking it as a waiter
  // when `enqueue` is set.
  virtual bool Handle(CaseState* state, bool enqueue) = 0;
  // Removes `state` from the waiting list when it is linked there.
  virtual void Unregister(CaseState* state) = 0;
};

// The next value of the process-wide random sequence that orders a select's cases.
uint32_t NextRand32();

}  // namespace internal

// Seeds the random order once per process (called by the first select).
void InitRand32();

// Waits until one case completes or `deadline` passes on `clock` (null: real time); returns the
// completed case's index, or -1 when the deadline came first. `absl::InfinitePast()` polls: no
// waiting and nothing linked. `absl::InfiniteFuture()` waits without limit.
int SelectUntil(util::Clock* clock, absl::Time deadline,
                const absl::InlinedVector<Case, 4>& cases);

// SelectUntil without a deadline. An empty list stops the process.
inline int Select(const absl::InlinedVector<Case, 4>& cases) {
  CHECK(cases.size() > 0U) << "No cases provided";
  return SelectUntil(nullptr, absl::InfiniteFuture(), cases);
}

// A one-way latch: once notified it stays notified, and every select on it completes at once.
// `Notify` may be called from any thread, also under a fiber's mutex (the lock cooperates with the
// scheduling layer).
class PermanentEvent : public internal::Selectable {
 public:
  PermanentEvent() = default;
  PermanentEvent(const PermanentEvent&) = delete;
  PermanentEvent& operator=(const PermanentEvent&) = delete;
  // Waits for a running Notify or Handle to leave.
  ~PermanentEvent() override;

  // Notifies the event and completes every select waiting on it that is still undecided.
  void Notify();
  bool HasBeenNotified() const { return notified_.load(std::memory_order_acquire); }

  // The select case on this event.
  Case AsCase() { return Case{this, nullptr, nullptr}; }

  bool Handle(internal::CaseState* state, bool enqueue) override;
  void Unregister(internal::CaseState* state) override;

 private:
  internal::SpinLock lock_{internal::kScheduleCooperativeAndKernel};
  std::atomic<bool> notified_{false};
  internal::CaseState* waiters_ = nullptr;
};

// Never ready: useful to hold a slot in a case list.
class NonSelectable : public internal::Selectable {
 public:
  bool Handle(internal::CaseState* state, bool enqueue) override;
  void Unregister(internal::CaseState* state) override;
};

// Always ready: completes at once when offered.
class AlwaysSelectable : public internal::Selectable {
 public:
  bool Handle(internal::CaseState* state, bool enqueue) override;
  void Unregister(internal::CaseState* state) override;
};

// Cases on the process-wide instances, made on first use.
Case NonSelectableCase();
Case AlwaysSelectableCase();

}  // namespace thread

#endif  // THREAD_FIBER_SELECT_H_
