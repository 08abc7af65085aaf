/*
 * Holds the non-template part of a channel's waiting logic. It completes cases, locks the
 * selectors of a reader and writer pair for a transfer, searches the circular waiting lists, and
 * releases readers on close. The templated `Rd`/`Wr` handlers call these while holding the channel
 * mutex. Any selector a search leaves locked is later unlocked by an `UnlockAndRelease` call.
 */
#include "thread/fiber/channel_internal.h"

#include <functional>

namespace thread {
namespace internal {

void Notify(CaseState** list, CaseState* state) {
  CHECK(state->sel->picked == -1) << "Double-notifying selector";
  // Only linked cases are unlinked, because a case completed inside `Handle` before enqueueing is
  // on no list.
  if (state->linked()) Unlink(list, state);
  state->sel->Pick(state->index);
}

bool StartTransfer(CaseState* a, CaseState* b) {
  // The same selector would also mean locking one mutex twice.
  if (a->sel == b->sel) return false;
  Selector* first = a->sel;
  Selector* second = b->sel;
  // `std::less` gives a total order on pointers. Locking in that order keeps two transfers on the
  // same pair from deadlocking.
  if (std::less<Selector*>()(second, first)) std::swap(first, second);
  first->mu.Lock();
  // If either select is already decided, whatever was locked is unlocked so the search can try the
  // next waiter.
  if (first->picked != -1) {
    first->mu.Unlock();
    return false;
  }
  second->mu.Lock();
  if (second->picked != -1) {
    second->mu.Unlock();
    first->mu.Unlock();
    return false;
  }
  return true;
}

namespace {

// Walks the circular list `head` in order until `found` accepts an element.
template <typename Predicate>
bool FindInList(CaseState* head, CaseState** out, Predicate found) {
  // The list is circular, so the walk stops on returning to `head`. An empty list (null head)
  // finds nothing.
  if (head == nullptr) return false;
  CaseState* state = head;
  do {
    if (found(state)) {
      *out = state;
      return true;
    }
    state = state->next;
  } while (state != head);
  return false;
}

}  // namespace

bool ChannelWaiterState::GetMatchingReader(CaseState* writer, CaseState** out) {
  return FindInList(waiting_readers_, out,
                    [writer](CaseState* reader) { return StartTransfer(reader, writer); });
}

bool ChannelWaiterState::GetMatchingWriter(CaseState* reader, CaseState** out) {
  return FindInList(waiting_writers_, out,
                    [reader](CaseState* writer) { return StartTransfer(reader, writer); });
}

bool ChannelWaiterState::GetWaitingWriter(CaseState** out) {
  return FindInList(waiting_writers_, out, [](CaseState* writer) {
    // On acceptance the selector is left locked for the caller to release.
    writer->sel->mu.Lock();
    if (writer->sel->picked == -1) return true;
    writer->sel->mu.Unlock();
    return false;
  });
}

void ChannelWaiterState::UnlockAndReleaseReader(CaseState* reader) {
  Selector* sel = reader->sel;
  Notify(&waiting_readers_, reader);
  sel->mu.Unlock();
}

void ChannelWaiterState::UnlockAndReleaseWriter(CaseState* writer) {
  Selector* sel = writer->sel;
  Notify(&waiting_writers_, writer);
  sel->mu.Unlock();
}

void ChannelWaiterState::CloseAndReleaseReaders() {
  CaseState* reader = waiting_readers_;
  if (reader == nullptr) return;
  // Releasing a reader unlinks it and may move the head, so `last` and each `next` are captured
  // before the release.
  CaseState* const last = reader->prev;
  while (true) {
    CaseState* const next = reader->next;
    const bool was_last = reader == last;
    reader->sel->mu.Lock();
    if (reader->sel->picked == -1) {
      *static_cast<bool*>(reader->c->second) = false;
      UnlockAndReleaseReader(reader);
    } else {
      reader->sel->mu.Unlock();
    }
    if (was_last) break;
    reader = next;
  }
}

}  // namespace internal
}  // namespace thread
