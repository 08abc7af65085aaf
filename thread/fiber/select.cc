#include "thread/fiber/select.h"

#include <limits>

#include "absl/random/distributions.h"
#include "absl/random/random.h"
#include "base/scheduling/hooks.h"
#include "base/vorpex_once.h"

namespace thread {
namespace {

// Read and written with relaxed order: concurrent selects may lose or repeat steps of the
// sequence, which only affects the randomness of the order.
std::atomic<uint32_t> last_rand32{0};
VorpexOnceControlWord rand32_once{0};

void SeedRand32() {
  absl::BitGen generator;
  uint32_t seed = absl::uniform_int_distribution<uint32_t>(
      0, std::numeric_limits<uint32_t>::max())(generator);
  // Zero is the shift register's fixed point: it would never leave it.
  if (seed == 0) seed = 1;
  last_rand32.store(seed, std::memory_order_relaxed);
}

bool SelectorDecided(internal::Selector* sel) { return sel->picked != -1; }

bool IsRealTime(util::Clock* clock) {
  return clock == nullptr || clock == util::Clock::RealClock();
}

// Fills the states with a uniformly shuffled order of 0..n-1 (inside-out shuffle) and points each
// at its case and the selector.
void PrepareStates(const absl::InlinedVector<Case, 4>& cases, internal::Selector* sel,
                   internal::CaseState* states) {
  const int n = static_cast<int>(cases.size());
  if (n == 0) return;
  states[0].index = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const uint32_t j = internal::NextRand32() % static_cast<uint32_t>(i + 2);
    states[i + 1].index = states[j].index;
    states[j].index = i + 1;
  }
  for (int i = 0; i < n; ++i) {
    states[i].c = &cases[states[i].index];
    states[i].sel = sel;
  }
}

// Waits under the selector's mutex until a case is picked or the deadline passes; on a timeout
// with nothing picked, marks the selector decided by the deadline.
void WaitForDecision(util::Clock* clock, absl::Time deadline, int n, internal::Selector* sel) {
  absl::MutexLock hold(&sel->mu);
  if (IsRealTime(clock) || deadline == absl::InfiniteFuture()) {
    while (sel->picked == -1) {
      if (sel->cv.WaitWithDeadline(&sel->mu, deadline) && sel->picked == -1) sel->picked = n;
    }
  } else {
    if (!clock->AwaitWithDeadline(&sel->mu, absl::Condition(&SelectorDecided, sel), deadline) &&
        sel->picked == -1) {
      sel->picked = n;
    }
  }
}

}  // namespace

namespace internal {

void LinkAtEnd(CaseState** list, CaseState* state) {
  CaseState* head = *list;
  if (head == nullptr) {
    state->prev = state->next = state;
    *list = state;
    return;
  }
  CaseState* tail = head->prev;
  state->prev = tail;
  state->next = head;
  tail->next = state;
  head->prev = state;
}

void Unlink(CaseState** list, CaseState* state) {
  if (state->next == state) {
    *list = nullptr;
  } else {
    state->prev->next = state->next;
    state->next->prev = state->prev;
    if (*list == state) *list = state->next;
  }
  state->prev = state->next = nullptr;
}

uint32_t NextRand32() {
  uint32_t r = last_rand32.load(std::memory_order_relaxed);
  r = (r << 1) ^ ((r & 0x80000000u) != 0 ? 0x400007u : 0u);
  last_rand32.store(r, std::memory_order_relaxed);
  return r;
}

}  // namespace internal

void InitRand32() { VorpexOnceInternalInitSchedCoopAndKernel(&rand32_once, &SeedRand32); }

int SelectUntil(util::Clock* clock, absl::Time deadline,
                const absl::InlinedVector<Case, 4>& cases) {
  InitRand32();
  const int n = static_cast<int>(cases.size());
  internal::Selector sel;
  absl::InlinedVector<internal::CaseState, 4> states(cases.size());
  PrepareStates(cases, &sel, states.data());

  const bool poll = deadline == absl::InfinitePast();
  int offered = 0;
  bool decided = false;
  while (offered < n && !decided) {
    internal::CaseState* state = &states[offered++];
    decided = state->c->selectable->Handle(state, /*enqueue=*/!poll);
  }
  if (poll) {
    if (!decided) return -1;
    absl::MutexLock hold(&sel.mu);
    return sel.picked;
  }
  if (!decided) {
    // On a thread that hosts a schedulable the domain hands the slot on while this waits: the
    // wait is not one the scheduling layer would otherwise see.
    base::scheduling::StartPotentiallyBlockingRegion();
    WaitForDecision(clock, deadline, n, &sel);
    base::scheduling::FinishPotentiallyBlockingRegion();
  }

  // Whoever completed the picked case unlinked it; the other offered cases may still be linked.
  int picked;
  {
    absl::MutexLock hold(&sel.mu);
    picked = sel.picked;
  }
  for (int i = 0; i < offered; ++i) {
    if (states[i].index != picked) states[i].c->selectable->Unregister(&states[i]);
  }
  return picked < n ? picked : -1;
}

PermanentEvent::~PermanentEvent() { internal::SpinLockHolder hold(&lock_); }

void PermanentEvent::Notify() {
  internal::SpinLockHolder hold(&lock_);
  notified_.store(true, std::memory_order_release);
  while (waiters_ != nullptr) {
    internal::CaseState* state = waiters_;
    internal::Selector* sel = state->sel;
    absl::MutexLock hold_selector(&sel->mu);
    if (sel->picked == -1) sel->Pick(state->index);
    internal::Unlink(&waiters_, state);
  }
}

bool PermanentEvent::Handle(internal::CaseState* state, bool enqueue) {
  internal::SpinLockHolder hold(&lock_);
  if (notified_.load(std::memory_order_relaxed)) {
    absl::MutexLock hold_selector(&state->sel->mu);
    if (state->sel->picked == -1) state->sel->Pick(state->index);
    return true;
  }
  if (enqueue) internal::LinkAtEnd(&waiters_, state);
  return false;
}

void PermanentEvent::Unregister(internal::CaseState* state) {
  internal::SpinLockHolder hold(&lock_);
  if (!notified_.load(std::memory_order_relaxed) && state->linked()) {
    internal::Unlink(&waiters_, state);
  }
}

bool NonSelectable::Handle(internal::CaseState*, bool) { return false; }
void NonSelectable::Unregister(internal::CaseState*) {}

bool AlwaysSelectable::Handle(internal::CaseState* state, bool) {
  absl::MutexLock hold_selector(&state->sel->mu);
  if (state->sel->picked == -1) state->sel->Pick(state->index);
  return true;
}
void AlwaysSelectable::Unregister(internal::CaseState*) {}

Case NonSelectableCase() {
  static NonSelectable* const instance = new NonSelectable;
  return Case{instance, nullptr, nullptr};
}

Case AlwaysSelectableCase() {
  static AlwaysSelectable* const instance = new AlwaysSelectable;
  return Case{instance, nullptr, nullptr};
}

}  // namespace thread
